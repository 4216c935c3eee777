#!/bin/sh
# Builds the fuzz targets of the package's readers with clang and libFuzzer
# and runs each for a while on its seed corpus:
#   sh fuzz/run.sh [seconds per target, default 20]
# Exits 0 when clang++ is absent (nothing to run) and non-zero when any
# target crashes, hangs, runs out of memory or fails to build. Crashing
# inputs are kept in build-fuzz/artifacts/. See docs/fuzzing.md.
set -u

seconds=${1:-20}
case $seconds in
  ''|*[!0-9]*) echo "usage: sh fuzz/run.sh [seconds per target]" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${FUZZ_BUILD_JOBS:-8}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz/run.sh: clang++ not found, skipping the fuzz targets"
  exit 0
fi

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null ||
  exit 1
cmake --build "$build" -j "$jobs" >/dev/null || {
  echo "fuzz/run.sh: the fuzz targets do not build" >&2
  exit 1
}
"$build/fuzz_seeds" "$build/corpus" "$root/fuzz/regressions" || exit 1

# Largest input per target, in bytes: room for a few records or messages of
# the format, small enough that a run reaches deep into it.
max_len() {
  case $1 in
    node_addr|grow_wide) echo 128 ;;
    squish_sqi|windowed_reader|jam_jdx) echo 1024 ;;
    packet|squish_sqd|jam_jhr|collect|inbound) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

mkdir -p "$build/artifacts" "$build/work"
# The targets' scratch files, memory-backed where possible; what a crashed
# run leaves there goes with the directory.
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=${TMPDIR:-/tmp}
# Lower case: the programs lower-case the base names they are given.
FUZZ_SCRATCH_DIR=$shm/em_fuzz_run_$$
mkdir -m 700 "$FUZZ_SCRATCH_DIR" || exit 1
export FUZZ_SCRATCH_DIR
trap 'rm -rf "$FUZZ_SCRATCH_DIR"' EXIT
trap 'exit 130' INT TERM
failed=""
for target in $(cat "$build/fuzz_targets.txt"); do
  work="$build/work/$target"
  mkdir -p "$work"
  echo "== fuzz_$target: ${seconds}s"
  # -close_fd_mask=1: the programs' reports and the tree operations'
  # messages go to standard output, which nobody reads here.
  if ! "$build/fuzz_$target" "$work" "$build/corpus/$target" \
      -max_total_time="$seconds" -max_len="$(max_len "$target")" \
      -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" \
      >"$build/work/$target.log" 2>&1; then
    echo "fuzz_$target FAILED: see $build/work/$target.log"
    grep -E "ERROR|broken promise|SUMMARY|Test unit written" \
      "$build/work/$target.log" | head -n 8
    failed="$failed $target"
    continue
  fi
  grep -E "stat::number_of_executed_units|cov:" "$build/work/$target.log" |
    tail -n 2
done

if [ -n "$failed" ]; then
  echo "fuzz/run.sh: failures in:$failed" >&2
  exit 1
fi
echo "fuzz/run.sh: every target ran ${seconds}s without a finding"
