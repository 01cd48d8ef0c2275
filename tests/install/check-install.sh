#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that every file
# lands where the desktop looks for it, and that the desktop entry and the
# MIME type are valid.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
for f in bin/kvalto bin/kvaltoc share/applications/kvalto.desktop share/mime/packages/kvalto.xml \
         share/icons/hicolor/scalable/apps/kvalto.svg share/man/man1/kvaltoc.1 \
         bin/kvaltosim share/man/man1/kvaltosim.1 bin/kvalto-lsp share/man/man1/kvalto-lsp.1; do
  [ -e "$prefix/$f" ] || { echo "missing: $f"; fail=1; }
done
for size in 16 24 32 48 64 128 256; do
  f=share/icons/hicolor/${size}x${size}/apps/kvalto.png
  [ -e "$prefix/$f" ] || { echo "missing: $f"; fail=1; continue; }
  file "$prefix/$f" | grep -q "PNG image data, $size x $size" || { echo "not a $size px PNG: $f"; fail=1; }
done
[ -x "$prefix/bin/kvaltoc" ] && "$prefix/bin/kvaltoc" --version | grep -q '^kvaltoc (KVALTO) ' || { echo "kvaltoc does not run"; fail=1; }
[ -x "$prefix/bin/kvaltosim" ] && "$prefix/bin/kvaltosim" --version | grep -q '^kvaltosim (KVALTO) ' || { echo "kvaltosim does not run"; fail=1; }
[ -x "$prefix/bin/kvalto-lsp" ] && "$prefix/bin/kvalto-lsp" --version | grep -q '^kvalto-lsp (KVALTO) ' || { echo "kvalto-lsp does not run"; fail=1; }

desktop-file-validate "$prefix/share/applications/kvalto.desktop" || fail=1
grep -q '^Exec=kvalto$' "$prefix/share/applications/kvalto.desktop" || { echo "Exec takes a file argument"; fail=1; }
xmllint --noout "$prefix/share/mime/packages/kvalto.xml" || fail=1
# The MIME database accepts the type and maps the glob to it.
update-mime-database "$prefix/share/mime" >/dev/null 2>&1 || { echo "update-mime-database failed"; fail=1; }
grep -q 'text/x-kvalto:\*\.kvalt' "$prefix/share/mime/globs" || { echo "no glob for *.kvalt"; fail=1; }

[ $fail -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
