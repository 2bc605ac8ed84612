// How the integrations client reads the service's records (declared with the JSON record kit)
// and fills record ids into Busy dispatch replies. Internal to the integrations adapter.
//
// The declarations live in qx::ports beside the records so that the kit finds them; other code
// reading these records should use the readers below, not declare the records again.
#pragma once

#include <string_view>

#include "common/json/record.hpp"
#include "ports/integrations_records.hpp"

namespace qx::json {

// A batch's records: the stored array text as it stands, else the values.
template <>
struct Codec<ports::RecordList> {
  // Fills the values through the vector codec and passes its result on, so a malformed array fails
  // here just as a plain list of values would. C++ requires this specialisation to be declared
  // before any use that would instantiate the general Codec for RecordList, so it stays ahead of
  // the batch records.
  static bool read(Cursor& c, ports::RecordList& out) {
    return Codec<std::vector<Json>>::read(c, out.values());
  }
  static void write(Writer& w, const ports::RecordList& v) {
    // Stored text wins over the values and goes out unparsed, so it must be one complete JSON
    // array; anything else would spoil the body around it. Writing it as it stands also keeps
    // spellings such as 1.50, which a trip through parsed values could turn into 1.5.
    if (v.text())
      w.raw(*v.text());
    else
      Codec<std::vector<Json>>::write(w, v.values());
  }
};

}  // namespace qx::json

namespace qx::ports {

// IntegrationRef: the reply of create_integration.
struct IntegrationRef {
  std::int64_t id = 0;
};

// FileHolderItem / FileHoldersBody: the reply of file_holders; company_id is the service's text.
struct FileHolderItem {
  std::int64_t integration_id = 0;
  // Text here, while the create bodies below carry company_id as a number, so comparing the two
  // needs a conversion. An empty optional means that no company was given, which is not the same
  // as an empty string.
  std::optional<std::string> company_id;
  std::optional<std::string> tally_company_name;
};
struct FileHoldersBody {
  std::vector<FileHolderItem> holders;
};

// The pointer parameter is unnamed and never read: its type alone picks the overload, so no
// IntegrationRef object has to exist. The return type is deduced, so code that calls this must see
// the whole definition, and inline lets several source files include it.
inline auto json_record(const IntegrationRef*) {
  using namespace qx::json;
  return record<IntegrationRef>("IntegrationRef", field("id", &IntegrationRef::id));
}

inline auto json_record(const IntegrationListItem*) {
  using namespace qx::json;
  return record<IntegrationListItem>("IntegrationListItem", field("id", &IntegrationListItem::id),
                                     field("type", &IntegrationListItem::type));
}

inline auto json_record(const FileHolderItem*) {
  using namespace qx::json;
  using R = FileHolderItem;
  return record<R>("FileHolderItem", field("integration_id", &R::integration_id),
                   field("company_id", &R::company_id),
                   field("tally_company_name", &R::tally_company_name))
      .optionals_may_end_array();
}

inline auto json_record(const FileHoldersBody*) {
  using namespace qx::json;
  // The default makes a reply without "holders" read as an empty list, so a file that nobody holds
  // needs no special case in the caller.
  return record<FileHoldersBody>("FileHoldersBody",
                                 field("holders", &FileHoldersBody::holders).defaulted());
}

inline auto json_record(const TallyConfig*) {
  using namespace qx::json;
  using R = TallyConfig;
  // sync_enabled falls back to false, so a reply that lacks the flag reads as sync turned off, not
  // on. The two alter id keys are spelled as in WatermarkBody, which sends them in the other
  // direction; a rename has to cover both places.
  return record<R>("TallyConfig", field("integration_id", &R::integration_id),
                   field("tally_company_guid", &R::tally_company_guid),
                   field("tally_company_name", &R::tally_company_name),
                   field("last_synced_alterid_master", &R::last_synced_alterid_master),
                   field("last_synced_alterid_voucher", &R::last_synced_alterid_voucher),
                   field("last_sync_at", &R::last_sync_at),
                   field("sync_enabled", &R::sync_enabled).defaulted(false),
                   field("mapping_bundle_version", &R::mapping_bundle_version),
                   field("desktop_agent_version", &R::desktop_agent_version),
                   field("agent_last_heartbeat", &R::agent_last_heartbeat))
      .optionals_may_end_array();
}

inline auto json_record(const BusyConfig*) {
  using namespace qx::json;
  using R = BusyConfig;
  // Shares the sync and agent keys with TallyConfig but has no alter ids, so a Busy config gives
  // no watermark to resume from. financial_year_from, which the Busy bind request sends, is not
  // read back here either; the reply's key is books_from.
  return record<R>("BusyConfig", field("integration_id", &R::integration_id),
                   field("busy_company_key", &R::busy_company_key),
                   field("busy_company_name", &R::busy_company_name),
                   field("books_from", &R::books_from), field("last_sync_at", &R::last_sync_at),
                   field("agent_last_heartbeat", &R::agent_last_heartbeat),
                   field("desktop_agent_version", &R::desktop_agent_version),
                   field("sync_enabled", &R::sync_enabled).defaulted(false))
      .optionals_may_end_array();
}

inline auto json_enum(const DispatchStatus*) {
  // The table serves both a dispatch and its attempts. It has no catch-all entry, so a further
  // status needs an enumerator in DispatchStatus and a pair here. The words are the service's
  // spelling and must match it exactly, in lower case.
  return qx::json::enumeration<DispatchStatus>({{"queued", DispatchStatus::Queued},
                                                {"processing", DispatchStatus::Processing},
                                                {"completed", DispatchStatus::Completed},
                                                {"partial", DispatchStatus::Partial},
                                                {"failed", DispatchStatus::Failed},
                                                {"skipped", DispatchStatus::Skipped},
                                                {"cancelled", DispatchStatus::Cancelled}});
}

inline auto json_record(const Counts*) {
  using namespace qx::json;
  using R = Counts;
  // Every counter has a default, so the service may send just the ones that matter: {"created": 3}
  // reads as 3 created, with the other seven at their defaults. A counter added without
  // defaulted() would lose that leniency for replies that do not carry it.
  return record<R>(
      "Counts", field("created", &R::created).defaulted(),
      field("updated", &R::updated).defaulted(), field("skipped", &R::skipped).defaulted(),
      field("failed", &R::failed).defaulted(), field("deleted", &R::deleted).defaulted(),
      field("restored", &R::restored).defaulted(),
      field("skipped_deleted", &R::skipped_deleted).defaulted(),
      field("held", &R::held).defaulted());
}

inline auto json_record(const RecordError*) {
  using namespace qx::json;
  using R = RecordError;
  // There is no field for "busy_kind" or "busy_code", so a Busy item's id has to be put into
  // external_id while the reply is still plain Json. Once it has been read into this record, the
  // parts needed to build the id are gone.
  return record<R>("RecordError", field("external_id", &R::external_id),
                   field("message", &R::message), field("kind", &R::kind),
                   field("internal_record_type", &R::internal_record_type),
                   field("internal_record_id", &R::internal_record_id))
      .optionals_may_end_array();
}

inline auto json_record(const RecordWarning*) {
  using namespace qx::json;
  using R = RecordWarning;
  // Warnings name their subject by resource_type, where errors use internal_record_type and
  // internal_record_id, so the two cannot share one reader. external_id is common to both and is
  // filled in the same way for Busy replies.
  return record<R>("RecordWarning", field("resource_type", &R::resource_type),
                   field("external_id", &R::external_id), field("name", &R::name),
                   field("code", &R::code), field("registration_type", &R::registration_type),
                   field("message", &R::message))
      .optionals_may_end_array();
}

inline auto json_record(const DispatchAttempt*) {
  using namespace qx::json;
  using R = DispatchAttempt;
  // null_tolerant lets the service send null where the list of errors belongs. It is set on errors
  // alone: counts carries no such mark, so how it takes null depends on its own type.
  return record<R>("DispatchAttempt", field("attempt_no", &R::attempt_no),
                   field("session_id", &R::session_id), field("status", &R::status),
                   field("counts", &R::counts), field("errors", &R::errors).null_tolerant(),
                   field("error_message", &R::error_message), field("started_at", &R::started_at),
                   field("finished_at", &R::finished_at))
      .optionals_may_end_array();
}

inline auto json_record(const Dispatch*) {
  using namespace qx::json;
  using R = Dispatch;
  // A dispatch that leaves out attempt_no reads as attempt 1, not 0, so a first try needs no
  // number from the service. The three lists, errors, warnings and attempts, accept null as well.
  // A reply without "replayed" counts as not replayed, and accepted_records then falls back to 0
  // in the same manner when missing.
  return record<R>("Dispatch", field("dispatch_id", &R::dispatch_id),
                   field("batch_key", &R::batch_key), field("resource_type", &R::resource_type),
                   field("status", &R::status),
                   field("accepted_records", &R::accepted_records).defaulted(0),
                   field("ingest_batch_id", &R::ingest_batch_id), field("counts", &R::counts),
                   field("errors", &R::errors).null_tolerant(),
                   field("warnings", &R::warnings).null_tolerant(),
                   field("error_message", &R::error_message),
                   field("attempt_no", &R::attempt_no).defaulted(1),
                   field("attempts", &R::attempts).null_tolerant(),
                   field("replayed", &R::replayed).defaulted(false),
                   field("replayed_from_session_id", &R::replayed_from_session_id),
                   field("replayed_at", &R::replayed_at), field("created_at", &R::created_at),
                   field("updated_at", &R::updated_at))
      .optionals_may_end_array();
}

// Request bodies. Keys in the order the service's own client writes them; an absent optional
// is left out, and `restore` travels only when set.

// CreateIntegrationBody: the company and the side ("tally", "busy") of a new integration.
struct CreateIntegrationBody {
  // Comes first here and last in BusyCreateIntegrationBody, so a brace list written by position
  // for one type does not fit the other. The 0 is only a starting value and would be written like
  // any other number, so the caller must set it.
  std::int64_t company_id = 0;
  std::string name;
  std::string type;
};

// BusyCreateIntegrationBody: the same for a Busy integration, whose client writes the company last.
struct BusyCreateIntegrationBody {
  std::string name;
  std::string type;
  std::int64_t company_id = 0;
};

// HeartbeatBody: this desktop's version and machine, sent by either side.
struct HeartbeatBody {
  std::string desktop_agent_version;
  std::string desktop_machine_id;
};

// WatermarkBody: the alter ids a Tally run has sent up to; either may be left as it is.
struct WatermarkBody {
  std::string tally_company_guid;
  // Empty means "do not touch", whereas 0 is a real value that is sent. The two must not be
  // swapped, since sending 0 would state a position instead of leaving the service's own in place.
  std::optional<std::int64_t> last_synced_alterid_master;
  std::optional<std::int64_t> last_synced_alterid_voucher;
};

// The resource types by their names in integrations_records.cpp, the one table of them.
inline auto json_enum(const ResourceType*) {
  std::vector<std::pair<std::string_view, ResourceType>> variants;
  // Walks the numbers up from 0 until to_text has no name. If 0, 1 and 2 have names and 3 has
  // none, three pairs are added and the loop stops at i = 3. So the enumerators must run from 0
  // without gaps: one with an empty name would end the table early and drop those after it.
  for (int i = 0;; ++i) {
    // The last turn casts a number beyond the named values, so to_text has to answer such a value
    // with empty text; without that the loop has no other end.
    const auto t = static_cast<ResourceType>(i);
    const std::string_view name = to_text(t);
    if (name.empty()) break;
    // The pair holds a view, not a copy, so to_text must return names whose storage outlives the
    // table, such as string literals.
    variants.emplace_back(name, t);
  }
  return qx::json::enumeration<ResourceType>(std::move(variants));
}

inline auto json_record(const CreateIntegrationBody*) {
  using namespace qx::json;
  using R = CreateIntegrationBody;
  // The order of the fields sets the order of the keys:
  // {"company_id":7,"name":"Books","type":"tally"}. The Busy record writes the same data as
  // {"name":"Books","type":"busy","company_id":7}, which is why the two are not merged.
  return record<R>("CreateIntegrationBody", field("company_id", &R::company_id),
                   field("name", &R::name), field("type", &R::type));
}

inline auto json_record(const BusyCreateIntegrationBody*) {
  using namespace qx::json;
  using R = BusyCreateIntegrationBody;
  return record<R>("BusyCreateIntegrationBody", field("name", &R::name), field("type", &R::type),
                   field("company_id", &R::company_id));
}

inline auto json_record(const HeartbeatBody*) {
  using namespace qx::json;
  using R = HeartbeatBody;
  // Neither key has a skip mark, so both are written even when the text is empty.
  return record<R>("HeartbeatBody", field("desktop_agent_version", &R::desktop_agent_version),
                   field("desktop_machine_id", &R::desktop_machine_id));
}

inline auto json_record(const WatermarkBody*) {
  using namespace qx::json;
  using R = WatermarkBody;
  // With master 120 and no voucher value, the body holds the company guid and
  // last_synced_alterid_master only. skip_none looks at absence, not at the number, so a value of
  // 0 still travels.
  return record<R>(
      "WatermarkBody", field("tally_company_guid", &R::tally_company_guid),
      field("last_synced_alterid_master", &R::last_synced_alterid_master).skip_none(),
      field("last_synced_alterid_voucher", &R::last_synced_alterid_voucher).skip_none());
}

inline auto json_record(const BindRequest*) {
  using namespace qx::json;
  using R = BindRequest;
  return record<R>("BindRequest", field("tally_company_guid", &R::tally_company_guid),
                   field("tally_company_name", &R::tally_company_name).skip_none(),
                   field("mapping_bundle_version", &R::mapping_bundle_version).skip_none());
}

inline auto json_record(const BusyBindRequest*) {
  using namespace qx::json;
  using R = BusyBindRequest;
  // Only the company name may be left out; the financial year is written in every bind request, so
  // the caller must have it before binding.
  return record<R>("BusyBindRequest", field("busy_company_key", &R::busy_company_key),
                   field("busy_company_name", &R::busy_company_name).skip_none(),
                   field("financial_year_from", &R::financial_year_from));
}

inline auto json_record(const RecordBatch*) {
  using namespace qx::json;
  using R = RecordBatch;
  // With no numbering, no session and restore unset, just four keys remain: tally_company_guid,
  // resource_type, batch_key and records. The records go through the RecordList codec above, so
  // stored text is placed here unchanged.
  return record<R>("RecordBatch", field("tally_company_guid", &R::tally_company_guid),
                   field("resource_type", &R::resource_type), field("batch_key", &R::batch_key),
                   field("batch_number", &R::batch_number).skip_none(),
                   field("total_batches", &R::total_batches).skip_none(),
                   field("restore", &R::restore).skip_default(),
                   field("session_id", &R::session_id).skip_none(), field("records", &R::records));
}

inline auto json_record(const BusyRecordBatch*) {
  using namespace qx::json;
  using R = BusyRecordBatch;
  // Unlike restore, which is dropped at its default, sends_follow_ups is written even when false,
  // so the service is told either way. The financial year goes with each batch, not just with the
  // bind request.
  return record<R>("BusyRecordBatch", field("busy_company_key", &R::busy_company_key),
                   field("financial_year_from", &R::financial_year_from),
                   field("resource_type", &R::resource_type), field("batch_key", &R::batch_key),
                   field("batch_number", &R::batch_number).skip_none(),
                   field("total_batches", &R::total_batches).skip_none(),
                   field("restore", &R::restore).skip_default(),
                   field("session_id", &R::session_id).skip_none(),
                   field("sends_follow_ups", &R::sends_follow_ups), field("records", &R::records));
}

inline auto json_record(const SessionStart*) {
  using namespace qx::json;
  using R = SessionStart;
  // restore has no skip mark here, so a session start states it even when false, while a batch
  // leaves it out. session_id is likewise unconditional, though optional in the batches.
  return record<R>("SessionStart", field("tally_company_guid", &R::tally_company_guid),
                   field("session_id", &R::session_id), field("trigger", &R::trigger),
                   field("trigger_reason", &R::trigger_reason).skip_none(),
                   field("restore", &R::restore), field("started_at", &R::started_at),
                   field("client", &R::client).skip_none());
}

inline auto json_record(const BusySessionStart*) {
  using namespace qx::json;
  using R = BusySessionStart;
  // Matches SessionStart except for the company key, so a key that both sides should send has to
  // be added in both records.
  return record<R>("BusySessionStart", field("busy_company_key", &R::busy_company_key),
                   field("session_id", &R::session_id), field("trigger", &R::trigger),
                   field("trigger_reason", &R::trigger_reason).skip_none(),
                   field("restore", &R::restore), field("started_at", &R::started_at),
                   field("client", &R::client).skip_none());
}

inline auto json_record(const SessionFinish*) {
  using namespace qx::json;
  using R = SessionFinish;
  // The body has no session_id and so does not tell by itself which session is ending. Missing
  // totals or skips are left out, which keeps "not reported" apart from a reported zero.
  return record<R>("SessionFinish", field("tally_company_guid", &R::tally_company_guid),
                   field("state", &R::state), field("finished_at", &R::finished_at),
                   field("totals", &R::totals).skip_none(), field("skips", &R::skips).skip_none());
}

inline auto json_record(const BusySessionFinish*) {
  using namespace qx::json;
  using R = BusySessionFinish;
  return record<R>("BusySessionFinish", field("busy_company_key", &R::busy_company_key),
                   field("state", &R::state), field("finished_at", &R::finished_at),
                   field("totals", &R::totals).skip_none(), field("skips", &R::skips).skip_none());
}

}  // namespace qx::ports

namespace qx::adapters::integrations {

// fill_external_ids: in a parsed Busy dispatch reply, sets "external_id" of every item of
// "errors", "warnings" and each attempt's "errors" from "busy_kind" and "busy_code"
// ("voucher:1234"), else from a non-blank "ingest_external_id". Never fails.
void fill_external_ids(Json& reply);
// Handles a single item and changes it in place. It has to run before the reply is read into
// Dispatch, because RecordError and RecordWarning keep external_id but not the Busy parts it is
// built from.
void fill_item_external_id(Json& item);

}  // namespace qx::adapters::integrations
