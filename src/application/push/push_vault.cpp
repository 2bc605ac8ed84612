#include "application/push/push_vault.hpp"

#include <algorithm>

#include "application/push/push_keys.hpp"
#include "common/json/record.hpp"
#include "telemetry/log.hpp"

namespace qx::app::push {
namespace {

constexpr const char* kTarget = "qx_application::push";

ports::SecretBytes bytes_of(std::string_view text) {
  return ports::SecretBytes(text.begin(), text.end());
}

}  // namespace

Task<std::optional<std::int64_t>> read_vault_int(ports::CredentialVault& vault, std::string name) {
  auto value = co_await vault.get(std::move(name));
  if (!value) co_return std::nullopt;
  co_return read_watermark_text(std::string(value->begin(), value->end()));
}

Task<void> write_vault_int(ports::CredentialVault& vault, std::string name, std::int64_t value) {
  (void)co_await vault.set(std::move(name), bytes_of(std::to_string(value)));
}

Task<Watermarks> read_local_watermarks(ports::CredentialVault& vault,
                                       std::string tally_company_guid,
                                       std::optional<std::int64_t> server_master,
                                       std::optional<std::int64_t> server_voucher) {
  auto local_master = co_await read_vault_int(
      vault, local_watermark_key(tally_company_guid, WatermarkSide::Master));
  auto local_voucher = co_await read_vault_int(
      vault, local_watermark_key(tally_company_guid, WatermarkSide::Voucher));
  co_return Watermarks{starting_watermark(local_master, server_master),
                       starting_watermark(local_voucher, server_voucher)};
}

Task<std::optional<SkipSummary>> load_skip_summary(ports::CredentialVault& vault,
                                                   std::string tally_company_guid) {
  auto value = co_await vault.get(skip_summary_key(tally_company_guid));
  if (!value) co_return std::nullopt;
  auto skips = json::read_text<SkipSummary>(
      std::string_view(reinterpret_cast<const char*>(value->data()), value->size()));
  if (!skips) co_return std::nullopt;
  co_return std::move(*skips);
}

AsyncMutex& held_vouchers_lock() {
  static AsyncMutex lock;
  return lock;
}

Task<HeldVouchers> load_held_vouchers(ports::CredentialVault& vault,
                                      std::string tally_company_guid) {
  auto value = co_await vault.get(held_vouchers_key(tally_company_guid));
  if (!value) co_return HeldVouchers{};
  auto held = json::read_text<HeldVouchers>(
      std::string_view(reinterpret_cast<const char*>(value->data()), value->size()));
  if (!held) co_return HeldVouchers{};
  co_return std::move(*held);
}

Task<void> save_held_vouchers(ports::CredentialVault& vault, std::string tally_company_guid,
                              const HeldVouchers& held) {
  const std::string text = json::write(held);
  if (text.empty()) co_return;
  (void)co_await vault.set(held_vouchers_key(tally_company_guid), bytes_of(text));
}

Task<bool> has_recheck_marker(ports::CredentialVault& vault, std::string tally_company_guid) {
  auto present = co_await vault.contains(recheck_marker_key(tally_company_guid));
  co_return present&&* present;
}

Task<void> write_recheck_marker(ports::CredentialVault& vault, std::string tally_company_guid) {
  (void)co_await vault.set(recheck_marker_key(tally_company_guid), bytes_of("1"));
  QX_INFO(kTarget, "every voucher re-checked after the update");
}

Task<void> clear_push_state(ports::CredentialVault& vault, std::string tally_company_guid) {
  for (auto& key : cleared_push_keys(tally_company_guid))
    (void)co_await vault.remove(std::move(key));
}

}  // namespace qx::app::push
