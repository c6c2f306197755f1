#!/usr/bin/env bash
# Renders ZPL label files (as kordo-linesim printer keeps them) to PNG images,
# so a label can be looked at instead of read. The renderer comes from npm
# into scripts/zpl-png/node_modules on first use; it runs offline after that.
set -euo pipefail
DIR=$(cd "$(dirname "$0")/zpl-png" && pwd)
if [ ! -d "$DIR/node_modules/zpl-renderer-js" ]; then
  command -v npm >/dev/null || { echo "npm is needed (apt-get install npm)" >&2; exit 2; }
  (cd "$DIR" && npm install --no-audit --no-fund --silent)
fi
exec node "$DIR/render.mjs" "$@"
