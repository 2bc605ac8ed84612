// side_by_side: runs tasks at once and waits for all of them.
//
//   std::vector<Task<void>> fetchers = ...;
//   auto errors = co_await qx::side_by_side(std::move(fetchers));  // one exception_ptr each
#pragma once

#include <exception>
#include <vector>

#include "common/task.hpp"

namespace qx {

// side_by_side: awaits every task of `tasks`, run side by side; answers each task's exception
// (null for one that ended normally), in the order given. The tasks share one strand, so they
// never run at the same moment on two threads.
Task<std::vector<std::exception_ptr>> side_by_side(std::vector<Task<void>> tasks);

}  // namespace qx
