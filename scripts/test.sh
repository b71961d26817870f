#!/usr/bin/env bash
# Builds and runs every test: once in Release (build/), once under
# AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/), and once
# under ThreadSanitizer (build-tsan/), which watches the code that several
# threads share.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 4)
# Mesa's shader cache writes into the user's home and runs a thread of its own, still ending
# while the leak checker stops the process at exit: the tests run without it.
export MESA_SHADER_CACHE_DISABLE=true
status=0

run_suite() {
    local dir=$1
    shift
    echo
    echo "== Tests in $dir =="
    cmake -S . -B "$dir" "$@"
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs" | tee ctest-output.log; exit "${PIPESTATUS[0]}") \
        || { status=1; failed_suites+=("$dir"); }
}
failed_suites=()

run_suite build -DCMAKE_BUILD_TYPE=Release -DD1_BUILD_TESTS=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" -DD1_SANITIZE=ON -DD1_BUILD_BENCH=OFF -DD1_BUILD_TESTS=ON
# Mesa's software renderer draws on worker threads that ThreadSanitizer cannot see
# synchronise; with LP_NUM_THREADS=0 it draws on the calling thread.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 LP_NUM_THREADS=0 \
    run_suite build-tsan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" -DD1_SANITIZE_THREAD=ON -DD1_BUILD_BENCH=OFF -DD1_BUILD_TESTS=ON

echo
if [ $status -eq 0 ]; then
    echo "All tests passed in the three builds."
else
    echo "Some tests FAILED (see above):"
    # Named again here, where the end of a long log shows them.
    for dir in "${failed_suites[@]}"; do
        echo "  in $dir:"
        sed 's/^/    /' "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true
    done
    # And what each failed test printed, its first lines: the end of the log is what a
    # reader of a CI run sees first.
    for dir in "${failed_suites[@]}"; do
        awk '/\*\*\*(Failed|Exception|Timeout)|\(Failed\)|\(Timeout\)/ && / Test +#/ { shown = 0; printing = 1; print; next }
             printing && (/^ *Start +[0-9]+:/ || / Test +#[0-9]+:/) { printing = 0 }
             printing && shown < 60 { print "    " $0; ++shown }' "$dir/ctest-output.log" 2>/dev/null || true
    done
fi
exit $status
