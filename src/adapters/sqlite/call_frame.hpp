// The call frame of a store operation: one job on the blocking pool, under the connection
// mutex, its failures mapped onto StoreError. Included by the repositories' sources only (it
// pulls in the runtime's asio headers).
//
//   co_return co_await run_job<std::uint64_t>(handle_, pool_, [cutoff](sqlite3* db)
//       -> SqlResult<std::uint64_t> { ... });
#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "adapters/sqlite/db.hpp"
#include "common/task.hpp"

namespace qx::adapters::sqlite {

inline constexpr std::string_view kPoisonedText = "connection mutex poisoned";

namespace detail {
// PoisonOnUnwind: marks the mutex poisoned when an exception leaves the job while it holds it.
class PoisonOnUnwind {
 public:
  explicit PoisonOnUnwind(SharedConnection& c) : c_(c), count_(std::uncaught_exceptions()) {}
  ~PoisonOnUnwind() {
    if (std::uncaught_exceptions() > count_) c_.poisoned = true;
  }
  PoisonOnUnwind(const PoisonOnUnwind&) = delete;
  PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;

 private:
  SharedConnection& c_;
  int count_;
};
}  // namespace detail

namespace detail {
// on_pool: an awaitable that runs `f` on the pool and resumes on the awaiting coroutine's
// executor; an exception from `f` is rethrown to the awaiter.
template <class R, class F>
auto on_pool(boost::asio::thread_pool& pool, F f) {
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>,
                                     void(std::exception_ptr, R)>(
      [&pool](auto handler, F fn) {
        auto ex = boost::asio::get_associated_executor(handler);
        boost::asio::post(pool, [handler = std::move(handler), fn = std::move(fn), ex]() mutable {
          std::exception_ptr ep;
          R r{};
          try {
            r = fn();
          } catch (...) {
            ep = std::current_exception();
          }
          boost::asio::dispatch(ex, [handler = std::move(handler), ep, r = std::move(r)]() mutable {
            std::move(handler)(ep, std::move(r));
          });
        });
      },
      boost::asio::use_awaitable, std::move(f));
}
}  // namespace detail

// run_job: runs `job(sqlite3*)` (returning SqlResult<T>) as one job of the blocking pool.
template <class T, class Job>
Task<Result<T, ports::StoreError>> run_job(DbHandle handle, boost::asio::thread_pool& pool,
                                           Job job) {
  using R = Result<T, ports::StoreError>;
  auto work = [shared = handle.shared(), job = std::move(job)]() mutable -> R {
    std::unique_lock lock(shared->mutex);
    if (shared->poisoned) return fail(ports::StoreError::database(std::string(kPoisonedText)));
    if (shared->db == nullptr)
      return fail(ports::StoreError::database(std::string(db::kClosedText)));
    detail::PoisonOnUnwind guard(*shared);
    SqlResult<T> r = job(shared->db);
    if (!r) return fail(store_error_from_sqlite(r.error()));
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*r);
    }
  };
  auto op = detail::on_pool<R>(pool, std::move(work));
  std::optional<R> out;
  std::string abnormal;
  try {
    out.emplace(co_await std::move(op));
  } catch (const std::exception& e) {
    abnormal = e.what();
  } catch (...) {
    abnormal = "blocking job ended abnormally";
  }
  if (!out) co_return fail(ports::StoreError::database(std::move(abnormal)));
  co_return std::move(*out);
}

}  // namespace qx::adapters::sqlite
