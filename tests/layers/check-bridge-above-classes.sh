#!/usr/bin/env bash
# The FFmpeg bridge is built on the classes and the private units, never the other way: no unit of
# Proc/MediaTypes/ but the bridge's own, and no private unit, names the bridge's header. What a
# class needs of the bridge's work it asks the private unit the bridge hands on to
# (Proc/Private/FFmpegConversion).
set -euo pipefail
root=$1
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]Proc/MediaTypes/MediaBridgeFF\.h[">]'
files=()
for file in "$root"/Proc/MediaTypes/*.h "$root"/Proc/MediaTypes/*.cpp "$root"/Proc/Private/*.h "$root"/Proc/Private/*.cpp; do
    case $file in */Proc/MediaTypes/MediaBridgeFF.*) ;; *) files+=("$file") ;; esac
done
found=$(grep -lE "$include" "${files[@]}" || true)
if [ -n "$found" ]; then
    echo "These include the bridge (Proc/MediaTypes/MediaBridgeFF.h), which is built on them:" >&2
    echo "$found" >&2
    exit 1
fi
