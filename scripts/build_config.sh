# Sourced by test.sh and run.sh: the one configuration of the native build in build/, so the
# program that run.sh starts and the test command share one build folder and the compiler cache
# serves both (a run after a test run, or the other way round, compiles nothing again).

# qx_release_flags CORES: appends to the array `flags` the cmake options of the build in build/
# on a machine of CORES cores, saying on standard error what a small machine leaves out.
qx_release_flags() {
  local cores=$1
  # The benchmarks are programs to run by hand, never by the suite: below four cores their build
  # (a twentieth of the whole) is left out unless QX_BENCH=1 asks for it.
  if [ "${QX_BENCH:-}" = 1 ] || { [ -z "${QX_BENCH:-}" ] && [ "$cores" -ge 4 ]; }; then
    flags+=(-DQX_BUILD_BENCH=ON)
  else
    flags+=(-DQX_BUILD_BENCH=OFF)
    echo "native build: the benchmarks are NOT built on this ${cores}-core machine (QX_BENCH=1 builds them)" >&2
  fi
  # With no benchmark to measure, the suite and the browser tests need no optimised code: -O0
  # (the program, its tests and the fakes) builds in a little over half the CPU time of -O1. The
  # sanitizer pass keeps -O1.
  # (Passed either way, so a build folder configured on one kind of machine follows the next.)
  local opt=-O2 test_opt=
  if [ "$cores" -lt 4 ] && [ "${QX_BENCH:-}" != 1 ]; then
    opt=-O0
    test_opt=-O0
    echo "native build: -O0 on this ${cores}-core machine, tests and fakes too (QX_BENCH=1 keeps -O2)" >&2
  fi
  flags+=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$opt -g -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$opt -g -DNDEBUG"
          "-DQX_TEST_OPT_LEVEL=$test_opt")
}

# qx_common_flags: appends the options every build of the test command takes.
qx_common_flags() {
  # Sources compiled in batches (cmake/qx.cmake, qx_unity): about half the CPU of a whole build.
  # QX_UNITY=0 compiles each source on its own, as a developer's day-to-day build does.
  flags+=("-DQX_UNITY=${QX_UNITY:-ON}")
  # A warning in our own code fails the build.
  flags+=(-DQX_WERROR=ON)
}

# qx_build_jobs CORES PER_JOB_MB: as many compilers at once as the memory holds, at most one per
# core (a batch of sources takes up to 1.5 GB to compile, twice that under the sanitizers).
qx_build_jobs() {
  local cores=$1 per_job_mb=$2 mem_mb jobs
  mem_mb=$(awk '/^MemAvailable:/ {print int($2 / 1024)}' /proc/meminfo)
  jobs=$(( mem_mb / per_job_mb ))
  [ "$jobs" -gt "$cores" ] && jobs=$cores
  [ "$jobs" -lt 1 ] && jobs=1
  echo "$jobs"
}

# qx_configure DIR OPTION...: configures DIR with these options unless the last configuration
# made here had the same ones and nothing has configured the folder since (ninja configures it
# again by itself when a CMakeLists.txt changes). Configuring anew costs seconds, not a rebuild.
qx_configure() {
  local dir=$1
  shift
  scripts/fresh_build_dir.sh "$dir" >&2
  local want
  want=$(printf '%s\n' "$@")
  if [ -f "$dir/build.ninja" ] && [ -f "$dir/CMakeCache.txt" ] && [ -f "$dir/.qx-options" ] &&
     ! [ "$dir/CMakeCache.txt" -nt "$dir/.qx-options" ] &&
     [ "$(cat "$dir/.qx-options")" = "$want" ]; then
    return 0
  fi
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  printf '%s\n' "$want" >"$dir/.qx-options"
}
