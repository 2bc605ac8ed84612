#!/usr/bin/env bash
# Builds everything and runs every test: web unit tests, browser tests, then the native suite.
# QX_SANITIZE=1 builds the native tests with AddressSanitizer + UBSan in build-asan/ (-O1: the
# sanitizers' own advice, and it keeps the build and the run short). QX_WEB=0 leaves out the web
# lint, unit and browser tests (the web build the program embeds still runs, unless
# QX_WEB_BUILD=0 says web/dist is already built).
# Then each fuzz target runs half a minute on its seed corpus (scripts/fuzz.sh: clang-19 and
# libFuzzer in build-fuzz/, QX_FUZZ_SECONDS per target); QX_FUZZ=0 leaves that out.
# Each step prints its wall and CPU seconds; the table of all of them comes at the end.
#
# QX_SANITIZE_SCOPE (sanitizer build only): `full` builds and runs every test program; `core`
# only those of the code that parses outside input, owns memory by hand or runs threads
# (common, http, telemetry, ports, sqlite, vault, tally, events, integrations, cloud). The
# default is `full` on four cores or more and `core` below, where the whole sanitizer build does
# not fit CI's time; the run says which scope it took.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/steps.sh
. scripts/build_config.sh
. scripts/node.sh

own_log=0
if [ -z "${QX_STEP_LOG:-}" ]; then
  QX_STEP_LOG=$(mktemp)
  export QX_STEP_LOG
  own_log=1
fi
trap '[ "$own_log" = 1 ] && qx_steps_report "$QX_STEP_LOG"' EXIT

# Room for the normal, sanitizer and fuzz builds at once, so a second run finds them all cached.
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
cores=$(nproc)
build=build
label=""
flags=()
targets=()
ctest_args=()
if [ "${QX_SANITIZE:-0}" = 1 ]; then
  build=build-asan
  label="sanitizer "
  flags+=(-DQX_SANITIZE=ON -DQX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
  scope=${QX_SANITIZE_SCOPE:-}
  if [ -z "$scope" ]; then
    if [ "$cores" -ge 4 ]; then scope=full; else scope=core; fi
  fi
  if [ "$scope" = core ]; then
    core=(qx_common qx_http qx_telemetry qx_ports qx_adapter_sqlite qx_adapter_vault
          qx_adapter_tally qx_adapter_events qx_adapter_integrations qx_adapter_cloud)
    for t in "${core[@]}"; do targets+=("${t}_tests"); done
    ctest_args+=(-L "^($(IFS='|'; echo "${core[*]}"))\$")
    # The test sources and the fakes at -O0: a third less to compile, and nothing the sanitizers
    # check is lost. Below four cores the code under test too (the sanitizers check unoptimised
    # code as well; it only runs slower), compiled in a little over half the time of -O1.
    flags+=(-DQX_TEST_OPT_LEVEL=-O0)
    if [ "$cores" -lt 4 ] && [ -z "${QX_SANITIZE_OPT:-}" ]; then QX_SANITIZE_OPT=-O0; fi
    echo "sanitizer build: the test sources and the fakes at -O0, the code under test at ${QX_SANITIZE_OPT:--O1}"
    echo "sanitizer suite: REDUCED SCOPE on this ${cores}-core machine: the test programs of" \
         "${core[*]} (not application, desktop, testing); QX_SANITIZE_SCOPE=full runs them all"
  else
    flags+=(-DQX_TEST_OPT_LEVEL=)
    echo "sanitizer suite: full scope (every test program)"
  fi
  sanitize_opt=${QX_SANITIZE_OPT:--O1}
  flags+=("-DCMAKE_CXX_FLAGS_DEBUG=$sanitize_opt -g1" "-DCMAKE_C_FLAGS_DEBUG=$sanitize_opt -g1")
fi

if [ "${QX_SANITIZE:-0}" != 1 ]; then
  qx_release_flags "$cores"
fi
qx_common_flags

qx_step deps scripts/install-deps.sh
qx_node_path  # the Node.js that install-deps.sh found or brought
if [ "${QX_WEB_BUILD:-1}" = 1 ] || [ ! -f web/dist/index.html ]; then
  qx_step "web build" bash -c 'cd web && npm run --silent build'
fi
per_job_mb=1600
[ "${QX_SANITIZE:-0}" = 1 ] && per_job_mb=3200
jobs=$(qx_build_jobs "$cores" "$per_job_mb")
native_build() {
  qx_configure "$build" "${flags[@]}"
  cmake --build "$build" -j"$jobs" ${targets[@]+--target "${targets[@]}"}
}
qx_step "${label}native build" native_build
if [ "${QX_WEB:-1}" = 1 ]; then
  qx_step "web lint and unit tests" bash -c 'cd web && npm run --silent lint && npm test --silent'
  if [ -f web/e2e/run.mjs ]; then
    qx_step "browser tests" bash -c "cd web && QX_BUILD_DIR=\"\$PWD/../$build\" node e2e/run.mjs"
  fi
fi
qx_step "${label}native suite" ctest --test-dir "$build" --output-on-failure -j"$cores" "${ctest_args[@]}"
if [ "${QX_FUZZ:-1}" != 0 ]; then
  qx_step fuzz scripts/fuzz.sh
fi
