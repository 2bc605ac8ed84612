// keep_freed_memory: from here on the allocator keeps the memory the process frees and hands it
// out again, so a run after the first meets pages already faulted in (the "warm heap" figures).
// Where glibc allocates, nothing is trimmed or mapped apart; where jemalloc is the allocator
// (it is looked up at run time, so the same code serves both builds), its arenas stop handing
// pages back: the existing ones and any made later, the arena of very large blocks included.
#pragma once

#include <dlfcn.h>
#include <malloc.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <limits>

namespace qx::bench {

inline void keep_freed_memory() {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  using Mallctl = int (*)(const char*, void*, std::size_t*, void*, std::size_t);
  auto mallctl = reinterpret_cast<Mallctl>(::dlsym(RTLD_DEFAULT, "mallctl"));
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
