#!/bin/sh
# Time and peak memory of `namelor-cli read` against the misbehaving servers
# of net_flood_server.py and against socat sending /dev/zero, all on
# loopback (the last also as a raw tcp:// port). Usage:
# net_flood_measure.sh NAMELOR_CLI [SECONDS_CAP]
# Each run is killed after SECONDS_CAP seconds (30 by default).
cli=$1
cap=${2:-30}
here=$(dirname "$0")
work=$(mktemp -d)
trap 'kill $servers 2>/dev/null; rm -rf "$work"' EXIT
servers=
port=47310
run() {
  name=$1 scheme=$2 net=${4:-5}
  shift 2
  /usr/bin/time -v -o "$work/time" "$cli" read --port "$scheme://127.0.0.1:$1" \
    --model 0 --link 0 --protocol trad --net "$net" --baud 9600 -q --no -o "$work/out.lab" >"$work/out" 2>&1 &
  timer=$!
  # The program itself (the child of time) is killed after the cap.
  ( sleep "$cap"; kill -KILL $(pgrep -P $timer) 2>/dev/null ) &
  watchdog=$!
  wait $timer
  rc=$?
  kill $watchdog 2>/dev/null
  wall=$(sed -n 's/.*Elapsed (wall clock) time.*: //p' "$work/time")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
  printf '%-14s exit %-3s wall %-9s peak RSS %6d MB  %s\n' "$name" "$rc" "$wall" $((rss / 1024)) \
    "$(cat "$work/out" | tr '\n' ' ')"
}
for mode in flood answer-flood junk; do
  port=$((port + 1))
  python3 "$here/net_flood_server.py" $mode $port &
  servers="$servers $!"
  eval "port_$(echo $mode | tr - _)=$port"
done
port=$((port + 1))
socat TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork OPEN:/dev/zero &
servers="$servers $!"
port_zero=$port
for p in $port_flood $port_answer_flood $port_junk $port_zero; do
  for i in $(seq 100); do
    ss -ltn | grep -q "127.0.0.1:$p " && break
    sleep 0.1
  done
done
run flood rfc2217 "$port_flood"
run socat-zero rfc2217 "$port_zero"
run answer-flood rfc2217 "$port_answer_flood"
run junk rfc2217 "$port_junk"
run tcp-socat-zero tcp "$port_zero" 0  # a raw port takes no parity: network number 0
