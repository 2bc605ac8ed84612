// While Tally imports a voucher, the cloud's claim on its document is sent again every 120 s so
// that it does not expire under a long import; and a voucher Tally refused is reported to the
// cloud, which shows the failure on the document. Each runs as a task of its own that the
// poster never waits for; their failures are only logged.
//
//   auto renewal = spawn_claim_renewal(state, token, company_id, claim, ex);
//   auto imported = co_await state->tally->import_journal_voucher(voucher);
//   renewal.stop();                      // also when `renewal` goes out of scope
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/uploads/record_marker.hpp"
#include "ports/uploads_records.hpp"

namespace qx::app::uploads {

inline constexpr auto kClaimRenewalEvery = std::chrono::seconds(120);

// ClaimRenewal: the handle of a running renewal; stopping it (or dropping it) ends the task at
// its next wake-up, without another send.
class ClaimRenewal {
 public:
  struct Shared;
  explicit ClaimRenewal(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  ClaimRenewal(ClaimRenewal&&) noexcept = default;
  ClaimRenewal& operator=(ClaimRenewal&&) noexcept = default;
  ~ClaimRenewal() { stop(); }
  void stop();

 private:
  std::shared_ptr<Shared> shared_;
};

ClaimRenewal spawn_claim_renewal(AppStatePtr state, std::string token, std::int64_t company_id,
                                 ports::PushClaimRequest claim, boost::asio::any_io_executor ex,
                                 std::chrono::milliseconds every = kClaimRenewalEvery);

// failure_message: the detail of a Tally-protocol or invalid-input error, else its display text.
std::string failure_message(const AppError& error);

// The failure reports: resource type by kind ("InvoicePayment" for a payment), the error's code
// and message, and this computer's id.
void spawn_push_failure_report(AppStatePtr state, std::string token, std::int64_t company_id,
                               PostingKind kind, std::string record_id, const AppError& error,
                               boost::asio::any_io_executor ex);
void spawn_payment_failure_report(AppStatePtr state, std::string token, std::int64_t company_id,
                                  std::string payment_record_id, const AppError& error,
                                  boost::asio::any_io_executor ex);

}  // namespace qx::app::uploads
