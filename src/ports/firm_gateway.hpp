// FirmGateway: the port to a CA firm's practice on the cloud: the user's seats and rights,
// client companies and their books-closure health, the guided tour, the user's and the firm's
// profiles, members and roles, the activity log and the archive of deleted records.
//
// Every operation takes the caller's access token first and, but `memberships` and
// `update_me`, the active firm's id; the port keeps no session. Client companies, members, log
// entries and archive items are named by their ids; stream names, cadences, task ids and action
// keys are opaque text values, never pre-built path fragments: the adapter percent-encodes each
// id as a single path segment.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/firm_error.hpp"
#include "ports/firm_records.hpp"
#include "ports/new_company.hpp"

namespace qx::ports {

class FirmGateway {
 public:
  template <class T>
  using R = Task<Result<T, FirmError>>;
  using Nothing = std::monostate;

  virtual ~FirmGateway() = default;

  // 1. Every firm where the user holds a seat.
  virtual R<std::vector<FirmMembership>> memberships(std::string token) = 0;
  // 2.
  virtual R<FirmAccess> get_access(std::string token, std::int64_t firm_id) = 0;
  // 3.
  virtual R<std::vector<FirmClient>> clients(std::string token, std::int64_t firm_id) = 0;
  // 4.
  virtual R<FirmOverview> get_overview(std::string token, std::int64_t firm_id) = 0;
  // 5.
  virtual R<GuidedTour> get_guided_tour(std::string token, std::int64_t firm_id) = 0;
  // 6. The tour after the change; the change's source is "manual".
  virtual R<GuidedTour> update_tour_task(std::string token, std::int64_t firm_id,
                                         std::string task_id, std::string status) = 0;
  // 7. `fresh` asks the server to recompute.
  virtual R<FirmHealth> client_health(std::string token, std::int64_t firm_id, bool fresh) = 0;
  // 8. The company created as a client of the firm.
  virtual R<FirmClient> create_client(std::string token, std::int64_t firm_id,
                                      NewCompany input) = 0;
  // 9. Operations 9 to 12 answer the changed client's health alone. No cadence (sent as
  // null) asks the cloud to learn it from the entries again.
  virtual R<ClientHealth> pin_cadence(std::string token, std::int64_t firm_id,
                                      std::int64_t company_id, std::string stream,
                                      std::optional<std::string> cadence);
  // 10. `until` is a date text.
  virtual R<ClientHealth> snooze_action(std::string token, std::int64_t firm_id,
                                        std::int64_t company_id, std::string action_key,
                                        std::string until);
  // 11. `months` are "YYYY-MM" texts.
  virtual R<ClientHealth> confirm_empty_months(std::string token, std::int64_t firm_id,
                                               std::int64_t company_id, std::string stream,
                                               std::vector<std::string> months);
  // 12.
  virtual R<ClientHealth> withdraw_empty_month(std::string token, std::int64_t firm_id,
                                               std::int64_t company_id, std::string stream,
                                               std::string month);
  // 13.
  virtual R<MeProfile> me(std::string token, std::int64_t firm_id);
  // 14. Changes the user, not the seat: no firm id.
  virtual R<MeProfile> update_me(std::string token, FirmMeUpdate input);
  // 15.
  virtual R<FirmInfo> update_profile(std::string token, std::int64_t firm_id,
                                     FirmProfileUpdate input);
  // 16.
  virtual R<std::vector<FirmUser>> users(std::string token, std::int64_t firm_id);
  // 17.
  virtual R<std::vector<FirmRole>> roles(std::string token, std::int64_t firm_id);
  // 18.
  virtual R<FirmInviteResult> invite_users(std::string token, std::int64_t firm_id,
                                           FirmInviteInput input);
  // 19. Empty when the server sends no seat back; the call still succeeded.
  virtual R<std::optional<FirmUser>> update_user(std::string token, std::int64_t firm_id,
                                                 std::int64_t user_id, FirmUserUpdate input);
  // 20.
  virtual R<Nothing> remove_user(std::string token, std::int64_t firm_id, std::int64_t user_id);
  // 21.
  virtual R<Nothing> resend_invite(std::string token, std::int64_t firm_id, std::int64_t user_id);
  // 22.
  virtual R<ActivityLogPage> activity_logs(std::string token, std::int64_t firm_id,
                                           ActivityLogQuery query);
  // 23. One entry, the server's row with every key kept.
  virtual R<Json> get_activity_log(std::string token, std::int64_t firm_id, std::int64_t entry_id);
  // 24.
  virtual R<ActivityLogFilters> get_activity_log_filters(std::string token, std::int64_t firm_id);
  // 25.
  virtual R<std::vector<FirmArchiveItem>> archives(std::string token, std::int64_t firm_id);
  // 26.
  virtual R<Nothing> restore_archive(std::string token, std::int64_t firm_id, std::int64_t item_id);
  // 27. Deletes the item for good.
  virtual R<Nothing> destroy_archive(std::string token, std::int64_t firm_id, std::int64_t item_id);
};

using FirmGatewayPtr = std::shared_ptr<FirmGateway>;

// StubFirmGateway: the signed-out practice: operations 1 to 8 fail with Unauthenticated, the
// rest answer their default, NotOffered.
class StubFirmGateway : public FirmGateway {
 public:
  R<std::vector<FirmMembership>> memberships(std::string token) override;
  R<FirmAccess> get_access(std::string token, std::int64_t firm_id) override;
  R<std::vector<FirmClient>> clients(std::string token, std::int64_t firm_id) override;
  R<FirmOverview> get_overview(std::string token, std::int64_t firm_id) override;
  R<GuidedTour> get_guided_tour(std::string token, std::int64_t firm_id) override;
  R<GuidedTour> update_tour_task(std::string token, std::int64_t firm_id, std::string task_id,
                                 std::string status) override;
  R<FirmHealth> client_health(std::string token, std::int64_t firm_id, bool fresh) override;
  R<FirmClient> create_client(std::string token, std::int64_t firm_id, NewCompany input) override;
};

}  // namespace qx::ports
