/*
 * Checks how a CommandCall reads its arguments, what the log-field functions mask, and how
 * commands are looked up by name, all without a running host. The reader tests build their calls
 * through one helper and compare complete rejection texts or their beginnings, so a change of
 * wording fails them. The masking tests call the free functions on parsed JSON and mostly compare
 * whole documents, which catches a value masked needlessly as well as one left readable. The last
 * test reads the program's own command table.
 */
#include "desktop/ipc/command_call.hpp"

#include <gtest/gtest.h>

#include "desktop/ipc/dispatcher.hpp"

namespace qx::desktop::ipc {
namespace {

// The row needs to outlive the calls built from it, because CommandCall stores only its address; a
// row local to `make_call` would leave that pointer dangling.
const CommandRow kRow{.name = "tally_set_active_company", .area = "tally"};

CommandCall make_call(host::InvokeBody body) {
  host::Invocation inv;
  // The rejection texts take the command name from the invocation, not from the row, so this
  // string has to agree with the one in `prefix`.
  inv.command = "tally_set_active_company";
  inv.body = std::move(body);
  // The responder drops its outcome: these tests look at what the readers return, not at an
  // answer.
  inv.responder = std::make_shared<host::Responder>([](host::Outcome) {});
  // A channel is opened for whatever id is asked, so a failing channel test points to the
  // argument's text and not to the host.
  inv.open_channel = [](std::uint64_t id) {
    return std::make_shared<host::Channel>(id, [](std::uint64_t, std::uint64_t, std::string) {});
  };
  // The empty Services leaves the host and runtime pointers null. The argument readers use
  // neither, but `host()`, `runtime()` and `state()` must not be called on the result.
  return CommandCall(std::move(inv), Services{}, kRow);
}

// The opening shared by the argument errors. The text for a malformed channel id comes without it,
// which is why the channel checks below spell that text out.
std::string prefix(const char* key) {
  return std::string("invalid args `") + key + "` for command `tally_set_active_company`: ";
}

TEST(CommandCall, ReadsArgumentsWithTheHostTexts) {
  auto call = make_call(Json::parse(R"({"companyId": 1, "companyId": 2, "big": 9223372036854775808,
      "half": 3.5, "name": null, "flag": "yes", "onFrame": "__CHANNEL__:4", "bad": "__CHANNEL__:x"})"));
  EXPECT_EQ(call.i64("companyId"), 2);  // a repeated key keeps its last value
  // 9223372036854775808 is 2^63, one more than the largest int64_t. It is still an integer, so the
  // complaint is about its value and not its type.
  EXPECT_EQ(call.i64("big").error(),
            prefix("big") + "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(call.i64("half").error(),
            prefix("half") + "invalid type: floating point `3.5`, expected i64");
  EXPECT_EQ(call.i64("missing").error(),
            prefix("missing") + "command tally_set_active_company missing required key missing");
  EXPECT_EQ(call.string("name").error(), prefix("name") + "invalid type: null, expected a string");
  EXPECT_EQ(call.optional_string("name").value(),
            std::optional<std::string>{});  // null counts as absent
  EXPECT_EQ(call.optional_i64("absent").value(), std::optional<std::int64_t>{});
  EXPECT_EQ(call.boolean("flag").error(),
            prefix("flag") + "invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(call.f64("companyId"), 2.0);  // an integer is a number
  auto channel = call.channel("onFrame");
  ASSERT_TRUE(channel);
  EXPECT_EQ((*channel)->id(), 4u);
  EXPECT_EQ(
      call.channel("bad").error(),
      "invalid channel value `__CHANNEL__:x`, expected a string in the `__CHANNEL__:ID` format");
}

// The channel forms, a whole number written with a fraction, and a payload that is not an object.
TEST(CommandCall, ChannelTextsWholeFractionsAndPayloadsThatAreNotObjects) {
  auto call = make_call(Json::parse(R"({"a": "__CHANNEL__:12", "b": "__CHANNEL__:+7",
      "c": "__CHANNEL__:4294967296", "d": "12", "e": 12, "five": 5.0})"));
  // Ids may carry a leading plus, while 4294967296, which is 2^32 and one past 32 bits, is
  // refused. So are bare digits without the marker, as in "d".
  EXPECT_EQ((*call.channel("a"))->id(), 12u);
  EXPECT_EQ((*call.channel("b"))->id(), 7u);
  for (const char* key : {"c", "d"})
    EXPECT_TRUE(call.channel(key).error().starts_with("invalid channel value `")) << key;
  // A number is not a string at all, so it fails with the type error under the usual prefix, not
  // with the channel text.
  EXPECT_TRUE(call.channel("e").error().starts_with(prefix("e") + "invalid type: integer `12`"))
      << call.channel("e").error();
  EXPECT_TRUE(call.i64("five").error().starts_with(prefix("five") + "invalid type: floating point"))
      << call.i64("five").error();

  // A list is still a JSON body but has no named members: optional arguments read as absent and
  // required ones as missing.
  auto listed = make_call(Json::array({1, 2}));
  EXPECT_EQ(listed.optional_string("name").value(), std::optional<std::string>{});
  EXPECT_EQ(listed.string("name").error(),
            prefix("name") + "command tally_set_active_company missing required key name");
}

TEST(CommandCall, RawBodyFailsEveryJsonArgument) {
  // With a raw body `args()` builds a bytes payload reader, for which even an optional argument is
  // an error, unlike the list payload above.
  auto call = make_call(host::RawBody{"bytes", {{"x-company-id", "5"}}});
  const std::string want =
      prefix("companyId") +
      "command tally_set_active_company expected a value for key companyId but the IPC "
      "call used a bytes payload";
  EXPECT_EQ(call.i64("companyId").error(), want);
  EXPECT_EQ(call.optional_i64("companyId").error(), want);
  ASSERT_NE(call.raw_body(), nullptr);
  // The header is stored in lower case and asked for in mixed case, so the lookup must ignore
  // case.
  EXPECT_EQ(call.raw_body()->header("X-Company-Id"), "5");
}

TEST(CommandCall, SecretsAndPersonalTextsAreMaskedInTraceFields) {
  // "code" and "pin" count only as whole names, so "pinned" stays, whereas "token" or "email"
  // anywhere in a name is enough. The key decides before the value is entered, so the "emails"
  // list becomes one masked text.
  const Json fields = redacted_fields(Json::parse(
      R"({"companyId": 7, "password": "p", "otp": "123456", "code": "9", "accessToken": "t", "pinned": true,
          "phoneNumber": "+919800000000", "matchToken": "m", "fullName": "Asha Rao",
          "email": "a@b.in", "emails": ["c@d.in"], "reason": "moved office", "kind": "ca_firm"})"));
  EXPECT_EQ(fields, Json::parse(R"({"companyId": 7, "password": "[REDACTED]", "otp": "[REDACTED]",
      "code": "[REDACTED]", "accessToken": "[REDACTED]", "pinned": true, "phoneNumber": "[REDACTED]",
      "matchToken": "[REDACTED]", "fullName": "[REDACTED]", "email": "[REDACTED]",
      "emails": "[REDACTED]", "reason": "[REDACTED]", "kind": "ca_firm"})"));
  // Nested members are masked too, inside objects and lists.
  EXPECT_EQ(
      redacted_fields(Json::parse(
          R"({"login": {"email": "a@b.in", "password": "p", "n": 1}, "rows": [{"otpCode": "1"}, 5], "code": {"x": 1},
              "invites": [{"inviteeEmail": "e@f.in", "role": "staff"}]})")),
      Json::parse(R"({"login": {"email": "[REDACTED]", "password": "[REDACTED]", "n": 1},
                "rows": [{"otpCode": "[REDACTED]"}, 5], "code": "[REDACTED]",
                "invites": [{"inviteeEmail": "[REDACTED]", "role": "staff"}]})"));
  // A value nested past the bound is cut, never copied level by level without end.
  Json deep = Json::array();
  // Wrapping the empty list 300 times gives 301 nested lists, well past the bound.
  for (int i = 0; i < 300; ++i) deep = Json::array({std::move(deep)});
  const Json cut = redacted_fields(Json{{"d", deep}});
  int depth = 0;
  for (const Json* v = &cut["d"]; v->is_array(); v = &(*v)[0]) ++depth;
  // The outer object is depth 0 and the value of "d" depth 1. Lists at depths 1 to 127 survive and
  // the one at 128 becomes a text, which ends the loop above; the number therefore follows
  // `json::kMaxDepth`.
  EXPECT_EQ(depth, 127);
}

// Tax and bank identifiers are masked like secrets, under the names the records give them, at
// any depth; amounts and codes that only sound alike are kept.
TEST(CommandCall, TaxAndBankIdentifiersAreMasked) {
  // Names are compared word by word: "companyPan" splits into company and pan and is masked, while
  // "panel" and "span" are single other words. For "gst" and "account" the next word decides:
  // "gstIn" and "accountNumber" are masked, "gst_state" and "account_id" are kept.
  EXPECT_EQ(
      redacted_fields(Json::parse(
          R"({"input": {"pan": "ABCDE1234F", "gstin": "29ABCDE1234F1Z5", "gst": "29ABCDE1234F1Z5",
                    "gst_number": "29ABCDE1234F1Z5", "companyPan": "ABCDE1234F", "gstIn": "x",
                    "account_number": "50100012345678", "accountNumber": "1", "bank_account_no": "2",
                    "ifsc": "HDFC0001234", "ifscCode": "HDFC0001234",
                    "cgst": 9, "gst_state": "29", "gst_rate": 18, "panel": "left", "span": 3,
                    "account_id": 4, "company_id": 7}})")),
      Json::parse(R"({"input": {"pan": "[REDACTED]", "gstin": "[REDACTED]", "gst": "[REDACTED]",
                    "gst_number": "[REDACTED]", "companyPan": "[REDACTED]", "gstIn": "[REDACTED]",
                    "account_number": "[REDACTED]", "accountNumber": "[REDACTED]",
                    "bank_account_no": "[REDACTED]", "ifsc": "[REDACTED]", "ifscCode": "[REDACTED]",
                    "cgst": 9, "gst_state": "29", "gst_rate": 18, "panel": "left", "span": 3,
                    "account_id": 4, "company_id": 7}})"));
}

TEST(CommandCall, DebugSpanFieldsAreTheArgumentKeysAlone) {
  // The list is compared in order, so the keys must come out as the arguments were given, not
  // sorted.
  EXPECT_EQ(
      argument_keys(Json::parse(R"({"email": "a@b.in", "password": "p", "fullName": "Asha"})")),
      Json::parse(R"({"args": ["email", "password", "fullName"]})"));
  EXPECT_EQ(argument_keys(Json::object()), Json::parse(R"({"args": []})"));
  // Only an object has keys; a list yields the same empty list as a call without arguments.
  EXPECT_EQ(argument_keys(Json::array({1})), Json::parse(R"({"args": []})"));
}

TEST(CommandTable, SortedUniqueAndExact) {
  const auto table = command_table();
  // The strict comparison of neighbours fails on a duplicate name as well as on a misplaced one.
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].name, table[i].name);
  ASSERT_NE(find_command("app_info"), nullptr);
  EXPECT_EQ(find_command("app_info")->mode, RunMode::Inline);
  EXPECT_EQ(find_command("update_install")->mode, RunMode::Task);
  // Near misses in case, trailing blank, emptiness and length must find nothing: a lookup by
  // prefix would accept some of them.
  for (const char* name : {"App_info", "app_info ", "", "app_inf", "app_infox"})
    EXPECT_EQ(find_command(name), nullptr) << name;
}

}  // namespace
}  // namespace qx::desktop::ipc
