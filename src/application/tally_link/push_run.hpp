// The push run's shared pieces beside its lock: the cancel check of a push start that is
// reading Tally, and the one way a push store failure becomes a command error.
#pragma once

#include <optional>
#include <type_traits>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/tally_link/gate.hpp"
#include "common/result.hpp"
#include "ports/store_error.hpp"

namespace qx::app {

// check_cancelled: QX-SYNC-CANCELLED "Sync stopped." while the cancel flag is set (it stays set).
Result<Done, AppError> check_cancelled(const AppState& state);

// push_store_error: logs "push store error" and answers the internal QX-PUSH-STORE.
AppError push_store_error(ports::StoreError error);

// is_disk_full: the store refused a write because the disk is full (SQLite's own words).
bool is_disk_full(const ports::StoreError& error);

// map_push_result: a successful push-store step as it is; a push-store failure as its AppError
// (push_store_error: logged, QX-PUSH-STORE).
template <class T>
Result<T, AppError> map_push_result(Result<T, ports::StoreError>&& r) {
  if (!r) return fail(push_store_error(std::move(r).error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

// take_ok_value: the value of a successful step; nothing for a failure, which is dropped.
template <class T, class E>
std::optional<T> take_ok_value(Result<T, E>&& r) {
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace qx::app
