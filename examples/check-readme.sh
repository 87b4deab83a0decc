#!/usr/bin/env bash
# The README shows the transcoding example's core as it is: the block after the README's
# "transcode core" marker must equal the lines between the source's "[transcode core]" markers.
set -euo pipefail
readme=$1
source=$2
shown=$(sed -n '/<!-- transcode core: examples\/transcode.cpp -->/,/^```$/p' "$readme" | sed '1,2d;$d')
core=$(sed -n '/\/\/ \[transcode core\]$/,/\/\/ \[transcode core end\]$/p' "$source" | sed '1d;$d')
if [ -z "$core" ] || [ "$shown" != "$core" ]; then
    echo "README.md does not show the core of examples/transcode.cpp as it is:" >&2
    diff <(echo "$shown") <(echo "$core") >&2 || true
    exit 1
fi
