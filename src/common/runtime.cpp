#include "common/runtime.hpp"

#include <malloc.h>

#include <algorithm>

#if QX_WITH_JEMALLOC
#include <jemalloc/jemalloc.h>
#endif

// Read by jemalloc as it starts, before main, where the build links it in place of glibc's
// allocator (QX_JEMALLOC): two arenas, as glibc is given below, so the footprint does not grow
// with the thread count; a thread's small blocks come from its own cache without the arena's
// lock, which glibc's two arenas took on nearly every free of a month's parsed reply beside the
// next month's parse. Freed pages go back to the system after a tenth of a second rather than
// ten: a reply's pieces, let go as its records are built, would otherwise still count while the
// records of the months after it grow (a read holding its records peaked 4 to 12 MB higher at
// half a second), and a push took no longer. An unused variable where glibc's allocator is the
// one.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "narenas:2,dirty_decay_ms:100,muzzy_decay_ms:0";
}

namespace qx {

// Without jemalloc (the sanitizer builds) this is glibc's own; with it, mallopt only sets the
// unused glibc allocator.
void limit_malloc_arenas() { ::mallopt(M_ARENA_MAX, 2); }

void release_freed_memory() {
#if QX_WITH_JEMALLOC
  // This thread's cache of freed blocks first, so that their pages can go too; then every
  // arena's unused pages, at once rather than over the decay time.
  (void)::mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
  static_assert(MALLCTL_ARENAS_ALL == 4096, "the name below says every arena");
  (void)::mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
#else
  ::malloc_trim(0);
#endif
}

Runtime::Runtime(unsigned threads, unsigned blocking_threads)
    : work_(boost::asio::make_work_guard(io_)), blocking_(std::max(1u, blocking_threads)) {
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  if (work_) {
    work_.reset();
    io_.stop();
  }
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  blocking_.join();
}

}  // namespace qx
