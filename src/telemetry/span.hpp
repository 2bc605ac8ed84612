// Spans: named scopes with fields that every record written inside them carries.
//
// On one thread, a SpanScope opens a span until it goes out of scope:
//   qx::telemetry::SpanScope scope("tally_push_start", {{"company_id", id}});
//
// A coroutine moves between threads, and asio has no task-local storage, so a span follows a
// coroutine through its executor: spawn it on `span_executor(ex, span)` and every resumption
// of the coroutine runs with that span chain current.
//   co_spawn(qx::telemetry::span_executor(ex, make_span("cmd", {...})), task(), detached);
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <initializer_list>
#include <memory>
#include <string>

#include "common/json.hpp"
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

}  // namespace qx::telemetry
