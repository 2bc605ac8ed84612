#include "common/runtime.hpp"

#include <malloc.h>

#include <algorithm>

namespace qx {

void limit_malloc_arenas() { ::mallopt(M_ARENA_MAX, 2); }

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
