#!/usr/bin/env bash
# Runs neovim.lua in a headless Neovim with the README's set-up against
# kvalto-lsp on a copy of the test program. Exits 77 (skipped) only where
# Neovim is not installed.
#   neovim-test.sh KVALTO_LSP
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v nvim >/dev/null 2>&1; then
  echo "nvim is not installed: skipped"
  exit 77
fi
work=$(mktemp -d /tmp/kvalto-nvim-XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$here/blink.kvalt" "$work/blink.kvalt"
# The README's set-up as a user copies it: the Lua block after "**Neovim**",
# with kvalto-lsp found on the PATH as it names it.
awk '/^\*\*Neovim\*\*/ { found = 1 } found && /^```lua$/ { copying = 1; next } copying && /^```$/ { exit }
     copying { print }' "$here/../../README.md" >"$work/init.lua"
[ -s "$work/init.lua" ] || { echo "no Neovim set-up found in README.md"; exit 1; }
export PATH="$(cd "$(dirname "$1")" && pwd):$PATH"
export KVALTO_INIT="$work/init.lua" KVALTO_PROGRAM="$work/blink.kvalt" HOME="$work" XDG_CONFIG_HOME="$work" \
  XDG_DATA_HOME="$work" XDG_STATE_HOME="$work" XDG_CACHE_HOME="$work"
timeout 120 nvim --headless -n -i NONE -u NONE -c "luafile $here/neovim.lua" </dev/null
