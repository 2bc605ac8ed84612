/*
 * Checks the protocol functions against exact expected text, mostly through tables whose failing
 * row prints its input. The tests share no state: each builds its own keys, registry or cases.
 * Incoming frames go through describe, which turns each frame class into a short string, so one
 * table can compare them all.
 */
#include "adapters/events/cable_protocol.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::adapters::events {
namespace {

// Refusals are compared as whole strings, so a change of wording in check_channel fails here too.
TEST(CableProtocol, AllowlistAndRequiredParams) {
  struct Case {
    std::string channel;
    Params params;
    std::optional<std::string> refusal;
  };
  // Besides plain hits, the rows cover an extra param that is ignored, a value made only of white
  // space (U+3000 among it), a name in the wrong case and an empty name.
  const std::vector<Case> cases = {
      {"VaspUploadsChannel", {}, std::nullopt},
      {"BankReconciliationChannel", {{"extra", "1"}}, std::nullopt},
      {"InvoiceImportChannel", {{"batch_id", "42"}}, std::nullopt},
      {"InvoiceImportChannel", {}, "channel `InvoiceImportChannel` requires the `batch_id` param"},
      {"InvoiceImportChannel",
       {{"batch_id", " \u3000 "}},
       "channel `InvoiceImportChannel` requires the `batch_id` param"},
      {"vaspuploadschannel",
       {},
       "unknown channel `vaspuploadschannel` \u2014 not on the allowlist"},
      {"", {}, "unknown channel `` \u2014 not on the allowlist"},
      {"UsersChannel", {}, "unknown channel `UsersChannel` \u2014 not on the allowlist"},
  };
  for (const auto& c : cases) EXPECT_EQ(check_channel(c.channel, c.params), c.refusal) << c.channel;
}

// "zone" sorts after "channel" and "batch_id" before it. Code that simply wrote the channel first
// would pass the first check and fail the second.
TEST(CableProtocol, IdentifierMembersInByteOrderAndFrames) {
  EXPECT_EQ(cable_identifier({"VaspUploadsChannel", {{"zone", "a"}}}),
            R"({"channel":"VaspUploadsChannel","zone":"a"})");
  EXPECT_EQ(cable_identifier({"InvoiceImportChannel", {{"batch_id", "7"}}}),
            R"({"batch_id":"7","channel":"InvoiceImportChannel"})");
  const SubscriptionKey key{"InvoiceImportChannel", {{"batch_id", "7"}}};
  // The backslashes in the raw string are part of the expected frame: the identifier is JSON text
  // inside a JSON string.
  EXPECT_EQ(
      subscribe_frame(key),
      R"({"command":"subscribe","identifier":"{\"batch_id\":\"7\",\"channel\":\"InvoiceImportChannel\"}"})");
  EXPECT_EQ(
      unsubscribe_frame(key),
      R"({"command":"unsubscribe","identifier":"{\"batch_id\":\"7\",\"channel\":\"InvoiceImportChannel\"}"})");
}

TEST(CableProtocol, RegistryCountsHolders) {
  SubscriptionRegistry reg;
  const SubscriptionKey key{"QuotesChannel", {}};
  // The count runs 1, 2, 1 and then the entry is gone; only the first hold and the last release
  // return true.
  EXPECT_TRUE(hold(reg, key));
  EXPECT_FALSE(hold(reg, key));
  EXPECT_FALSE(release(reg, key));
  // at() throws if the entry is absent, so this also shows that the first release did not erase
  // it.
  EXPECT_EQ(reg.at(key), 1u);
  EXPECT_TRUE(release(reg, key));
  EXPECT_TRUE(reg.empty());
  EXPECT_FALSE(release(reg, key));  // never held: nothing changes
  EXPECT_TRUE(reg.empty());
}

// Flattens a frame to its class name and fields. The branches must be if constexpr because members
// such as identifier exist only in some of the classes. A class without a branch reads as "other",
// so a new one needs its own line here.
std::string describe(const CableFrame& f) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, frames::Welcome>) return "welcome";
        if constexpr (std::is_same_v<T, frames::Ping>) return "ping";
        if constexpr (std::is_same_v<T, frames::Confirmed>) return "confirmed " + v.identifier;
        if constexpr (std::is_same_v<T, frames::Rejected>) return "rejected " + v.identifier;
        if constexpr (std::is_same_v<T, frames::Message>)
          return "message " + v.identifier + " " + v.event + " " + to_compact(v.data);
        if constexpr (std::is_same_v<T, frames::Disconnect>)
          return v.reconnect ? "disconnect reconnect" : "disconnect";
        return "other";
      },
      f);
}

TEST(CableProtocol, ClassifiesIncomingFrames) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Near misses stand beside the valid forms: a confirmation without identifier, "reconnect" as a
  // string, an unknown type with a complete message, an event that is not a string, and text after
  // the closing brace.
  const std::vector<Case> cases = {
      {R"({"type":"welcome"})", "welcome"},
      {R"( {"type":"ping","message":1765000000} )", "ping"},
      {R"({"type":"confirm_subscription","identifier":"i"})", "confirmed i"},
      {R"({"type":"confirm_subscription"})", "other"},
      {R"({"type":"reject_subscription","identifier":"i"})", "rejected i"},
      {R"({"type":"disconnect","reconnect":true})", "disconnect reconnect"},
      {R"({"type":"disconnect","reconnect":"true"})", "disconnect"},
      {R"({"type":"disconnect"})", "disconnect"},
      {R"({"type":"hello","identifier":"i","message":{"event":"e"}})", "other"},
      {R"({"identifier":"i","message":{"event":"updated","id":5}})",
       R"(message i updated {"id":5})"},
      {R"({"identifier":"i","message":{"event":"e"}})", "message i e {}"},
      {R"({"identifier":"i","message":{"event":3}})", "other"},
      {R"({"message":{"event":"e"}})", "other"},
      {R"({"identifier":"i","message":"text"})", "other"},
      {R"({"type":"welcome"} x)", "other"},
      {R"([1,2])", "other"},
      {"", "other"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(parse_cable_frame(c.text)), c.expected) << c.text;
  // A message whose data nests without bound is no frame of ours (copying it would recurse).
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The text is well-formed JSON, so it is the depth check, not the parser, that makes it "other".
  EXPECT_EQ(
      describe(parse_cable_frame(R"({"identifier":"i","message":{"event":"e","d":)" + deep + "}}")),
      "other");
  // The counterpart below the limit: 100 arrays inside the frame and message objects make 102
  // levels, which must still be read.
  const std::string fine = std::string(100, '[') + std::string(100, ']');
  // "message i e" is 11 characters long, so the comparison stops before the nested data.
  EXPECT_EQ(
      describe(parse_cable_frame(R"({"identifier":"i","message":{"event":"e","d":)" + fine + "}}"))
          .substr(0, 11),
      "message i e");

  // A string channel is returned; a number in its place, or text that is not JSON, gives nullopt.
  EXPECT_EQ(channel_of_identifier(R"({"channel":"QuotesChannel"})"), "QuotesChannel");
  EXPECT_EQ(channel_of_identifier(R"({"channel":5})"), std::nullopt);
  EXPECT_EQ(channel_of_identifier("QuotesChannel"), std::nullopt);
}

// Each base is checked for both results, since they can differ: a plain-http base on a remote host
// gets no socket URL but still has an origin.
TEST(CableProtocol, SocketUrlAndOrigin) {
  struct Case {
    std::string base;
    std::optional<std::string> url;
    std::string origin;
  };
  const std::vector<Case> cases = {
      {"https://api.example.com/v2/", "wss://api.example.com/cable?ticket=t%26k&company_id=-5",
       "https://api.example.com"},
      {"https://api.example.com:8443///",
       "wss://api.example.com:8443/cable?ticket=t%26k&company_id=-5",
       "https://api.example.com:8443"},
      {"https://api.example.com/x?region=in",
       "wss://api.example.com/cable?region=in&ticket=t%26k&company_id=-5",
       "https://api.example.com"},
      {"http://localhost:3000", "ws://localhost:3000/cable?ticket=t%26k&company_id=-5",
       "http://localhost:3000"},
      {"http://127.0.0.1", "ws://127.0.0.1/cable?ticket=t%26k&company_id=-5", "http://127.0.0.1"},
      {"http://[::1]:9", "ws://[::1]:9/cable?ticket=t%26k&company_id=-5", "http://[::1]:9"},
      {"http://api.example.com", std::nullopt, "http://api.example.com"},
      {"http://127evil.example.com", std::nullopt, "http://127evil.example.com"},
      {"file:///tmp/x", std::nullopt, "null"},
  };
  for (const auto& c : cases) {
    // The "&" in the ticket must arrive as %26, or it would start a new parameter; -5 shows that
    // the sign of the company id is kept.
    EXPECT_EQ(socket_url(c.base, "t&k", -5), c.url) << c.base;
    EXPECT_EQ(origin_of(c.base), c.origin) << c.base;
  }
}

TEST(CableProtocol, ReceiptTimeUsesTheFewestExactFractionDigits) {
  using namespace std::chrono;
  const auto base = sys_seconds{seconds{1'765'767'600}};  // 2025-12-15T03:00:00Z
  struct Case {
    // The nanosecond row compiles only where system_clock ticks in nanoseconds, because chrono
    // does not convert implicitly to a coarser integer duration.
    system_clock::time_point t;
    std::string text;
  };
  // The fraction grows in groups of three: none for a whole second, three digits for 500 ms, six
  // for 1 µs, which three could not hold, and nine for 123456789 ns.
  const std::vector<Case> cases = {
      {base, "2025-12-15T03:00:00+00:00"},
      {base + milliseconds(500), "2025-12-15T03:00:00.500+00:00"},
      {base + microseconds(1), "2025-12-15T03:00:00.000001+00:00"},
      {base + nanoseconds(123456789), "2025-12-15T03:00:00.123456789+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339_utc(c.t), c.text);
}

}  // namespace
}  // namespace qx::adapters::events
