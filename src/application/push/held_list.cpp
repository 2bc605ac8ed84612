/*
 * Works out the held list after a run by filtering the stored vouchers against sets of GUIDs,
 * laying the newly held ones over them, and counting what remains by reason and voucher type.
 */
#include "application/push/held_list.hpp"

#include <utility>

namespace qx::app::push {

TextSet collect_record_names(const std::vector<ports::TallyVoucher>& rows) {
  TextSet out;
  // The row count is only an upper bound, as skipped rows and repeated GUIDs take no place.
  out.reserve(rows.size());
  for (const auto& v : rows)
    if (!v.is_cancelled && !v.is_optional) out.insert(v.guid);
  return out;
}

std::map<std::string, HeldVoucher> take_records_by_key_sets(
    std::map<std::string, HeldVoucher> held, bool full_resync,
    std::map<std::string, HeldVoucher> newly_held, const TextSet& sent, const TextSet& released,
    const TextSet& live) {
  // The released test must come first: a released voucher is usually also in sent and may no
  // longer be live, and either later test would drop it.
  std::erase_if(held, [&](const auto& entry) {
    const std::string& guid = entry.first;
    if (released.contains(guid)) return false;  // kept in both modes until its batch is imported
    if (!live.contains(guid)) return true;
    return full_resync || sent.contains(guid);
  });
  // Runs after the filter, so a voucher held anew stays even if it is also in sent or not in live.
  for (auto& [guid, voucher] : newly_held) held.insert_or_assign(guid, std::move(voucher));
  return held;
}

HeldSummary remaining_held_summary(const HeldVouchers& held, const TextSet& released) {
  HeldSummary out;
  for (const auto& [guid, v] : held.vouchers) {
    if (released.contains(guid)) continue;
    CountMap* counts = v.kind == to_text(HoldReason::Order)            ? &out.order
                       : v.kind == to_text(HoldReason::Stock)          ? &out.stock
                       : v.kind == to_text(HoldReason::UnknownType)    ? &out.unknown_type
                       : v.kind == to_text(HoldReason::AwaitingNumber) ? &out.awaiting_number
                                                                       : nullptr;
    // The map starts a missing type at 0, so its first voucher gives 1.
    if (counts) ++(*counts)[v.voucher_type];
  }
  return out;
}

}  // namespace qx::app::push
