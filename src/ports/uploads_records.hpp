// The records of the uploads port: what its roles take and answer besides the cloud's own
// JSON. The Tally push snapshot, the presigned form and the upload item are read and written by
// the JSON record kit (their tables are at the end of this header).
//
//   auto item = qx::json::read_value<qx::ports::VaspUploadItem>(args["items"][0]);
//   std::string text = qx::json::write(*item);  // optional keys left out when none
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "common/json/record.hpp"
#include "ports/cloud_common.hpp"

namespace qx::ports {

// ReviewKind: which kind of booked record an operation addresses.
enum class ReviewKind { Purchase, Sales, Bank, CreditNote, DebitNote };

// PresignedPost: a form for uploading one file straight to the storage service.
struct PresignedPost {
  std::string url;
  std::map<std::string, std::string> url_fields;  // sorted by field name
};

// VaspUploadItem: one uploaded file to register with the cloud.
struct VaspUploadItem {
  std::string name;
  std::string file_path;
  std::string s3_key;
  std::optional<std::string> document_intent;
  std::optional<std::int64_t> expected_bank_detail_id;
  std::optional<std::uint32_t> page_count;
};

// DownloadedDocument: a fetched file and its content type.
struct DownloadedDocument {
  Bytes bytes;
  std::string content_type;
};

// TallyPushSnapshot: the Tally side of a posted voucher.
struct TallyPushSnapshot {
  std::string tally_company_name;
  std::optional<std::string> tally_company_guid;
  std::optional<std::int64_t> master_id;
  std::string voucher_type;
  std::string voucher_date;
  std::optional<std::string> voucher_number;
  std::string ledger_name;
  std::string device_id;
};

// PushRegistration: one voucher posted to Tally, to be recorded with the cloud. Empty optional
// fields are left out of what is sent.
struct PushRegistration {
  std::string resource_type;
  std::string record_id;
  std::string remote_id;  // the REMOTEID the voucher was created under in Tally
  std::optional<std::string> tally_guid;
  std::optional<TallyPushSnapshot> snapshot;
  std::optional<std::string> pushed_at;
  std::optional<std::string> tally_voucher_number;
};

// RegistrationRefusal: one registration the cloud refused.
struct RegistrationRefusal {
  std::string resource_type;
  std::string record_id;
  std::string error;
};

// PushClaimRequest: a claim on posting one document to Tally from this computer.
struct PushClaimRequest {
  std::optional<std::int64_t> integration_id;
  std::string resource_type;
  std::string record_id;
  std::string device_id;
};

// PushClaimOutcome: the cloud's answer to a claim. Only `Claimed` lets the push go ahead; the
// other three are normal outcomes, not errors.
struct PushClaimed {
  std::optional<std::string> expires_at;
  std::optional<std::string> claimed_at;
  bool taken_over = false;  // this computer took over another's expired claim
};
struct PushClaimedElsewhere {
  std::optional<std::string> device_id;
  std::optional<std::string> expires_at;
};
struct PushOtherCompany {};
struct PushAlreadyInTally {
  Json tally_push;  // the cloud's record of the earlier push; null when absent
};
using PushClaimOutcome =
    std::variant<PushClaimed, PushClaimedElsewhere, PushOtherCompany, PushAlreadyInTally>;

// LedgerLink: the Tally ledger a cloud account was posted to.
struct LedgerLink {
  std::int64_t account_id = 0;
  std::string ledger_name;
};

// PushFailureReport: why posting a document to Tally failed.
struct PushFailureReport {
  std::string resource_type;
  std::string record_id;
  std::string code;
  std::string message;
  std::string device_id;
};

// LinkEvent: one change of the Tally link.
struct LinkEvent {
  std::string event;
  std::string tally_company_name;
  std::string tally_company_guid;
  std::optional<std::int64_t> integration_id;
  std::optional<std::int64_t> previous_qx_company_id;
  std::optional<std::string> previous_tally_company_name;
  std::optional<std::string> previous_tally_guid;
  std::string device_id;
  std::optional<std::string> reason;
  std::optional<std::string> code;
};

// PushRequest: a push the cloud queued for a desktop.
struct PushRequest {
  std::string id;      // a numeric id is written in decimal
  std::string action;  // "push", "re_push", "reimport" or "create_master"
  std::string state;
  std::optional<std::string> document_type;
  std::optional<std::string> document_id;
  std::optional<std::string> external_id;  // the Tally GUID a re-import reads again
  std::optional<std::string> date;
  Json raw;  // the cloud's whole record
};

// PushRequestClaim: claimed (with the claim's expiry) or refused (with the cloud's reason).
struct PushRequestClaimed {
  std::optional<std::string> expires_at;
};
struct PushRequestRefused {
  std::string code;
  std::string message;
};
using PushRequestClaim = std::variant<PushRequestClaimed, PushRequestRefused>;

// PushRequestResult: how the desktop ended a push request.
struct PushRequestResult {
  bool done = false;
  std::optional<std::string> registration_id;
  std::optional<std::string> code;
  std::optional<std::string> message;
};

// The JSON forms. Optional keys are left out when none and absent or null reads as none.

// PresignedPost: {"url", "url_fields"}, or the array [url, fields] of exactly two.
inline auto json_record(const PresignedPost*) {
  using namespace qx::json;
  return record<PresignedPost>("PresignedPost", field("url", &PresignedPost::url),
                               field("url_fields", &PresignedPost::url_fields));
}

// VaspUploadItem: the three texts are required; the array form holds three to six values.
inline auto json_record(const VaspUploadItem*) {
  using namespace qx::json;
  return record<VaspUploadItem>(
      "VaspUploadItem", field("name", &VaspUploadItem::name),
      field("file_path", &VaspUploadItem::file_path), field("s3_key", &VaspUploadItem::s3_key),
      field("document_intent", &VaspUploadItem::document_intent).skip_none().omittable(),
      field("expected_bank_detail_id", &VaspUploadItem::expected_bank_detail_id)
          .skip_none()
          .omittable(),
      field("page_count", &VaspUploadItem::page_count).skip_none().omittable());
}

// TallyPushSnapshot: the array form must hold all eight values (an optional one as null).
inline auto json_record(const TallyPushSnapshot*) {
  using namespace qx::json;
  return record<TallyPushSnapshot>(
      "TallyPushSnapshot", field("tally_company_name", &TallyPushSnapshot::tally_company_name),
      field("tally_company_guid", &TallyPushSnapshot::tally_company_guid).skip_none(),
      field("master_id", &TallyPushSnapshot::master_id).skip_none(),
      field("voucher_type", &TallyPushSnapshot::voucher_type),
      field("voucher_date", &TallyPushSnapshot::voucher_date),
      field("voucher_number", &TallyPushSnapshot::voucher_number).skip_none(),
      field("ledger_name", &TallyPushSnapshot::ledger_name),
      field("device_id", &TallyPushSnapshot::device_id));
}

// review_kind_collection: the cloud's collection of a kind ("purchase_invoices", ...).
std::string_view review_kind_collection(ReviewKind kind);

}  // namespace qx::ports
