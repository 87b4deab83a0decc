#!/usr/bin/env bash
# Compares the binary interface of the shared library with the baseline of its soname built
# against the same FFmpeg major, FOLDER/LIBAVUTIL/SONAME.abi (abidw of the last release's library,
# built with debug information so that abidiff sees the types: their layouts, sizes and virtual
# function slots). The library's interface holds FFmpeg's types, which each FFmpeg major lays out
# anew, so each major has its own baseline, named by the libavutil soname the library links
# (libavutil.so.56 is FFmpeg 4, .57 FFmpeg 5, .59 FFmpeg 7, .61 FFmpeg 9). Any change besides
# added functions and variables fails: a removed or retyped symbol, a virtual function moved or
# inserted, a class grown or laid out anew. Added functions and variables pass and are listed.
# An incompatible change ships only with a new soname, whose baselines are written with it
# (./dev abi-baseline against each FFmpeg); a soname or an FFmpeg major without a baseline fails.
#
#   check-abi.sh LIBRARY FOLDER
#   check-abi.sh --path LIBRARY FOLDER   prints the baseline's path only
set -euo pipefail
path_only=
[ "$1" = --path ] && { path_only=1; shift; }
library=$1
folder=$2
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
libavutil=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(libavutil\.so\.[0-9]*\)\]/\1/p')
baseline=$folder/$libavutil/$soname.abi
if [ -n "$path_only" ]; then
    echo "$baseline"
    exit 0
fi
if [ ! -f "$baseline" ]; then
    echo "abi: no baseline $baseline for the soname $soname built against $libavutil; each soname has one per" \
        "FFmpeg major, written by ./dev abi-baseline against that FFmpeg" >&2
    exit 1
fi
status=0
report=$(abidiff --no-added-syms "$baseline" "$library") || status=$?
if [ "$status" -ne 0 ]; then
    echo "$report" >&2
    echo "abi: $library is not compatible with $baseline (abidiff status $status); an incompatible change" \
        "needs the next major version and its baseline together" >&2
    exit 1
fi
status=0
report=$(abidiff "$baseline" "$library") || status=$?
if [ "$status" -eq 0 ]; then
    echo "abi: $soname as in $baseline"
elif [ "$status" -eq 4 ]; then
    echo "abi: $soname compatible with $baseline, with these additions:"
    grep '^  \[A\]' <<<"$report" || true
else
    echo "$report" >&2
    echo "abi: abidiff failed (status $status)" >&2
    exit 1
fi
