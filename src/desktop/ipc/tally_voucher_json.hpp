// The JSON form of one voucher as Tally holds it, the answer of "uploads_tally_voucher": keys in
// a fixed order, optional texts left out when absent, lists always written (the nested
// allocation lists only when not empty). Written only; the program never reads it back.
#pragma once

#include "common/json.hpp"
#include "ports/tally_records.hpp"

namespace qx::desktop::ipc {

Json tally_voucher_json(const ports::TallyVoucher& voucher);

}  // namespace qx::desktop::ipc
