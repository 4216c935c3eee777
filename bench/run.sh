#!/bin/sh
# Every benchmark of the package in one command:
#
#   sh bench/run.sh [build directory, default build]
#
# 1. the micro-benchmarks (build/bench/*_bench, Google Benchmark);
# 2. the goals (build/bench/bench_goals): each collector as a ratio to the
#    floor (bench/floor_scan.cc: one vector pass over the same bytes, line
#    ends, the three prefixes, every SEEN-BY byte), medians of paired runs,
#    on every processor, and again on two, where the worker threads must
#    also beat one thread;
#    BENCH_GOALS_DIR (default <build>/bench-goals) keeps its inputs, and
#    ECHOMAP_BEFORE_BIN names the bin directory of an older build for em_grow;
# 3. every program of the package on a large simulated network: per program
#    the input, its size, the time, the peak memory and the time relative to
#    reading the same input with cat (and, for the collectors, with the floor).
#
# The size of the network: BENCH_NODES (default 20000 systems), BENCH_MESSAGES
# (default 100000 messages), BENCH_WEEKS (default 12); BENCH_SKIP_MICRO=1 runs
# only the goals and the programs, BENCH_SKIP_GOALS=1 leaves out the goals.
# The inputs are made in BENCH_DIR (default <build>/bench-net) and kept for
# the next run with the same size.

build=${1:-build}
case $build in /*) ;; *) build=$(pwd)/$build ;; esac
bin=$build/bin
nodes=${BENCH_NODES:-20000}
messages=${BENCH_MESSAGES:-100000}
weeks=${BENCH_WEEKS:-12}
net=${BENCH_DIR:-$build/bench-net}
status=0

if [ "${BENCH_SKIP_MICRO:-0}" != 1 ]; then
  for b in "$build"/bench/*_bench; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" || status=1
  done
fi

if [ "${BENCH_SKIP_GOALS:-0}" != 1 ] && [ -x "$build/bench/bench_goals" ]; then
  echo "== goals"
  "$build/bench/bench_goals" "${BENCH_GOALS_DIR:-$build/bench-goals}" || status=1
fi

measure=$bin/echomap_measure
floor=$build/bench/floor_scan
if [ ! -x "$bin/echomap_sim" ] || [ ! -x "$measure" ]; then
  echo "bench: $bin/echomap_sim and $bin/echomap_measure are needed; build them first" >&2
  exit 1
fi

stamp="--seed=1 --nodes=$nodes --messages=$messages --weeks=$weeks"
if [ "$(cat "$net/.made-with" 2>/dev/null)" != "$stamp" ]; then
  echo "== making the network ($stamp) in $net"
  rm -rf "$net"
  # shellcheck disable=SC2086
  "$bin/echomap_sim" $stamp "--out=$net" || exit 1
  echo "$stamp" >"$net/.made-with"
fi

# Every run works on a fresh copy, so that the collectors start from nothing.
work=$net/run
rm -rf "$work"
mkdir -p "$work"
cp -R "$net/echo" "$net/inbound" "$net/nodelist" "$net/em_inbound.cfg" "$net/links.lst" \
  "$net/truth.txt" "$work"/ || exit 1
cd "$work" || exit 1
us=$(sed -n 's/^us //p' truth.txt)
# Our links, the node list of em_inbound (as in examples/demo.sh).
links=$(sed -n 's/^link //p' truth.txt | paste -sd, -)
base=$(sed -n 's/^area [^ ]* //p' truth.txt | sed -n 1p)
nodelist=$(ls nodelist/NODELIST.* | tail -n 1)

size_of() {
  total=0
  for f in "$@"; do
    [ -f "$f" ] || continue
    total=$((total + $(wc -c <"$f")))
  done
  echo $total
}

echo
printf '%-11s %-24s %12s %9s %10s %9s %9s %s\n' program input bytes seconds "peak KiB" "x cat" "x floor" ""

# bench PROGRAM "INPUT FILES" ARGS...: measures one run of a program.
bench() {
  prog=$1
  files=$2
  shift 2
  # shellcheck disable=SC2086
  label=$(printf '%s\n' $files | sed 's|.*/||' | awk 'NR == 1 { first = $0 }
    END { print (NR > 1 ? first " +" NR - 1 : first) }')
  if [ ! -x "$bin/$prog" ]; then
    printf '%-11s %-24s %s\n' "$prog" "$label" "not built yet"
    return 0
  fi
  # shellcheck disable=SC2086
  bytes=$(size_of $files)
  # shellcheck disable=SC2086
  cat $files >/dev/null 2>&1
  # shellcheck disable=SC2086
  set -- $("$measure" "$bin/$prog" "$@")
  seconds=$1 peak=$2 code=$3
  # shellcheck disable=SC2086
  set -- $("$measure" sh -c 'cat "$@" >/dev/null' cat $files)
  cat_seconds=$1
  floor_ratio=-
  case $prog in
    em_collect | em_inbound)
      if [ -x "$floor" ]; then
        # shellcheck disable=SC2086
        set -- $("$measure" "$floor" $files)
        floor_ratio=$(awk -v a="$seconds" -v b="$1" 'BEGIN { if (b < 0.001) b = 0.001; printf "%.1f", a / b }')
      fi
      ;;
  esac
  ratio=$(awk -v a="$seconds" -v b="$cat_seconds" 'BEGIN { if (b < 0.001) b = 0.001; printf "%.1f", a / b }')
  note=""
  [ "$code" != 0 ] && note="exit code $code"
  printf '%-11s %-24s %12s %9s %10s %9s %9s %s\n' "$prog" "$label" "$bytes" "$seconds" "$peak" "$ratio" "$floor_ratio" "$note"
}

bench em_collect "$base.sqd $base.sqi" "$base" "root:$us"
bench em_inbound "$(echo inbound/*.pkt)" em_inbound.cfg "$links" "root:$us"
bench em_grow "$base.isp" "$base"
bench em_draw "$base.ptr" "$base"
bench em_via "$base.ptr $base.snl" "$base" link:links.lst
bench em_probe "$base.ptr $base.snl" "$base"
bench em_subs "$base.snl" "$base"
bench em_volume "$base.trf" "$base" sort:m
bench em_prune "$base.isp $nodelist" "$base" "$nodelist"
bench em_trfpack "$base.trf" "$base"
for prog in em_upnodes em_upflow; do
  printf '%-11s %-24s %s\n' "$prog" "-" "no generated input: the simulator makes no version-2.01 files"
done
exit $status
