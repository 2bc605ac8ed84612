// keep_freed_memory: from here on the allocator keeps the memory the process frees and hands it
// out again, so a run after the first meets pages already faulted in (the "warm heap" figures).
// Where glibc allocates, nothing is trimmed or mapped apart; where jemalloc is the allocator
// (it is looked up at run time, so the same code serves both builds), its arenas stop handing
// pages back: the existing ones and any made later, the arena of very large blocks included.
#pragma once

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string>

namespace qx::bench {

using Mallctl = int (*)(const char*, void*, std::size_t*, void*, std::size_t);
inline Mallctl jemalloc_control() {
  return reinterpret_cast<Mallctl>(::dlsym(RTLD_DEFAULT, "mallctl"));
}

// kBlocksReusedMark: set in the environment of a bench started again by
// start_reusing_freed_blocks, so that it starts again only once; it holds the MALLOC_CONF the
// bench was first given (often none), for a child that must run with the program's settings.
inline constexpr const char* kBlocksReusedMark = "QX_BENCH_BLOCKS_REUSED";

// start_reusing_freed_blocks: jemalloc hands a run of freed blocks out again only to a request
// at least a 64th of the run's size, and blocks freed together merge into one run: a parse
// that frees its thousands of 32 KiB pages at once finds none of them again next time, and
// faults in fresh ones however long freed memory is kept. That limit is read only as the
// allocator starts, so a bench whose warm figures must not fault calls this first in main:
// where jemalloc is the allocator, the bench starts itself again (once) with the limit lifted.
// The rest of the program's settings stay as they are; nothing changes under glibc.
inline void start_reusing_freed_blocks(char** argv) {
  if (!jemalloc_control() || std::getenv(kBlocksReusedMark)) return;
  const char* given = std::getenv("MALLOC_CONF");
  const std::string first = given ? given : "";
  const std::string conf = (first.empty() ? "" : first + ",") + "lg_extent_max_active_fit:63";
  ::setenv(kBlocksReusedMark, first.c_str(), 1);
  ::setenv("MALLOC_CONF", conf.c_str(), 1);
  ::execv("/proc/self/exe", argv);
  // Not started again: go on as started.
  ::unsetenv(kBlocksReusedMark);
  if (given)
    ::setenv("MALLOC_CONF", first.c_str(), 1);
  else
    ::unsetenv("MALLOC_CONF");
}

// run_benchmarks_reusing_freed_blocks: a bench's whole main, started as above.
inline int run_benchmarks_reusing_freed_blocks(int argc, char** argv) {
  start_reusing_freed_blocks(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

inline void keep_freed_memory() {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  const Mallctl mallctl = jemalloc_control();
  if (!mallctl) return;
  ssize_t never = -1;
  for (const char* name : {"arenas.dirty_decay_ms", "arenas.muzzy_decay_ms"})
    mallctl(name, nullptr, nullptr, &never, sizeof never);
  // The arenas made so far, the one of very large blocks among them (one not yet in use
  // refuses, and takes the new default when it starts).
  unsigned arenas = 0;
  std::size_t size = sizeof arenas;
  if (mallctl("arenas.narenas", &arenas, &size, nullptr, 0) != 0) return;
  for (unsigned i = 0; i < arenas; ++i)
    for (const char* kind : {"dirty", "muzzy"}) {
      char name[48];
      std::snprintf(name, sizeof name, "arena.%u.%s_decay_ms", i, kind);
      mallctl(name, nullptr, nullptr, &never, sizeof never);
    }
}

}  // namespace qx::bench
