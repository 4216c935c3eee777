#!/bin/sh
# The full cycle on the sample network; filled in as the programs land.
bin=${1:-build/bin}
echo "Built programs in $bin:"
ls "$bin" 2>/dev/null | sed 's/^/  /'
echo "The sample network and its full cycle are not in place yet."
