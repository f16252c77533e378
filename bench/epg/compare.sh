#!/usr/bin/env bash
# compare.sh BUILD_DIR FILE...: our guide engine beside the XMLTV peers on the same files, in one
# run, medians of RUNS (3) runs. Peers only get plain files (they cannot read gzip).
# Make the files with BUILD_DIR/bench/epg/gen_xmltv CHANNELS DAYS OUT [--gzip].
set -uo pipefail
build=${1:?usage: compare.sh BUILD_DIR FILE...}; shift
here=$(cd "$(dirname "$0")" && pwd)
run_peer=${RUN_PEER:-$here/../../../shared/bench/peers/run-peer}
runs=${RUNS:-3}
bench=$build/bench/epg/epg_bench

median() { sort -g | awk '{v[NR]=$1} END {if (NR == 0) print "-"; else print v[int((NR + 1) / 2)]}'; }
field() { sed -n "s/^$1 //p"; }                        # from our "key value" lines
jfield() { sed -n "s/.*\"$1\":\([0-9.]*\).*/\1/p"; }   # from a peer's JSON line

printf '%-22s %-12s %9s %9s %9s %9s\n' file parser MB/s maxRSS_MB index_MB cpu_ms
for file in "$@"; do
    name=$(basename "$file")
    ours_mbps=(); ours_rss=(); ours_index=(); ours_cpu=(); cw=(); cr=(); lk=()
    for _ in $(seq "$runs"); do
        out=$("$bench" parse "$file") || { echo "$name: our parse failed" >&2; continue; }
        ours_mbps+=("$(field parse_MBps <<<"$out")"); ours_rss+=("$(field maxRSS_MB <<<"$out")")
        ours_index+=("$(field index_MB <<<"$out")"); ours_cpu+=("$(field parse_cpu_ms <<<"$out")")
        out=$("$bench" cache "$file") || continue
        cw+=("$(field cache_write_cpu_ms <<<"$out")"); cr+=("$(field cache_read_cpu_ms <<<"$out")")
        lk+=("$(field lookups_ms <<<"$out")")
    done
    m_ours=$(printf '%s\n' "${ours_mbps[@]}" | median)
    printf '%-22s %-12s %9s %9s %9s %9s\n' "$name" zelvo "$m_ours" \
        "$(printf '%s\n' "${ours_rss[@]}" | median)" "$(printf '%s\n' "${ours_index[@]}" | median)" \
        "$(printf '%s\n' "${ours_cpu[@]}" | median)"
    printf '%-22s %-12s cache write %s ms CPU, read %s ms CPU, 1500 lookups %s ms\n' "$name" zelvo \
        "$(printf '%s\n' "${cw[@]}" | median)" "$(printf '%s\n' "${cr[@]}" | median)" \
        "$(printf '%s\n' "${lk[@]}" | median)"
    case "$file" in *.gz) continue ;; esac
    for peer in @iptv/xmltv sax; do
        mbps=(); rss=()
        for _ in $(seq "$runs"); do
            out=$("$run_peer" "$peer" "$file" 2>/dev/null) || { mbps+=("fail"); continue; }
            mbps+=("$(jfield parse_MBps <<<"$out")"); rss+=("$(jfield maxRSS_MB <<<"$out")")
        done
        if printf '%s\n' "${mbps[@]}" | grep -q fail; then
            printf '%-22s %-12s %9s\n' "$name" "$peer" "failed"
            continue
        fi
        m=$(printf '%s\n' "${mbps[@]}" | median)
        printf '%-22s %-12s %9s %9s %9s %9s  ratio zelvo/peer %s\n' "$name" "$peer" "$m" \
            "$(printf '%s\n' "${rss[@]}" | median)" - - "$(awk -v a="$m_ours" -v b="$m" 'BEGIN {printf "%.1f", a / b}')"
    done
done
