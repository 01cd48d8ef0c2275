#!/usr/bin/env bash
# Installs the Debian package on a fresh Debian 12 made with debootstrap in
# build/fresh-debian (a minimal system with none of the project's packages),
# with apt-get install ./kvalto_<version>_amd64.deb, and starts the installed
# kvalto under Xvfb there. Needs root. The mirror is the one this machine's
# apt uses.
#   scripts/check-package-fresh.sh
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "needs root (debootstrap and chroot)"; exit 1; }
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap >/dev/null
mirror=$(grep -h -m1 -E '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' | head -n 1)
[ -n "$mirror" ] || mirror=$(grep -h -m1 -E '^deb ' /etc/apt/sources.list | awk '{print $2}')
root=$PWD/build/fresh-debian

ls build/kvalto_*_amd64.deb >/dev/null 2>&1 || ./package.sh >/dev/null
deb=$(ls build/kvalto_*_amd64.deb | head -n 1)

if [ ! -x "$root/usr/bin/apt-get" ]; then
  rm -rf "$root"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >/dev/null
fi
# The system's /dev is bound into the chroot: it must never stay there, or
# removing build/ would remove device files of the machine.
cleanup() {
  for m in "$root/proc" "$root/dev/pts" "$root/dev"; do
    mountpoint -q "$m" && umount -l "$m"
  done
  return 0
}
trap cleanup EXIT
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
name=$(basename "$deb")
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive HOME=/root bash -c "
  set -e
  apt-get update -q >/dev/null
  apt-get install -y -q ./tmp/$name xvfb xauth xdotool >/tmp/install.log 2>&1 || { tail -20 /tmp/install.log; exit 1; }
  echo \"installed: \$(dpkg-query -W -f='\${Package} \${Version}' kvalto)\"
  kvaltoc --version
  kvaltosim --version
  kvalto-lsp --version
  xvfb-run -a bash -c '
    kvalto & pid=\$!
    if timeout 20 xdotool search --sync --name \"^KVALTO\\\$\" >/dev/null; then echo \"window opened: KVALTO\"; s=0; else echo \"no window\"; s=1; fi
    kill \$pid; exit \$s'
"
