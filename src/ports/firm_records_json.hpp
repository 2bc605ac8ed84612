// The serialised forms of the firm records (FirmGateway), declared with the JSON record kit.
// Kept apart from the port header so that only the code that reads or writes them pulls in the
// kit. Ids are required where a record is named by one; counts, flags and lists mostly default
// when absent, and whether null reads as the default or fails is per field, as the cloud sends it.
//
//   auto tour = qx::json::read_text<qx::ports::GuidedTour>(body);
#pragma once

#include "common/json/readers.hpp"
#include "common/json/record.hpp"
#include "ports/firm_records.hpp"

namespace qx::ports {

// A role given either as its key or as an object whose "key" holds it (null or absent: no key).
// The object is walked key by key, so that one holding "key" twice is refused, which a parsed
// value (keeping the last member) could not show.
inline bool deserialize_role_field(json::Cursor& c, std::optional<std::string>& out) {
  // Both kinds of mismatch below give this one text: a value that is neither null, text nor an
  // object, and an object whose "key" is repeated or is neither text nor null.
  constexpr std::string_view kNoVariant =
      "data did not match any variant of untagged enum RoleField";
  // Cleared first, so that null, {} and an object without "key" succeed with none instead of
  // leaving an earlier value in place.
  out.reset();
  if (!c.at_begin_object()) {
    // Outside an object the value is read whole: "admin" gives admin and null gives none, while 3,
    // true and [] are well-formed JSON but fail as matching no variant.
    Json v;
    if (!c.read_json(v)) return false;
    if (v.is_null()) return true;
    if (v.is_string()) {
      out = v.get<std::string>();
      return true;
    }
    return c.fail(std::string(kNoVariant));
  }
  c.enter_object();
  // seen records that a "key" member has passed, even a null one; matches turns false on a repeat
  // or a wrong type and never turns back.
  bool seen = false;
  bool matches = true;
  for (;;) {
    std::string_view key;
    // No further key means either the closing brace, which ends the walk, or malformed text, which
    // is a syntax error.
    if (!c.at_key(key)) {
      if (c.at_end_object()) break;
      return c.syntax_error();
    }
    // Compared before pass_key because key is a view, not a copy, and need not stay valid once the
    // cursor moves on.
    const bool is_key = key == "key";
    c.pass_key();
    if (!is_key) {
      // Other members have no say in the result: {"id":3,"key":"admin"} gives admin.
      c.skip();
      continue;
    }
    Json v;
    if (!c.read_json(v)) return false;
    // A mismatch is only noted and the walk goes on, so a value under a later "key" that cannot be
    // read fails as itself, ahead of the mismatch. With {"key":"a","key":"b"} the first pass sets
    // a, and the second finds seen true and turns matches false.
    if (seen || !(v.is_null() || v.is_string())) matches = false;
    seen = true;
    if (v.is_string()) out = v.get<std::string>();
  }
  // The object is left before the verdict, so the cursor stands past it whether the role is
  // accepted or refused.
  c.leave();
  if (!matches) {
    // After a repeated key out still holds the last text, b in the example above; it is dropped so
    // that a refused role leaves no value behind.
    out.reset();
    return c.fail(std::string(kNoVariant));
  }
  return true;
}

// A name given as text or as an object's text "name"; any other shape gives none.
inline bool deserialize_flattened_name(json::Cursor& c, std::optional<std::string>& out) {
  // The value is read whole before out is touched, so unreadable JSON fails and leaves out as it
  // was. After this step no shape is an error.
  Json v;
  if (!c.read_json(v)) return false;
  out.reset();
  if (v.is_string()) {
    out = v.get<std::string>();
  } else if (v.is_object()) {
    // {"name":"Front desk"} gives Front desk. An object with no "name", or with a null or numeric
    // one, gives none, as a bare number or a list does.
    auto name = v.find("name");
    if (name != v.end() && name->is_string()) out = name->get<std::string>();
  }
  return true;
}

// The unnamed pointer only selects the overload for its type and is never read; the other records
// here follow the same pattern. The id defaults to 0, unlike that of FirmRole, so a role inside a
// seat can be read without one and 0 may mean that no id was sent.
inline auto json_record(const FirmRoleDetails*) {
  using namespace qx::json;
  using R = FirmRoleDetails;
  return record<R>(
      "FirmRoleDetails", field("id", &R::id).defaulted(0), field("key", &R::key).defaulted(),
      field("name", &R::name).defaulted(),
      field("system_role", &R::system_role).null_tolerant(false),
      field("client_scope", &R::client_scope), field("company_role", &R::company_role),
      field("in_books_access", &R::in_books_access).read_with(deserialize_lenient_string));
}

// The fields stand in a different order from the struct, with the client count before the logo.
// Keep this order when adding a field, since the array form goes by position. A null count reads
// as 0, but the id has no default.
inline auto json_record(const FirmInfo*) {
  using namespace qx::json;
  using R = FirmInfo;
  return record<R>("FirmInfo", field("id", &R::id), field("name", &R::name).defaulted(),
                   field("slug", &R::slug),
                   field("client_companies_count", &R::client_companies_count).null_tolerant(0),
                   field("logo_url", &R::logo_url), field("email", &R::email),
                   field("phone_number", &R::phone_number),
                   field("billing_email", &R::billing_email))
      .optionals_may_end_array();
}

// ca_firm has no default, so a seat must bring its firm, and through FirmInfo that firm's id. role
// is read as plain text here, not through deserialize_role_field as in FirmAccess and FirmUser, so
// the object form is not unwrapped. A null can_manage_firm fails rather than reading as false.
inline auto json_record(const FirmMembership*) {
  using namespace qx::json;
  using R = FirmMembership;
  return record<R>("FirmMembership", field("id", &R::id), field("role", &R::role),
                   field("role_id", &R::role_id), field("role_name", &R::role_name),
                   field("status", &R::status),
                   field("can_manage_firm", &R::can_manage_firm).defaulted(false),
                   field("ca_firm", &R::ca_firm));
}

// The role may come in either form: {"role":{"key":"manager"}} and {"role":"manager"} both store
// manager. A null list becomes an empty one, so after reading, null and [] look the same;
// client_scope is the field that tells how far the seat reaches.
inline auto json_record(const FirmAccess*) {
  using namespace qx::json;
  using R = FirmAccess;
  return record<R>("FirmAccess", field("role", &R::role).read_with(deserialize_role_field),
                   field("client_scope", &R::client_scope),
                   field("capabilities", &R::capabilities)
                       .read_with(deserialize_opt_string_list)
                       .null_tolerant(),
                   field("client_company_ids", &R::client_company_ids)
                       .read_with(deserialize_i64_list)
                       .null_tolerant(),
                   field("disabled_modules", &R::disabled_modules)
                       .read_with(deserialize_opt_string_list)
                       .null_tolerant());
}

// The id is optional here, unlike in FirmInfo, so an overview can be read without one. A null
// client count gives 0.
inline auto json_record(const FirmOverview*) {
  using namespace qx::json;
  using R = FirmOverview;
  return record<R>("FirmOverview", field("id", &R::id), field("name", &R::name),
                   field("slug", &R::slug),
                   field("client_companies_count", &R::client_companies_count).null_tolerant(0),
                   field("current_manager_role", &R::current_manager_role));
}

// Every field is a plain optional, so {} reads as an owner with nothing known. That differs from a
// FirmClient whose owner_manager is none.
inline auto json_record(const FirmOwnerManager*) {
  using namespace qx::json;
  using R = FirmOwnerManager;
  return record<R>("FirmOwnerManager", field("id", &R::id), field("user_id", &R::user_id),
                   field("full_name", &R::full_name), field("email", &R::email));
}

// Only the id is required; a missing name becomes empty text, so a list that shows names has to
// cope with a blank. schema_name comes before gst here, the reverse of the struct.
inline auto json_record(const FirmClient*) {
  using namespace qx::json;
  using R = FirmClient;
  return record<R>("FirmClient", field("id", &R::id), field("name", &R::name).defaulted(),
                   field("schema_name", &R::schema_name), field("gst", &R::gst),
                   field("role", &R::role), field("owner_manager", &R::owner_manager),
                   field("created_at", &R::created_at))
      .optionals_may_end_array();
}

// An empty object gives a tally with no batch time, which stays distinct from a ClientHealth that
// has no tally at all.
inline auto json_record(const ClientHealthTally*) {
  using namespace qx::json;
  return record<ClientHealthTally>("ClientHealthTally",
                                   field("last_batch_at", &ClientHealthTally::last_batch_at));
}

// An absent pending count reads as 0, while a null one fails.
inline auto json_record(const ClientHealthUploads*) {
  using namespace qx::json;
  using R = ClientHealthUploads;
  return record<R>("ClientHealthUploads", field("pending", &R::pending).defaulted(0),
                   field("oldest_document_date", &R::oldest_document_date));
}

// The three counts default to 0 on their own, so {"accounts":2} gives two accounts, no open lines
// and no pending statements. open_since stays none rather than taking a default date.
inline auto json_record(const ClientHealthBank*) {
  using namespace qx::json;
  using R = ClientHealthBank;
  return record<R>("ClientHealthBank", field("accounts", &R::accounts).defaulted(0),
                   field("open_lines", &R::open_lines).defaulted(0),
                   field("open_since", &R::open_since),
                   field("statements_pending", &R::statements_pending).defaulted(0));
}

// period_key and status fall back to empty text, so code that compares status must expect a blank
// as well as the known words. overdue is taken as sent and is not worked out from due_on and
// filed_at.
inline auto json_record(const ClientHealthReturn*) {
  using namespace qx::json;
  using R = ClientHealthReturn;
  return record<R>("ClientHealthReturn", field("form", &R::form),
                   field("period_key", &R::period_key).defaulted(),
                   field("status", &R::status).defaulted(), field("due_on", &R::due_on),
                   field("filed_at", &R::filed_at), field("overdue", &R::overdue).defaulted(false));
}

// Shared by streams, banks, actions and the ready_for list, so a change to these fields alters how
// all four are read.
inline auto json_record(const ClosureReturnRef*) {
  using namespace qx::json;
  using R = ClosureReturnRef;
  return record<R>("ClosureReturnRef", field("form", &R::form),
                   field("period_key", &R::period_key).defaulted(), field("due_on", &R::due_on),
                   field("period_end", &R::period_end))
      .optionals_may_end_array();
}

// count and empty are read independently: a month with count 0 is not marked empty unless the
// reply says so.
inline auto json_record(const ClosureMonth*) {
  using namespace qx::json;
  using R = ClosureMonth;
  return record<R>("ClosureMonth", field("month", &R::month).defaulted(),
                   field("count", &R::count).defaulted(0),
                   field("empty", &R::empty).defaulted(false));
}

// The order differs from the struct: booked_through comes before cadence. An absent cadence gives
// empty text, which is not the same as the word "none". blocks is none when no return is held up,
// and otherwise is read by the ClosureReturnRef record.
inline auto json_record(const ClosureStream*) {
  using namespace qx::json;
  using R = ClosureStream;
  return record<R>(
      "ClosureStream", field("key", &R::key).defaulted(),
      field("booked_through", &R::booked_through), field("cadence", &R::cadence).defaulted(),
      field("cadence_source", &R::cadence_source).defaulted(),
      field("expected_through", &R::expected_through), field("gap_days", &R::gap_days).defaulted(0),
      field("blocks", &R::blocks), field("last_entry_on", &R::last_entry_on),
      field("quiet", &R::quiet).defaulted(false), field("months", &R::months).defaulted());
}

// bank_detail_id falls back to 0 here, while in ClosureAction it is optional and stays none. Code
// matching actions to banks should not treat the two as the same.
inline auto json_record(const ClosureBank*) {
  using namespace qx::json;
  using R = ClosureBank;
  return record<R>(
      "ClosureBank", field("bank_detail_id", &R::bank_detail_id).defaulted(0),
      field("label", &R::label).defaulted(), field("covered_through", &R::covered_through),
      field("expected_through", &R::expected_through), field("gap_days", &R::gap_days).defaulted(0),
      field("open_lines", &R::open_lines).defaulted(0), field("open_since", &R::open_since),
      field("blocks", &R::blocks));
}

// open_lines and pending are optionals with their own reader, so an unknown count stays apart from
// a count of 0. In ClientHealthBank the same name is a plain number where absence reads as 0.
inline auto json_record(const ClosureFacts*) {
  using namespace qx::json;
  using R = ClosureFacts;
  return record<R>("ClosureFacts", field("last_entry_on", &R::last_entry_on),
                   field("months", &R::months).defaulted(), field("forms", &R::forms).defaulted(),
                   field("ledgers", &R::ledgers).defaulted(),
                   field("open_lines", &R::open_lines).read_with(deserialize_opt_u64),
                   field("pending", &R::pending).read_with(deserialize_opt_u64));
}

// facts is a plain member, so an action without it still carries an empty ClosureFacts and needs
// no presence check; a null facts fails. blocks is optional and does need the check before use.
inline auto json_record(const ClosureAction*) {
  using namespace qx::json;
  using R = ClosureAction;
  return record<R>(
      "ClosureAction", field("key", &R::key).defaulted(), field("kind", &R::kind).defaulted(),
      field("stream", &R::stream).defaulted(), field("label", &R::label).defaulted(),
      field("from", &R::from), field("to", &R::to), field("blocks", &R::blocks),
      field("bank_detail_id", &R::bank_detail_id), field("snoozed_until", &R::snoozed_until),
      field("facts", &R::facts).defaulted());
}

// An absent entered reads as 0, so a stream that is listed without a count looks like one with no
// entries today.
inline auto json_record(const ClosureTodayStream*) {
  using namespace qx::json;
  using R = ClosureTodayStream;
  return record<R>("ClosureTodayStream", field("key", &R::key).defaulted(),
                   field("entered", &R::entered).defaulted(0));
}

// An absent date becomes empty text, so it must be checked before being parsed as a date.
inline auto json_record(const ClosureToday*) {
  using namespace qx::json;
  using R = ClosureToday;
  return record<R>("ClosureToday", field("date", &R::date).defaulted(),
                   field("streams", &R::streams).defaulted(),
                   field("bank_through", &R::bank_through));
}

// state falls back to empty text, outside the words listed on the struct, so a choice made on it
// needs a branch for anything else. days_behind is optional: none means not known, while 0 is a
// real figure. The four lists are empty when absent but fail on null.
inline auto json_record(const ClientClosure*) {
  using namespace qx::json;
  using R = ClientClosure;
  return record<R>(
      "ClientClosure", field("state", &R::state).defaulted(),
      field("closed_through", &R::closed_through), field("days_behind", &R::days_behind),
      field("streams", &R::streams).defaulted(), field("bank", &R::bank).defaulted(),
      field("actions", &R::actions).defaulted(), field("ready_for", &R::ready_for).defaulted(),
      field("entry_source", &R::entry_source),
      field("gst_registered", &R::gst_registered).defaulted(false),
      field("returns_tracked", &R::returns_tracked).defaulted(false), field("today", &R::today));
}

// tally, uploads, bank and closure are each optional as a whole, which keeps "not reported" apart
// from "reported as zero": {"uploads":{}} gives uploads with pending 0, and {} gives no uploads.
// company_id falls back to 0, so an entry without an id is still read.
inline auto json_record(const ClientHealth*) {
  using namespace qx::json;
  using R = ClientHealth;
  return record<R>("ClientHealth", field("company_id", &R::company_id).defaulted(0),
                   field("error", &R::error), field("tally", &R::tally),
                   field("uploads", &R::uploads), field("bank", &R::bank),
                   field("returns", &R::returns).defaulted(),
                   field("last_entry_at", &R::last_entry_at), field("closure", &R::closure))
      .optionals_may_end_array();
}

// {} gives a page with no clients, but {"clients":null} fails, unlike the clients list of
// FirmUser.
inline auto json_record(const FirmHealth*) {
  using namespace qx::json;
  using R = FirmHealth;
  return record<R>("FirmHealth", field("as_of", &R::as_of),
                   field("clients", &R::clients).defaulted());
}

// The JSON name is "auto", while the member ends in an underscore because auto is a C++ keyword.
// available is the one flag in these records that defaults to true: {"available":false} has to be
// sent to lock a task.
inline auto json_record(const GuidedTask*) {
  using namespace qx::json;
  using R = GuidedTask;
  return record<R>("GuidedTask", field("id", &R::id), field("status", &R::status).defaulted(),
                   field("auto", &R::auto_).defaulted(false),
                   field("optional", &R::optional).defaulted(false),
                   field("available", &R::available).defaulted(true),
                   field("locked_reason", &R::locked_reason).read_with(deserialize_opt_string),
                   field("completed_at", &R::completed_at).read_with(deserialize_opt_string),
                   field("completed_via", &R::completed_via).read_with(deserialize_opt_string));
}

// tasks accepts null as an empty list, but the counts and flags next to it do not accept null.
// done_count, total and all_done are stored as sent and never checked against tasks, so they can
// disagree with the list.
inline auto json_record(const GuidedTour*) {
  using namespace qx::json;
  using R = GuidedTour;
  return record<R>("GuidedTour", field("tasks", &R::tasks).null_tolerant(),
                   field("done_count", &R::done_count).defaulted(0),
                   field("total", &R::total).defaulted(0),
                   field("all_done", &R::all_done).defaulted(false),
                   field("next_task_id", &R::next_task_id).read_with(deserialize_opt_string),
                   field("hidden", &R::hidden).defaulted(false),
                   field("launcher_hidden", &R::launcher_hidden).defaulted(false));
}

// The id is required. email is a plain string that becomes empty when absent and fails on null,
// whereas the other text fields are optional and keep none.
inline auto json_record(const MeProfile*) {
  using namespace qx::json;
  using R = MeProfile;
  return record<R>("MeProfile", field("id", &R::id), field("first_name", &R::first_name),
                   field("last_name", &R::last_name), field("full_name", &R::full_name),
                   field("email", &R::email).defaulted(), field("phone_number", &R::phone_number),
                   field("position", &R::position), field("profile_picture", &R::profile_picture));
}

// The declared record name, FirmUserAccount, differs from the C++ type. The overload is chosen by
// type, so the two need not match.
inline auto json_record(const FirmUserIdentity*) {
  using namespace qx::json;
  using R = FirmUserIdentity;
  return record<R>("FirmUserAccount", field("id", &R::id).defaulted(0),
                   field("email", &R::email).defaulted(), field("full_name", &R::full_name),
                   field("phone_number", &R::phone_number));
}

// A client named in a seat must have an id; its name may be missing and then reads as empty text.
inline auto json_record(const FirmUserClient*) {
  using namespace qx::json;
  using R = FirmUserClient;
  return record<R>("FirmUserClient", field("id", &R::id), field("name", &R::name).defaulted());
}

// An absent user gives an identity with id 0 and empty email, so such a seat is still read, but a
// null user fails. A null clients list or a null flag reads as empty or false. The seat's own id
// is required and is not the same value as user.id.
inline auto json_record(const FirmUser*) {
  using namespace qx::json;
  using R = FirmUser;
  return record<R>(
             "FirmUser", field("id", &R::id), field("ca_firm_id", &R::ca_firm_id).defaulted(0),
             field("role", &R::role).read_with(deserialize_role_field),
             field("role_id", &R::role_id), field("role_name", &R::role_name),
             field("role_details", &R::role_details), field("status", &R::status).defaulted(),
             field("designation", &R::designation),
             field("is_current_user", &R::is_current_user).null_tolerant(false),
             field("manageable", &R::manageable).null_tolerant(false),
             field("user", &R::user).defaulted(), field("clients", &R::clients).null_tolerant(),
             field("created_at", &R::created_at))
      .optionals_may_end_array();
}

// The flags and members_count read null as false or 0, while a null key or name fails. A role
// whose assignable is null therefore counts as not assignable.
inline auto json_record(const FirmRole*) {
  using namespace qx::json;
  using R = FirmRole;
  return record<R>(
      "FirmRole", field("id", &R::id), field("key", &R::key).defaulted(),
      field("name", &R::name).defaulted(), field("description", &R::description),
      field("color", &R::color), field("system_role", &R::system_role).null_tolerant(false),
      field("locked", &R::locked).null_tolerant(false), field("client_scope", &R::client_scope),
      field("in_books_access", &R::in_books_access).read_with(deserialize_lenient_string),
      field("members_count", &R::members_count).null_tolerant(0),
      field("assignable", &R::assignable).null_tolerant(false));
}

// Both texts may be absent, so an error can arrive with an empty email or message.
inline auto json_record(const FirmInviteError*) {
  using namespace qx::json;
  using R = FirmInviteError;
  return record<R>("FirmInviteError", field("email", &R::email).defaulted(),
                   field("message", &R::message).defaulted());
}

// Each of the three lists takes null as empty, so one reply can mix successes and failures: a
// filled errors list does not mean that invited is empty. Entries of invited are full FirmUser
// records and need their ids.
inline auto json_record(const FirmInviteResult*) {
  using namespace qx::json;
  using R = FirmInviteResult;
  return record<R>("FirmInviteResult", field("invited", &R::invited).null_tolerant(),
                   field("already_member", &R::already_member)
                       .read_with(deserialize_opt_string_list)
                       .null_tolerant(),
                   field("errors", &R::errors).null_tolerant());
}

// Each number falls back to 0, per_page included, so page arithmetic must check for 0 before
// dividing by it.
inline auto json_record(const ActivityLogPagination*) {
  using namespace qx::json;
  using R = ActivityLogPagination;
  return record<R>("ActivityLogPagination", field("current_page", &R::current_page).defaulted(0),
                   field("per_page", &R::per_page).defaulted(0),
                   field("total_count", &R::total_count).defaulted(0));
}

// The declared record name is longer than the type's name. A missing label gives empty text and is
// not filled from value.
inline auto json_record(const FilterOption*) {
  using namespace qx::json;
  using R = FilterOption;
  return record<R>("ActivityLogFilterOption", field("value", &R::value).defaulted(),
                   field("label", &R::label).defaulted());
}

// Each list reads null as empty on its own, so one null vocabulary does not cost the others.
inline auto json_record(const ActivityLogFilters*) {
  using namespace qx::json;
  using R = ActivityLogFilters;
  return record<R>("ActivityLogFilters", field("categories", &R::categories).null_tolerant(),
                   field("action_types", &R::action_types).null_tolerant(),
                   field("results", &R::results).null_tolerant(),
                   field("statuses", &R::statuses).null_tolerant(),
                   field("actor_types", &R::actor_types).null_tolerant(),
                   field("modules", &R::modules).null_tolerant(),
                   field("clients", &R::clients).null_tolerant());
}

// The page reply: "activity_logs" absent gives no rows and "pagination" absent all zeros; null
// fails either.
inline auto json_record(const ActivityLogPage*) {
  using namespace qx::json;
  using R = ActivityLogPage;
  // The JSON key is "activity_logs" although the member is entries. Rows are kept as whole JSON
  // values instead of a record, so keys unknown to this code survive.
  return record<R>(
      "ActivityLogPage",
      field("activity_logs", &R::entries).read_with(deserialize_json_value_list).defaulted(),
      field("pagination", &R::pagination).defaulted());
}

// "deleted_by" fills deleted_by_name and may be text or an object. An unexpected shape there costs
// only the name, not the item. The item's id is required, while resource_id falls back to 0.
inline auto json_record(const FirmArchiveItem*) {
  using namespace qx::json;
  using R = FirmArchiveItem;
  return record<R>("FirmArchiveItem", field("id", &R::id),
                   field("resource_type", &R::resource_type).defaulted(),
                   field("resource_id", &R::resource_id).defaulted(0),
                   field("name", &R::name).defaulted(), field("summary", &R::summary),
                   field("deleted_by", &R::deleted_by_name).read_with(deserialize_flattened_name),
                   field("deleted_at", &R::deleted_at), field("purges_at", &R::purges_at));
}

// ---- Inputs as the web UI sends them (every field may be absent or null) -----------------

inline auto json_record(const FirmMeUpdate*) {
  using namespace qx::json;
  using R = FirmMeUpdate;
  // The array form may stop early: the fields left off are none.
  return record<R>("MeUpdate", field("full_name", &R::full_name).omittable(),
                   field("phone_number", &R::phone_number).omittable(),
                   field("position", &R::position).omittable(),
                   field("profile_picture_path", &R::profile_picture_path).omittable());
}

// logo_path stands before billing_email, the reverse of the struct. The fields are plain optionals
// without the omittable mark used in FirmMeUpdate.
inline auto json_record(const FirmProfileUpdate*) {
  using namespace qx::json;
  using R = FirmProfileUpdate;
  return record<R>("FirmProfileUpdate", field("phone_number", &R::phone_number),
                   field("logo_path", &R::logo_path), field("billing_email", &R::billing_email));
}

// An absent emails list reads as empty and is not refused here. client_company_ids is an optional
// list, so none and [] remain two different requests.
inline auto json_record(const FirmInviteInput*) {
  using namespace qx::json;
  using R = FirmInviteInput;
  return record<R>("FirmInviteInput", field("emails", &R::emails).defaulted(),
                   field("role_id", &R::role_id).omittable(), field("role", &R::role).omittable(),
                   field("client_company_ids", &R::client_company_ids).omittable());
}

// The fields are all optional, which lets an edit name only what it changes: {"role_id":5} sets
// role_id and leaves the other four none. An empty client_company_ids is still a value, distinct
// from leaving it out.
inline auto json_record(const FirmUserUpdate*) {
  using namespace qx::json;
  using R = FirmUserUpdate;
  return record<R>("FirmUserUpdate", field("role_id", &R::role_id).omittable(),
                   field("role", &R::role).omittable(),
                   field("client_company_ids", &R::client_company_ids).omittable(),
                   field("full_name", &R::full_name).omittable(),
                   field("phone_number", &R::phone_number).omittable());
}

// No defaults are filled in: {} leaves every filter none, and page 0 stays distinct from no page.
// company_id is text here, not the integer used for company ids in the other records. The values,
// dates and sort words included, are not checked while reading.
inline auto json_record(const ActivityLogQuery*) {
  using namespace qx::json;
  using R = ActivityLogQuery;
  return record<R>("ActivityLogQuery", field("page", &R::page), field("per_page", &R::per_page),
                   field("search", &R::search), field("category", &R::category),
                   field("result", &R::result), field("actor_type", &R::actor_type),
                   field("status", &R::status), field("module_name", &R::module_name),
                   field("action_type", &R::action_type), field("company_id", &R::company_id),
                   field("request_id", &R::request_id), field("sort_by", &R::sort_by),
                   field("sort_direction", &R::sort_direction), field("start_date", &R::start_date),
                   field("end_date", &R::end_date));
}

}  // namespace qx::ports
