#!/usr/bin/env bash
# Makes the seed corpora of every fuzz target: runs each seeds-<name>.sh here
# with OUTDIR, each writing OUTDIR/fuzz_<name>/.
# Usage: make-seeds.sh OUTDIR
set -euo pipefail
outdir="$1"
mkdir -p "$outdir"
for script in "$(dirname "$0")"/seeds-*.sh; do
  [ -f "$script" ] && bash "$script" "$outdir"
done
exit 0
