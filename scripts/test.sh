#!/usr/bin/env bash
# Builds everything and runs every test: web unit tests, browser tests, then the native suite.
# QX_SANITIZE=1 builds the native tests with AddressSanitizer + UBSan in build-asan/ (-O1: the
# sanitizers' own advice, and it keeps the build and the run short). QX_WEB=0 leaves out the web
# lint, unit and browser tests (the web build the program embeds still runs).
# Then each fuzz target runs half a minute on its seed corpus (scripts/fuzz.sh: clang-19 and
# libFuzzer in build-fuzz/, QX_FUZZ_SECONDS per target); QX_FUZZ=0 leaves that out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=build
flags=()
if [ "${QX_SANITIZE:-0}" = 1 ]; then
  build=build-asan
  flags+=(-DQX_SANITIZE=ON -DQX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
          "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1")
fi

(cd web && npm run --silent build)
cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build"

if [ "${QX_WEB:-1}" = 1 ]; then
  (cd web && npm run --silent lint && npm test --silent)
  if [ -f web/e2e/run.mjs ]; then
    (cd web && QX_BUILD_DIR="$PWD/../$build" node e2e/run.mjs)
  fi
fi
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
if [ "${QX_FUZZ:-1}" != 0 ]; then
  scripts/fuzz.sh
fi
