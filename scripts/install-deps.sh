#!/usr/bin/env bash
# Installs the Debian packages that building and running need, or building
# and testing, and only those that are missing. Runs apt-get as root, through
# sudo otherwise; with neither, prints the command to run as root and stops.
#   scripts/install-deps.sh run       what ./run.sh needs: build and start the application
#   scripts/install-deps.sh test      that and what the tests and the fuzzers need
#   scripts/install-deps.sh package   that of run and what making the Debian package needs
#   scripts/install-deps.sh MODE PACKAGE ...   with further packages of the caller's own
set -euo pipefail

mode=${1:-}
shift || true

# Building, and what the application reads when it runs: its fonts, Qt's
# platform plugins and Qt's own translations.
run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libjpeg62-turbo-dev nlohmann-json3-dev
  fonts-liberation fonts-ocr-a qt6-qpa-plugins qt6-translations-l10n
)
# The tests: GoogleTest, clang for the second build and the fuzzers, a
# desktop of their own (Xvfb, openbox, xdotool, screenshots on a failure),
# the installed files' checkers, the fonts of the window test without the
# layout's fonts, the package's builder for the test of its fields, and the
# readers of the simulator's VCD and the language server's real client, and
# make for the compiler's build scenario.
test_packages=(
  libgtest-dev libgmock-dev clang libclang-rt-14-dev
  xvfb xauth x11-utils xdotool openbox imagemagick
  desktop-file-utils libxml2-utils shared-mime-info file fonts-dejavu-core fontconfig
  binutils dpkg-dev
  gtkwave sigrok-cli neovim
  make
)
# The Debian package: its dependencies found from the libraries linked.
package_packages=(binutils dpkg-dev file)

case $mode in
run) packages=("${run_packages[@]}") ;;
test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
*)
  echo "usage: $0 run|test|package [PACKAGE ...]" >&2
  exit 2
  ;;
esac
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    # No way to root from here: the one command that does it, to be run as
    # root (su - asks for root's password), then the caller again.
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Installing them needs root, and sudo is not installed. Run as root (for example after su -):" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    echo "then run this again." >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Waits for another install that holds the package lock rather than failing.
lock=(-o DPkg::Lock::Timeout=600)
"${sudo[@]}" apt-get "${lock[@]}" update -q
"${sudo[@]}" apt-get "${lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
