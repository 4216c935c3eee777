#!/bin/sh
# The whole nightly cycle of ECHOMAP on the sample network, in a scratch copy
# (demo-out/) so that examples/sample-net stays as committed.
#
#   sh examples/demo.sh [directory of the built programs, default build/bin]
#
# Programs that are not built yet are skipped with a note. A program that
# fails is reported, the cycle goes on, and the script ends with exit code 1.

bin=${1:-build/bin}
case $bin in /*) ;; *) bin=$(pwd)/$bin ;; esac
here=$(cd "$(dirname "$0")" && pwd)
sample=$here/sample-net
out=$(pwd)/demo-out

if [ ! -f "$sample/truth.txt" ]; then
  echo "demo: the sample network is missing: $sample" >&2
  exit 1
fi
rm -rf "$out" || exit 1
mkdir -p "$out/reports" || exit 1
cp -R "$sample"/. "$out"/ || exit 1
cd "$out" || exit 1

us=$(sed -n 's/^us //p' truth.txt)
links=$(sed -n 's/^link //p' truth.txt | paste -sd, -)
areas=$(sed -n 's/^area [^ ]* //p' truth.txt)
first_area=$(echo "$areas" | sed -n 1p)
# A node worth asking about: the first one whose mail came through lately and
# that is not one of our own links.
probe=$(awk '$1 == "link" { link[$2] = 1 }
             $1 == "passed" && !($3 in link) { print $3; exit }' truth.txt)

failed=0
skipped=0

# step REPORT PROGRAM ARGS...: runs a program of the package; with a report
# name its standard output goes to reports/REPORT and is shown afterwards.
step() {
  report=$1
  shift
  prog=$1
  shift
  if [ ! -x "$bin/$prog" ]; then
    echo "--- $prog is not built yet: skipped"
    skipped=$((skipped + 1))
    return 0
  fi
  echo
  echo "=== $prog $*"
  if [ -n "$report" ]; then
    "$bin/$prog" "$@" >"reports/$report"
    rc=$?
    cat "reports/$report"
    echo
  else
    "$bin/$prog" "$@"
    rc=$?
  fi
  if [ $rc -ne 0 ]; then
    echo "--- $prog ended with exit code $rc"
    failed=$((failed + 1))
  fi
}

echo "ECHOMAP demo: our node is 2:$us; working in $out"

for base in $areas; do
  step "" em_collect "$base" "root:$us"
done
# The packets of our links have not been through our tosser yet, so their
# SEEN-BY lacks the systems we pass the mail to: our links, given as the node
# list.
step "" em_inbound em_inbound.cfg "$links" "root:$us"
# The nodelist cleaning comes before the tree is built: em_grow and every
# report then see only the nodes that are still listed.
for base in $areas; do
  step "$(basename "$base").prune" em_prune "$base" nodelist/NODELIST
done
for base in $areas; do
  step "" em_grow "$base"
done
if [ -x "$bin/echomap_sim" ] && [ -f "$first_area.ptr" ]; then
  for area in $(sed -n 's/^area \([^ ]*\) .*/\1/p' truth.txt); do
    base=$(sed -n "s/^area $area //p" truth.txt)
    [ -f "$base.ptr" ] && "$bin/echomap_sim" score truth.txt "$area" "$base.ptr"
  done
fi
for base in $areas; do
  name=$(basename "$base")
  step "$name.tree" em_draw "$base"
done
step "$(basename "$first_area").subs" em_subs "$first_area"
if [ -n "$probe" ]; then
  step "$(basename "$first_area").probe" em_probe "$first_area" "$probe"
fi
step "$(basename "$first_area").volume" em_volume "$first_area" sort:m
step "$(basename "$first_area").route" em_via "$first_area" link:links.lst
# shellcheck disable=SC2086 # one argument per area
step "" em_html $areas out:pages link:links.lst

echo
echo "The files of this run are in $out:"
echo "  echo/       the bases with their .isp, .trf, .ptr and .snl"
echo "  reports/    every report shown above"
[ -f pages/index.html ] && echo "  pages/      a web page per echo: open file://$out/pages/index.html"
echo "  inbound/    the packets of the last mail exchange"
[ $skipped -gt 0 ] && echo "($skipped step(s) skipped: those programs are not built yet)"
if [ $failed -gt 0 ]; then
  echo "$failed step(s) failed."
  exit 1
fi
exit 0
