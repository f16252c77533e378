#!/usr/bin/env python3
"""A list for zelvo-tool epg-match against bench/epg's generated guide (channels canalN.br named
"Canal N HD"): a third of the entries match by tvg-id, a third by display name written in another
case and spacing, a third match nothing. Same bytes for the same arguments.

    gen_match_list.py ENTRIES GUIDE_CHANNELS OUT
"""
import sys


def main() -> int:
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    entries, channels, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    with open(out, "w", encoding="utf-8") as f:
        f.write("#EXTM3U\n")
        for i in range(entries):
            n = (i * 7919) % channels
            kind = i % 3
            if kind == 0:
                f.write(f'#EXTINF:-1 tvg-id="canal{n}.br" group-title="Abertos",Canal {n}\n')
            elif kind == 1:
                f.write(f'#EXTINF:-1 tvg-name="  CANAL  {n} hd " group-title="Esportes",Esporte {n}\n')
            else:
                f.write(f'#EXTINF:-1 tvg-id="sem.guia.{i}" group-title="Outros",Sem guia {i}\n')
            f.write(f"http://bench.example/live/u/p/{i}.ts\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
