#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer in build-fuzz/ (coverage, AddressSanitizer and
# UBSan in the libraries they reach, not only the harnesses) and runs each one briefly on its
# seed corpus in fuzz/corpus/<target>/, so a regression shows. New inputs the fuzzer finds go to
# build-fuzz/corpus/, never into the tree; a crashing input is left in build-fuzz/ and the
# script fails.
# Part of the test command (scripts/test.sh; QX_FUZZ=0 leaves it out). The build compiles
# only the fuzz targets and what they link, through ccache when it is installed.
#   QX_FUZZ_SECONDS   seconds per target (default 30)
#   QX_FUZZ_CXX       the clang++ to use (default: clang++-19)
set -euo pipefail
cd "$(dirname "$0")/.."

cxx=${QX_FUZZ_CXX:-$(command -v clang++-19 || true)}
if [ -z "$cxx" ] || ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    "$cxx" -x c++ -std=c++23 -fsanitize=fuzzer - -o /tmp/qx_fuzz_probe.$$ 2>/dev/null; then
  echo "fuzz: no clang with libFuzzer and C++23 (scripts/install-deps.sh installs clang-19 and libclang-rt-19-dev)"
  exit 1
fi
rm -f /tmp/qx_fuzz_probe.$$
cc=${cxx/clang++/clang}

targets=(json_record_fuzz voucher_reader_fuzz master_readers_fuzz cable_frame_fuzz minisign_fuzz
         busy_reply_fuzz workbook_fuzz request_fuzz auditor_frames_fuzz uploads_records_fuzz
         wal_log_fuzz page_bytes_fuzz)
seconds=${QX_FUZZ_SECONDS:-30}

# -O1 and line tables only: the instrumented build stays quick and small, and a report still
# names file and line. The sources in batches, as the test command builds them (QX_UNITY=0: one
# by one).
scripts/fresh_build_dir.sh build-fuzz
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DQX_BUILD_FUZZ=ON -DQX_PCH=OFF -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=OFF -DQX_BUILD_GTK=OFF \
  -DQX_UNITY="${QX_UNITY:-ON}" >/dev/null
cmake --build build-fuzz --target "${targets[@]}"

# The symbolizer of the same LLVM (an older one fails on its debug info), so a report names
# the function and line.
symbolizer=$(dirname "$(readlink -f "$cxx")")/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The targets run side by side, as many at a time as there are cores (each is one process).
run_target() {
  local t=$1 work=build-fuzz/corpus/$1 log=build-fuzz/$1.log
  mkdir -p "$work"
  local rc=0
  (cd build-fuzz && ./fuzz/"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 "corpus/$t" "../fuzz/corpus/$t") >"$log" 2>&1 || rc=$?
  echo "$rc" >"build-fuzz/$t.rc"
}
cores=$(nproc)
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do wait -n || true; done
  echo "fuzz: $t for ${seconds}s"
  rm -f "build-fuzz/$t.rc"
  run_target "$t" &
done
wait
failed=0
for t in "${targets[@]}"; do
  log=build-fuzz/$t.log
  if [ "$(cat "build-fuzz/$t.rc" 2>/dev/null)" != 0 ]; then
    tail -60 "$log"
    echo "fuzz: $t failed (the input is in build-fuzz/, the log in $log)"
    failed=1
    continue
  fi
  echo "fuzz: $t"
  grep -E "^stat::number_of_executed_units|^#[0-9]+ +DONE" "$log" || true
done
[ "$failed" = 0 ] || exit 1
echo "fuzz: every target ran clean"
