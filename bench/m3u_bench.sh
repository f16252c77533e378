#!/usr/bin/env bash
# Side-by-side M3U benchmark: our parser (zelvo-tool m3u --stats) and the three M3U peers of
# ../shared/bench/peers on the same generated lists, ROUNDS rounds interleaved, medians reported
# with ratios. Also times the snapshot and parsed-cache write/read of the 100k list.
#   bench/m3u_bench.sh [ROUNDS]   (env: TOOL=zelvo-tool, PEERS=run-peer, OUT=dir, PEER_TIMEOUT=seconds)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
rounds=${1:-5}
tool=${TOOL:-$root/build/release/app/tool/zelvo-tool}
peers=${PEERS:-$root/../shared/bench/peers/run-peer}
out=${OUT:-$root/build/bench}
peer_timeout=${PEER_TIMEOUT:-180}
mkdir -p "$out"
[ -x "$tool" ] || { echo "zelvo-tool not built: cmake --preset release && cmake --build --preset release --target zelvo-tool" >&2; exit 1; }
[ -x "$peers" ] || { echo "run-peer not found at $peers (set PEERS)" >&2; exit 1; }

[ -s "$out/list_100k.m3u" ] || python3 "$here/gen_m3u.py" 100000 "$out/list_100k.m3u"
[ -s "$out/list_1m.m3u" ] || python3 "$here/gen_m3u.py" 1000000 "$out/list_1m.m3u" --crlf
results="$out/m3u_results.jsonl"
: > "$results"
for round in $(seq 1 "$rounds"); do
  for list in list_100k list_1m; do
    file="$out/$list.m3u"
    line=$( { /usr/bin/time -f 'RSS_KB=%M' "$tool" m3u --stats "$file"; } 2>&1 )
    json=$(printf '%s\n' "$line" | grep '^{')
    rss=$(printf '%s\n' "$line" | sed -n 's/^RSS_KB=//p')
    echo "{\"list\":\"$list\",\"who\":\"zelvo\",\"run\":${json%\}},\"maxRSS_MB\":$(( rss / 1024 ))}}" >> "$results"
    for peer in iptv-playlist-parser @iptv/playlist m3u-parser-generator; do
      # A peer that did not finish once on a list is not run on it again.
      if grep -q "\"list\":\"$list\",\"who\":\"$peer\",\"run\":{\"failed\"" "$results"; then continue; fi
      if pj=$(timeout "$peer_timeout" "$peers" "$peer" "$file" 2>/dev/null); then
        echo "{\"list\":\"$list\",\"who\":\"$peer\",\"run\":$pj}" >> "$results"
      else
        echo "{\"list\":\"$list\",\"who\":\"$peer\",\"run\":{\"failed\":true,\"timeout_s\":$peer_timeout}}" >> "$results"
      fi
    done
  done
  "$tool" cache --bench "$out/list_100k.m3u" | sed 's/^/{"cache":/; s/$/}/' >> "$results"
  echo "round $round done" >&2
done

PEER_TIMEOUT=$peer_timeout python3 - "$results" "$out" <<'PY'
import json, os, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
med = lambda xs: statistics.median(xs) if xs else float('nan')
print(f"{'list':10} {'parser':22} {'MB':>6} {'items':>8} {'parse ms':>9} {'MB/s':>8} {'peak RSS MB':>11} {'RSS/file':>8} {'our speed x':>11} {'their RSS/ours':>14}")
for lst in ('list_100k', 'list_1m'):
    size = os.path.getsize(os.path.join(sys.argv[2], lst + '.m3u')) / 1e6
    stats = {}
    for who in ('zelvo', 'iptv-playlist-parser', '@iptv/playlist', 'm3u-parser-generator'):
        runs = [r['run'] for r in rows if r.get('list') == lst and r.get('who') == who and not r['run'].get('failed')]
        if not runs:
            stats[who] = None
            print(f"{lst:10} {who:22} did not finish within {os.environ.get('PEER_TIMEOUT', '180')} s")
            continue
        stats[who] = dict(items=runs[0]['items'], ms=med([r['parse_ms'] for r in runs]),
                          mbps=med([r['parse_MBps'] for r in runs]), rss=med([r['maxRSS_MB'] for r in runs]), n=len(runs))
    ours = stats['zelvo']
    for who, s in stats.items():
        if s is None:
            continue
        speed = ours['mbps'] / s['mbps'] if ours and s['mbps'] else float('nan')
        rss = s['rss'] / ours['rss'] if ours and ours['rss'] else float('nan')
        print(f"{lst:10} {who:22} {size:6.1f} {s['items']:8d} {s['ms']:9.1f} {s['mbps']:8.1f} {s['rss']:11.0f} "
              f"{s['rss']/size:8.2f} {speed:11.1f} {rss:14.2f}   (n={s['n']})")
cache = [r['cache'] for r in rows if 'cache' in r]
if cache:
    print()
    for k in ('snapshot_write_cpu_ms', 'snapshot_read_cpu_ms', 'parsed_write_cpu_ms', 'parsed_read_cpu_ms',
              'snapshot_write_ms', 'snapshot_read_ms'):
        print(f"100k {k:24} median {med([c[k] for c in cache]):7.0f}  (n={len(cache)})")
    print(f"100k snapshot size MB {cache[0]['snapshot_MB']}")
PY
