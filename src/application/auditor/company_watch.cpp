/*
 * A detached coroutine sleeps for one period, reads the selected company from the vault and clears
 * the shared running flag on a mismatch, which ends it. The returned handle shares only the
 * aborted flag with it, so dropping the handle does not stop the watch.
 */
#include "application/auditor/company_watch.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "application/agent/company_guard.hpp"

namespace qx::app {

namespace {

Task<void> watch(AppStatePtr state, std::int64_t company_id,
                 std::shared_ptr<std::atomic<bool>> running,
                 std::shared_ptr<std::atomic<bool>> aborted, std::chrono::milliseconds period) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (;;) {
    timer.expires_after(period);
    co_await timer.async_wait(boost::asio::use_awaitable);
    // The flags are read only here, after the sleep, so an abort can take up to a full period to
    // end the coroutine.
    if (aborted->load() || !running->load()) co_return;
    auto selected = co_await selected_company_id(*state->vault);
    if (selected && *selected == company_id) continue;
    running->exchange(false);
    co_return;
  }
}

}  // namespace

std::shared_ptr<CompanyWatch> spawn_company_watch(boost::asio::any_io_executor executor,
                                                  AppStatePtr state, std::int64_t company_id,
                                                  std::shared_ptr<std::atomic<bool>> running,
                                                  std::chrono::milliseconds period) {
  auto handle = std::make_shared<CompanyWatch>();
  // The coroutine gets its own shared pointers to both flags, so they outlive the caller's copies.
  boost::asio::co_spawn(
      executor,
      watch(std::move(state), company_id, std::move(running), handle->aborted_flag(), period),
      boost::asio::detached);
  return handle;
}

}  // namespace qx::app
