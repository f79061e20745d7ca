#!/bin/sh
# The long fuzz run: the sanitizer build that `make test` runs for 25 seconds, here for ten minutes
# (or FUZZ_SECONDS) over more seeds. Usage: bench/localcloud-fuzz.sh [build dir, default build]
set -eu
build=${1:-build}
seconds=${FUZZ_SECONDS:-600}
cmake --build "$build" --target localcloud_fuzz
per_seed=$((seconds / 4))
for seed in 1 2 3 4; do
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/localcloud/localcloud_fuzz" --iterations 100000000 --seconds "$per_seed" --seed "$seed"
done
