#!/usr/bin/env bash
# The FFmpeg bridge is built on the classes, never the other way: no class of Proc/MediaTypes/
# and no private header the classes include names the bridge's header.
set -euo pipefail
root=$1
found=$(grep -l '#include "Proc/MediaTypes/MediaBridgeFF.h"' \
    $(ls "$root"/Proc/MediaTypes/*.h "$root"/Proc/MediaTypes/*.cpp "$root"/Proc/Private/*.h | grep -v '/MediaBridgeFF\.') \
    || true)
if [ -n "$found" ]; then
    echo "These include the bridge (Proc/MediaTypes/MediaBridgeFF.h), which is built on them:" >&2
    echo "$found" >&2
    exit 1
fi
