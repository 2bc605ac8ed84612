/*
 * Supplies the fallback answers of the firm port, in two groups. The base class answers its
 * optional operations with NotOffered, so an implementation overrides just those it supports. The
 * stub fills in the eight pure virtual operations with Unauthenticated and inherits the rest. Each
 * body is a coroutine that ignores its arguments and finishes with a failed Result, so callers
 * meet these answers as ordinary results of the awaited task.
 */
#include "ports/firm_gateway.hpp"

namespace qx::ports {

// FirmGateway defaults

auto FirmGateway::pin_cadence(std::string, std::int64_t, std::int64_t, std::string,
                              std::optional<std::string>) -> R<ClientHealth> {
  // co_return is what makes this body a coroutine; a plain return would have to supply a ready
  // Task instead. The arguments are taken by value, which matters to overrides that suspend: a
  // coroutine keeps its own copies of such parameters, whereas a reference could outlive its
  // target.
  co_return qx::fail(FirmError::not_offered());
}

auto FirmGateway::snooze_action(std::string, std::int64_t, std::int64_t, std::string, std::string)
    -> R<ClientHealth> {
  co_return qx::fail(FirmError::not_offered());
}

auto FirmGateway::confirm_empty_months(std::string, std::int64_t, std::int64_t, std::string,
                                       std::vector<std::string>) -> R<ClientHealth> {
  co_return qx::fail(FirmError::not_offered());
}

auto FirmGateway::withdraw_empty_month(std::string, std::int64_t, std::int64_t, std::string,
                                       std::string) -> R<ClientHealth> {
  co_return qx::fail(FirmError::not_offered());
}

auto FirmGateway::me(std::string, std::int64_t) -> R<MeProfile> {
  co_return qx::fail(FirmError::not_offered());
}

auto FirmGateway::update_me(std::string, FirmMeUpdate) -> R<MeProfile> {
  co_return qx::fail(FirmError::not_offered());
}

auto FirmGateway::update_profile(std::string, std::int64_t, FirmProfileUpdate) -> R<FirmInfo> {
  co_return qx::fail(FirmError::not_offered());
}

auto FirmGateway::users(std::string, std::int64_t) -> R<std::vector<FirmUser>> {
  co_return qx::fail(FirmError::not_offered());
}

auto FirmGateway::roles(std::string, std::int64_t) -> R<std::vector<FirmRole>> {
  co_return qx::fail(FirmError::not_offered());
}

auto FirmGateway::invite_users(std::string, std::int64_t, FirmInviteInput) -> R<FirmInviteResult> {
  co_return qx::fail(FirmError::not_offered());
}

auto FirmGateway::update_user(std::string, std::int64_t, std::int64_t, FirmUserUpdate)
    -> R<std::optional<FirmUser>> {
  // A failure, not an empty optional: empty means that the update succeeded and no seat came back.
  co_return qx::fail(FirmError::not_offered());
}

// Nothing and R need no class prefix here because a trailing return type is looked up in the scope
// of the class.
auto FirmGateway::remove_user(std::string, std::int64_t, std::int64_t) -> R<Nothing> {
  co_return qx::fail(FirmError::not_offered());
}

auto FirmGateway::resend_invite(std::string, std::int64_t, std::int64_t) -> R<Nothing> {
  co_return qx::fail(FirmError::not_offered());
}

auto FirmGateway::activity_logs(std::string, std::int64_t, ActivityLogQuery) -> R<ActivityLogPage> {
  co_return qx::fail(FirmError::not_offered());
}

auto FirmGateway::get_activity_log(std::string, std::int64_t, std::int64_t) -> R<Json> {
  co_return qx::fail(FirmError::not_offered());
}

auto FirmGateway::get_activity_log_filters(std::string, std::int64_t) -> R<ActivityLogFilters> {
  co_return qx::fail(FirmError::not_offered());
}

auto FirmGateway::archives(std::string, std::int64_t) -> R<std::vector<FirmArchiveItem>> {
  co_return qx::fail(FirmError::not_offered());
}

auto FirmGateway::restore_archive(std::string, std::int64_t, std::int64_t) -> R<Nothing> {
  co_return qx::fail(FirmError::not_offered());
}

auto FirmGateway::destroy_archive(std::string, std::int64_t, std::int64_t) -> R<Nothing> {
  co_return qx::fail(FirmError::not_offered());
}

// StubFirmGateway

auto StubFirmGateway::memberships(std::string) -> R<std::vector<FirmMembership>> {
  // The token is not looked at, so even a well-formed one is answered as signed out.
  co_return qx::fail(FirmError::unauthenticated());
}

auto StubFirmGateway::get_access(std::string, std::int64_t) -> R<FirmAccess> {
  co_return qx::fail(FirmError::unauthenticated());
}

auto StubFirmGateway::clients(std::string, std::int64_t) -> R<std::vector<FirmClient>> {
  co_return qx::fail(FirmError::unauthenticated());
}

auto StubFirmGateway::get_overview(std::string, std::int64_t) -> R<FirmOverview> {
  co_return qx::fail(FirmError::unauthenticated());
}

auto StubFirmGateway::get_guided_tour(std::string, std::int64_t) -> R<GuidedTour> {
  co_return qx::fail(FirmError::unauthenticated());
}

auto StubFirmGateway::update_tour_task(std::string, std::int64_t, std::string, std::string)
    -> R<GuidedTour> {
  co_return qx::fail(FirmError::unauthenticated());
}

auto StubFirmGateway::client_health(std::string, std::int64_t, bool) -> R<FirmHealth> {
  // The flag for a fresh computation changes nothing here, as there is no health to compute.
  co_return qx::fail(FirmError::unauthenticated());
}

auto StubFirmGateway::create_client(std::string, std::int64_t, NewCompany) -> R<FirmClient> {
  // The input is dropped and no company is created.
  co_return qx::fail(FirmError::unauthenticated());
}

}  // namespace qx::ports
