// The company watch of an auditor stream: a task that checks once a period whether the
// stream's company is still the selected one, and clears the stream's running flag when it is
// not (another company, or none). A flag already cleared by someone else ends the watch
// without a write. Each stream has its own watch and flag.
//
//   auto watch = spawn_company_watch(ex, state, company_id, running);
//   ... the stream reads `running` ...
//   watch->abort();                 // the stream ended first
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <memory>

#include "application/app_state.hpp"

namespace qx::app {

inline constexpr std::chrono::milliseconds kCompanyWatchPeriod{1000};

class CompanyWatch {
 public:
  // abort: ends the watch at its next wake, leaving the flag as it is.
  void abort() { aborted_->store(true); }
  const std::shared_ptr<std::atomic<bool>>& aborted_flag() const { return aborted_; }

 private:
  std::shared_ptr<std::atomic<bool>> aborted_ = std::make_shared<std::atomic<bool>>(false);
};

std::shared_ptr<CompanyWatch> spawn_company_watch(
    boost::asio::any_io_executor executor, AppStatePtr state, std::int64_t company_id,
    std::shared_ptr<std::atomic<bool>> running,
    std::chrono::milliseconds period = kCompanyWatchPeriod);

}  // namespace qx::app
