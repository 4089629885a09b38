#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQUONK_FUZZ=ON -DQUONK_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build build-fuzz
status=0
for target in build-fuzz/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus=build-fuzz/corpus/$name
    mkdir -p "$corpus"
    echo "== $name ($seconds s)"
    if ! "$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=0 \
        -artifact_prefix="build-fuzz/$name-" "$corpus" fuzz/seeds 2>build-fuzz/$name.log; then
        tail -40 build-fuzz/$name.log
        status=1
    fi
done
exit $status
