#!/usr/bin/env python3
"""A second, independent reading of the list rules, used by the differential test.

Reads JSON lines {"text": ..., "base": ...} from argv[1] and writes one JSON line per list with its
records to argv[2]. Written straight from the rules with Python's own str and re semantics.
"""
import json
import re
import sys

DQ = re.compile(r'([\w-]+)="([^"]*)"')
SQ = re.compile(r"([\w-]+)='([^']*)'")
BARE = re.compile(r'([\w-]+)=([^,\s]+)')
URI = re.compile(r'^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?$', re.S)
SCHEME = re.compile(r'^[A-Za-z][A-Za-z0-9+.-]*$')


def parse_attrs(text):
    found = {}
    for rx in (DQ, SQ, BARE):
        for m in rx.finditer(text):
            key = m.group(1).strip().lower()
            if key not in found:
                found[key] = (m.start(), m.group(2).strip())
    return [(k, v) for k, (_, v) in sorted(found.items(), key=lambda kv: kv[1][0])]


def split(ref):
    m = URI.match(ref)
    scheme = m.group(2)
    if scheme is not None and not SCHEME.match(scheme):
        # not a valid scheme: the whole text is a relative reference
        rest = ref
        auth = None
        q = f = None
        if '#' in rest:
            rest, f = rest.split('#', 1)
        if '?' in rest:
            rest, q = rest.split('?', 1)
        if rest.startswith('//'):
            end = rest.find('/', 2)
            auth, rest = (rest[2:], '') if end < 0 else (rest[2:end], rest[end:])
        return None, auth, rest, q, f
    return (scheme.lower() if scheme else None), m.group(4), m.group(5), m.group(7), m.group(9)


def remove_dots(path):
    out = []
    inp = path
    while inp:
        if inp.startswith('../'):
            inp = inp[3:]
        elif inp.startswith('./'):
            inp = inp[2:]
        elif inp.startswith('/./'):
            inp = inp[2:]
        elif inp == '/.':
            inp = '/'
        elif inp.startswith('/../') or inp == '/..':
            inp = '/' + inp[4:]
            if out:
                out.pop()
        elif inp in ('.', '..'):
            inp = ''
        else:
            i = inp.find('/', 1 if inp.startswith('/') else 0)
            seg = inp if i < 0 else inp[:i]
            out.append(seg)
            inp = '' if i < 0 else inp[i:]
    return ''.join(out)


def resolve(base, ref):
    bs, ba, bp, bq, _ = split(base)
    rs, ra, rp, rq, rf = split(ref)
    if rs is not None:
        ts, ta, tp, tq = rs, ra, remove_dots(rp), rq
    else:
        if ra is not None:
            ta, tp, tq = ra, remove_dots(rp), rq
        else:
            if rp == '':
                tp = bp
                tq = rq if rq is not None else bq
            else:
                if rp.startswith('/'):
                    tp = remove_dots(rp)
                else:
                    if ba is not None and bp == '':
                        merged = '/' + rp
                    else:
                        merged = bp[:bp.rfind('/') + 1] + rp if '/' in bp else rp
                    tp = remove_dots(merged)
                tq = rq
            ta = ba
        ts = bs
    out = ''
    if ts is not None:
        out += ts + ':'
    if ta is not None:
        out += '//' + ta
    out += tp
    if tq is not None:
        out += '?' + tq
    if rf is not None:
        out += '#' + rf
    return out


def parse_m3u(text, base):
    if text.startswith('\ufeff'):
        text = text[1:]
    result = []
    cur = None
    pending = None

    def fresh():
        nonlocal pending
        rec = {'name': 'Unknown Channel', 'group': 'Ungrouped', 'logo': pending or '', 'url': '', 'attrs': []}
        pending = None
        return rec

    for raw in text.splitlines():
        line = raw.strip()
        if not line:
            continue
        if line.startswith('#EXTIMG'):
            pending = line.split(':', 1)[1].strip() if ':' in line else None
            continue
        if line.startswith('#EXTINF'):
            cur = fresh()
            rest = line.split(':', 1)[1] if ':' in line else ''
            attr_text = rest
            if ',' in rest:
                attr_text, name = rest.rsplit(',', 1)
                if name.strip():
                    cur['name'] = name.strip()
            attrs = parse_attrs(attr_text)
            d = dict(attrs)
            cur['attrs'] = attrs
            g = d['group-title'] if 'group-title' in d else d.get('group')
            cur['group'] = g if g else 'Ungrouped'
            for k in ('tvg-logo', 'logo', 'icon'):
                if d.get(k):
                    cur['logo'] = d[k]
                    break
            if cur['name'] == 'Unknown Channel' and d.get('tvg-name'):
                cur['name'] = d['tvg-name']
            continue
        if line.startswith('#'):
            continue
        if cur is None:
            cur = fresh()
        cur['url'] = line
        logo = cur['logo']
        if base and logo and not logo.startswith(('http://', 'https://', 'data:', 'file://')):
            cur['logo'] = resolve(base, logo)
        result.append(cur)
        cur = None
    return result


def main():
    with open(sys.argv[1], encoding='utf-8') as src, open(sys.argv[2], 'w', encoding='utf-8') as dst:
        for row in src:
            case = json.loads(row)
            dst.write(json.dumps(parse_m3u(case['text'], case['base']), ensure_ascii=False) + '\n')


if __name__ == '__main__':
    main()
