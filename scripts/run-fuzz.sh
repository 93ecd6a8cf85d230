#!/bin/sh
# Builds the libFuzzer targets with clang into ./build-fuzz (or
# $HQCOPY_FUZZ_DIR) and runs each one for $HQCOPY_FUZZ_SECONDS seconds
# (default 10) from its seed corpus in tests/fuzz/corpus. Any crash, leak or
# broken property fails the run; the input that caused it is written into the
# build folder and named in the output. Without clang there is nothing to run.
set -eu
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null 2>&1 || ! command -v clang >/dev/null 2>&1; then
  echo "run-fuzz: clang is not installed, no fuzz targets run"
  exit 0
fi
DIR="${HQCOPY_FUZZ_DIR:-build-fuzz}"
SECONDS_EACH="${HQCOPY_FUZZ_SECONDS:-10}"
TARGETS="translator splitter connectionstring triggerstatements tdsreader"
CC=clang CXX=clang++ cmake -S . -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHQCOPY_FUZZ=ON >/dev/null
for t in $TARGETS; do set -- "$@" "fuzz_$t"; done
cmake --build "$DIR" --parallel ${HQCOPY_JOBS:-} --target "$@"
status=0
for t in $TARGETS; do
  # New inputs go to a scratch corpus in the build folder; the committed
  # seeds are only read.
  work="$DIR/fuzz/$t"
  mkdir -p "$work/corpus" "$work/crashes"
  dict=""
  case $t in translator|splitter) dict="-dict=tests/fuzz/corpus/tsql.dict" ;; esac
  echo "run-fuzz: $t for ${SECONDS_EACH}s"
  if ! ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" "$DIR/fuzz/fuzz_$t" -max_len=4096 -timeout=10 \
      -max_total_time="$SECONDS_EACH" -print_final_stats=1 $dict -artifact_prefix="$work/crashes/" \
      "$work/corpus" "tests/fuzz/corpus/$t" >"$work/log.txt" 2>&1; then
    echo "run-fuzz: $t FAILED, see $work/log.txt:"
    grep -E "^fuzz: |ERROR: |SUMMARY: |Test unit written to" "$work/log.txt" || tail -n 20 "$work/log.txt"
    status=1
  fi
done
exit $status
