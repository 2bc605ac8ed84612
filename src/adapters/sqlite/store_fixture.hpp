// StoreFixture: a keyed database in a temporary folder with both repositories over it.
#pragma once

#include "adapters/sqlite/busy_sync_repository.hpp"
#include "adapters/sqlite/tally_push_repository.hpp"
#include "adapters/sqlite/test_db.hpp"
#include "adapters/sqlite/time_text.hpp"

namespace qx::adapters::sqlite::testing {

class StoreFixture : public ::testing::Test {
 protected:
  StoreFixture()
      : handle_(db::open(dir_.file("quorvane.db"), kKey).value()),
        push_(std::make_shared<TallyPushRepository>(handle_, rt_.blocking())),
        busy_(std::make_shared<BusySyncRepository>(handle_, rt_.blocking())) {}

  template <class T>
  T run(Task<T> t) {
    return wait(rt_, std::move(t));
  }
  // ok: the value of a store result, failing the test with its text otherwise.
  template <class T>
  T ok(Task<Result<T, ports::StoreError>> t) {
    auto r = run(std::move(t));
    EXPECT_TRUE(r) << r.error().display();
    if constexpr (!std::is_void_v<T>) return r ? std::move(*r) : T{};
  }
  void exec_sql(const std::string& text) { sql(handle_, text); }
  std::string one(const std::string& text) { return scalar(handle_, text); }

  TempDir dir_;
  Runtime rt_{1, 3};
  DbHandle handle_;
  std::shared_ptr<TallyPushRepository> push_;
  std::shared_ptr<BusySyncRepository> busy_;
};

}  // namespace qx::adapters::sqlite::testing
