#include "application/push/push_worker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::app::push {
namespace {

// Ids go in the order of their bytes read unsigned: a byte of 0x80 or above follows 0x7f, the
// second half counts only where the first halves are equal, and an id given twice stays twice.
TEST(PushWorker, SortByUuidOrdersByUnsignedBytes) {
  const std::vector<std::string> given{
      "80000000-0000-4000-8000-000000000000", "7fffffff-ffff-4fff-bfff-ffffffffffff",
      "00000000-0000-4000-8000-0000000000ff", "00000000-0000-4000-8000-000000000001",
      "00000000-0000-4000-ff00-000000000000", "7fffffff-ffff-4fff-bfff-ffffffffffff",
  };
  std::vector<Uuid> ids;
  for (const auto& t : given) ids.push_back(*Uuid::parse(t));
  sort_by_uuid(ids);
  std::vector<std::string> got;
  for (const auto& id : ids) got.push_back(id.to_string());
  EXPECT_EQ(got, (std::vector<std::string>{
                     "00000000-0000-4000-8000-000000000001",
                     "00000000-0000-4000-8000-0000000000ff",
                     "00000000-0000-4000-ff00-000000000000",
                     "7fffffff-ffff-4fff-bfff-ffffffffffff",
                     "7fffffff-ffff-4fff-bfff-ffffffffffff",
                     "80000000-0000-4000-8000-000000000000",
                 }));
}

}  // namespace
}  // namespace qx::app::push
