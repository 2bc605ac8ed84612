/*
 * Pins the exact text of the event forms and the parsing rules of Uuid, which the events carry as
 * operation ids. The JSON cases compare whole strings, so a renamed tag, a changed key or a
 * different member order fails them. The Uuid test then goes through the text form place by place.
 */
#include "ports/event.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::ports {
namespace {

TEST(Event, JsonFormOfEveryVariant) {
  const auto id = *Uuid::parse("0193c1a2-7b3e-7f01-8a2c-5d9e0f112233");
  struct Case {
    Event event;
    std::string json;
  };
  // One case for each alternative, with a second one for Live. That one has a negative company id
  // and a payload whose keys are out of alphabetical order, z before a, which shows that nested
  // members are not sorted.
  const std::vector<Case> cases = {
      {events::TallyHealthChanged{.reachable = true},
       R"({"type":"tally_health_changed","reachable":true})"},
      {events::SyncStarted{.operation_id = id, .kind = "push"},
       R"({"type":"sync_started","operation_id":"0193c1a2-7b3e-7f01-8a2c-5d9e0f112233","kind":"push"})"},
      {events::SyncSetup{.phase = "windows", .window_index = 2, .window_count = 12},
       R"({"type":"sync_setup","phase":"windows","window_index":2,"window_count":12})"},
      {events::SyncProgressed{.operation_id = id, .done = 0, .total = 0},
       R"({"type":"sync_progressed","operation_id":"0193c1a2-7b3e-7f01-8a2c-5d9e0f112233","done":0,"total":0})"},
      {events::SyncCompleted{.operation_id = id},
       R"({"type":"sync_completed","operation_id":"0193c1a2-7b3e-7f01-8a2c-5d9e0f112233"})"},
      {events::SyncFailed{.operation_id = id, .error_code = "QX-INT-NET"},
       R"({"type":"sync_failed","operation_id":"0193c1a2-7b3e-7f01-8a2c-5d9e0f112233","error_code":"QX-INT-NET"})"},
      {events::AuthChanged{.signed_in = false}, R"({"type":"auth_changed","signed_in":false})"},
      {events::Live{.company_id = 9,
                    .channel = "UploadsChannel",
                    .event = "updated",
                    .at = "2026-12-15T03:00:00Z",
                    .data = nullptr},
       R"({"type":"live","company_id":9,"channel":"UploadsChannel","event":"updated","at":"2026-12-15T03:00:00Z","data":null})"},
      {events::Live{.company_id = -1,
                    .channel = "c",
                    .event = "e",
                    .at = "t",
                    .data = Json::parse(R"({"z":1,"a":[true,null]})")},
       R"({"type":"live","company_id":-1,"channel":"c","event":"e","at":"t","data":{"z":1,"a":[true,null]}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_compact(event_to_json(c.event)), c.json);
  // The nil id: all zeros, hyphenated.
  EXPECT_EQ(to_compact(event_to_json(events::SyncCompleted{.operation_id = Uuid{}})),
            R"({"type":"sync_completed","operation_id":"00000000-0000-0000-0000-000000000000"})");
}

// Covers a quoted text, plain numbers and a bool; the other variants' debug forms are not checked
// here.
TEST(Event, DebugFormNamesTheVariantAndItsFields) {
  EXPECT_EQ(event_debug(events::SyncSetup{.phase = "read", .window_index = 1, .window_count = 3}),
            R"(SyncSetup { phase: "read", window_index: 1, window_count: 3 })");
  EXPECT_EQ(event_debug(events::AuthChanged{.signed_in = true}), "AuthChanged { signed_in: true }");
}

TEST(Uuid, ParsesAndPrintsTheHyphenatedForm) {
  // Upper-case input parses but prints in lower case, so text that went through Uuid may differ
  // from what came in.
  const auto id = Uuid::parse("0193C1A2-7B3E-7F01-8A2C-5D9E0F112233");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->to_string(), "0193c1a2-7b3e-7f01-8a2c-5d9e0f112233");
  EXPECT_EQ(id->version(), 7);
  // In turn: empty, one digit short, a wrong character in a hyphen's place, and a last character
  // just past the hex digits.
  for (std::string bad :
       {"", "0193c1a2-7b3e-7f01-8a2c-5d9e0f11223", "0193c1a2x7b3e-7f01-8a2c-5d9e0f112233",
        "0193c1a2-7b3e-7f01-8a2c-5d9e0f11223g"})
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  const auto v7 = Uuid::new_v7();
  EXPECT_EQ(v7.version(), 7);
  EXPECT_EQ(Uuid::parse(v7.to_string()), v7);
  // Every place of the text: a digit slot holding a hyphen or a byte that is no digit, or a
  // hyphen slot holding a digit, does not parse; each digit counts for its own byte.
  const std::string good = "0193c1a2-7b3e-7f01-8a2c-5d9e0f112233";
  for (std::size_t at = 0; at < good.size(); ++at) {
    // The hyphens of the 8-4-4-4-12 form, counted from zero: 8, then 8+1+4 = 13, then 18 and 23.
    const bool hyphen = at == 8 || at == 13 || at == 18 || at == 23;
    // The digit slots get the neighbours of the hex ranges: / and : around 0-9, @ and G around
    // A-F, ` and g around a-f. A range check that is off by one would let one of them through.
    for (char c : hyphen ? std::string("0aG ") : std::string("-g/:@`G\xff")) {
      std::string bad = good;
      bad[at] = c;
      EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
    if (hyphen) continue;
    std::string other = good;
    // Picks a digit that surely differs from the one there, so the ids must come out unequal. At
    // place 14 this turns the version digit 7 into f, which shows that parsing does not insist on
    // a known version.
    other[at] = good[at] == 'f' ? '0' : 'f';
    const auto changed = Uuid::parse(other);
    ASSERT_TRUE(changed) << other;
    EXPECT_NE(*changed, *id) << other;
    EXPECT_EQ(changed->to_string(), other);
  }
  // Exactly the 36 characters with no room for a terminator, hence the explicit length in the
  // comparison.
  char text[36];
  v7.write_text(text);
  EXPECT_EQ(std::string_view(text, sizeof text), v7.to_string());
}

}  // namespace
}  // namespace qx::ports
