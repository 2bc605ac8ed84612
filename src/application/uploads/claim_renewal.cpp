/*
 * Keeps a push claim alive from a background task and sends failure reports from tasks of their
 * own. A renewal is two parties sharing one `Shared`: the task sleeps on its timer, checks the
 * stop flag and sends the claim, while the handle sets the flag and then cancels the timer.
 * Reports are built in full before their task starts, so nothing borrowed from the caller is used
 * later. Each task is detached, so its outcome shows only in the log.
 */
#include "application/uploads/claim_renewal.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "application/tally_link/settings.hpp"
#include "telemetry/log.hpp"

namespace qx::app::uploads {

// Owned jointly by the handle and the task, so whichever ends last frees it. The flag is atomic
// because `stop` may run on another thread than the task; the timer has no such protection and is
// used only on its own executor.
struct ClaimRenewal::Shared {
  explicit Shared(boost::asio::any_io_executor ex) : timer(ex) {}
  std::atomic<bool> stopped{false};
  boost::asio::steady_timer timer;
};

namespace {

constexpr std::string_view kTarget = "qx_push";

// Renders a claim answer for the warning's `other` field. The last alternative is taken with
// std::get, which throws if the variant holds something else, so a newly added outcome needs a
// branch above it.
std::string describe(const ports::PushClaimOutcome& outcome) {
  auto opt = [](const std::optional<std::string>& t) {
    return t ? "Some(\"" + *t + "\")" : "None";
  };
  if (const auto* c = std::get_if<ports::PushClaimed>(&outcome))
    return "Claimed { expires_at: " + opt(c->expires_at) + ", claimed_at: " + opt(c->claimed_at) +
           ", taken_over: " + (c->taken_over ? "true" : "false") + " }";
  if (const auto* e = std::get_if<ports::PushClaimedElsewhere>(&outcome))
    return "ClaimedElsewhere { device_id: " + opt(e->device_id) +
           ", expires_at: " + opt(e->expires_at) + " }";
  if (std::holds_alternative<ports::PushOtherCompany>(outcome)) return "OtherCompany";
  const auto& a = std::get<ports::PushAlreadyInTally>(outcome);
  return "AlreadyInTally { tally_push: " + a.tally_push.dump() + " }";
}

// Waits first and sends afterwards, so the first renewal goes out one full interval after the
// start; taking the initial claim is the caller's job.
Task<void> claim_renewal_task(std::shared_ptr<ClaimRenewal::Shared> shared, AppStatePtr state,
                              std::string token, std::int64_t company_id,
                              ports::PushClaimRequest claim, std::chrono::milliseconds every) {
  for (;;) {
    shared->timer.expires_after(every);
    boost::system::error_code ec;
    // Cancelling the timer ends the wait with an error. Redirecting it into `ec` keeps it from
    // being thrown, and `ec` is not read because the flag below decides whether to go on.
    co_await shared->timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    // Checked after the wait and before the send. A stop that arrives during a send finds no wait
    // to cancel, so the task then sleeps one more interval and ends here without sending again.
    if (shared->stopped.load()) co_return;
    // Token and claim are passed without moving, since each later turn needs them again.
    auto again = co_await state->uploads->claim_push(token, company_id, claim);
    if (again && std::holds_alternative<ports::PushClaimed>(*again)) {
      QX_DEBUG(kTarget, "claim renewed", {"record_id", claim.record_id});
    } else {
      // A refusal or a cloud error does not end the loop; the next turn tries again.
      QX_WARN(kTarget, "could not renew the claim while Tally imports",
              {"record_id", claim.record_id},
              {"other", again ? describe(*again) : again.error().display()});
    }
  }
}

Task<void> report_task(AppStatePtr state, std::string token, std::int64_t company_id,
                       ports::PushFailureReport report, bool payment) {
  // Filled in here and not by `spawn_report`, because getting the id has to be awaited and the
  // spawner is a plain function.
  report.device_id = co_await ensure_machine_id(*state);
  // Copied before `report` is moved into the call below; the warnings still need both texts
  // afterwards.
  const std::string record_id = report.record_id;
  const std::string code = report.code;
  auto sent =
      co_await state->uploads->report_push_failure(std::move(token), company_id, std::move(report));
  if (sent) co_return;
  if (payment)
    QX_WARN(kTarget, "could not record the payment push failure with Quorvane",
            {"error", sent.error().display()}, {"payment", record_id});
  else
    QX_WARN(kTarget, "could not record the push failure with Quorvane",
            {"error", sent.error().display()}, {"record_id", record_id}, {"code", code});
}

void spawn_report(AppStatePtr state, std::string token, std::int64_t company_id,
                  std::string resource_type, std::string record_id, const AppError& error,
                  bool payment, boost::asio::any_io_executor ex) {
  // The error arrives by reference and may be gone once the caller returns, so its code and
  // message are copied out before the task is started.
  ports::PushFailureReport report{.resource_type = std::move(resource_type),
                                  .record_id = std::move(record_id),
                                  .code = std::string(error.code()),
                                  .message = failure_message(error),
                                  .device_id = {}};
  boost::asio::co_spawn(
      ex, report_task(std::move(state), std::move(token), company_id, std::move(report), payment),
      boost::asio::detached);
}

}  // namespace

void ClaimRenewal::stop() {
  // A moved-from handle has no `shared_`, and the exchange lets only the first call go on, so an
  // explicit stop followed by the destructor cancels once. The flag is set before the cancel is
  // posted, so the woken task is sure to see it.
  if (!shared_ || shared_->stopped.exchange(true)) return;
  // The timer is touched only on its own executor.
  boost::asio::post(shared_->timer.get_executor(), [s = shared_] { s->timer.cancel(); });
}

ClaimRenewal spawn_claim_renewal(AppStatePtr state, std::string token, std::int64_t company_id,
                                 ports::PushClaimRequest claim, boost::asio::any_io_executor ex,
                                 std::chrono::milliseconds every) {
  // The strand keeps the task's timer calls and the posted cancel from running at the same time
  // when `ex` has several threads.
  auto shared = std::make_shared<ClaimRenewal::Shared>(boost::asio::make_strand(ex));
  boost::asio::co_spawn(shared->timer.get_executor(),
                        claim_renewal_task(shared, std::move(state), std::move(token), company_id,
                                           std::move(claim), every),
                        boost::asio::detached);
  return ClaimRenewal(std::move(shared));
}

std::string failure_message(const AppError& error) {
  using K = AppError::Kind;
  // For example, an InvalidInput error with the detail "Tally refused it." gives just that
  // sentence.
  if (error.kind() == K::TallyProtocol || error.kind() == K::InvalidInput) return error.detail();
  return error.display();
}

void spawn_push_failure_report(AppStatePtr state, std::string token, std::int64_t company_id,
                               PostingKind kind, std::string record_id, const AppError& error,
                               boost::asio::any_io_executor ex) {
  spawn_report(std::move(state), std::move(token), company_id,
               std::string(posting_failure_type(kind)), std::move(record_id), error, false, ex);
}

void spawn_payment_failure_report(AppStatePtr state, std::string token, std::int64_t company_id,
                                  std::string payment_record_id, const AppError& error,
                                  boost::asio::any_io_executor ex) {
  spawn_report(std::move(state), std::move(token), company_id, "InvoicePayment",
               std::move(payment_record_id), error, true, ex);
}

}  // namespace qx::app::uploads
