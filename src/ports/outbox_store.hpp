// OutboxStore and ThreeOpPort: two ports the application state carries that no adapter
// implements and nothing calls. Only their stubs exist; they keep nothing and answer at once.
// Like every port, an implementation must be safe to call from several tasks at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "common/uuid.hpp"
#include "ports/errors.hpp"
#include "ports/port_types.hpp"

namespace qx::ports {

// OutboxItem: one entry of the outbox.
struct OutboxItem {
  std::string kind;
  std::string payload;
  std::optional<std::string> key;
  Uuid id;
  std::uint32_t attempts = 0;
  UtcTime next_attempt_at{};
};

class OutboxStore {
 public:
  virtual ~OutboxStore() = default;

  virtual Task<Result<void, StoreError>> enqueue(OutboxItem item) = 0;
  virtual Task<Result<std::vector<OutboxItem>, StoreError>> due_items(std::int64_t arg) = 0;
  virtual Task<Result<void, StoreError>> complete(Uuid item_id) = 0;
  virtual Task<Result<void, StoreError>> fail(Uuid item_id, std::string text,
                                              std::uint32_t count) = 0;
  virtual Task<Result<std::uint64_t, StoreError>> pending_count() = 0;
};

using OutboxStorePtr = std::shared_ptr<OutboxStore>;

// StubOutboxStore: stores nothing; `due_items` is empty and `pending_count` 0.
class StubOutboxStore : public OutboxStore {
 public:
  Task<Result<void, StoreError>> enqueue(OutboxItem item) override;
  Task<Result<std::vector<OutboxItem>, StoreError>> due_items(std::int64_t arg) override;
  Task<Result<void, StoreError>> complete(Uuid item_id) override;
  Task<Result<void, StoreError>> fail(Uuid item_id, std::string text, std::uint32_t count) override;
  Task<Result<std::uint64_t, StoreError>> pending_count() override;
};

// ThreeOpPort: three operations whose meaning nothing in this program fixes.
class ThreeOpPort {
 public:
  virtual ~ThreeOpPort() = default;

  virtual Task<void> operation_1(Json arg) = 0;
  virtual Task<void> operation_2(Json arg) = 0;
  virtual Task<void> operation_3(Json arg) = 0;
};

using ThreeOpPortPtr = std::shared_ptr<ThreeOpPort>;

// StubThreeOpPort: ignores what it is given and answers at once.
class StubThreeOpPort : public ThreeOpPort {
 public:
  Task<void> operation_1(Json arg) override;
  Task<void> operation_2(Json arg) override;
  Task<void> operation_3(Json arg) override;
};

}  // namespace qx::ports
