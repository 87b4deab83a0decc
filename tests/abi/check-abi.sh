#!/usr/bin/env bash
# Compares the binary interface of the shared library with the baseline of its soname,
# FOLDER/SONAME.abi (abidw of the last release's library, built with debug information so that
# abidiff sees the types: their layouts, sizes and virtual function slots). Any change besides
# added functions and variables fails: a removed or retyped symbol, a virtual function moved or
# inserted, a class grown or laid out anew. Added functions and variables pass and are listed.
# An incompatible change ships only with a new soname, whose baseline is written with it
# (./dev abi-baseline); a soname without a baseline fails.
#
#   check-abi.sh LIBRARY FOLDER
set -euo pipefail
library=$1
folder=$2
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
baseline=$folder/$soname.abi
if [ ! -f "$baseline" ]; then
    echo "abi: no baseline $baseline for the soname $soname; a new major version writes its own (./dev abi-baseline)" >&2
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
