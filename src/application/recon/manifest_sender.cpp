/*
 * Sends queued run manifests to the cloud and writes the result of each try back to the push
 * store. `reconciliation_timer` calls `send_due_manifests` in a loop, and that takes the due rows
 * one by one: a row is given up for its age, put off while its run is unsettled or no token is
 * there, or else parsed and handed to `send_manifest`. A failure goes through
 * `manifest_retry_policy`, which chooses between giving up and a later try. The row's chunk count
 * is the point to resume from, so it is stored again with every delay.
 */
#include "application/recon/manifest_sender.hpp"

#include <algorithm>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <limits>
#include <optional>
#include <utility>

#include "application/push/push_keys.hpp"
#include "application/push/run_manifest.hpp"
#include "application/push/run_summary.hpp"
#include "application/session/session_vault.hpp"
#include "application/tally_link/settings.hpp"
#include "common/json/record.hpp"
#include "common/text/time_text.hpp"
#include "common/uuid.hpp"
#include "telemetry/log.hpp"

namespace qx::app::recon {
namespace {

constexpr std::string_view kTarget = "qx_recon";
// Compared with the failures counted before the current one: a rejection with 0 to 3 counted still
// retries, and one with 4 is final.
constexpr std::uint32_t kRefuseAfterAttempts = 4;
constexpr std::uint64_t kMaxBackoffSecs = 3600;
// A throttle the server asks for past this is taken as this: the row must stay reachable
// and the time arithmetic must not overflow.
constexpr std::uint64_t kMaxThrottleSecs = 30ull * 24 * 3600;

// Doubles from 30 s: 0 attempts give 30, 2 give 120, 6 give 1920, and 7 give 3840, cut to 3600.
// The shift itself is limited as well, because shifting a 64-bit value by 64 or more is undefined
// and capping the result would come too late.
std::uint64_t backoff_secs(std::uint32_t attempts) {
  const auto shift = std::min<std::uint32_t>(attempts, 10);
  return std::min<std::uint64_t>(30ull << shift, kMaxBackoffSecs);
}

// The lists of one manifest differ in length, so a start past the end is normal and gives an empty
// list. With 1001 entries, a start of 1000 gives the single last one.
template <class T>
std::vector<T> slice(const std::vector<T>& all, std::size_t from) {
  if (from >= all.size()) return {};
  const auto to = std::min(all.size(), from + push::kManifestChunk);
  return std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(from),
                        all.begin() + static_cast<std::ptrdiff_t>(to));
}

// run_unsettled: whether a batch of the run is still in progress, or its batches could not be
// read. A run key that is no session id has nothing to wait for.
Task<bool> run_unsettled(ports::PushStore& store, const std::string& run_key) {
  auto session = Uuid::parse(run_key);
  if (!session) co_return false;
  auto batches = co_await store.session_outline(*session);  // states only: no records
  // A failed read counts as unsettled, so the row waits instead of going out while its run may
  // still be changing.
  if (!batches) co_return true;
  co_return std::any_of(batches->begin(), batches->end(), push::batch_in_progress);
}

// SendOutcome: how far one attempt got.
struct SendOutcome {
  // Counts from the start of the manifest, chunks of earlier attempts included, so it can be
  // stored as the row's new resume point even when `error` is set.
  std::uint32_t taken = 0;
  std::optional<ports::CloudError> error;
};

// Resumes from the row's stored count: with 2 of 5 chunks taken it skips the header and sends
// chunks 3, 4 and 5. Stops at the first error, since the count can only describe an unbroken run
// of chunks from the first.
Task<SendOutcome> send_manifest(ports::UploadsGateway& uploads, const std::string& token,
                                const ports::QueuedManifest& row,
                                const push::RunManifest& manifest) {
  SendOutcome out{.taken = row.chunks_sent};
  // Zero chunks taken does not tell whether the header arrived, so the header goes again if an
  // earlier attempt failed on chunk 1.
  if (out.taken == 0) {
    ports::ManifestHeader header = manifest.header;
    auto sent = co_await uploads.send_recon_manifest(token, row.company_id, std::move(header));
    if (!sent) {
      out.error = std::move(sent).error();
      co_return out;
    }
  }
  while (out.taken < manifest.header.chunks_expected) {
    ports::ManifestChunk chunk = manifest_chunk(manifest, out.taken + 1);
    auto sent = co_await uploads.send_recon_chunk(token, row.company_id, std::move(chunk));
    if (!sent) {
      out.error = std::move(sent).error();
      co_return out;
    }
    // Raised only after the server took the chunk; a failed chunk is therefore the first one sent
    // next time.
    ++out.taken;
  }
  co_return out;
}

Task<void> note_balances_sent(ports::CredentialVault& vault, const ports::ManifestHeader& header) {
  // A manifest without a readable balance day leaves the vault as it is, so an open request for a
  // balance check stays open.
  if (!header.balances_as_on || !text::parse_iso_day(*header.balances_as_on)) co_return;
  // Not fatal: the next run then reads the balances once more and notes them again.
  const bool on = co_await write_vault_text(vault, push::balances_on_key(header.tally_company_guid),
                                            *header.balances_as_on);
  const bool asked =
      co_await delete_vault_entry(vault, push::balances_asked_key(header.tally_company_guid));
  if (!on || !asked)
    QX_WARN(kTarget, "the day of the sent balances could not be noted — read again next run",
            {"balances_as_on", *header.balances_as_on});
}

// noted: whether the store took a manifest row's change; a failure is logged, and the row,
// still due as it was, is taken up again at the next pass.
bool noted(const Result<void, ports::StoreError>& written, const std::string& run_key) {
  if (written) return true;
  QX_WARN(kTarget, "a reconciliation manifest's state could not be saved — tried again next pass",
          {"run_key", run_key}, {"error", written.error().display()});
  return false;
}

// handle_failure: the row set aside for good, or rescheduled with the chunks the server took.
Task<void> handle_failure(ports::PushStore& store, const ports::QueuedManifest& row,
                          std::uint32_t taken, const ports::CloudError& error, ports::UtcTime now) {
  // `row.attempts` does not yet include this failure; it is added below, and only if the policy
  // says it counts.
  auto decision = manifest_retry_policy(error, row.attempts);
  if (auto* refused = std::get_if<ManifestRefused>(&decision)) {
    QX_WARN(kTarget, "reconciliation manifest refused by Quorvane: set aside",
            {"run_key", row.run_key}, {"reason", refused->reason});
    noted(co_await store.finish_manifest(row.run_key, refused->reason, now), row.run_key);
    co_return;
  }
  const auto& retry = std::get<ManifestRetry>(decision);
  QX_WARN(kTarget, "reconciliation manifest not sent yet", {"run_key", row.run_key},
          {"error", error.display()}, {"chunks_taken", taken}, {"retry_in_secs", retry.delay_secs});
  // Waiting for a sign-in or a throttle leaves the count alone, so such delays bring the row no
  // closer to refusal.
  const auto attempts = retry.counts ? row.attempts + 1 : row.attempts;
  noted(co_await store.record_manifest_progress(row.run_key, taken, attempts,
                                                now + std::chrono::seconds(retry.delay_secs),
                                                error.display()),
        row.run_key);
}

}  // namespace

// The count is shared by all counted kinds: after four network failures, a first rejection is
// already final. Network, NotFound and Decode failures are never refused here; such rows end
// through `kManifestLifetime`.
ManifestDecision manifest_retry_policy(const ports::CloudError& error, std::uint32_t attempts) {
  using K = ports::CloudError::Kind;
  switch (error.kind()) {
    case K::Unauthenticated:
      return ManifestRetry{.delay_secs = kSignInWait.count(), .counts = false};
    case K::Throttled: {
      std::uint64_t secs = error.seconds();
      // A value that does not fit a signed 64-bit integer is read as 30 s, not as the 30-day cap.
      // Smaller ones are clamped, so 0 becomes 1 and 45 stays 45.
      if (secs > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) secs = 30;
      return ManifestRetry{.delay_secs = std::clamp<std::uint64_t>(secs, 1, kMaxThrottleSecs),
                           .counts = false};
    }
    case K::Rejected:
    case K::Conflict:
      if (attempts >= kRefuseAfterAttempts) return ManifestRefused{.reason = error.text()};
      break;
    case K::NotFound:
    case K::Network:
    case K::Decode:
      break;
  }
  return ManifestRetry{.delay_secs = backoff_secs(attempts), .counts = true};
}

ports::ManifestChunk manifest_chunk(const push::RunManifest& m, std::uint32_t n) {
  // `n` starts at 1, and the same offset serves all three lists: chunk 3 begins at index 1000 in
  // each.
  const std::size_t from = push::kManifestChunk * (static_cast<std::size_t>(n) - 1);
  ports::ManifestChunk c;
  c.run_key = m.header.run_key;
  c.tally_company_guid = m.header.tally_company_guid;
  c.integration_id = m.header.integration_id;
  c.chunk_no = n;
  c.vouchers = slice(m.vouchers, from);
  c.balances = slice(m.balances, from);
  c.stock_items = slice(m.stock_items, from);
  // Later chunks carry an empty list, while a manifest without cost centres leaves the field unset
  // in every chunk; the two stay distinguishable.
  if (m.cost_centres)
    c.cost_centres = n == 1 ? *m.cost_centres : std::vector<ports::ManifestCostCentre>{};
  return c;
}

Task<std::size_t> send_due_manifests(ports::PushStore& store, ports::UploadsGateway& uploads,
                                     ports::CredentialVault& vault, ports::UtcTime now) {
  auto due = co_await store.due_manifests(now, kManifestsPerPass);
  if (!due || due->empty()) co_return 0;
  // Read once for the whole pass. A missing token does not end the pass, because expiry and the
  // wait for unsettled runs need no sign-in.
  const std::optional<std::string> token = co_await session::read_access_token(vault);
  std::size_t sent = 0;
  for (const auto& row : *due) {
    // Checked before anything else, so a row that is always unsettled or never has a token still
    // comes to an end.
    if (now - row.created_at > kManifestLifetime) {
      std::string reason = "not sent within 7 days of its run";
      noted(co_await store.finish_manifest(row.run_key, std::move(reason), now), row.run_key);
      continue;
    }
    const bool unsettled = co_await run_unsettled(store, row.run_key);
    if (unsettled) {
      // Only the due time moves; chunks and attempts are written back as they were.
      noted(co_await store.record_manifest_progress(row.run_key, row.chunks_sent, row.attempts,
                                                    now + kUnsettledWait, std::nullopt),
            row.run_key);
      continue;
    }
    if (!token) {
      std::string waiting = "waiting for a sign-in";
      noted(co_await store.record_manifest_progress(row.run_key, row.chunks_sent, row.attempts,
                                                    now + kSignInWait, std::move(waiting)),
            row.run_key);
      continue;
    }
    auto manifest = json::read_text<push::RunManifest>(row.payload_json);
    // An unreadable payload is handled as a Decode failure: counted and retried with growing
    // delays, with the chunk count kept.
    if (!manifest) {
      auto error = ports::CloudError::decode(manifest.error().message);
      co_await handle_failure(store, row, row.chunks_sent, error, now);
      continue;
    }
    SendOutcome outcome = co_await send_manifest(uploads, *token, row, *manifest);
    if (outcome.error) {
      co_await handle_failure(store, row, outcome.taken, *outcome.error, now);
      continue;
    }
    QX_INFO(kTarget, "reconciliation manifest sent", {"run_key", row.run_key},
            {"chunks", outcome.taken});
    // Comes before the row is marked finished: after a stop between the two, the row is still due
    // and the day gets noted on the resend.
    co_await note_balances_sent(vault, manifest->header);
    // A send the store could not mark as done stays due and goes again at the next pass, as
    // after a stop between the send and its mark; it is not counted as sent.
    if (!noted(co_await store.finish_manifest(row.run_key, std::nullopt, now), row.run_key))
      continue;
    ++sent;
  }
  co_return sent;
}

Task<void> reconciliation_timer(AppStatePtr state, ReconTimerDelays delays) {
  auto executor = co_await boost::asio::this_coro::executor;
  boost::asio::steady_timer timer(executor);
  timer.expires_after(delays.first);
  for (;;) {
    boost::system::error_code ec;
    co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    // `redirect_error` puts the abort into `ec` instead of throwing, and an aborted wait ends the
    // task without another pass.
    if (ec == boost::asio::error::operation_aborted) co_return;
    (void)co_await send_due_manifests(*state->push_store, *state->uploads, *state->vault,
                                      state->clock->now());
    // Set after the pass, so passes cannot overlap however long one takes.
    timer.expires_after(delays.every);
  }
}

}  // namespace qx::app::recon
