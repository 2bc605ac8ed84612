/*
 * Keeps the chain of open spans in a thread-local pointer and carries it across threads for asio
 * handlers. make_span links a new node to the current one but does not make it current; SpanScope
 * does that and puts the old one back at its end. span_executor wraps an executor so that each
 * handler runs inside such a scope. Nodes are const and shared, so several threads can hold one
 * chain at once.
 */
#include "telemetry/span.hpp"

#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>

namespace qx::telemetry {

namespace {
thread_local SpanPtr t_current;

Json fields_object(std::initializer_list<Field> fields) {
  Json out = Json::object();
  // A key given twice keeps its last value.
  for (const auto& f : fields) out[std::string(f.key)] = f.value;
  return out;
}

namespace ex = boost::asio::execution;

// Forwards every property to the wrapped executor; only `execute` differs: the handler runs
// with the span chain current, and whatever was current on that thread is restored after.
class SpanBoundExecutor {
 public:
  SpanBoundExecutor(boost::asio::any_io_executor inner, SpanPtr span)
      : inner_(std::move(inner)), span_(std::move(span)) {}

  boost::asio::execution_context& query(ex::context_t) const noexcept {
    return boost::asio::query(inner_, ex::context);
  }
  ex::blocking_t query(ex::blocking_t) const noexcept {
    return boost::asio::query(inner_, ex::blocking);
  }
  // The result is wrapped again with the same span; returning the inner executor alone would run
  // later handlers without it.
  SpanBoundExecutor require(ex::blocking_t::never_t) const {
    return {boost::asio::require(inner_, ex::blocking.never), span_};
  }
  SpanBoundExecutor prefer(ex::blocking_t::possibly_t) const {
    return {boost::asio::prefer(inner_, ex::blocking.possibly), span_};
  }
  // asio's prefer returns an executor unchanged when it lacks the property. Without this overload
  // a request to track work would be dropped silently, and an io_context could stop while a
  // coroutine still waits elsewhere.
  SpanBoundExecutor prefer(ex::outstanding_work_t::tracked_t) const {
    return {boost::asio::prefer(inner_, ex::outstanding_work.tracked), span_};
  }
  SpanBoundExecutor prefer(ex::outstanding_work_t::untracked_t) const {
    return {boost::asio::prefer(inner_, ex::outstanding_work.untracked), span_};
  }
  SpanBoundExecutor prefer(ex::relationship_t::fork_t) const {
    return {boost::asio::prefer(inner_, ex::relationship.fork), span_};
  }
  SpanBoundExecutor prefer(ex::relationship_t::continuation_t) const {
    return {boost::asio::prefer(inner_, ex::relationship.continuation), span_};
  }

  template <class F>
  void execute(F&& f) const {
    // The handler holds its own reference to the span, since it may run after this executor is
    // gone.
    inner_.execute([span = span_, fn = std::forward<F>(f)]() mutable {
      SpanScope scope(span);
      fn();
    });
  }

  friend bool operator==(const SpanBoundExecutor& a, const SpanBoundExecutor& b) noexcept {
    return a.inner_ == b.inner_ && a.span_ == b.span_;
  }

 private:
  boost::asio::any_io_executor inner_;
  SpanPtr span_;
};
}  // namespace

SpanPtr current_span() { return t_current; }

SpanPtr make_span(std::string name, std::initializer_list<Field> fields) {
  // The parent is whatever is current when the span is made, not when it is entered, so a span
  // entered on another thread still links to its maker's chain.
  return std::make_shared<const SpanNode>(
      SpanNode{std::move(name), fields_object(fields), t_current});
}

SpanPtr span_if_enabled(Level level, std::string_view target, std::string name,
                        std::initializer_list<Field> fields) {
  if (!enabled(level, target)) return nullptr;
  return make_span(std::move(name), fields);
}

// A null span hides the enclosing chain until this scope ends; it does not keep it current.
SpanScope::SpanScope(SpanPtr span) : previous_(std::move(t_current)) {
  t_current = std::move(span);
}

// make_span runs before the other constructor moves t_current away, so the new span gets the
// enclosing one as its parent.
SpanScope::SpanScope(std::string name, std::initializer_list<Field> fields)
    : SpanScope(make_span(std::move(name), fields)) {}

// Scopes must end on the thread that opened them, in reverse order: each puts back only what it
// found.
SpanScope::~SpanScope() { t_current = std::move(previous_); }

boost::asio::any_io_executor span_executor(boost::asio::any_io_executor inner, SpanPtr span) {
  return SpanBoundExecutor(std::move(inner), std::move(span));
}

}  // namespace qx::telemetry
