/*
 * Checks how the firm, user, role, guided tour and client closure records are read from JSON text
 * and written back as JSON. On the reading side, a table of small lambdas passes literal text
 * through one helper, which turns either the parsed record or the failure into a string, so that
 * successes and refusals are compared in the same way. Those cases pin down, field by field, what
 * happens when a key is missing, null, repeated, of the wrong type or out of range. On the writing
 * side, records built in place are serialized and compared with complete JSON strings, so a
 * renamed, moved or dropped key shows up as a mismatch. The tests share no state, and each one
 * builds its own data.
 */
#include "ports/firm_records_json.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace qx::ports {
namespace {

// Each case reads one text and words what came out, or the failure text.
template <class T>
std::string read_as(std::string_view text, const std::function<std::string(const T&)>& word) {
  // T has to be named at each call: it cannot be deduced from a lambda passed where a
  // std::function is expected.
  auto r = json::read_text<T>(text);
  // The word callback runs only on a record that parsed, so it may index lists or dereference
  // optionals that the text is known to fill. The prefix keeps a failure from being mistaken for a
  // worded record.
  return r ? word(*r) : "error: " + r.error().message;
}

// Expected strings are field values run together, with flags and has_value() printed as 0 or 1,
// and brackets placed around text that may be empty. Cases that expect a failure word a success as
// "ok", so a text accepted by mistake shows up as "ok" against the expected error.
TEST(FirmRecordsJson, ReadingRules) {
  using S = std::string;
  // Absent prints as a dash while a present but empty string prints as nothing, so the two
  // outcomes stay distinguishable in the expected text.
  auto opt = [](const std::optional<S>& v) { return v ? *v : S("-"); };
  struct Case {
    std::function<S()> read;
    S expected;
  };
  // The lambdas capture the opt helper by reference, which holds because the table is run inside
  // this same function. Where a result is cut with substr, only the start of the message is
  // pinned, and the rest may change without failing the case.
  const Case cases[] = {
      {[&] {
         // Only the id is given: the name falls back to an empty string, the slug stays absent and
         // the count is 0.
         return read_as<FirmInfo>(R"({"id":7})", [&](const FirmInfo& f) {
           return "[" + f.name + "] " + opt(f.slug) + " " +
                  std::to_string(f.client_companies_count);
         });
       },
       "[] - 0"},
      {[&] {
         // A null count reads as 0, and an unknown key is skipped together with the whole nested
         // value under it.
         return read_as<FirmInfo>(
             R"({"id":7,"client_companies_count":null,"x":[{"y":[]}]})",
             [](const FirmInfo& f) { return std::to_string(f.client_companies_count); });
       },
       "0"},
      {[&] {
         // A missing name is accepted, but an explicit null is not. The column is that of the last
         // character of the null, the 19th in the text.
         return read_as<FirmInfo>(R"({"id":7,"name":null})",
                                  [](const FirmInfo&) { return S("ok"); });
       },
       "error: invalid type: null, expected a string at line 1 column 19"},
      {[&] {
         // A missing required field can only be known once the object ends, so the position is
         // that of the closing brace, column 12.
         return read_as<FirmInfo>(R"({"name":"A"})", [](const FirmInfo&) { return S("ok"); });
       },
       "error: missing field `id` at line 1 column 12"},
      {[&] {
         // The repeat is refused as soon as the second key has been read: column 12 is its closing
         // quote, ahead of the value 8.
         return read_as<FirmInfo>(R"({"id":7,"id":8})", [](const FirmInfo&) { return S("ok"); });
       },
       "error: duplicate field `id` at line 1 column 12"},
      {[&] {
         // The number is 2^63, one more than a signed 64-bit integer can hold. It is refused
         // rather than wrapped to a negative id. The cut at 50 characters falls right after the
         // last digit.
         return read_as<FirmInfo>(R"({"id":9223372036854775808})",
                                  [](const FirmInfo&) { return S("ok"); })
             .substr(0, 50);
       },
       "error: invalid value: integer `9223372036854775808"},
      {[&] {
         // A number written with a decimal point is not taken as an integer, even when its
         // fraction is zero.
         return read_as<FirmInfo>(R"({"id":7.0})", [](const FirmInfo&) { return S("ok"); })
             .substr(0, 34);
       },
       "error: invalid type: floating poin"},
      {[&] {
         // A record may also come as an array, its values matched to the fields by position: 7 is
         // the id and "Firm" the name.
         return read_as<FirmClient>(R"([7,"Firm"])", [](const FirmClient& c) {
           return std::to_string(c.id) + " " + c.name;
         });
       },
       "7 Firm"},
      {[&] {
         // A short array is enough as long as it reaches the required fields; those past its end
         // take their defaults.
         return read_as<FirmUser>("[7]", [](const FirmUser& u) {
           return std::to_string(u.id) + "[" + u.status + "]" + std::to_string(u.clients.size());
         });
       },
       "7[]0"},
      {[&] { return read_as<FirmUser>("[]", [](const FirmUser&) { return S("ok"); }); },
       "error: invalid length 0, expected struct FirmUser with 13 elements at line 1 column 2"},
      {[&] {
         // Here null is accepted for both flags and for the client list, giving false, false and
         // an empty list. A role sent as an object is reduced to its key. The result is firm id 0,
         // empty status, three zeros, "staff", and user id 0 because the user was left out.
         return read_as<FirmUser>(
             R"({"id":7,"is_current_user":null,"manageable":null,"clients":null,"role":{"key":"staff"}})",
             [&](const FirmUser& u) {
               return std::to_string(u.ca_firm_id) + "[" + u.status + "]" +
                      std::to_string(u.is_current_user) + std::to_string(u.manageable) +
                      std::to_string(u.clients.size()) + opt(u.role) + std::to_string(u.user.id);
             });
       },
       "0[]000staff0"},
      {[&] {
         // The nested user may be left out, as the case above shows, but may not be null.
         return read_as<FirmUser>(R"({"id":7,"user":null})",
                                  [](const FirmUser&) { return S("ok"); })
             .substr(0, 26);
       },
       "error: invalid type: null,"},
      {[&] {
         return read_as<FirmMembership>(R"({"role":"staff"})",
                                        [](const FirmMembership&) { return S("ok"); })
             .substr(0, 30);
       },
       "error: missing field `ca_firm`"},
      {[&] {
         // Null is refused for this flag, unlike the flags of FirmUser, so the null rule has to be
         // checked for each field and cannot be assumed from its type.
         return read_as<FirmMembership>(R"({"ca_firm":{"id":1},"can_manage_firm":null})",
                                        [](const FirmMembership&) { return S("ok"); })
             .substr(0, 20);
       },
       "error: invalid type:"},
      {[&] {
         // The role of a membership does not take the object form that FirmUser and FirmAccess
         // accept.
         return read_as<FirmMembership>(R"({"ca_firm":{"id":1},"role":{"key":"x"}})",
                                        [](const FirmMembership&) { return S("ok"); })
             .substr(0, 20);
       },
       "error: invalid type:"},
      {[&] {
         // Without the flag the membership reads as not allowed to manage the firm.
         return read_as<FirmMembership>(
             R"({"ca_firm":{"id":1},"extra":{"a":[1]}})",
             [](const FirmMembership& m) { return std::to_string(m.can_manage_firm); });
       },
       "0"},
      {[&] {
         // None of the fields is required: an empty object gives no role, no scope and three empty
         // lists.
         return read_as<FirmAccess>(R"({})", [&](const FirmAccess& a) {
           return opt(a.role) + opt(a.client_scope) +
                  std::to_string(a.capabilities.size() + a.client_company_ids.size() +
                                 a.disabled_modules.size());
         });
       },
       "--0"},
      {[&] {
         // A role object without a key reads as no role. Its name is not used in place of the key,
         // and the record still parses.
         return read_as<FirmAccess>(R"({"role":{"name":"S"},"capabilities":null})",
                                    [&](const FirmAccess& a) {
                                      return opt(a.role) + std::to_string(a.capabilities.size());
                                    });
       },
       "-0"},
      {[&] {
         // A role must be a string, an object or null-like absence; a bare number matches none of
         // the accepted shapes and fails the whole record.
         return read_as<FirmAccess>(R"({"role":5})", [](const FirmAccess&) { return S("ok"); })
             .substr(0, 64);
       },
       "error: data did not match any variant of untagged enum RoleField"},
      // A role object that holds its key twice is no role: the record fails, it does not take
      // either key.
      {[&] {
         return read_as<FirmAccess>(R"({"role":{"key":"staff","key":"firm_owner"}})",
                                    [&](const FirmAccess& a) { return opt(a.role); })
             .substr(0, 64);
       },
       "error: data did not match any variant of untagged enum RoleField"},
      {[&] {
         // A key of the wrong type is an error, whereas a missing key is merely no role. The valid
         // name beside it does not rescue the record.
         return read_as<FirmAccess>(R"({"role":{"key":5,"name":"Staff"}})",
                                    [&](const FirmAccess& a) { return opt(a.role); })
             .substr(0, 64);
       },
       "error: data did not match any variant of untagged enum RoleField"},
      {[&] {
         // Only the key matters here: the name may hold any JSON value, other members are passed
         // over, and the key is found wherever it stands in the object.
         return read_as<FirmAccess>(R"({"role":{"name":{"a":[1]},"key":"staff","id":2}})",
                                    [&](const FirmAccess& a) { return opt(a.role); });
       },
       "staff"},
      {[&] {
         // Books access may come as a boolean or as text. True becomes "full", and a null
         // system_role becomes false.
         return read_as<FirmRoleDetails>(
             R"({"in_books_access":true,"system_role":null})", [&](const FirmRoleDetails& d) {
               return std::to_string(d.id) + "[" + d.key + d.name + "]" + opt(d.in_books_access) +
                      std::to_string(d.system_role);
             });
       },
       "0[]full0"},
      {[&] {
         // False becomes the word "none", which is a present value and not the same as an absent
         // one.
         return read_as<FirmRoleDetails>(
             R"({"in_books_access":false})",
             [&](const FirmRoleDetails& d) { return opt(d.in_books_access); });
       },
       "none"},
      {[&] {
         // A number is neither a boolean nor text, so the access level is left absent instead of
         // failing the record. This is more lenient than the role field.
         return read_as<FirmRoleDetails>(R"({"in_books_access":1})", [&](const FirmRoleDetails& d) {
           return opt(d.in_books_access);
         });
       },
       "-"},
      {[&] {
         return read_as<FirmRoleDetails>(R"({"key":null})",
                                         [](const FirmRoleDetails&) { return S("ok"); })
             .substr(0, 20);
       },
       "error: invalid type:"},
      {[&] {
         // A missing email gives an empty string, while the id remains required.
         return read_as<MeProfile>(R"({"id":1})",
                                   [](const MeProfile& m) { return "[" + m.email + "]"; });
       },
       "[]"},
      {[&] {
         return read_as<MeProfile>(R"({"email":"a"})", [](const MeProfile&) { return S("ok"); })
             .substr(0, 25);
       },
       "error: missing field `id`"},
      {[&] {
         return read_as<FirmUserClient>(R"({"id":3})",
                                        [](const FirmUserClient& c) { return "[" + c.name + "]"; });
       },
       "[]"},
      {[&] {
         // An access level already sent as text passes through unchanged, next to a null count
         // that reads as 0.
         return read_as<FirmRole>(
             R"({"id":2,"system_role":null,"members_count":null,"in_books_access":"view_only"})",
             [&](const FirmRole& r) {
               return std::to_string(r.members_count) + opt(r.in_books_access);
             });
       },
       "0view_only"},
      {[&] {
         return read_as<FirmOverview>(
             R"({"client_companies_count":null})",
             [&](const FirmOverview& o) { return std::to_string(o.client_companies_count); });
       },
       "0"},
      {[&] {
         // Null lists read as empty, and an error entry without a message gets an empty one. The
         // output is 0 invited, 1 error, then the empty message in brackets.
         return read_as<FirmInviteResult>(
             R"({"invited":null,"already_member":null,"errors":[{"email":"x"}]})",
             [](const FirmInviteResult& r) {
               return std::to_string(r.invited.size()) + std::to_string(r.errors.size()) + "[" +
                      r.errors[0].message + "]";
             });
       },
       "01[]"},
      {[&] {
         return read_as<GuidedTour>(R"({"tasks":null})", [](const GuidedTour& t) {
           return std::to_string(t.tasks.size()) + std::to_string(t.total);
         });
       },
       "00"},
      {[&] {
         // The task list may be null but this flag may not.
         return read_as<GuidedTour>(R"({"hidden":null})", [](const GuidedTour&) { return S("ok"); })
             .substr(0, 20);
       },
       "error: invalid type:"},
      {[&] {
         // The available flag defaults to true when its key is missing, unlike the auto flag,
         // which defaults to false; hence the 1 followed by 0.
         return read_as<GuidedTask>(R"({"id":"client"})", [](const GuidedTask& t) {
           return t.id + "[" + t.status + "]" + std::to_string(t.available) +
                  std::to_string(t.auto_);
         });
       },
       "client[]10"},
      {[&] {
         return read_as<GuidedTask>(R"({"status":"done"})",
                                    [](const GuidedTask&) { return S("ok"); })
             .substr(0, 25);
       },
       "error: missing field `id`"},
      {[&] {
         // The deleting person may come as an object, from which only the name is kept, or as
         // plain text, as in the next case. The trailing 0 is the default resource id.
         return read_as<FirmArchiveItem>(
             R"({"id":1,"deleted_by":{"name":"Asha","id":2}})", [&](const FirmArchiveItem& a) {
               return opt(a.deleted_by_name) + std::to_string(a.resource_id);
             });
       },
       "Asha0"},
      {[&] {
         return read_as<FirmArchiveItem>(
             R"({"id":1,"deleted_by":"Ravi"})",
             [&](const FirmArchiveItem& a) { return opt(a.deleted_by_name); });
       },
       "Ravi"},
      {[&] {
         // A name that is not text leaves the field absent and does not fail the record.
         return read_as<FirmArchiveItem>(
             R"({"id":1,"deleted_by":{"name":3}})",
             [&](const FirmArchiveItem& a) { return opt(a.deleted_by_name); });
       },
       "-"},
      {[&] {
         // Any other shape, such as an array, is likewise read as no name.
         return read_as<FirmArchiveItem>(
             R"({"id":1,"deleted_by":[]})",
             [&](const FirmArchiveItem& a) { return opt(a.deleted_by_name); });
       },
       "-"},
      {[&] {
         return read_as<ClientHealth>(R"({"tally":null,"bank":null})", [](const ClientHealth& h) {
           return std::to_string(h.company_id) + std::to_string(h.tally.has_value()) +
                  std::to_string(h.returns.size());
         });
       },
       "000"},
      {[&] {
         // With no required field, an empty array is a valid record, where FirmUser refuses the
         // same text for lack of an id.
         return read_as<ClientHealth>(R"([])", [](const ClientHealth& h) {
           return std::to_string(h.company_id) + std::to_string(h.returns.size());
         });
       },
       "00"},
      {[&] {
         return read_as<ClientHealth>(R"([42])", [](const ClientHealth& h) {
           return std::to_string(h.company_id) + std::to_string(h.closure.has_value());
         });
       },
       "420"},
      {[&] {
         // Null in the first position leaves the form absent, the second fills the period key, and
         // the due date beyond the end stays absent.
         return read_as<ClosureReturnRef>(R"([null,"2025-Q1"])", [&](const ClosureReturnRef& r) {
           return opt(r.form) + r.period_key + opt(r.due_on);
         });
       },
       "-2025-Q1-"},
      {[&] {
         return read_as<ClosureReturnRef>(R"({"period_key":null})",
                                          [](const ClosureReturnRef&) { return S("ok"); })
             .substr(0, 20);
       },
       "error: invalid type:"},
      {[&] {
         return read_as<ClientHealth>(R"({"company_id":null})",
                                      [](const ClientHealth&) { return S("ok"); })
             .substr(0, 20);
       },
       "error: invalid type:"},
      {[&] {
         // A missing list reads as empty but a null one is refused, in contrast to the clients of
         // FirmUser.
         return read_as<ClientHealth>(R"({"returns":null})",
                                      [](const ClientHealth&) { return S("ok"); })
             .substr(0, 20);
       },
       "error: invalid type:"},
      {[&] {
         // The pending count is unsigned, so a negative number is reported as a bad value rather
         // than a bad type.
         return read_as<ClientHealth>(R"({"uploads":{"pending":-1}})",
                                      [](const ClientHealth&) { return S("ok"); })
             .substr(0, 21);
       },
       "error: invalid value:"},
      {[&] {
         return read_as<ClientHealthBank>(R"({"accounts":null})",
                                          [](const ClientHealthBank&) { return S("ok"); })
             .substr(0, 20);
       },
       "error: invalid type:"},
      {[&] {
         // The positions are accounts, open lines, open since and pending statements. The output
         // skips the accounts, so it joins 2, the date and 3.
         return read_as<ClientHealthBank>(
             R"([1,2,"2026-01-05",3])", [&](const ClientHealthBank& b) {
               return std::to_string(b.open_lines) + opt(b.open_since) +
                      std::to_string(b.statements_pending);
             });
       },
       "22026-01-053"},
      {[&] {
         // The counts are taken from the text as sent: the task list is empty, yet the tour still
         // reports 4 of 6 done.
         return read_as<GuidedTour>(R"([[],4,6,false,null,false,false])", [](const GuidedTour& t) {
           return std::to_string(t.done_count) + "/" + std::to_string(t.total);
         });
       },
       "4/6"},
      {[&] {
         return read_as<ClientHealthReturn>(
             R"({"overdue":true})", [&](const ClientHealthReturn& r) {
               return opt(r.form) + "[" + r.period_key + r.status + "]" + std::to_string(r.overdue);
             });
       },
       "-[]1"},
      {[&] {
         return read_as<ClientClosure>(R"({})", [](const ClientClosure& c) {
           return "[" + c.state + "]" +
                  std::to_string(c.streams.size() + c.bank.size() + c.actions.size() +
                                 c.ready_for.size()) +
                  std::to_string(c.today.has_value());
         });
       },
       "[]00"},
      {[&] {
         return read_as<ClientClosure>(R"({"streams":null})",
                                       [](const ClientClosure&) { return S("ok"); })
             .substr(0, 20);
       },
       "error: invalid type:"},
      {[&] {
         return read_as<ClientClosure>(
             R"({"today":null,"gst_registered":true})", [](const ClientClosure& c) {
               return std::to_string(c.today.has_value()) + std::to_string(c.gst_registered);
             });
       },
       "01"},
      {[&] {
         // The cadence is kept as sent. After the empty source come gap days 0, no blocks 0, then
         // the month "2026-10" directly followed by its count 3.
         return read_as<ClosureStream>(
             R"({"key":"sales","cadence":"fortnightly","blocks":null,"months":[{"month":"2026-10","count":3}]})",
             [](const ClosureStream& s) {
               return s.cadence + "[" + s.cadence_source + "]" + std::to_string(s.gap_days) +
                      std::to_string(s.blocks.has_value()) + s.months[0].month +
                      std::to_string(s.months[0].count);
             });
       },
       "fortnightly[]002026-103"},
      {[&] {
         return read_as<ClosureStream>(R"({"gap_days":null})",
                                       [](const ClosureStream&) { return S("ok"); })
             .substr(0, 20);
       },
       "error: invalid type:"},
      {[&] {
         // Inside the facts a null figure is the same as an absent one, so the output is the key,
         // 0 for no open lines, 4 pending and 0 months.
         return read_as<ClosureAction>(
             R"({"key":"k","facts":{"open_lines":null,"pending":4}})", [](const ClosureAction& a) {
               return a.key + std::to_string(a.facts.open_lines.has_value()) +
                      std::to_string(*a.facts.pending) + std::to_string(a.facts.months.size());
             });
       },
       "k040"},
      {[&] {
         // The facts object itself may be left out but not null, although figures inside it may
         // be.
         return read_as<ClosureAction>(R"({"facts":null})",
                                       [](const ClosureAction&) { return S("ok"); })
             .substr(0, 20);
       },
       "error: invalid type:"},
      {[&] {
         // A blocked return with only a form is enough; its period key falls back to an empty
         // string.
         return read_as<ClosureBank>(R"({"blocks":{"form":"GSTR-3B"}})", [&](const ClosureBank& b) {
           return std::to_string(b.bank_detail_id) + "[" + b.label + "]" + opt(b.blocks->form) +
                  "[" + b.blocks->period_key + "]";
         });
       },
       "0[]GSTR-3B[]"},
      {[&] {
         return read_as<ClosureToday>(
             R"({"date":"2026-12-15","streams":[{"key":"sales","entered":4}]})",
             [](const ClosureToday& t) {
               return t.date + " " + std::to_string(t.streams[0].entered);
             });
       },
       "2026-12-15 4"},
      {[&] {
         return read_as<ClosureReturnRef>(R"({"period_key":null})",
                                          [](const ClosureReturnRef&) { return S("ok"); })
             .substr(0, 20);
       },
       "error: invalid type:"},
      {[&] {
         return read_as<ActivityLogFilters>(
             R"({"categories":null,"clients":[{"value":"7"}]})", [](const ActivityLogFilters& f) {
               return std::to_string(f.categories.size()) + f.clients[0].value + "[" +
                      f.clients[0].label + "]";
             });
       },
       "07[]"},
      {[&] {
         // The value is 2^32, one more than an unsigned 32-bit integer can hold, so a page number
         // is limited more tightly than an id.
         return read_as<ActivityLogPagination>(R"({"current_page":4294967296})",
                                               [](const ActivityLogPagination&) { return S("ok"); })
             .substr(0, 21);
       },
       "error: invalid value:"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all failing cases. The
  // index counts from zero in table order and shifts when a case is inserted earlier.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].read(), cases[i].expected) << "case " << i;
}

// What the UI reads: every key written, absent values as null, lists as arrays, in key order.
TEST(FirmRecordsJson, MonthCountIsUnsigned) {
  // Only the first month is worded, and at() throws on an empty list instead of reading past its
  // end.
  auto count = [](std::string_view text) {
    return read_as<ClosureStream>(
        text, [](const ClosureStream& s) { return std::to_string(s.months.at(0).count); });
  };
  // This is 2^64 - 1, the largest unsigned 64-bit value; reading it through a signed integer or a
  // double would not give it back exactly.
  EXPECT_EQ(count(R"({"months":[{"count":18446744073709551615}]})"), "18446744073709551615");
  // The full message is compared here, including the expected type. The column is that of the last
  // character of the offending number: 22 for -1, and 23 for 2.0 below, which is one character
  // longer.
  EXPECT_EQ(count(R"({"months":[{"count":-1}]})"),
            "error: invalid value: integer `-1`, expected u64 at line 1 column 22");
  EXPECT_EQ(count(R"({"months":[{"count":2.0}]})"),
            "error: invalid type: floating point `2.0`, expected u64 at line 1 column 23");
}

TEST(FirmRecordsJson, WrittenForms) {
  // The negative id checks that ids are written with their sign. Fields not named here keep their
  // defaults, which is what the expected text for this record relies on.
  FirmUser bare{.id = -4, .status = "invite_sent"};
  FirmUser full = bare;
  // Set before the table is built, because the table dereferences this optional.
  full.role_details =
      FirmRoleDetails{.id = 2, .key = "staff", .name = "Staff", .in_books_access = "view_only"};
  full.clients = {{.id = 9, .name = "Acme"}};
  // A failed lookup is a record with a company id and an error. Its sections are written as null
  // and its returns as an empty list.
  ClientHealth unavailable{.company_id = 5, .error = "timeout"};
  ClientHealth closing{
      .company_id = 6,
      .bank = ClientHealthBank{.accounts = 1, .open_lines = 2, .statements_pending = 3}};
  // Whole strings are compared, so key order, spelling and the absence of spaces all count. A new
  // field on one of these records needs its key added here at the position where it is written.
  // Keys can differ from member names: auto_ is written as "auto".
  const std::pair<std::string, std::string> cases[] = {
      {json::write(FirmInfo{.id = 7}),
       R"({"id":7,"name":"","slug":null,"client_companies_count":0,"logo_url":null,"email":null,"phone_number":null,"billing_email":null})"},
      {json::write(bare),
       R"({"id":-4,"ca_firm_id":0,"role":null,"role_id":null,"role_name":null,"role_details":null,"status":"invite_sent","designation":null,"is_current_user":false,"manageable":false,"user":{"id":0,"email":"","full_name":null,"phone_number":null},"clients":[],"created_at":null})"},
      {json::write(*full.role_details),
       R"({"id":2,"key":"staff","name":"Staff","system_role":false,"client_scope":null,"company_role":null,"in_books_access":"view_only"})"},
      {json::write(unavailable),
       R"({"company_id":5,"error":"timeout","tally":null,"uploads":null,"bank":null,"returns":[],"last_entry_at":null,"closure":null})"},
      {json::write(*closing.bank),
       R"({"accounts":1,"open_lines":2,"open_since":null,"statements_pending":3})"},
      {json::write(ClosureStream{.key = "sales", .gap_days = -2}),
       R"({"key":"sales","booked_through":null,"cadence":"","cadence_source":"","expected_through":null,"gap_days":-2,"blocks":null,"last_entry_on":null,"quiet":false,"months":[]})"},
      {json::write(ClosureFacts{}),
       R"({"last_entry_on":null,"months":[],"forms":[],"ledgers":[],"open_lines":null,"pending":null})"},
      {json::write(GuidedTask{.id = "client"}),
       R"({"id":"client","status":"","auto":false,"optional":false,"available":true,"locked_reason":null,"completed_at":null,"completed_via":null})"},
      // A tour with no tasks still writes its list, and every key in its order.
      {json::write(GuidedTour{}),
       R"({"tasks":[],"done_count":0,"total":0,"all_done":false,"next_task_id":null,"hidden":false,"launcher_hidden":false})"},
      {json::write(MeProfile{.id = 3, .email = "a@b.in"}),
       R"({"id":3,"first_name":null,"last_name":null,"full_name":null,"email":"a@b.in","phone_number":null,"position":null,"profile_picture":null})"},
  };
  for (const auto& [written, expected] : cases) EXPECT_EQ(written, expected);
}

// A closure verdict with what the cloud left out: no figure of days behind, no daily close, a
// bank account and an action with nothing blocked; every key written, facts always an object.
TEST(FirmRecordsJson, AClosureVerdictIsWrittenWithEveryKey) {
  ClientClosure closure{.state = "behind"};
  // The gap is signed, so -1 must come out as -1. Open lines were not set and are written as 0,
  // while the unset dates are written as null.
  closure.bank = {{.bank_detail_id = 3, .label = "HDFC", .gap_days = -1}};
  closure.actions = {{.key = "book-sales", .kind = "book", .stream = "sales", .label = "Book"}};
  closure.ready_for = {{.period_key = "2026-11"}};
  // The closure is copied into the health record, so setting its today section further down does
  // not affect this one, which is written with today as null.
  ClientHealth health{.company_id = 5, .closure = closure};
  health.uploads = ClientHealthUploads{.pending = 2};
  // The adjacent literals join into one string with nothing between them, so each piece must carry
  // its own commas and quotes.
  EXPECT_EQ(json::write(health),
            R"({"company_id":5,"error":null,"tally":null,"uploads":{"pending":2,)"
            R"("oldest_document_date":null},"bank":null,"returns":[],"last_entry_at":null,)"
            R"("closure":{"state":"behind","closed_through":null,"days_behind":null,"streams":[],)"
            R"("bank":[{"bank_detail_id":3,"label":"HDFC","covered_through":null,)"
            R"("expected_through":null,"gap_days":-1,"open_lines":0,"open_since":null,)"
            R"("blocks":null}],"actions":[{"key":"book-sales","kind":"book","stream":"sales",)"
            R"("label":"Book","from":null,"to":null,"blocks":null,"bank_detail_id":null,)"
            R"("snoozed_until":null,"facts":{"last_entry_on":null,"months":[],"forms":[],)"
            R"("ledgers":[],"open_lines":null,"pending":null}}],"ready_for":[{"form":null,)"
            R"("period_key":"2026-11","due_on":null,"period_end":null}],"entry_source":null,)"
            R"("gst_registered":false,"returns_tracked":false,"today":null}})");
  // With the section now present it is written on its own, and the bank date that was not set
  // still appears as null.
  closure.today = ClosureToday{.date = "2026-12-31", .streams = {{.key = "sales", .entered = 4}}};
  EXPECT_EQ(json::write(*closure.today),
            R"({"date":"2026-12-31","streams":[{"key":"sales","entered":4}],"bank_through":null})");
}

}  // namespace
}  // namespace qx::ports
