#!/usr/bin/env bash
# The README's install path on a fresh Debian 12 made with debootstrap (a
# minimal system with git and none of the project's packages), end to end:
#   1. apt-get install --no-install-recommends ./kvalto_<version>_amd64.deb,
#      then kvalto FILE.kvalt as the menu entry's command line gives it,
#      under Xvfb; a screenshot, and the labels' text measured in it;
#   2. the same on a second fresh system with the recommends;
#   3. on that system without the Liberation fonts (removed by force) and
#      with DejaVu Sans, the window again: its captions still keep to their
#      boxes.
# Each label's ink must end inside its box (a cut caption runs into the
# box's edge); the widths are printed for each step beside each other.
# Needs root and the network for Debian's packages (not for CI). The
# screenshots go to build/fresh-debian/shot-*.png. The bootstrapped system
# is kept as build/fresh-debian/base.tar and unpacked anew for each step.
#   scripts/check-package-fresh.sh
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "needs root (debootstrap and chroot)"; exit 1; }
scripts/install-deps.sh package debootstrap imagemagick
mirror=$(grep -h -m1 -E '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' | head -n 1)
[ -n "$mirror" ] || mirror=$(grep -h -m1 -E '^deb ' /etc/apt/sources.list | awk '{print $2}')
work=$PWD/build/fresh-debian
root=$work/root
mkdir -p "$work/archives"

ls build/package/kvalto_*_amd64.deb >/dev/null 2>&1 || ./package.sh >/dev/null
deb=$(ls build/package/kvalto_*_amd64.deb | head -n 1)
name=$(basename "$deb")

begin=$(date +%s)
if [ ! -s "$work/base.tar" ]; then
  rm -rf "$root"
  debootstrap --variant=minbase --include=git,ca-certificates bookworm "$root" "$mirror" >"$work/debootstrap.log"
  tar -C "$root" -cf "$work/base.tar" .
  echo "debootstrap: $(( $(date +%s) - begin )) s"
fi

# The system's /dev is bound into the chroot: it must never stay there, or
# removing build/ would remove device files of the machine.
unmount() {
  for m in "$root/var/cache/apt/archives" "$root/proc" "$root/dev/pts" "$root/dev"; do
    mountpoint -q "$m" && umount -l "$m"
  done
  return 0
}
trap unmount EXIT

fresh() {
  unmount
  rm -rf "$root"
  mkdir -p "$root"
  tar -C "$root" -xf "$work/base.tar"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mount --bind /dev "$root/dev"
  mount --bind /dev/pts "$root/dev/pts"
  mount -t proc proc "$root/proc"
  # Downloads are kept between the steps; the second step still counts
  # what it would fetch.
  mount --bind "$work/archives" "$root/var/cache/apt/archives"
  cp "$deb" "$root/tmp/"
  printf 'pause_64\r\nonpinb_05\r\ngoto_0000\r\n' >"$root/root/blink.kvalt"
}

in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive HOME=/root \
    LANG=C.UTF-8 bash -c "$1"
}

# The labels of the main window with a fixed width, in the client area's
# coordinates: name, left, top, width, height.
labels=(
  "Label6 8 16 41 16" "Label1 328 56 73 13" "Label2 328 168 76 20" "Label5 328 208 57 16"
  "Label10 328 248 56 16" "Label9 328 288 92 16" "Label3 8 368 78 16"
)

# Starts the installed kvalto as the menu entry does, on FILE, and writes
# the screenshot and the window's place.
shoot() {
  local shot=$1
  in_root '
    set -e
    command=$(sed -n "s/^Exec=//p" /usr/share/applications/kvalto.desktop)
    echo "menu entry: $command"
    command=${command//%f//root/blink.kvalt}
    xvfb-run -a -s "-screen 0 1024x640x24" bash -c "
      $command & pid=\$!
      if ! timeout 20 xdotool search --sync --onlyvisible --name \"^KVALTO\\\$\" >/dev/null; then
        echo \"no KVALTO window within 20 s\"; kill \$pid; exit 1
      fi
      sleep 2
      id=\$(xdotool search --onlyvisible --name \"^KVALTO\\\$\" | head -n 1)
      xwininfo -id \$id | sed -n \"s/.*Absolute upper-left X: *//p; s/.*Absolute upper-left Y: *//p; s/.*Height: *//p\" >/tmp/place
      xwd -root -silent >/tmp/shot.xwd
      echo \"window opened: KVALTO (program: \$(tr -d \"\\r\" </root/blink.kvalt | head -n 1) ...)\"
      kill \$pid
    "
    fc-list : family | sort -u | tr "\n" ";" | sed "s/;$/\n/; s/^/fonts: /"
  '
  convert "xwd:$root/tmp/shot.xwd" "$shot"
  mapfile -t place <"$root/tmp/place"
  # The client area is the window's lowest 390 rows, below the menu bar.
  local x=${place[0]} y=$(( place[1] + place[2] - 390 )) fail=0 label n lx ly w h box ink
  widths=()
  for label in "${labels[@]}"; do
    read -r n lx ly w h <<<"$label"
    box="${w}x${h}+$(( x + lx ))+$(( y + ly ))"
    # The ink's extent: the box in grey, dark pixels as ink.
    # A box without a dark pixel shows no text (a face without the
    # letters, for one).
    if [ "$(convert "$shot" -crop "$box" +repage -colorspace gray -threshold 55% -format '%[fx:minima]' info:)" != 0 ]; then
      echo "  $n: shows no text"; fail=1; widths+=("$n 0/$w"); continue
    fi
    ink=$(convert "$shot" -crop "$box" +repage -colorspace gray -threshold 55% -format '%@' info:)
    ink=${ink%%x*}:${ink#*+}
    local iw=${ink%%:*} ix=${ink#*:}
    ix=${ix%%+*}
    widths+=("$n $(( ix + iw ))/$w")
    [ $(( ix + iw )) -lt "$w" ] || { echo "  $n: its ink reaches the box's right edge ($(( ix + iw )) of $w px)"; fail=1; }
  done
  echo "  label ink/box widths: ${widths[*]}"
  return $fail
}

status=0
step() {
  local t0=$(date +%s)
  echo "== $1"
  shift
  "$@" || status=1
  echo "   ($(( $(date +%s) - t0 )) s)"
}

install_step() {
  local recommends=$1 shot=$2
  fresh
  in_root "
    set -e
    apt-get update -q >/dev/null
    apt-get install -y -q $recommends ./tmp/$name >/tmp/install.log 2>&1 || { tail -20 /tmp/install.log; exit 1; }
    grep -E '^(Need to get|After this operation)' /tmp/install.log | sed 's/^/  /'
    echo \"  installed: \$(dpkg-query -W -f='\${Package} \${Version}' kvalto), \$(grep -c '^Setting up' /tmp/install.log) packages\"
    kvaltoc --version | head -n 1
    # What the check itself needs, after the package: it brings no fonts.
    apt-get install -y -q --no-install-recommends xvfb xauth xdotool x11-utils x11-apps >/tmp/tools.log 2>&1 ||
      { tail -20 /tmp/tools.log; exit 1; }
  "
  shoot "$shot"
}

step "1. without recommends" install_step --no-install-recommends "$work/shot-no-recommends.png"
step "2. with recommends" install_step "" "$work/shot-recommends.png"
# The system the package's font dependency keeps away: the Liberation fonts
# removed, DejaVu Sans (what a fresh Debian's fontconfig falls back to
# without them) there instead.
without_liberation() {
  in_root '
    apt-get install -y -q --no-install-recommends fonts-dejavu-core >/dev/null 2>&1
    dpkg --purge --force-depends fonts-liberation >/dev/null 2>&1
    echo "  Liberation font files left: $(fc-list | grep -ci liberation || true)"
  '
  shoot "$work/shot-no-liberation.png"
}
step "3. without the Liberation fonts" without_liberation
echo "total: $(( $(date +%s) - begin )) s"
[ $status -eq 0 ] && echo "fresh install: passed" || echo "fresh install: FAILED"
exit $status
