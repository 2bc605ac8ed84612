// auditor_page_call: the frame of every thin auditor page command: the company guard, then one
// port call with the token it gave, and a port failure in the user's words (the auditor's, or
// the uploads' for the cloud's mention look-ups).
//
//   co_return co_await auditor_page_call(state, company_id, [&](std::string token, auto company) {
//     return state->auditor_page->prefs_get(std::move(token), company);
//   });
//
// The call's arguments must be copies held by the lambda (or moved into the port call): the
// port operation takes them by value before the lambda returns.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "application/agent/company_guard.hpp"
#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/error_mappings.hpp"
#include "common/result.hpp"
#include "common/task.hpp"

namespace qx::app {

// PortValue: T of the Task<Result<T, E>> a port call gives.
template <class Op>
using PortValue =
    typename std::invoke_result_t<Op, std::string, std::int64_t>::value_type::value_type;

template <class Op>
Task<Result<PortValue<Op>, AppError>> auditor_page_call(const AppState& state,
                                                        std::int64_t company_id, Op op) {
  auto guard = co_await require_agent_company(state, company_id);
  if (!guard) co_return fail(std::move(guard).error());
  auto r = co_await op(std::move(guard->token), company_id);
  if (!r) co_return fail(app_error_from_auditor(std::move(r).error()));
  co_return std::move(*r);
}

// mentions_call: the same for the cloud's mention look-ups (CloudError, worded as the uploads').
template <class Op>
Task<Result<PortValue<Op>, AppError>> mentions_call(const AppState& state, std::int64_t company_id,
                                                    Op op) {
  auto guard = co_await require_agent_company(state, company_id);
  if (!guard) co_return fail(std::move(guard).error());
  auto r = co_await op(std::move(guard->token), company_id);
  if (!r) co_return fail(app_error_from_uploads(std::move(r).error()));
  co_return std::move(*r);
}

}  // namespace qx::app
