#!/usr/bin/env bash
# Installs the build into temporary prefixes and checks that every file
# lands where the desktop looks for it, that the desktop entry and the MIME
# type are valid, that the install told the desktop of them, and that the
# entry's command starts the installed program without its folder on PATH.
# A staged install (DESTDIR, as a package is made) gets the plain entry and
# leaves the caches to the packaging system.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail=0
failed() { echo "$*"; fail=1; }

# The first word of an entry's Exec line, unquoted.
exec_program() {
  sed -n 's/^Exec=//p' "$1" | sed -E 's/^"([^"]*)".*/\1/; t; s/ .*//'
}

check_prefix() {
  local prefix=$1
  cmake --install "$build" --prefix "$prefix" >/dev/null
  for f in bin/kvalto bin/kvaltoc share/applications/kvalto.desktop share/mime/packages/kvalto.xml \
           share/icons/hicolor/scalable/apps/kvalto.svg share/man/man1/kvaltoc.1 \
           bin/kvaltosim share/man/man1/kvaltosim.1 bin/kvalto-lsp share/man/man1/kvalto-lsp.1; do
    [ -e "$prefix/$f" ] || failed "missing: $f"
  done
  for size in 16 24 32 48 64 128 256; do
    f=share/icons/hicolor/${size}x${size}/apps/kvalto.png
    [ -e "$prefix/$f" ] || { failed "missing: $f"; continue; }
    file "$prefix/$f" | grep -q "PNG image data, $size x $size" || failed "not a $size px PNG: $f"
  done
  [ -x "$prefix/bin/kvaltoc" ] && "$prefix/bin/kvaltoc" --version | grep -q '^kvaltoc (KVALTO) ' || failed "kvaltoc does not run"
  [ -x "$prefix/bin/kvaltosim" ] && "$prefix/bin/kvaltosim" --version | grep -q '^kvaltosim (KVALTO) ' || failed "kvaltosim does not run"
  [ -x "$prefix/bin/kvalto-lsp" ] && "$prefix/bin/kvalto-lsp" --version | grep -q '^kvalto-lsp (KVALTO) ' || failed "kvalto-lsp does not run"

  local entry=$prefix/share/applications/kvalto.desktop
  desktop-file-validate "$entry" || failed "$entry is not valid"
  grep -q '^MimeType=text/x-kvalto;$' "$entry" || failed "the entry does not open text/x-kvalto"
  grep -Eq '^Exec=.* %f$' "$entry" || failed "the entry's command takes no file"
  # The entry's program, as the desktop finds it with a PATH that does not
  # hold the prefix.
  local program
  program=$(exec_program "$entry")
  [ "$(PATH=/usr/bin:/bin command -v "$program" || true)" = "$prefix/bin/kvalto" ] ||
    failed "the entry starts '$program', not $prefix/bin/kvalto"
  xmllint --noout "$prefix/share/mime/packages/kvalto.xml" || failed "the MIME type is not valid XML"
  # The install itself updated the MIME database and the desktop's type map.
  grep -q 'text/x-kvalto:\*\.kvalt' "$prefix/share/mime/globs" 2>/dev/null || failed "no glob for *.kvalt after the install"
  grep -q '^text/x-kvalto=.*kvalto\.desktop' "$prefix/share/applications/mimeinfo.cache" 2>/dev/null ||
    failed "the desktop's type map does not name kvalto.desktop after the install"
}

check_prefix "$work/local"
# A home folder with a blank in its name: the entry quotes the command.
check_prefix "$work/home with blank/.local"

# A package being made: the plain command of a folder on PATH, no caches.
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
grep -q '^Exec=kvalto %f$' "$work/stage/usr/share/applications/kvalto.desktop" || failed "the staged entry's command is not 'kvalto %f'"
for f in share/mime/globs share/mime/mime.cache share/applications/mimeinfo.cache; do
  [ ! -e "$work/stage/usr/$f" ] || failed "the staged install made $f, which belongs to the installed system"
done

[ $fail -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
