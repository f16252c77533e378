#!/usr/bin/env bash
# compare.sh BUILD_DIR FILE...: our guide engine beside the XMLTV peers on the same files, in one
# run, medians of RUNS (3) rounds; each round runs ours and then each peer, so a busy machine
# slows all of them alike. Peers only get plain files (they cannot read gzip).
# Make the files with BUILD_DIR/bench/epg/gen_xmltv CHANNELS DAYS OUT [--gzip].
set -uo pipefail
build=${1:?usage: compare.sh BUILD_DIR FILE...}; shift
here=$(cd "$(dirname "$0")" && pwd)
run_peer=${RUN_PEER:-$here/../../../shared/bench/peers/run-peer}
runs=${RUNS:-3}
bench=$build/bench/epg/epg_bench
peers=("@iptv/xmltv" "sax")

median() { sort -g | awk '{v[NR]=$1} END {if (NR == 0) print "-"; else print v[int((NR + 1) / 2)]}'; }
field() { sed -n "s/^$1 //p"; }                        # from our "key value" lines
jfield() { sed -n "s/.*\"$1\":\([0-9.]*\).*/\1/p"; }   # from a peer's JSON line
col() { printf '%s\n' "$@" | median; }

printf '%-16s %-12s %8s %9s %9s %9s\n' file parser MB/s maxRSS_MB index_MB cpu_ms
for file in "$@"; do
    name=$(basename "$file")
    mbps=(); rss=(); idx=(); cpu=(); cw=(); cr=(); lk=()
    declare -A pm=() pr=()
    for _ in $(seq "$runs"); do
        out=$("$bench" parse "$file") || { echo "$name: our parse failed" >&2; continue; }
        mbps+=("$(field parse_MBps <<<"$out")"); rss+=("$(field maxRSS_MB <<<"$out")")
        idx+=("$(field index_MB <<<"$out")"); cpu+=("$(field parse_cpu_ms <<<"$out")")
        out=$("$bench" cache "$file") && {
            cw+=("$(field cache_write_cpu_ms <<<"$out")"); cr+=("$(field cache_read_cpu_ms <<<"$out")")
            lk+=("$(field lookups_ms <<<"$out")"); }
        case "$file" in *.gz) continue ;; esac
        for peer in "${peers[@]}"; do
            if out=$("$run_peer" "$peer" "$file" 2>/dev/null); then
                pm[$peer]+="$(jfield parse_MBps <<<"$out") "; pr[$peer]+="$(jfield maxRSS_MB <<<"$out") "
            else
                pm[$peer]+="fail "
            fi
        done
    done
    ours=$(col "${mbps[@]}")
    printf '%-16s %-12s %8s %9s %9s %9s\n' "$name" zelvo "$ours" "$(col "${rss[@]}")" "$(col "${idx[@]}")" "$(col "${cpu[@]}")"
    printf '%-16s %-12s cache write %s ms CPU, cache read %s ms CPU, 1500 lookups %s ms\n' "$name" zelvo \
        "$(col "${cw[@]}")" "$(col "${cr[@]}")" "$(col "${lk[@]}")"
    case "$file" in *.gz) continue ;; esac
    for peer in "${peers[@]}"; do
        if [[ ${pm[$peer]} == *fail* ]]; then
            printf '%-16s %-12s %8s\n' "$name" "$peer" failed
            continue
        fi
        # shellcheck disable=SC2086
        m=$(col ${pm[$peer]})
        # shellcheck disable=SC2086
        printf '%-16s %-12s %8s %9s %9s %9s  zelvo/peer %s\n' "$name" "$peer" "$m" "$(col ${pr[$peer]})" - - \
            "$(awk -v a="$ours" -v b="$m" 'BEGIN {printf "%.1fx", a / b}')"
    done
    unset pm pr
done
