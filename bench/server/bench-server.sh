#!/usr/bin/env bash
# Measures quonk-server with wrk on loopback:
#   hist of an account with 10,000 uploads   (target: >= 10,000 requests/s)
#   1 MiB uploads                            (target: >= 300/s)
#   a 1 MiB public link, against nginx serving the same file in the same run (target: >= 80%)
# It also prints the CPU time per request of the server (with the database and S3 server the
# benchmark started), which holds still better than rates when other work shares the machine.
# With QUONK_BENCH_STORAGE=s3 the uploads go to the S3-compatible test server (installed by
# scripts/install-s3rver.sh into BUILD/s3rver).
# Usage: bench-server.sh [path/to/quonk-server] [seconds per run]
# BENCH_DATABASE=postgresql://… puts the metadata there (bench-server-postgres.sh makes one).
set -euo pipefail
database=${BENCH_DATABASE:-}
[ -n "$database" ] && server_args=(--database "$database") || server_args=()
server=${1:-build/server/quonk-server}
seconds=${2:-10}
connections=${BENCH_CONNECTIONS:-8}
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

if [ "${QUONK_BENCH_STORAGE:-file}" = s3 ]; then
    build=$(cd "$(dirname "$server")/.." && pwd)
    NODE_PATH="$build/s3rver/node_modules" node --openssl-legacy-provider \
        "$(dirname "$0")/../../tests/support/s3rver/launch.js" -d "$work/s3" -a 127.0.0.1 -p 0 \
        -s --configure-bucket quonk >"$work/s3.out" 2>&1 &
    pids+=($!)
    store_pid=$!
    until grep -q 'listening on' "$work/s3.out"; do sleep 0.1; done
    endpoint=http://$(sed -n 's/.*listening on \([0-9.:]*\).*/\1/p' "$work/s3.out")
    server_args+=(--storage s3://quonk/bench --s3-endpoint "$endpoint")
    export AWS_ACCESS_KEY_ID=S3RVER AWS_SECRET_ACCESS_KEY=S3RVER
fi

"$server" "${server_args[@]}" --data "$work/data" --listen 127.0.0.1:0 --quota 0=1000000 --max-upload-mb 2 \
    >"$work/server.out" 2>/dev/null &
pids+=($!)
server_pid=$!
until grep -q 'listening on' "$work/server.out"; do sleep 0.1; done
base=$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/server.out")

echo "bench password" | "$server" "${server_args[@]}" --data "$work/data" user add bench@example.com >/dev/null
key=$("$server" "${server_args[@]}" --data "$work/data" user show-key bench@example.com)

# 10,000 uploads straight into the database: hist reads only the rows.
if [ -n "$database" ]; then
    psql -X -q "$database" <<SQL
INSERT INTO uploads (account_id, code, file_name, content_type, size, views, created)
SELECT 1, 'bench' || lpad(i::text, 6, '0'), 'shot ' || i || '.png', 'image/png', 1000 + i, i,
    1700000000 + i
FROM generate_series(1, 10000) AS i;
UPDATE accounts SET used_bytes = (SELECT SUM(size) FROM uploads WHERE account_id = 1) WHERE id = 1;
ANALYZE uploads;
SQL
else
    sqlite3 "$work/data/quonk.sqlite3" <<SQL
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
INSERT INTO uploads (account_id, code, file_name, content_type, size, views, created)
SELECT 1, printf('bench%06d', i), printf('shot %d.png', i), 'image/png', 1000 + i, i, 1700000000 + i
FROM n;
UPDATE accounts SET used_bytes = (SELECT SUM(size) FROM uploads WHERE account_id = 1) WHERE id = 1;
SQL
fi

head -c 1048576 /dev/urandom >"$work/file.png"
md5=$(md5sum "$work/file.png" | cut -d' ' -f1)

cat >"$work/hist.lua" <<LUA
wrk.method = "POST"
wrk.body = "k=$key"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA

cat >"$work/up.lua" <<LUA
local f = io.open("$work/file.png", "rb")
local data = f:read("*a")
f:close()
local b = "----quonkBENCH"
local function part(name, value)
    return "--" .. b .. "\r\nContent-Disposition: form-data; name=\"" .. name .. "\"\r\n\r\n" .. value .. "\r\n"
end
wrk.method = "POST"
wrk.body = part("k", "$key") .. part("c", "$md5") .. part("z", "vuxe") ..
    "--" .. b .. "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"bench.png\"\r\n" ..
    "Content-Type: application/octet-stream\r\n\r\n" .. data .. "\r\n--" .. b .. "--\r\n"
wrk.headers["Content-Type"] = "multipart/form-data; boundary=" .. b
local failures = 0
response = function(status, headers, body)
    if status ~= 200 or body:sub(1, 2) ~= "0," then failures = failures + 1 end
end
done = function() if failures > 0 then print("failed uploads: " .. failures) end end
LUA

rate() { sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p'; }
# CPU time (user + system, in clock ticks) the processes named by $1 (a list) have used so far.
ticks() {
    local pid sum=0
    for pid in $1; do
        # A helper process that ended meanwhile counts as nothing.
        sum=$((sum + $(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0)))
    done
    echo "$sum"
}
hz=$(getconf CLK_TCK)
# What serves quonk's requests, a group a line (a name, then process ids): the server, and the
# database cluster (BENCH_DATABASE_PID, its postmaster) and the S3 server this benchmark
# started, whose CPU time counts too.
serving() {
    echo "quonk $server_pid"
    local name root
    for name in PostgreSQL S3-server; do
        root=${BENCH_DATABASE_PID:-}
        [ "$name" = S3-server ] && root=${store_pid:-}
        [ -n "$root" ] && echo "$name $root $(pgrep -P "$root" | tr '\n' ' ')"
    done
    return 0
}
# Runs wrk (its arguments follow) and prints its rate. The CPU milliseconds per request of the
# groups of processes in $2 (as serving() lists them) go to the file named by $1, and each
# group's share, when there are several, to that name with .parts added.
measure() {
    local out=$1 groups=$2
    shift 2
    local name pids report count
    local -a before=() after=() names=()
    while read -r name pids; do
        names+=("$name")
        before+=("$(ticks "$pids")")
    done <<<"$groups"
    report=$(wrk "$@")
    while read -r name pids; do after+=("$(ticks "$pids")"); done <<<"$groups"
    echo "$report" >&2
    count=$(sed -n 's/^ *\([0-9]*\) requests in.*/\1/p' <<<"$report")
    [ "${count:-0}" -gt 0 ] || count=1
    local i total=0 parts=""
    for i in "${!names[@]}"; do
        total=$((total + ${after[$i]} - ${before[$i]}))
        parts+="${parts:+ + }${names[$i]} $(awk "BEGIN { printf \"%.2f\", \
            1000 * (${after[$i]} - ${before[$i]}) / $hz / $count }")"
    done
    awk "BEGIN { printf \"%.2f\", 1000 * $total / $hz / $count }" >"$out"
    if [ "${#names[@]}" -gt 1 ]; then echo ": $parts" >"$out.parts"; else : >"$out.parts"; fi
    rate <<<"$report"
}

echo "== hist, 10,000 uploads ($connections connections, ${seconds}s)"
hist=$(measure "$work/hist.cpu" "$(serving)" -t2 -c"$connections" -d"${seconds}s" -s "$work/hist.lua" "$base/api/hist")

echo "== 1 MiB uploads (4 connections, ${seconds}s)"
up=$(measure "$work/up.cpu" "$(serving)" -t2 -c4 -d"${seconds}s" -s "$work/up.lua" "$base/api/up")

link=$(curl -s -F "k=$key" -F "c=$md5" -F "f=@$work/file.png" "$base/api/up" | cut -d, -f2)
mkdir -p "$work/www"
cp "$work/file.png" "$work/www/file.png"
# nginx workers run as another user when started as root.
chmod 755 "$work" "$work/www"
chmod 644 "$work/www/file.png"
nginx_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
nginx_url=http://127.0.0.1:$nginx_port/file.png
cat >"$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path $work/nginx-body;
    proxy_temp_path $work/nginx-proxy;
    fastcgi_temp_path $work/nginx-fastcgi;
    uwsgi_temp_path $work/nginx-uwsgi;
    scgi_temp_path $work/nginx-scgi;
    server { listen 127.0.0.1:$nginx_port; root $work/www; }
}
CONF
nginx -c "$work/nginx.conf" -g 'daemon off;' &
pids+=($!)
nginx_pid=$!
until curl -s -o /dev/null "$nginx_url"; do sleep 0.1; done
nginx_pids="$nginx_pid $(pgrep -P "$nginx_pid" | tr '\n' ' ')"

# Other work on the machine drifts, so quonk and nginx take turns, three runs each, and the
# middle of the three ratios counts.
ratios=()
cpu_ratios=()
for turn in 1 2 3; do
    echo "== 1 MiB public link, turn $turn ($connections connections, ${seconds}s)"
    served=$(measure "$work/link.cpu" "$(serving)" -t2 -c"$connections" -d"${seconds}s" "$link")
    echo "== the same file from nginx"
    nginx_rate=$(measure "$work/nginx.cpu" "nginx $nginx_pids" -t2 -c"$connections" -d"${seconds}s" \
        "$nginx_url")
    ratios+=("$(awk "BEGIN { print 100 * $served / $nginx_rate }")")
    # The same comparison by CPU time per request, which other work on the machine moves less.
    cpu_ratios+=("$(awk "BEGIN { print 100 * $(cat "$work/nginx.cpu") / $(cat "$work/link.cpu") }")")
done
ratio=$(printf '%s\n' "${ratios[@]}" | sort -n | sed -n 2p)
cpu_ratio=$(printf '%s\n' "${cpu_ratios[@]}" | sort -n | sed -n 2p)
grep -q 'Non-2xx' <<<"$(wrk -t1 -c1 -d1s "$nginx_url")" && echo "nginx failed: see $work/nginx-error.log"
echo
printf 'hist (10,000 uploads):  %10.0f req/s   (target >= 10000), %s ms CPU each%s\n' "$hist" \
    "$(cat "$work/hist.cpu")" "$(cat "$work/hist.cpu.parts")"
printf '1 MiB uploads:          %10.0f req/s   (target >= 300), %s ms CPU each%s\n' "$up" \
    "$(cat "$work/up.cpu")" "$(cat "$work/up.cpu.parts")"
printf '1 MiB public link:      %10.0f req/s   = %.0f%% of nginx (turns: %s; target >= 80%%), %s ms CPU each%s\n' \
    "$served" "$ratio" "${ratios[*]}" "$(cat "$work/link.cpu")" "$(cat "$work/link.cpu.parts")"
printf '  by CPU per request:    nginx %s ms = %.0f%% of quonk'"'"'s (turns: %s)\n' \
    "$(cat "$work/nginx.cpu")" "$cpu_ratio" "${cpu_ratios[*]}"
printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
