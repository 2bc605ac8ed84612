// sync_wait: the earlier name of block_on (testing/block_on.hpp), kept for the tests that use it.
#pragma once

#include "testing/block_on.hpp"

namespace qx::testing {

template <class T>
T sync_wait(Task<T> task) {
  return block_on(std::move(task));
}

}  // namespace qx::testing
