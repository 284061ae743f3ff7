#!/usr/bin/env bash
# JSON parse speed against RapidJSON, both in one process on one document.
# Usage: json_vs_rapidjson.sh BIN_DIR
set -euo pipefail
bin_dir=${1:?usage: json_vs_rapidjson.sh BIN_DIR}
if [ ! -x "$bin_dir/json_vs_rapidjson" ]; then
  echo "json_vs_rapidjson: not built (needs rapidjson-dev)" >&2
  exit 0
fi
"$bin_dir/json_vs_rapidjson"
