// The Tally push snapshot of a posted voucher as the cloud's registration endpoint and the
// registration outbox both write it: optional members are left out rather than null.
#pragma once

#include "common/json.hpp"
#include "ports/uploads_gateway.hpp"

namespace qx::ports {

inline Json tally_push_snapshot_json(const TallyPushSnapshot& s) {
  Json j = Json::object();
  j["tally_company_name"] = s.tally_company_name;
  if (s.tally_company_guid) j["tally_company_guid"] = *s.tally_company_guid;
  if (s.master_id) j["master_id"] = *s.master_id;
  j["voucher_type"] = s.voucher_type;
  j["voucher_date"] = s.voucher_date;
  if (s.voucher_number) j["voucher_number"] = *s.voucher_number;
  j["ledger_name"] = s.ledger_name;
  j["device_id"] = s.device_id;
  return j;
}

}  // namespace qx::ports
