#!/usr/bin/env bash
# The FFmpeg bridge is built on the classes, never the other way: no unit of Proc/MediaTypes/
# the bridge is built on (those its header and source include, and what their headers include in
# turn), and no private header, names the bridge's header. The codec objects, built on the bridge
# themselves, may include it.
set -euo pipefail
root=$1
bridge='#include "Proc/MediaTypes/MediaBridgeFF.h"'
includes() { grep -ho '#include "Proc/MediaTypes/[A-Za-z]*\.h"' "$@" | sed 's|.*/\([A-Za-z]*\)\.h"|\1|' || true; }
declare -A seen=([MediaBridgeFF]=1)
pending=($(includes "$root"/Proc/MediaTypes/MediaBridgeFF.{h,cpp}))
below=()
while [ ${#pending[@]} -gt 0 ]; do
    unit=${pending[0]}
    pending=("${pending[@]:1}")
    [ -n "${seen[$unit]:-}" ] && continue
    seen[$unit]=1
    for file in "$root/Proc/MediaTypes/$unit.h" "$root/Proc/MediaTypes/$unit.cpp"; do
        [ -f "$file" ] && below+=("$file")
    done
    pending+=($(includes "$root/Proc/MediaTypes/$unit.h"))
done
found=$(grep -lF "$bridge" "${below[@]}" "$root"/Proc/Private/*.h || true)
if [ -n "$found" ]; then
    echo "These include the bridge (Proc/MediaTypes/MediaBridgeFF.h), which is built on them:" >&2
    echo "$found" >&2
    exit 1
fi
