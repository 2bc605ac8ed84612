// The held list of a Tally company after a run: which stored held vouchers stay, which the run
// sent, and what the run held anew; and the held counts of what remains.
//
//   auto live = push::collect_record_names(rows);
//   held.vouchers = push::take_records_by_key_sets(std::move(held.vouchers), full_resync,
//                                             std::move(outcome.held), outcome.guids_sent,
//                                             outcome.reoffered_sent, live);
//   skips.held = push::remaining_held_summary(held, outcome.reoffered_sent);
//
// GUIDs compare byte for byte everywhere: no trimming, no case folding.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "application/push/stored_records.hpp"
#include "application/push/voucher_classes.hpp"
#include "ports/tally_records.hpp"

namespace qx::app::push {

// collect_record_names: the GUIDs of the rows that are neither cancelled nor optional.
TextSet collect_record_names(const std::vector<ports::TallyVoucher>& rows);

// take_records_by_key_sets: a stored entry stays only while its voucher is live or was re-offered
// and sent (`released`). A full re-sync then keeps only the released ones; any other run drops
// the vouchers it sent, except the released ones, which stay until their batch is imported.
// Last, every newly held voucher goes in, replacing the stored entry under its GUID.
std::map<std::string, HeldVoucher> take_records_by_key_sets(
    std::map<std::string, HeldVoucher> held, bool full_resync,
    std::map<std::string, HeldVoucher> newly_held, const TextSet& sent, const TextSet& released,
    const TextSet& live);

// remaining_held_summary: one count per held voucher not among `released`, under its kind and
// voucher type name. An entry whose kind is none of the four hold reasons' words is not
// counted (a hand-edited or older vault entry must not be booked under a reason it lacks).
HeldSummary remaining_held_summary(const HeldVouchers& held, const TextSet& released);

}  // namespace qx::app::push
