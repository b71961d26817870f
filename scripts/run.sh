#!/usr/bin/env bash
# Builds the project in Release into build/, renders a demo through the plug-in
# with the command-line host, paints a picture of the editor, then runs the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DD1_BUILD_TESTS=OFF
cmake --build build -j "$jobs"

echo
echo "== Plug-in bundle: $(pwd)/build/Wavendrift.vst =="
echo
echo "== Demo: a plucked chord through the chorus =="
./build/tools/wavendrift-host build/Wavendrift.vst --out build/wavendrift-demo.wav

echo
echo "== Editor: painted off screen at 900 x 500 =="
./build/tools/editorshot/wavendrift-editorshot build/Wavendrift.vst build/wavendrift-editor.png

if [ -x build/bench/wavendrift_bench ]; then
    echo
    echo "== Benchmarks =="
    ./build/bench/wavendrift_bench --benchmark_min_time=0.05
fi
