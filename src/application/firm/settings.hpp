// The firm settings commands: roles and seats, invitations, the user's own profile, the firm
// profile, the archive of deleted records and the activity log. Each runs the firm frame
// (token, then active firm, then one FirmGateway call); `firm_update_me` needs no firm.
#pragma once

#include <cstdint>
#include <vector>

#include "application/firm/practice.hpp"
#include "ports/firm_records.hpp"

namespace qx::app::firm {

Outcome<std::vector<ports::FirmRole>> firm_roles(const AppState& state);
Outcome<std::vector<ports::FirmUser>> firm_users(const AppState& state);
// firm_invite_users: the e-mails trimmed, blanks dropped (duplicates kept); none left is
// refused before the sign-in check.
Outcome<ports::FirmInviteResult> firm_invite_users(const AppState& state,
                                                   ports::FirmInviteInput input);
// firm_update_user: the seat as the cloud now has it; none when the cloud sent none back.
Outcome<std::optional<ports::FirmUser>> firm_update_user(const AppState& state,
                                                         std::int64_t seat_id,
                                                         ports::FirmUserUpdate input);
Outcome<Done> firm_remove_user(const AppState& state, std::int64_t seat_id);
Outcome<Done> firm_resend_invite(const AppState& state, std::int64_t seat_id);
Outcome<ports::MeProfile> firm_me(const AppState& state);
Outcome<ports::MeProfile> firm_update_me(const AppState& state, ports::FirmMeUpdate input);
// firm_update_profile: a billing e-mail, when given and not blank, needs an "@" after its
// first character; checked before the sign-in.
Outcome<ports::FirmInfo> firm_update_profile(const AppState& state, ports::FirmProfileUpdate input);
Outcome<std::vector<ArchiveRow>> firm_archives(const AppState& state);
Outcome<Done> firm_archive_restore(const AppState& state, std::int64_t item_id);
Outcome<Done> firm_archive_destroy(const AppState& state, std::int64_t item_id);
Outcome<ports::ActivityLogPage> firm_activity_logs(const AppState& state,
                                                   ports::ActivityLogQuery query);
Outcome<Json> firm_activity_log(const AppState& state, std::int64_t entry_id);
Outcome<ports::ActivityLogFilters> firm_activity_log_filters(const AppState& state);

}  // namespace qx::app::firm
