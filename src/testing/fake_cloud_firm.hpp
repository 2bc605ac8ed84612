// Seeding of the fake cloud's firm area: client companies, archived records and activity-log
// rows of a firm.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::testing {

// add_firm_archive: a soft-deleted record of the firm; returns the archive entry's id.
std::int64_t add_firm_archive(FakeCloud& cloud, std::int64_t firm_id,
                              const std::string& resource_type, const std::string& name);
// add_firm_client: a client company of the firm, which the firm's members may open; returns its id.
std::int64_t add_firm_client(FakeCloud& cloud, std::int64_t firm_id, FakeCompany company);
// add_firm_closure_action: an open action of the client's books closure, as the health read and
// the closure writes show it (a snooze then sets its "snoozed_until").
void add_firm_closure_action(FakeCloud& cloud, std::int64_t firm_id, std::int64_t company_id,
                             Json action);
// add_firm_log: one activity-log row of the firm (an "id" is added); returns its id.
std::int64_t add_firm_log(FakeCloud& cloud, std::int64_t firm_id, Json row);

}  // namespace qx::testing
