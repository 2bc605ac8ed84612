// Manifest sending: every push run queues its run manifest in the push store; a pass of
// `send_due_manifests` sends the due ones to the cloud (a header, then chunks of at most 500
// vouchers, balances and stock items), one after the other, and the background task
// `reconciliation_timer` makes a pass 20 s after start and 30 s after the end of each pass.
//
//   std::size_t sent = co_await send_due_manifests(*store, *uploads, *vault, clock->now());
//   boost::asio::co_spawn(runtime.executor(), reconciliation_timer(state), detached);
//
// A manifest goes only once its run has settled (no batch still in progress). A failure keeps
// the row queued with the chunks the server took, so the next attempt resumes after them;
// only a refusal for good (or seven days unsent) sets it aside, with its reason.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include "application/app_state.hpp"
#include "application/push/manifest_records.hpp"
#include "common/task.hpp"
#include "ports/cloud_error.hpp"
#include "ports/credential_vault.hpp"
#include "ports/port_types.hpp"
#include "ports/push_store.hpp"
#include "ports/uploads_gateway.hpp"

namespace qx::app::recon {

inline constexpr std::size_t kManifestsPerPass = 10;
inline constexpr std::chrono::seconds kManifestLifetime{7 * 24 * 3600};
inline constexpr std::chrono::seconds kUnsettledWait{60};
inline constexpr std::chrono::seconds kSignInWait{300};

// ManifestRefused: give the manifest up, with the reason kept for the refusal lists.
struct ManifestRefused {
  std::string reason;
  bool operator==(const ManifestRefused&) const = default;
};
// ManifestRetry: try again after `delay_secs`; `counts` says whether the attempt is counted.
struct ManifestRetry {
  std::uint64_t delay_secs = 0;
  bool counts = true;
  bool operator==(const ManifestRetry&) const = default;
};
using ManifestDecision = std::variant<ManifestRefused, ManifestRetry>;

// manifest_retry_policy: what a send failure means for a row with `attempts` counted failures.
// Rejected and Conflict refuse for good from 4 attempts on; every other failure retries.
ManifestDecision manifest_retry_policy(const ports::CloudError& error, std::uint32_t attempts);

// manifest_chunk: chunk `n` (from 1) of the manifest; cost centres go whole in chunk 1.
ports::ManifestChunk manifest_chunk(const push::RunManifest& manifest, std::uint32_t n);

// send_due_manifests: one pass over at most ten due rows; answers how many went. Never fails.
Task<std::size_t> send_due_manifests(ports::PushStore& store, ports::UploadsGateway& uploads,
                                     ports::CredentialVault& vault, ports::UtcTime now);

// ReconTimerDelays: when the timer's passes come; tests shorten them.
struct ReconTimerDelays {
  std::chrono::steady_clock::duration first = std::chrono::seconds(20);
  std::chrono::steady_clock::duration every = std::chrono::seconds(30);
};

// reconciliation_timer: the background task; never ends.
Task<void> reconciliation_timer(AppStatePtr state, ReconTimerDelays delays = {});

}  // namespace qx::app::recon
