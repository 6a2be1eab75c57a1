#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then
# configures and builds the project in ./build (or $RINGVANE_BUILD_DIR).
#
#   scripts/setup.sh [-DOPTION=VALUE ...] [TARGET ...]
#
# -D options go to the configure step; the targets named are built, or every
# default target when none is named (benchmarks only with -DRINGVANE_BENCH=ON).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,8s/^# \{0,1\}//p' "$0"; }
options=() targets=()
for a in "$@"; do
  case $a in
    -h|--help) usage; exit 0 ;;
    -D*) options+=("$a") ;;
    -*) echo "setup.sh: unknown option $a" >&2; usage >&2; exit 2 ;;
    *) targets+=("$a") ;;
  esac
done

packages=(cmake ninja-build g++ clang pkg-config libicu-dev libcurl4-openssl-dev libssl-dev
          libplist-dev libsqlite3-dev libgumbo-dev libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
          libtre-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build_dir=${RINGVANE_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja "${options[@]}" >/dev/null
if ((${#targets[@]})); then
  cmake --build "$build_dir" --target "${targets[@]}"
else
  cmake --build "$build_dir"
fi
