/*
 * Feeds event-stream text and card JSON to the stream reader and compares the resulting frames and
 * cards, often as written text so that key order and number form count too. Most stream tests go
 * through frames_of, which reads a text as one whole stream with a new EventStreamState; the tests
 * on chunk size and the line cap call feed_chunk themselves and look into the state afterwards.
 * The card tests skip the stream: they parse a block, build the typed record and write it back to
 * JSON. State must be shared by the lines of one stream and by no other, because repeated events
 * and unfinished lines are judged by what came before.
 */
#include "adapters/cloud/auditor_frames.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "adapters/cloud/auditor_readers.hpp"
#include "common/json/record.hpp"
#include "ports/auditor_records_json.hpp"

namespace qx::adapters::cloud {
namespace {

// Feeds the text as a single chunk and then finishes the stream, so a last line without a line
// feed still gives its frames. The state lives for one call: lines meant to affect one another
// must be passed in the same text.
std::vector<Json> frames_of(std::string_view text) {
  EventStreamState state;
  auto out = feed_chunk(state, text);
  for (auto& f : finish_lines(state)) out.push_back(std::move(f));
  return out;
}
// The size check is not fatal, so a failing case goes on to the caller's comparison. With no frame
// it gives a null Json instead of indexing an empty vector.
Json one(std::string_view line) {
  auto f = frames_of(line);
  EXPECT_EQ(f.size(), 1u) << line;
  return f.empty() ? Json() : f[0];
}

// Zero, one or two spaces may follow the colon. In the last accepted line one final CR is cut
// along with the line feed; the other stays in the payload, where JSON counts it as white space.
TEST(AuditorFrames, DataLinesAndTheirPrefix) {
  const Json content = {{"type", "content"}, {"delta", "hi"}};
  for (std::string_view line :
       {R"(data:{"type":"content","delta":"hi"})", R"(data: {"type":"content","delta":"hi"})",
        R"(data:  {"type":"content","delta":"hi"})",
        "data: {\"type\":\"content\",\"delta\":\"hi\"}\r\n",
        "data: {\"type\":\"content\",\"delta\":\"hi\"}\r\r\n"})
    EXPECT_EQ(one(line), content) << line;
  // The prefix must match exactly: a capital D or a leading space loses the line. The two halves
  // of a split object are separate cases, each in its own stream, and neither parses alone. The
  // last line parses but its delta is empty, which gives no frame.
  for (std::string_view line :
       {R"(Data: {"type":"content","delta":"hi"})", R"( data: {"type":"content","delta":"hi"})",
        "data:", ": keep-alive", "event: content", "data: {\"type\":\"content\",\n",
        "data: \"delta\":\"hi\"}\n", R"(data: {"type":"content","delta":""})"})
    EXPECT_TRUE(frames_of(line).empty()) << line;
  // A delta that is a number is turned into text, so the UI receives "5" and not 5.
  EXPECT_EQ(one(R"(data: {"type":"content","delta":5})")["delta"], "5");
}

// A long line read in small pieces: each byte is searched for a line feed once, so the work
// grows with the bytes, not with the bytes times the pieces.
TEST(AuditorFrames, ALongLineInSmallPiecesIsSearchedOnce) {
  // 3 MiB keeps the line under the 4 MiB cap; a longer one would be dropped before its line feed
  // came and there would be no frame to check.
  const std::string delta(3 * 1024 * 1024, 'x');
  // The second line parses but has no type, so it adds no frame, yet its bytes count in
  // bytes_searched. The text ends in a line feed, which is why the loop below needs no
  // finish_lines.
  const std::string line =
      "data: " + Json{{"type", "content"}, {"delta", delta}}.dump() + "\n" + "data: {}\r\n";
  // Pieces of one byte are the hard case. Searching the whole buffer again on every call would
  // cost about n * n / 2 steps, near 5 million million for 3 MiB, while searching just the new
  // byte costs n.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    EventStreamState state;
    std::vector<Json> frames;
    for (std::size_t at = 0; at < line.size(); at += piece)
      for (auto& f : feed_chunk(state, std::string_view(line).substr(at, piece)))
        frames.push_back(std::move(f));
    ASSERT_EQ(frames.size(), 1u) << piece;
    EXPECT_EQ(frames[0]["delta"].get_ref<const std::string&>().size(), delta.size());
    // Equality checks both directions: a byte searched twice would make the count larger than the
    // text, and a byte passed over would make it smaller.
    EXPECT_EQ(state.bytes_searched, line.size()) << piece;
    EXPECT_TRUE(state.line_buffer.empty());
    EXPECT_FALSE(state.line_too_long);
  }
}

// An unfinished line may hold up to 4 MiB; one byte more drops it and marks the stream, which
// then reads nothing more. Lines finished in the same piece still give their frames.
TEST(AuditorFrames, AnUnfinishedLinePastTheCapEndsTheReading) {
  // A short complete line, placed before and after the long one to show which lines are still
  // read.
  const std::string before = R"(data: {"type":"content","delta":"hi"})"
                             "\n";
  struct Case {
    // Length in bytes of the line left open, its "data: " prefix included. The cap itself,
    // 4,194,304, is allowed; one more is not.
    std::size_t unfinished;
    bool too_long;
  } cases[] = {{kMaxChatLine, false}, {kMaxChatLine + 1, true}};
  for (const auto& c : cases) {
    EventStreamState state;
    // The 6 is the length of "data: ", so prefix and filler together make exactly c.unfinished
    // bytes. The complete line ahead of them must give its frame in both cases, even when the same
    // chunk sets the mark.
    auto first = feed_chunk(state, before + "data: " + std::string(c.unfinished - 6, 'x'));
    ASSERT_EQ(first.size(), 1u) << c.unfinished;
    EXPECT_EQ(state.line_too_long, c.too_long) << c.unfinished;
    EXPECT_EQ(state.line_buffer.size(), c.too_long ? 0u : c.unfinished);
    // The line feed completes the held line, whose payload of x's does not parse and gives
    // nothing, and the line after it gives one frame. In the marked stream the same bytes give
    // none, because reading has ended.
    auto later = feed_chunk(state, "\n" + before);
    EXPECT_EQ(later.size(), c.too_long ? 0u : 1u) << c.unfinished;
  }
  EventStreamState whole;  // a finished line past the cap, in one piece, ends the reading too
  // The long line holds 4,194,304 + 6 bytes, 6 past the cap, though its line feed is in the same
  // chunk. One frame comes from the line before it; the good line after it is not read.
  auto none = feed_chunk(whole, before + "data: " + std::string(kMaxChatLine, 'x') + "\n" + before);
  EXPECT_EQ(none.size(), 1u);
  EXPECT_TRUE(whole.line_too_long);
  EXPECT_TRUE(whole.line_buffer.empty());
  EventStreamState grown;  // the cap holds however the line arrives
  // Pieces of 65,536 bytes without a line feed: 64 of them fill the cap exactly and are still
  // allowed, and the 65th passes it.
  const std::string piece(64 * 1024, 'y');
  // The second condition bounds the loop, so a mark that never gets set fails the expectation
  // below instead of growing the buffer without end.
  while (!grown.line_too_long && grown.bytes_searched <= 2 * kMaxChatLine)
    (void)feed_chunk(grown, piece);
  EXPECT_TRUE(grown.line_too_long);
  // At most one piece is searched beyond the cap: 65 * 65,536 = 4,259,840 bytes, which is exactly
  // this bound.
  EXPECT_LE(grown.bytes_searched, kMaxChatLine + piece.size());
  EXPECT_EQ(line_too_long_frame()["code"], "reply_too_large");
}

// An absent field is still written, mostly as null but as "" for a tool name or conversation id,
// false for stopped and an empty array for attachments. An agent_status takes its text from
// "content" even when "text" is present. An error's message comes from the nested object and its
// code from error_code, with fixed fallbacks for both.
TEST(AuditorFrames, EventsGiveTheirFrames) {
  struct Case {
    const char* event;
    // The whole expected frame, or null when the event gives none: a title event without a title,
    // an unknown type, or a payload that is valid JSON but no object.
    Json want;
  } cases[] = {
      {R"({"type":"status","content":"Reading"})",
       {{"type", "status"}, {"text", "Reading"}, {"scope", nullptr}}},
      {R"({"type":"agent_status","text":"t","content":"c"})",
       {{"type", "agent_status"}, {"subagent_id", nullptr}, {"content", "c"}}},
      {R"({"type":"tool_start"})",
       {{"type", "tool_start"},
        {"tool", ""},
        {"step_id", nullptr},
        {"label", nullptr},
        {"subagent_id", nullptr},
        {"seq", nullptr},
        {"ts", nullptr}}},
      {R"({"type":"error","error":{"message":"Bad"},"error_code":"x1"})",
       {{"type", "error"}, {"code", "x1"}, {"message", "Bad"}}},
      {R"({"type":"error"})",
       {{"type", "error"},
        {"code", "internal_error"},
        {"message", "VaspAuditor couldn't finish that. Try again."}}},
      {R"({"type":"done"})",
       {{"type", "done"},
        {"conversation_id", ""},
        {"message_id", nullptr},
        {"content", nullptr},
        {"stopped", false},
        {"finish_reason", nullptr},
        {"usage", nullptr},
        {"attachments", Json::array()},
        {"schedule", nullptr},
        {"updated_schedule", nullptr}}},
      {R"({"type":"title","conversation_id":"c1"})", nullptr},
      {R"({"type":"mystery"})", nullptr},
      {R"([1,2])", nullptr},
  };
  for (const auto& c : cases) {
    // No line feed is added, so these events are read by finish_lines and not by feed_chunk.
    auto frames = frames_of(std::string("data: ") + c.event);
    if (c.want.is_null()) {
      EXPECT_TRUE(frames.empty()) << c.event;
    } else {
      ASSERT_EQ(frames.size(), 1u) << c.event;
      EXPECT_EQ(frames[0], c.want) << c.event;
      EXPECT_EQ(frames[0].dump(), c.want.dump()) << "member order of " << c.event;
    }
  }
}

// A time stamp is written as the number it reads as, in its shortest form (an event whose
// number is past a double's range does not read at all, so no stamp is ever infinite); a
// sequence number that is not whole is written as null.
TEST(AuditorFrames, ATimeStampIsWrittenAsTheNumberItReadsAs) {
  // The expected text differs from the input where the number is whole: the stamp is held as a
  // double, so 12 is written "12.0" and 1.5e3 is written "1500.0".
  struct Case {
    const char* ts;
    const char* written;
  } cases[] = {
      {"1767225600.25", "1767225600.25"}, {"0.1", "0.1"}, {"12", "12.0"}, {"1.5e3", "1500.0"}};
  for (const auto& c : cases) {
    // The four event types share the rule for seq and ts, so each stamp is tried on all of them.
    for (const char* type : {"tool_start", "tool_result", "agent_start", "agent_end"}) {
      const std::string event =
          std::string(R"({"type":")") + type + R"(","seq":3,"ts":)" + c.ts + "}";
      auto frames = frames_of("data: " + event);
      ASSERT_FALSE(frames.empty()) << event;
      EXPECT_EQ(frames[0]["ts"].dump(), c.written) << event;
      EXPECT_EQ(frames[0]["seq"], 3) << event;
    }
  }
  // 2.5 is neither rounded nor cut to 2: a wrong sequence number could make two different events
  // look like repeats, while null says there is none.
  EXPECT_TRUE(one(R"(data: {"type":"tool_start","seq":2.5})")["seq"].is_null());
}

// The tool_result frame comes first, and the shape of "data" decides whether another follows: an
// interactive card, a drafts card, or tool_data for other objects. A question card gives no second
// frame here, and neither does plain text.
TEST(AuditorFrames, ToolResultsMayCarryASecondFrame) {
  // Wraps the given JSON text as the "data" of a tool_result event and returns the frame types in
  // order, which is what the cases below compare.
  auto types = [](std::string_view data) {
    std::vector<std::string> out;
    for (auto& f : frames_of(std::string(R"(data: {"type":"tool_result","tool":"t","data":)") +
                             std::string(data) + "}"))
      out.emplace_back(frame_type(f));
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(types(R"({"interactive":"invoice_review"})"), (V{"tool_result", "interactive"}));
  EXPECT_EQ(types(R"({"type":"mcq"})"), (V{"tool_result"}));
  EXPECT_EQ(types(R"({"rows":1})"), (V{"tool_result", "tool_data"}));
  // The draft card sits one level down, under the "data" of the event's own data, where
  // drafts_block_from_data looks for it.
  EXPECT_EQ(types(R"({"data":{"type":"sales_invoice_draft"}})"), (V{"tool_result", "drafts"}));
  EXPECT_EQ(types(R"("text")"), (V{"tool_result"}));
  auto f = frames_of(R"(data: {"type":"tool_result","data":{"interactive":"invoice_review"}})");
  // The kind is the canonical name while the block keeps the service's own spelling. Coming from a
  // tool result and not from a docked card, it has no card id and nothing waits on it.
  EXPECT_EQ(f[1], (Json{{"type", "interactive"},
                        {"kind", "invoice_review_permission"},
                        {"card_id", nullptr},
                        {"block", {{"interactive", "invoice_review"}}},
                        {"waiting", false}}));
}

// agent_start and specialist_start name the same phase. With a sequence number, the same phase,
// subagent and number count once. Without one, the second name right after the first is taken as
// the same event, but the same name twice is taken as two events and gives two frames.
TEST(AuditorFrames, RepeatedLifecycleEventsGiveOneFrame) {
  // Both lines go into one stream, since the repeat is recognised from state kept between lines;
  // two separate calls would each start with no memory.
  auto count = [](std::string_view text) { return frames_of(text).size(); };
  EXPECT_EQ(count("data: {\"type\":\"agent_start\",\"subagent_id\":\"a\",\"seq\":3}\n"
                  "data: {\"type\":\"specialist_start\",\"subagent_id\":\"a\",\"seq\":3}\n"),
            1u);
  EXPECT_EQ(count("data: {\"type\":\"agent_start\",\"subagent_id\":\"a\"}\n"
                  "data: {\"type\":\"specialist_start\",\"subagent_id\":\"a\"}\n"),
            1u);
  EXPECT_EQ(count("data: {\"type\":\"agent_start\",\"subagent_id\":\"a\"}\n"
                  "data: {\"type\":\"agent_start\",\"subagent_id\":\"a\"}\n"),
            2u);
}

// A docked card becomes a question frame or an interactive frame by the kind of its block, and the
// docked card's "id" becomes card_id.
TEST(AuditorFrames, AwaitingUserCards) {
  const std::string mcq =
      R"({"type":"mcq","question":"Which month?","options":[{"value":"n","label":"Nov"}]})";
  auto q = one(R"(data: {"type":"awaiting_user","pending_docked_card":{"id":"c1","block":)" + mcq +
               "}}");
  EXPECT_EQ(q["type"], "question");
  EXPECT_EQ(q["card"]["card_id"], "c1");
  EXPECT_EQ(q["card"]["kind"], "mcq");
  EXPECT_EQ(q["card"]["questions"].size(), 1u);
  EXPECT_EQ(
      q["card"]["questions"][0]["options"][0],
      (Json{{"value", "n"}, {"label", "Nov"}, {"description", nullptr}, {"recommended", false}}));
  EXPECT_FALSE(q["card"]["resolved"]);
  // A card still waiting carries its source block along; the answered one below is resolved and
  // has none.
  EXPECT_TRUE(q["card"].contains("block"));

  auto answered = question_card_from_json(
      Json::parse(R"({"type":"mcq","question":"Q","answered":true})"), "c1", std::nullopt);
  ASSERT_TRUE(answered);
  EXPECT_TRUE(answered->resolved);
  EXPECT_FALSE(answered->block);

  // A block of unknown kind is not dropped: it becomes a card marked unsupported that keeps the
  // kind's name. Without an id there is no card at all, as the last check shows.
  auto unsupported =
      question_card_from_docked(Json::parse(R"({"id":"c2","block":{"type":"chart"}})"));
  ASSERT_TRUE(unsupported);
  EXPECT_TRUE(unsupported->unsupported);
  EXPECT_EQ(unsupported->kind, "chart");
  EXPECT_FALSE(question_card_from_docked(Json::parse(R"({"block":{"type":"chart"}})")));

  // Skipping is not answering: when all questions of the batch were skipped the card is skipped
  // and not resolved, though it does carry a reply text.
  auto batch = question_card_from_json(
      Json::parse(R"({"type":"mcq_batch","answeredReply":"skipped both","questions":[
        {"question":"A","skipped":true},{"question":"B","skipped":true}]})"),
      "c3", std::nullopt);
  ASSERT_TRUE(batch);
  EXPECT_TRUE(batch->skipped);
  EXPECT_FALSE(batch->resolved);
  EXPECT_EQ(batch->answered_reply, "skipped both");

  auto interactive = one(
      R"(data: {"type":"awaiting_user","pending_docked_card":{"id":"c4","block":{"type":"email_preview"}}})");
  // Unlike the interactive frame of a tool result, this one has the docked card's id and waiting
  // set to true.
  EXPECT_EQ(interactive, (Json{{"type", "interactive"},
                               {"kind", "email_preview"},
                               {"card_id", "c4"},
                               {"block", {{"type", "email_preview"}}},
                               {"waiting", true}}));
}

// The card the UI reads is a typed record: its keys in order, the answered fields only once
// answered, and the same record read back by the record kit.
TEST(AuditorFrames, QuestionCardsAreTypedRecords) {
  struct Case {
    std::string name;
    std::string block;
    Json card;
  };
  // The block names neither allow_custom, multiple nor required, so true, false and true here are
  // the defaults. An open question writes "answer" as null but leaves out the answered_ keys
  // altogether.
  const Json open_question = {{"question", "Which month?"},
                              {"options", Json::array({{{"value", "n"},
                                                        {"label", "Nov"},
                                                        {"description", "The last month"},
                                                        {"recommended", true}}})},
                              {"allow_custom", true},
                              {"multiple", false},
                              {"required", true},
                              {"answer", nullptr}};
  // The second batch has no "answered" of its own; it is resolved because both of its questions
  // are. Question A joins its picks into "Rent, Travel" and is multiple through selection_type,
  // while B takes its answer from the typed words. Its "block" key is absent, as the card no
  // longer waits.
  const std::vector<Case> cases = {
      {"waiting single question",
       R"({"type":"mcq","question":"Which month?","options":[{"value":"n","label":"Nov","description":"The last month","recommended":true}]})",
       {{"card_id", "c1"},
        {"kind", "mcq"},
        {"questions", Json::array({open_question})},
        {"resolved", false},
        {"skipped", false},
        {"block",
         Json::parse(
             R"({"type":"mcq","question":"Which month?","options":[{"value":"n","label":"Nov","description":"The last month","recommended":true}]})")}}},
      {"answered batch with picks, own words and replies",
       R"({"type":"mcq_batch","answeredReply":"1. A: Rent","questions":[{"question":"A","answered":true,"answeredLabels":["Rent","Travel"],"answeredReply":"Rent, Travel","selection_type":"multiple","allow_custom":false},{"question":"B","answered":true,"answeredCustom":"Petty cash"}]})",
       {{"card_id", "c1"},
        {"kind", "mcq_batch"},
        {"questions", Json::array({{{"question", "A"},
                                    {"options", Json::array()},
                                    {"allow_custom", false},
                                    {"multiple", true},
                                    {"required", true},
                                    {"answer", "Rent, Travel"},
                                    {"answered_labels", {"Rent", "Travel"}},
                                    {"answered_reply", "Rent, Travel"}},
                                   {{"question", "B"},
                                    {"options", Json::array()},
                                    {"allow_custom", true},
                                    {"multiple", false},
                                    {"required", true},
                                    {"answer", "Petty cash"},
                                    {"answered_custom", "Petty cash"}}})},
        {"resolved", true},
        {"skipped", false},
        {"answered_reply", "1. A: Rent"}}},
  };
  for (const auto& c : cases) {
    auto card = question_card_from_json(Json::parse(c.block), "c1", std::nullopt);
    ASSERT_TRUE(card) << c.name;
    EXPECT_EQ(question_card_json(*card), c.card) << c.name;
    // Write, read back, write again: comparing the two texts shows that reading loses nothing that
    // writing puts out.
    const std::string written = json::write(*card);
    auto back = json::read_text<ports::QuestionCard>(written);
    ASSERT_TRUE(back) << c.name << ": " << back.error().display();
    EXPECT_EQ(json::write(*back), written) << c.name;
  }
  auto unsupported =
      question_card_from_docked(Json::parse(R"({"id":"c2","block":{"type":"chart"}})"));
  ASSERT_TRUE(unsupported);
  // The "unsupported" key is written for this card alone; the supported cards above do not have
  // it, not even as false. No source block is passed on either.
  EXPECT_EQ(question_card_json(*unsupported), (Json{{"card_id", "c2"},
                                                    {"kind", "chart"},
                                                    {"questions", Json::array()},
                                                    {"resolved", false},
                                                    {"skipped", false},
                                                    {"unsupported", true}}));
}

// Options and answers as the service may send them: a bare string, an object with only one of
// value and label, and an answer that falls back from the picks to the typed words to the reply.
TEST(AuditorFrames, QuestionOptionsAndAnswersFallBack) {
  // Seven elements give four options. Bare text is kept as it is, with its spaces and even when
  // empty; the number in {"value": 2} becomes "2" for value and label. The object with just a
  // description, the bare 5 and the null are left out.
  const std::string opts =
      R"([" Cash ", {"value": 2}, {"label": "Bank"}, {"description": "no name"}, "", 5, null])";
  auto qs = card_questions_from_json({Json::parse(R"({"question": 7, "options": )" + opts + "}")});
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].question, "7");
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& o : qs[0].options) got.emplace_back(o.value, o.label);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {" Cash ", " Cash "}, {"2", "2"}, {"Bank", "Bank"}, {"", ""}}));

  struct Case {
    const char* question;
    std::optional<std::string> answer;
  };
  // Picks come first, joined by ", " with the non-text 3 left out, giving "A, B". An empty list,
  // or one holding just an empty text, counts as no picks, so the typed words are used, then the
  // reply, then no answer.
  const Case answers[] = {
      {R"({"question":"Q","answeredLabels":["A",3,"B"],"answeredCustom":"own"})", "A, B"},
      {R"({"question":"Q","answeredLabels":[],"answeredCustom":"own"})", "own"},
      {R"({"question":"Q","answeredLabels":[""],"answeredCustom":"own"})", "own"},
      {R"({"question":"Q","answeredReply":"the reply"})", "the reply"},
      {R"({"question":"Q"})", std::nullopt},
  };
  for (const auto& c : answers) {
    auto q = card_questions_from_json({Json::parse(c.question)});
    ASSERT_EQ(q.size(), 1u) << c.question;
    EXPECT_EQ(q[0].answer, c.answer) << c.question;
  }
  // An element whose question text is empty gives no question, so the result is empty.
  EXPECT_TRUE(card_questions_from_json({Json::parse(R"({"question":""})")}).empty());
}

// Rows take over what the card knows: its kind, and its batch_id as their group_key. A party given
// as bare text is written as null, and so is a created resource without an id; one with an id is
// kept, its missing resource_type null.
TEST(AuditorFrames, DraftCardsAreReadLenientlyAndWrittenWithEveryKey) {
  // A run of null keys in the middle of a written row, kept apart to shorten the third case; its
  // place in the text matters because whole texts are compared.
  const std::string empty_row_tail =
      R"("notice":null,"error":null,"created":null,"created_party":null,"conversation_id":null,"vasp_upload_id":null)";
  struct Case {
    const char* name;
    std::string card;
    std::string block;  // the written block; empty: no card
  };
  // The bulk card reads numbers from text: "17" is 17, "40" is 40 and "1,250.50" is 1250.5. Its
  // count stays 40 with two rows written, as {"id":5} has no draft_id and is skipped. In the third
  // card the count -1 is refused and the number of rows, 1, stands in. Its own group lacks a
  // total, so the group is null and the one under metadata is not used instead.
  const Case cases[] = {
      {"a bare card", R"({"widget_type":"staged_draft"})",
       R"({"kind":"","action":"created","batch_id":null,"count":0,"summary":null,"noun_one":null,"noun_many":null,"new_parties":[],"group":null,"drafts":[]})"},
      {"a bulk card in full",
       R"({"widget_type":"staged_draft","type":"x","kind":"purchase_invoice","action":"updated","batch_id":"b-1","count":"40","summary":"Two bills","labels":{"record_one":"bill","record_many":"bills"},"consequences":{"new_parties":["Acme",7,""]},"metadata":{"group":{"group_key":"g-1","total":40}},"drafts":[{"draft_id":"17","total_amount":"1,250.50","party":{"id":3,"name":"Acme","gstin":"29AAA"},"created_resource":{"id":9,"slug":"pi-9","number":"PI-9"},"changes":["party"]},{"id":5},{"draft_id":18,"status":"failed","error":"No ledger.","party":"Acme","created_resource":{"slug":"x"},"voucher_type":"Journal"}]})",
       R"({"kind":"purchase_invoice","action":"updated","batch_id":"b-1","count":40,"summary":"Two bills","noun_one":"bill","noun_many":"bills","new_parties":["Acme","7"],"group":{"group_key":"g-1","total":40},"drafts":[)"
       R"({"draft_id":17,"kind":"purchase_invoice","version":null,"status":"pending","number":null,"document_date":null,"currency":null,"total_amount":1250.5,"total_tax":null,"line_item_count":null,"display_title":null,"party":{"id":3,"name":"Acme","gstin":"29AAA","is_new":false},"notice":null,"error":null,"created":{"resource_type":null,"id":9,"slug":"pi-9","number":"PI-9"},"created_party":null,"conversation_id":null,"vasp_upload_id":null,"group_key":"b-1","title":null,"voucher_type":null,"hints":null,"changes":["party"]},)"
       R"({"draft_id":18,"kind":"purchase_invoice","version":null,"status":"failed","number":null,"document_date":null,"currency":null,"total_amount":null,"total_tax":null,"line_item_count":null,"display_title":null,"party":null,"notice":null,"error":"No ledger.","created":null,"created_party":null,"conversation_id":null,"vasp_upload_id":null,"group_key":"b-1","title":null,"voucher_type":"Journal","hints":null,"changes":[]}]})"},
      {"a group without its total, and a count out of range, by the type key",
       R"({"type":"sales_invoice_draft","kind":"sales_invoice","count":-1,"group":{"group_key":"g"},"metadata":{"group":{"group_key":"m","total":2}},"drafts":[{"draft_id":1,"party":{"is_new":true}}]})",
       R"({"kind":"sales_invoice","action":"created","batch_id":null,"count":1,"summary":null,"noun_one":null,"noun_many":null,"new_parties":[],"group":null,"drafts":[)"
       R"({"draft_id":1,"kind":"sales_invoice","version":null,"status":"pending","number":null,"document_date":null,"currency":null,"total_amount":null,"total_tax":null,"line_item_count":null,"display_title":null,"party":{"id":null,"name":null,"gstin":null,"is_new":true},)" +
           empty_row_tail +
           R"(,"group_key":null,"title":null,"voucher_type":null,"hints":null,"changes":[]}]})"},
      {"another widget type is not overridden by the type key",
       R"({"widget_type":"chart","type":"staged_draft"})", ""},
      {"a card that is no object", R"(["staged_draft"])", ""},
  };
  for (const auto& c : cases) {
    auto block = drafts_block_from_json(Json::parse(c.card));
    if (c.block.empty()) {
      EXPECT_FALSE(block) << c.name;
      continue;
    }
    ASSERT_TRUE(block) << c.name;
    // Compared as text, so the order of the keys and the form of the numbers must match as well as
    // the values.
    EXPECT_EQ(drafts_block_json(*block).dump(), c.block) << c.name;
  }

  // The same card, stored under a message and streamed as a drafts frame.
  const Json card = Json::parse(cases[0].card);
  // Under a stored message the card is the "data" of a visualization part; in the streamed event
  // below it lies one level deeper, under data.data. Both must give the same written block.
  const Json stored = {
      {"render_parts", Json::array({{{"type", "visualization"}, {"data", card}}})}};
  EXPECT_EQ(Json(message_blocks_from_json(stored)).dump(),
            R"([{"type":"drafts","block":)" + cases[0].block + "}]");
  auto streamed =
      frames_of(R"(data: {"type":"tool_result","tool":"t","data":{"data":)" + cases[0].card + "}}");
  // Fatal on purpose: the next line reads the second frame, which must exist. The first is the
  // tool_result itself.
  ASSERT_EQ(streamed.size(), 2u);
  EXPECT_EQ(streamed[1].dump(), R"({"type":"drafts","block":)" + cases[0].block + "}");
}

// A settled draft writes all eight keys, with null for those not set, so the reader can count on
// finding them.
TEST(AuditorFrames, SettledDraftsAreWrittenWithEveryKeyAndOnlyFiniteTotals) {
  ports::DraftOutcome full{.draft_id = 4,
                           .status = "approved",
                           .resource_type = "SalesInvoice",
                           .resource_id = 81,
                           .document_number = "INV-7",
                           .slug = "inv-7",
                           .party_name = "Acme",
                           .total_amount = 1180.5};
  EXPECT_EQ(
      draft_outcome_json(full).dump(),
      R"({"draft_id":4,"status":"approved","resource_type":"SalesInvoice","resource_id":81,"document_number":"INV-7","slug":"inv-7","party_name":"Acme","total_amount":1180.5})");
  const std::string bare =
      R"({"draft_id":5,"status":"discarded","resource_type":null,"resource_id":null,"document_number":null,"slug":null,"party_name":null,"total_amount":null})";
  // An absent total, NaN and infinity must all give the same text. JSON has no form for the last
  // two, so they are written as null, just like a total that is not known.
  for (std::optional<double> total :
       {std::optional<double>{}, std::optional<double>(NAN), std::optional<double>(INFINITY)}) {
    ports::DraftOutcome o{.draft_id = 5, .status = "discarded", .total_amount = total};
    EXPECT_EQ(draft_outcome_json(o).dump(), bare);
  }
}

}  // namespace
}  // namespace qx::adapters::cloud
