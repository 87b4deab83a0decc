#!/usr/bin/env bash
# Compares the shared library's dynamic symbol table with the list of what it is meant to export:
# the makers, the virtual operations of the data classes, PictirePadCommon, the FFmpeg bridge
# functions, the two factory functions and the subtitle interface. No symbol of FFmpeg, Boost or
# an internal helper may appear. When an exported function is meant to change, update
# expected-symbols.txt with it.
set -euo pipefail
library=$1
expected=$2
if ! diff -u "$expected" <(nm -D --defined-only -C "$library" | cut -d' ' -f3- | sort -u); then
    echo "$library exports other symbols than $expected lists" >&2
    exit 1
fi
