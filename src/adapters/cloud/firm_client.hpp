// CloudFirmGateway: the firm port over the cloud API. Each operation builds one request under
// "/api/v1/ca_firm" (the profile updates: "/api/v1/me" and "/api/v1/onboarding/ca_firms/<id>"),
// sends it once through `send_firm_request` and reads the record of its reply; nothing is kept
// between calls.
//
// Uploads (the profile picture, the firm logo) read a local file, so the path must be one the
// user picked in the native file dialog (`UploadPolicy::path_allowed`), the file at most
// `max_bytes`, and its bytes a PNG, JPEG, GIF or WebP image; the part is sent with the type its
// bytes show. Anything else is refused before a request is made.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "adapters/cloud/cloud_client.hpp"
#include "ports/firm_gateway.hpp"

namespace qx::adapters::cloud {

struct UploadPolicy {
  // Whether a local path may be read for an upload; unset refuses every path.
  std::function<bool(const std::filesystem::path&)> path_allowed;
  std::size_t max_bytes = 5 * 1024 * 1024;
};

// An image file ready to be sent as one form part.
struct FilePart {
  std::string bytes;
  std::string file_name;
  std::string content_type;
};

// image_type: "image/png", "image/jpeg", "image/gif" or "image/webp" by the leading bytes, or
// empty when they are none of these.
std::string image_type(std::string_view bytes);

// read_image_part: the file at `path` as a form part, or the Rejected text why not.
Result<FilePart, ports::FirmError> read_image_part(const std::string& path,
                                                   const UploadPolicy& policy);

class CloudFirmGateway final : public ports::FirmGateway {
 public:
  CloudFirmGateway(CloudClientPtr client, UploadPolicy uploads)
      : client_(std::move(client)), uploads_(std::move(uploads)) {}

  R<std::vector<ports::FirmMembership>> memberships(std::string token) override;
  R<ports::FirmAccess> get_access(std::string token, std::int64_t firm_id) override;
  R<std::vector<ports::FirmClient>> clients(std::string token, std::int64_t firm_id) override;
  R<ports::FirmOverview> get_overview(std::string token, std::int64_t firm_id) override;
  R<ports::GuidedTour> get_guided_tour(std::string token, std::int64_t firm_id) override;
  R<ports::GuidedTour> update_tour_task(std::string token, std::int64_t firm_id,
                                        std::string task_id, std::string status) override;
  R<ports::FirmHealth> client_health(std::string token, std::int64_t firm_id, bool fresh) override;
  R<ports::FirmClient> create_client(std::string token, std::int64_t firm_id,
                                     ports::NewCompany input) override;
  R<ports::ClientHealth> pin_cadence(std::string token, std::int64_t firm_id,
                                     std::int64_t company_id, std::string stream,
                                     std::optional<std::string> cadence) override;
  R<ports::ClientHealth> snooze_action(std::string token, std::int64_t firm_id,
                                       std::int64_t company_id, std::string action_key,
                                       std::string until) override;
  R<ports::ClientHealth> confirm_empty_months(std::string token, std::int64_t firm_id,
                                              std::int64_t company_id, std::string stream,
                                              std::vector<std::string> months) override;
  R<ports::ClientHealth> withdraw_empty_month(std::string token, std::int64_t firm_id,
                                              std::int64_t company_id, std::string stream,
                                              std::string month) override;
  R<ports::MeProfile> me(std::string token, std::int64_t firm_id) override;
  R<ports::MeProfile> update_me(std::string token, ports::FirmMeUpdate input) override;
  R<ports::FirmInfo> update_profile(std::string token, std::int64_t firm_id,
                                    ports::FirmProfileUpdate input) override;
  R<std::vector<ports::FirmUser>> users(std::string token, std::int64_t firm_id) override;
  R<std::vector<ports::FirmRole>> roles(std::string token, std::int64_t firm_id) override;
  R<ports::FirmInviteResult> invite_users(std::string token, std::int64_t firm_id,
                                          ports::FirmInviteInput input) override;
  R<std::optional<ports::FirmUser>> update_user(std::string token, std::int64_t firm_id,
                                                std::int64_t user_id,
                                                ports::FirmUserUpdate input) override;
  R<Nothing> remove_user(std::string token, std::int64_t firm_id, std::int64_t user_id) override;
  R<Nothing> resend_invite(std::string token, std::int64_t firm_id, std::int64_t user_id) override;
  R<ports::ActivityLogPage> activity_logs(std::string token, std::int64_t firm_id,
                                          ports::ActivityLogQuery query) override;
  R<Json> get_activity_log(std::string token, std::int64_t firm_id, std::int64_t entry_id) override;
  R<ports::ActivityLogFilters> get_activity_log_filters(std::string token,
                                                        std::int64_t firm_id) override;
  R<std::vector<ports::FirmArchiveItem>> archives(std::string token, std::int64_t firm_id) override;
  R<Nothing> restore_archive(std::string token, std::int64_t firm_id,
                             std::int64_t item_id) override;
  R<Nothing> destroy_archive(std::string token, std::int64_t firm_id,
                             std::int64_t item_id) override;

 private:
  CloudClientPtr client_;
  UploadPolicy uploads_;
};

}  // namespace qx::adapters::cloud
