#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets: OUTDIR/fuzz_<name>/.
# Seeds are generated here rather than kept as binary files.
set -euo pipefail
out=${1:?usage: make-seeds.sh OUTDIR}

seeds_registry() {
  local dir="$out/fuzz_registry"
  mkdir -p "$dir"
  printf '; Orvel Software registry\n\n[Software\\Orvel Software\\Aurivo\\Settings]\n"RecordingFormat"="1"\n"RecordingsFolder"="/home/u/녹음"\n' >"$dir/settings.txt"
  printf '[Software\\Orvel Software\\Aurivo\\Email]\n"_SMTPPassword"=hex:6c,a9,2e,d8\n"ReplyToEmail"="a@b.c"\n' >"$dir/binary.txt"
  printf '\xef\xbb\xbf# hand edited\r\n  [A\\B]  \r\n"x" = "q\\"\\\\\\n\\r\\t\\x01"\r\n[a\\b]\r\n"X"=hex:\r\n' >"$dir/edited.txt"
  printf '[A]\n"v"="unterminated\n' >"$dir/corrupt.txt"
}

seeds_registry
