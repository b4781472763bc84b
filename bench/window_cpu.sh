#!/usr/bin/env bash
# The share of one core a saver takes in a real SDL window under Xvfb.
# Usage: bench/window_cpu.sh [build-dir] [saver] [seconds] [scale]
set -euo pipefail
build=${1:-build}; saver=${2:-blood}; seconds=${3:-15}; scale=${4:-2}
display=:$((RANDOM % 400 + 100))
Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
sleep 1
DISPLAY=$display "$build/bin/$saver" --time 12:00:00.00 --scale "$scale" --drive "C=$build/sample" &
pid=$!
sleep 2
hz=$(getconf CLK_TCK)
t0=$(awk '{print $14 + $15}' /proc/$pid/stat)
sleep "$seconds"
t1=$(awk '{print $14 + $15}' /proc/$pid/stat)
kill -TERM $pid
wait $pid || true
awk -v t="$((t1 - t0))" -v hz="$hz" -v s="$seconds" -v n="$saver" -v sc="$scale" \
  'BEGIN { printf "%s in a window (scale %s): %.2f %% of one core\n", n, sc, 100 * t / hz / s }'
