// Spans: named scopes with fields that every record written inside them carries.
//
// On one thread, a SpanScope opens a span until it goes out of scope:
//   qx::telemetry::SpanScope scope("tally_push_start", {{"company_id", id}});
//
// A coroutine moves between threads, and asio has no task-local storage, so a span follows a
// coroutine through its executor: spawn it on `span_executor(ex, span)` and every resumption
// of the coroutine runs with that span chain current.
//   co_spawn(qx::telemetry::span_executor(ex, make_span("cmd", {...})), task(), detached);
//
// A command handler awaits its work inside a span of its own, which exists only while the
// filter passes its level for its target (so a debug span costs nothing at the default level):
//   auto span = span_if_enabled(Level::Info, "qx_application::commands::busy", "busy_connect");
//   auto status = co_await in_span(span, busy_connect(state, port, user, password));
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/json.hpp"
#include "common/task.hpp"
#include "telemetry/log.hpp"

namespace qx::telemetry {

// SpanNode: one open span; `parent` links to the enclosing one (null at the outermost).
struct SpanNode {
  std::string name;
  Json fields = Json::object();
  std::shared_ptr<const SpanNode> parent;
};
using SpanPtr = std::shared_ptr<const SpanNode>;

// current_span: the innermost span open on this thread (null outside any span).
SpanPtr current_span();

// make_span: a new span inside the current one.
SpanPtr make_span(std::string name, std::initializer_list<Field> fields = {});

// SpanScope: makes `span` current on this thread until destroyed.
class SpanScope {
 public:
  explicit SpanScope(SpanPtr span);
  SpanScope(std::string name, std::initializer_list<Field> fields = {});
  ~SpanScope();
  SpanScope(const SpanScope&) = delete;
  SpanScope& operator=(const SpanScope&) = delete;

 private:
  SpanPtr previous_;
};

// span_executor: an executor that runs everything it is handed with `span` current.
boost::asio::any_io_executor span_executor(boost::asio::any_io_executor inner, SpanPtr span);

// span_if_enabled: a new span inside the current one when records of `level` for `target` pass
// the filter; null otherwise. Its level and target only decide whether it is made: the records
// written inside it carry its name and fields.
SpanPtr span_if_enabled(Level level, std::string_view target, std::string name,
                        std::initializer_list<Field> fields = {});

namespace detail {
template <class T>
Task<void> await_into(Task<T> task, std::optional<T>* out) {
  out->emplace(co_await std::move(task));
}
}  // namespace detail

// in_span: awaits `task` with `span` current at each of its resumptions, on whatever thread;
// a null span awaits it in the caller's chain. The result and any exception pass through.
template <class T>
Task<T> in_span(SpanPtr span, Task<T> task) {
  if (!span) co_return co_await std::move(task);
  auto executor = span_executor(co_await boost::asio::this_coro::executor, std::move(span));
  if constexpr (std::is_void_v<T>) {
    co_await boost::asio::co_spawn(executor, std::move(task), boost::asio::use_awaitable);
  } else {
    // Through an optional: the result type need not be default-constructible.
    std::optional<T> out;
    co_await boost::asio::co_spawn(executor, detail::await_into(std::move(task), &out),
                                   boost::asio::use_awaitable);
    co_return std::move(*out);
  }
}

}  // namespace qx::telemetry
