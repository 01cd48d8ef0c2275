#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get (which brings in its
# dependencies), starts the installed kvalto under Xvfb and checks that its
# window opens, then takes a screenshot. Needs root, or sudo; installs the
# desktop it starts the window on (Xvfb, xdotool, ImageMagick) first.
#   scripts/check-package.sh [SHOT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
shot=${1:-build/package/package-shot.png}
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "installing the package needs root, and sudo is not installed: run $0 as root (after su -)" >&2; exit 1; }
  sudo=(sudo)
fi
scripts/install-deps.sh package xvfb xauth xdotool imagemagick
./package.sh >/dev/null
deb=$(ls build/package/kvalto_*_amd64.deb | head -n 1)
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --reinstall "./$deb" >/dev/null
echo "installed: $(dpkg-query -W -f='${Package} ${Version}' kvalto)"
for f in /usr/bin/kvalto /usr/bin/kvaltoc /usr/bin/kvaltosim /usr/bin/kvalto-lsp /usr/share/applications/kvalto.desktop \
         /usr/share/mime/packages/kvalto.xml /usr/share/icons/hicolor/48x48/apps/kvalto.png; do
  [ -e "$f" ] && echo "  $f" || { echo "missing: $f"; exit 1; }
done
/usr/bin/kvaltoc --version
/usr/bin/kvaltosim --version
/usr/bin/kvalto-lsp --version
export SHOT=$(realpath -m "$shot")
xvfb-run -a -s "-screen 0 1024x640x24" bash -c '
  /usr/bin/kvalto & pid=$!
  if timeout 20 xdotool search --sync --name "^KVALTO\$" >/dev/null; then
    sleep 1; import -window root "$SHOT"; echo "window opened: KVALTO"; status=0
  else
    echo "no KVALTO window within 20 s"; status=1
  fi
  kill $pid 2>/dev/null; exit $status
'
echo "screenshot: $shot"
