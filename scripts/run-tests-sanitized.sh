#!/bin/sh
# Builds hqcopy with AddressSanitizer and UndefinedBehaviorSanitizer into
# ./build-sanitized (or $HQCOPY_SANITIZED_DIR) and runs every test; any report
# of either sanitizer fails the run.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
./scripts/install-deps.sh
DIR="${HQCOPY_SANITIZED_DIR:-build-sanitized}"
FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$FLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$FLAGS" >/dev/null
cmake --build "$DIR" --parallel ${HQCOPY_JOBS:-}
cd "$DIR"
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
  LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/scripts/lsan.supp}" \
  ctest --output-on-failure --parallel "${HQCOPY_JOBS:-$(nproc)}" "$@"
