#!/usr/bin/env bash
# scripts/install-deps.sh for a user who is not root, on a system without
# sudo: it installs nothing, and says the one command to run as root, with
# the missing packages, and what to do next. As root the check runs as the
# unprivileged user nobody (setpriv); a PATH without sudo stands for the
# system without it, and a stand-in apt-get there tells whether it was run.
#   check-install-deps-unprivileged.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

mkdir "$work/bin"
for tool in bash env dpkg-query grep id dirname cat; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
printf '#!/bin/sh\necho "apt-get $*" >>%s/apt-calls\nexit 1\n' "$work" >"$work/bin/apt-get"
chmod 755 "$work/bin/apt-get"
touch "$work/apt-calls"
chmod 666 "$work/apt-calls"

as_user=()
[ "$(id -u)" -ne 0 ] || as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
# A copy the user can read: a checkout in root's home is closed to others.
install -m 755 "$source_dir/scripts/install-deps.sh" "$work/install-deps.sh"
missing=kvalto-test-missing-package
status=0
"${as_user[@]}" env -i PATH="$work/bin" HOME=/nonexistent bash "$work/install-deps.sh" run "$missing" \
  >"$work/out" 2>&1 || status=$?

fail=0
failed() { echo "$*"; fail=1; }
[ $status -ne 0 ] || failed "it succeeded without installing"
grep -qx "  apt-get update && apt-get install -y --no-install-recommends $missing" "$work/out" ||
  failed "it does not say the command to run as root"
grep -q "Run as root" "$work/out" || failed "it does not say to run the command as root"
grep -q "then run this again" "$work/out" || failed "it does not say what to do next"
[ ! -s "$work/apt-calls" ] || failed "it ran apt-get: $(cat "$work/apt-calls")"
if [ $fail -ne 0 ]; then echo "--- its output:"; cat "$work/out"; fi

[ $fail -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
