#!/usr/bin/env bash
# Uploading a large file to quonk-server on loopback: quonk-cli against
# `md5sum` followed by `curl -F` (the same two passes over the file) in the
# same run. Prints median wall times and quonk-cli's peak resident memory.
# Usage: bench/client/bench-upload.sh [MiB] [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
mib=${1:-256}
runs=${2:-5}
build=${QUONK_BUILD:-build}
work=$(mktemp -d)
trap 'kill $server_pid 2>/dev/null; rm -rf "$work"' EXIT

"$build/server/quonk-server" --listen 127.0.0.1:0 --data "$work/data" --max-upload-mb $((mib * 2)) \
    --quota 0=$((mib * runs * 4)) >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do grep -q 'listening on' "$work/server.out" && break; sleep 0.1; done
url=$(sed -n 's/.*listening on //p' "$work/server.out")
echo password1 | "$build/server/quonk-server" --data "$work/data" user add bench@example.com >/dev/null
key=$("$build/server/quonk-server" --data "$work/data" user show-key bench@example.com)
head -c $((mib << 20)) /dev/urandom >"$work/file.txt"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now() { date +%s.%N; }

curl_times=() cli_times=() cli_rss=()
for _ in $(seq "$runs"); do
    start=$(now)
    sum=$(md5sum "$work/file.txt" | cut -d' ' -f1)
    curl -s -o /dev/null -F "k=$key" -F "c=$sum" -F z=vuxe -F "f=@$work/file.txt" "$url/api/up"
    curl_times+=("$(echo "$(now) - $start" | bc)")
    start=$(now)
    QUONK_API_KEY=$key /usr/bin/time -f '%M' -o "$work/rss" "$build/quonk-cli/quonk-cli" \
        --api "$url" up "$work/file.txt" >/dev/null
    cli_times+=("$(echo "$(now) - $start" | bc)")
    cli_rss+=("$(cat "$work/rss")")
done
curl_median=$(printf '%s\n' "${curl_times[@]}" | median)
cli_median=$(printf '%s\n' "${cli_times[@]}" | median)
rss_kib=$(printf '%s\n' "${cli_rss[@]}" | sort -n | tail -1)
echo "file: $mib MiB, runs: $runs"
echo "md5sum + curl -F median: ${curl_median}s"
echo "quonk-cli up median:     ${cli_median}s (ratio $(echo "scale=3; $cli_median / $curl_median" | bc), target 1.05)"
echo "quonk-cli peak RSS:      $((rss_kib / 1024)) MiB (target 64 MiB)"
