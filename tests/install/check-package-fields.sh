#!/usr/bin/env bash
# Makes the Debian package of a build and reads its control fields: every
# file the window reads at run time that no linked library names (the fonts
# its layout is measured in, Qt's platform plugin, Qt's translations of the
# system dialogs) belongs to a package that Depends names, every name there
# is a Debian package, and the linked libraries are still found. The
# packaged menu entry opens a program text given to it.
#   check-package-fields.sh BUILD
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/kvalto_*_amd64.deb)
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends 2>/dev/null || true)
echo "Depends: $depends"
[ -z "$recommends" ] || echo "Recommends: $recommends"
# The package names of Depends, without versions and alternatives' bars.
names=$(echo "$depends" | tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/^ +//; s/ +$//' | sed '/^$/d' | sort -u)

fail=0
failed() { echo "$*"; fail=1; }
# A here-string, not a pipe: grep -q ends early, and under pipefail the
# writer's broken pipe would fail the test.
named() { grep -qx -- "$1" <<<"$names"; }

# The package of an installed file, as dpkg knows it.
owner() { dpkg -S "$1" 2>/dev/null | head -n 1 | cut -d: -f1; }

# What the program reads at run time, by what names it.
plugins=$(/usr/lib/qt6/bin/qtpaths6 --query QT_INSTALL_PLUGINS)
translations=$(/usr/lib/qt6/bin/qtpaths6 --query QT_INSTALL_TRANSLATIONS)
needs=(
  "the X11 platform plugin|$plugins/platforms/libqxcb.so"
  "Qt's Russian translation of its dialogs|$translations/qtbase_ru.qm"
)
# The windows' faces by the family they ask for, as fontconfig finds them.
for family in "Liberation Sans" "OCRA"; do
  found=$(fc-match -f '%{family}|%{file}' "$family")
  [ "${found%%|*}" = "$family" ] || { failed "the font $family is not installed here (fontconfig gives ${found%%|*})"; continue; }
  needs+=("the font $family|${found#*|}")
done
for need in "${needs[@]}"; do
  what=${need%%|*}
  file=${need#*|}
  package=$(owner "$file")
  if [ -z "$package" ]; then failed "$what: $file belongs to no installed package"
  elif ! named "$package"; then failed "$what: $file is in $package, which Depends does not name"
  fi
done

# Every name is a package this system knows; the linked libraries came too.
for name in $names; do
  dpkg-query -W "$name" >/dev/null 2>&1 || apt-cache show "$name" >/dev/null 2>&1 || failed "Depends names $name, which is no known package"
done
named libqt6widgets6 || failed "the linked libraries are missing from Depends"

# The packaged menu entry.
dpkg-deb -x "$deb" "$work/root"
entry=$work/root/usr/share/applications/kvalto.desktop
grep -q '^Exec=kvalto %f$' "$entry" || failed "the packaged entry's command is not 'kvalto %f': $(grep '^Exec=' "$entry")"
grep -q '^MimeType=text/x-kvalto;$' "$entry" || failed "the packaged entry does not open text/x-kvalto"
[ ! -e "$work/root/usr/share/mime/mime.cache" ] || failed "the package holds a MIME cache of its own"

[ $fail -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
