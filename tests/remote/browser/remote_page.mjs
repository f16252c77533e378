// Drives the remote's page in Debian's Chromium, as a phone would: each step prints "STEP <name>"
// once the page shows its result and waits for the test's "ok" (the player agrees) on stdin.
// Usage: node remote_page.mjs <address with ?t=code>
import puppeteer from 'puppeteer-core';
import { createInterface } from 'node:readline';

const url = process.argv[2];
const lines = createInterface({ input: process.stdin })[Symbol.asyncIterator]();

async function step(name) {
  process.stdout.write(`STEP ${name}\n`);
  const answer = await lines.next();
  if (answer.done || answer.value.trim() !== 'ok') throw new Error(`the player did not follow: ${name}`);
}

const text = (page, sel) => page.$eval(sel, (e) => e.textContent);
const waitText = (page, sel, want) =>
  page.waitForFunction((s, w) => document.querySelector(s)?.textContent === w, { timeout: 20000 }, sel, want);
const rows = (page) => page.$$eval('#results div', (all) => all.map((d) => d.textContent));
// The player's state as the server sees it now (the page itself shows no volume).
const state = (page) =>
  page.evaluate(async () => {
    const r = await fetch('/api/state' + location.search);
    return (await r.json()).state;
  });

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
let failed = null;
try {
  const page = await browser.newPage();
  const alerts = [];
  page.on('dialog', async (d) => {
    alerts.push(d.message());
    await d.dismiss();
  });
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  await waitText(page, '#name', 'Canal 1');
  await waitText(page, '#epg', 'Agora: Jornal');
  await page.waitForFunction(() => document.querySelectorAll('#results div').length === 150, { timeout: 20000 });
  if ((await rows(page))[0] !== '1  Canal 1') throw new Error('first row: ' + (await rows(page))[0]);
  await step('loaded');

  await page.click('button[data-c="next"]');
  await waitText(page, '#name', 'Canal 2');
  await step('next');

  const before = (await state(page)).volume;
  await page.click('button[data-c="voldown"]');
  await page.waitForFunction(
    async (v) => (await (await fetch('/api/state' + location.search)).json()).state.volume === v - 5,
    { timeout: 20000, polling: 200 },
    before,
  );
  await step('voldown');

  await page.click('button[data-c="play"]');
  await step('pause');

  await page.type('#number', '3');
  await page.click('#go');
  await waitText(page, '#name', 'Canal 3');
  await step('number');

  await page.type('#search', 'esp');
  await page.waitForFunction(
    () => {
      const r = [...document.querySelectorAll('#results div')];
      return r.length === 4 && r.every((d) => d.textContent.includes('Esporte'));
    },
    { timeout: 20000 },
  );
  const found = await rows(page);
  if (found[1] !== '12  Esporte 2') throw new Error('search rows: ' + JSON.stringify(found));
  await page.click('#results div:nth-child(2)');
  await waitText(page, '#name', 'Esporte 2');
  await step('search');

  // A name that is markup shows as text: no element made, no script run.
  await page.$eval('#search', (e) => (e.value = ''));
  await page.type('#search', '<img');
  await page.waitForFunction(() => document.querySelectorAll('#results div').length === 1, { timeout: 20000 });
  const shown = await rows(page);
  const images = await page.$$eval('#results img', (all) => all.length);
  if (shown[0] !== '21  <img src=x onerror=alert(1)>' || images !== 0 || alerts.length !== 0)
    throw new Error('markup: ' + JSON.stringify({ shown, images, alerts }));
  await step('markup');

  // A wrong code: the 403 body and no controls.
  const wrong = await browser.newPage();
  const bad = new URL(url);
  bad.searchParams.set('t', 'wrong-code-1');
  const response = await wrong.goto(bad.toString(), { waitUntil: 'domcontentloaded' });
  const body = await wrong.evaluate(() => document.body.innerText);
  const buttons = await wrong.$$eval('button', (all) => all.length);
  if (response.status() !== 403 || !body.includes('codigo invalido') || buttons !== 0)
    throw new Error('wrong code: ' + JSON.stringify({ status: response.status(), body, buttons }));
  await step('forbidden');
  process.stdout.write('DONE\n');
} catch (e) {
  failed = e;
  process.stdout.write(`FAIL ${String(e && e.message ? e.message : e).replace(/\n/g, ' ')}\n`);
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
