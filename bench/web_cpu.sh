#!/usr/bin/env bash
# The share of one core a saver takes in the browser gallery (headless chromium).
# Usage: bench/web_cpu.sh [build-dir] [seconds] [saver ...]; needs make web and
# the browser tests' puppeteer-core (ctest -R Web.Setup).
set -euo pipefail
build=$(cd "${1:-build}" && pwd); shift || true
here=$(cd "$(dirname "$0")" && pwd)
MVX_WEB_DIR=$build/web MVX_BIN_DIR=$build/bin MVX_SAMPLE_DIR=$build/sample \
MVX_NODE_MODULES=$build/tests/host/web/node/node_modules \
  exec node "$here/web_cpu.mjs" "$@"
