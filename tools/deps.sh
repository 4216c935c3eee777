#!/bin/sh
# What the build needs from the machine, in one place for `make demo`,
# `make test`, `make deb` and CI:
#
#   sh tools/deps.sh demo|test|deb|ci
#
# demo: what builds the programs; test: that and what the tests run on;
# deb: that and what makes and checks the Debian package; ci: everything,
# the fuzzing compiler included. Each package is checked by what the build
# actually uses (a command on PATH, a header, a Python module), so a machine
# whose PATH lacks a tool counts as lacking its package. As root the missing
# Debian packages are installed with apt-get; anyone else gets the one
# apt-get line to run, and the script fails.
set -eu

want=${1:-test}
case $want in
  demo | test | deb | ci) ;;
  *)
    echo "deps.sh: unknown set \"$want\" (demo, test, deb or ci)" >&2
    exit 2
    ;;
esac

# One line per Debian package: the sets that need it, how to see that it is
# there (cmd: a command on PATH; file: a file; py: a Python module; pkg: the
# installed package itself), and the package name. Read by the shell alone:
# on a bare PATH not even cat is there. crashmail is the other tosser that
# the message-base tests hold the readers against; libarchive becomes a
# dependency of the programs themselves.
TABLE='
demo test deb ci  cmd   g++                               g++
demo test deb ci  cmd   cmake                             cmake
demo test deb ci  cmd   ninja                             ninja-build
demo test deb ci  cmd   make                              make
demo test deb ci  file  /usr/include/archive.h            libarchive-dev
test ci           file  /usr/include/gtest/gtest.h        libgtest-dev
test ci           file  /usr/include/gmock/gmock.h        libgmock-dev
test ci           file  /usr/include/benchmark/benchmark.h libbenchmark-dev
test ci           cmd   crashmail                         crashmail
test ci           cmd   chromium                          chromium
test ci           cmd   dot                               graphviz
test ci           cmd   node                              nodejs
test ci           py    jsonschema                        python3-jsonschema
ci                cmd   clang                             clang
ci                pkg   libclang-rt-14-dev                libclang-rt-14-dev
deb ci            cmd   dpkg-shlibdeps                    dpkg-dev
deb ci            cmd   fakeroot                          fakeroot
deb ci            cmd   lintian                           lintian
deb ci            cmd   gzip                              gzip
'

present() {
  case $1 in
    cmd) command -v "$2" >/dev/null 2>&1 ;;
    file) [ -e "$2" ] ;;
    py) command -v python3 >/dev/null 2>&1 && python3 -c "import $2" 2>/dev/null ;;
    pkg) dpkg-query -W -f='${Status}' "$2" 2>/dev/null | grep -q "ok installed" ;;
    *) return 1 ;;
  esac
}

# The packages of the set that are not there, separated by spaces.
find_missing() {
  missing=
  while read -r line; do
    [ -n "$line" ] || continue
    # shellcheck disable=SC2086
    set -- $line
    sets=
    while [ $# -gt 3 ]; do
      sets="$sets $1"
      shift
    done
    case " $sets " in *" $want "*) ;; *) continue ;; esac
    present "$1" "$2" || missing="$missing $3"
  done <<EOF
$TABLE
EOF
  missing=${missing# }
}

find_missing
[ -z "$missing" ] && exit 0

uid=$(id -u 2>/dev/null || echo unknown)
if [ "$uid" != 0 ] || ! command -v apt-get >/dev/null 2>&1; then
  echo "deps.sh: missing for \"make $want\": $missing" >&2
  echo "Install them, then run the same command again:" >&2
  echo "  sudo apt-get install -y $missing" >&2
  exit 1
fi

echo "deps.sh: installing $missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 $missing
find_missing
if [ -n "$missing" ]; then
  echo "deps.sh: installed, yet not found on PATH=$PATH: $missing" >&2
  exit 1
fi
