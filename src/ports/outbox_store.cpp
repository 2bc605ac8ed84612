#include "ports/outbox_store.hpp"

namespace qx::ports {

Task<Result<void, StoreError>> StubOutboxStore::enqueue(OutboxItem) {
  co_return Result<void, StoreError>{};
}

Task<Result<std::vector<OutboxItem>, StoreError>> StubOutboxStore::due_items(std::int64_t) {
  co_return std::vector<OutboxItem>{};
}

Task<Result<void, StoreError>> StubOutboxStore::complete(Uuid) {
  co_return Result<void, StoreError>{};
}

Task<Result<void, StoreError>> StubOutboxStore::fail(Uuid, std::string, std::uint32_t) {
  co_return Result<void, StoreError>{};
}

Task<Result<std::uint64_t, StoreError>> StubOutboxStore::pending_count() {
  co_return std::uint64_t{0};
}

Task<void> StubThreeOpPort::operation_1(Json) { co_return; }
Task<void> StubThreeOpPort::operation_2(Json) { co_return; }
Task<void> StubThreeOpPort::operation_3(Json) { co_return; }

}  // namespace qx::ports
