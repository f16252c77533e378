#!/usr/bin/env python3
"""Deterministic M3U list for benchmarks: gen_m3u.py COUNT OUT [--crlf] [--seed N] [--vod].

--vod: a provider's list of live channels (.ts under /live/), films under /movie/ and series
episodes under /series/ named "Title S01E02", in about equal thirds.

Entries look like a large provider's list: accents and emoji in names and groups, 10% with
catch-up attributes, single-quoted and bare attributes, some #EXTIMG and #EXTVLCOPT lines.
About 260 bytes per entry (100k entries ~ 26 MB).
"""
import argparse
import random

GROUPS = ['Notícias 📰', 'Esportes ⚽', 'Filmes 🎬', 'Séries', 'Infantil 🧸', 'Música 🎵', 'Documentários',
          'Religião', 'Variedades', 'Canais Abertos', 'Premiere ⚽', 'Adultos 🔞', 'Internacionais 🌎',
          '24 Horas', 'Cine Ação', 'Comédia 😂']
WORDS = ['Canal', 'TV', 'Ação', 'Notícias', 'Esporte', 'Mundo', 'São Paulo', 'Rio', 'Nordeste', 'Cinema',
         'Música', 'Criança', 'Estação', 'Câmera', 'Família', 'Aventura', 'Clássicos', 'Ñandú', 'Über']
QUALITY = ['HD', 'FHD', 'SD', '4K', 'H265', '']


def entry(rnd, i):
    name = ' '.join(rnd.choice(WORDS) for _ in range(rnd.randint(1, 3)))
    q = rnd.choice(QUALITY)
    name = f'{name} {i}' + (f' {q}' if q else '')
    if rnd.random() < 0.05:
        name += ' 📺'
    group = rnd.choice(GROUPS)
    slug = f'canal{i}.br'
    attrs = [f'tvg-id="{slug}"', f'tvg-name="{name}"',
             f'tvg-logo="https://logos.example-cdn.com/{i % 5000}/{i}.png"',
             f'group-title="{group}"']
    if i % 10 == 0:
        attrs.append('catchup="default" catchup-days="7" '
                     'catchup-source="http://provider.example.com:8080/timeshift/{utc}/{duration:60}/' + str(i) + '.ts"')
    if i % 4 == 0:
        attrs.append(f"tvg-chno='{i}'")
    if i % 3 == 0:
        attrs.append('tvg-shift=0')
    lines = []
    if i % 20 == 0:
        lines.append(f'#EXTIMG:https://img.example-cdn.com/thumb/{i}.jpg')
    lines.append('#EXTINF:-1 ' + ' '.join(attrs) + ',' + name)
    if i % 25 == 0:
        lines.append('#EXTVLCOPT:http-user-agent=Mozilla/5.0 (Windows NT 10.0; Win64; x64)')
    lines.append(f'http://provider.example.com:8080/live/usuario{i % 97}/senha{i % 89}/{100000 + i}.ts')
    return lines


FILM_GROUPS = ['Filmes | Ação', 'Filmes | Comédia', 'Filmes | Drama', 'Lançamentos 2024', 'Filmes | Terror',
               'Filmes | Infantil', 'Filmes 4K', 'Cinema Nacional']
SERIES_GROUPS = ['Séries | Netflix', 'Séries | HBO', 'Novelas', 'Doramas', 'Séries | Animes']


def vod_entry(rnd, i):
    kind = i % 3
    user = f'usuario{i % 97}/senha{i % 89}'
    if kind == 0:
        return entry(rnd, i)
    if kind == 1:
        title = ' '.join(rnd.choice(WORDS) for _ in range(rnd.randint(1, 3))) + f' {i}'
        group = rnd.choice(FILM_GROUPS)
        return [f'#EXTINF:-1 tvg-name="{title}" tvg-logo="https://img.example-cdn.com/posters/{i}.jpg" '
                f'group-title="{group}",{title}',
                f'http://provider.example.com:8080/movie/{user}/{200000 + i}.mp4']
    show = i // 300  # about 100 episodes a series
    title = ' '.join(WORDS[(show * k + 3) % len(WORDS)] for k in range(1, 3)) + f' {show}'
    season = (i // 30) % 5 + 1
    ep = (i // 3) % 10 + 1
    group = SERIES_GROUPS[show % len(SERIES_GROUPS)]
    name = f'{title} S{season:02d}E{ep:02d}'
    return [f'#EXTINF:-1 tvg-name="{name}" tvg-logo="https://img.example-cdn.com/series/{show}.jpg" '
            f'group-title="{group}",{name}',
            f'http://provider.example.com:8080/series/{user}/{300000 + i}.mkv']


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('count', type=int)
    ap.add_argument('out')
    ap.add_argument('--crlf', action='store_true')
    ap.add_argument('--seed', type=int, default=41)
    ap.add_argument('--vod', action='store_true')
    a = ap.parse_args()
    rnd = random.Random(a.seed)
    nl = '\r\n' if a.crlf else '\n'
    with open(a.out, 'w', encoding='utf-8', newline='') as f:
        f.write('#EXTM3U url-tvg="http://provider.example.com:8080/xmltv.php?username=u&password=p"' + nl)
        for i in range(a.count):
            f.write(nl.join((vod_entry if a.vod else entry)(rnd, i)) + nl)


if __name__ == '__main__':
    main()
