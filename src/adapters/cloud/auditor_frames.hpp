// The auditor's event streams read into chat frames. A chat turn (and a scheduled run) reports
// its progress as server-sent events, one JSON object per "data:" line tagged by "type"; each
// event gives zero, one or two ChatFrames, written as the JSON objects the UI's channel receives
// ("type" first, every field present, null for an absent value).
//
//   EventStreamState state;
//   for (const auto& line : lines_of(chunk)) append(frames, frames_from_data_line(state, line));
//
// Also the cards that ride on frames (question cards and interactive cards) and the blocks
// shown under a stored message. Nothing here performs I/O or fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/json.hpp"
#include "ports/agent_gateway.hpp"
#include "ports/auditor_records.hpp"

namespace qx::adapters::cloud {

// kMaxChatLine: the longest line a chat stream may send (4 MiB); a longer one ends the turn.
inline constexpr std::size_t kMaxChatLine = 4 * 1024 * 1024;

// EventStreamState: the reading state of one stream.
struct EventStreamState {
  std::string line_buffer;
  // The leading bytes of line_buffer already searched for a line feed (none is among them).
  std::size_t searched = 0;
  // Every byte searched for a line feed over the stream's life: each byte is searched once.
  std::uint64_t bytes_searched = 0;
  // Set once an unfinished line passed kMaxChatLine; the line was dropped and the turn must end.
  bool line_too_long = false;
  std::unordered_set<std::string> seen_lifecycle;
  struct Unsequenced {
    std::string phase;
    std::string subagent;
    std::string type;
  };
  std::optional<Unsequenced> last_unsequenced;
};
inline EventStreamState new_event_stream_state() { return {}; }

// feed_chunk: appends the bytes and gives the frames of every line they complete, in order.
// Only the new bytes are searched for a line feed. When the unfinished line left over holds
// more than kMaxChatLine bytes it is dropped and `line_too_long` is set; the reader then ends
// the turn with line_too_long_frame().
std::vector<ports::ChatFrame> feed_chunk(EventStreamState& state, std::string_view chunk);
// finish_lines: the frames of a last line left without a line feed when the body ended.
std::vector<ports::ChatFrame> finish_lines(EventStreamState& state);

// frames_from_data_line: one line (line feed and one final CR removed); only "data:" lines
// whose payload parses alone give frames.
std::vector<ports::ChatFrame> frames_from_data_line(EventStreamState& state, std::string_view line);
// chat_frames_from_event: 0, 1 or 2 frames for one parsed event.
std::vector<ports::ChatFrame> chat_frames_from_event(EventStreamState& state, const Json& event);

// Frames the stream reader makes itself.
ports::ChatFrame dropped_frame();
ports::ChatFrame closed_frame();
ports::ChatFrame error_frame(std::string code, std::string message);
// line_too_long_frame: the error that ends a turn whose stream sent a line past kMaxChatLine.
ports::ChatFrame line_too_long_frame();
// frame_type: the frame's "type" ("" when it has none).
std::string_view frame_type(const ports::ChatFrame& frame);

// canonical_interactive_kind: "email_preview", "schedule_created", "schedule_proposal",
// "invoice_review_permission" (also for "invoice_review"); else none.
std::optional<std::string> canonical_interactive_kind(std::string_view kind);
// interactive_kind_of: the kind named by an object's "interactive", else its "type".
std::optional<std::string> interactive_kind_of(const Json& value);
// is_question_card: "interactive", else "type", names a question card kind.
bool is_question_card(const Json& value);

// question_card_from_json: a readable "mcq" or "mcq_batch" block as a card.
std::optional<ports::QuestionCard> question_card_from_json(const Json& block, std::string card_id,
                                                           std::optional<std::string> kind_hint);
std::optional<ports::QuestionCard> question_card_from_docked(const Json& card);
std::optional<ports::ChatFrame> interactive_from_docked(const Json& card);
// question_option_from_json: a bare string is both value and label; an object's label falls
// back to its value and its value to its label; with neither there is no option.
std::optional<ports::QuestionOption> question_option_from_json(const Json& value);
// card_questions_from_json: one Question per element with a "question" text.
std::vector<ports::Question> card_questions_from_json(const std::vector<Json>& elements);
// question_card_json: the card as the UI receives it.
Json question_card_json(const ports::QuestionCard& card);

// draft_rows_from_json: the rows of a draft card's "drafts" array, given the card's kind and
// batch id; an element that is no object or has no integer "draft_id" is skipped.
std::vector<ports::DraftRow> draft_rows_from_json(const Json& drafts, const std::string& kind,
                                                  const std::optional<std::string>& batch_id);
// drafts_block_from_json: the draft card of an object whose "widget_type" (else "type") is
// "staged_draft" or "sales_invoice_draft", read leniently; none for anything else.
std::optional<ports::DraftBlock> drafts_block_from_json(const Json& value);
// drafts_block_from_data: `already` when set, else the card of the value's "data".
std::optional<ports::DraftBlock> drafts_block_from_data(std::optional<ports::DraftBlock> already,
                                                        const Json& value);
// drafts_block_json: the card as the UI receives it (the `block` of a drafts frame or block).
Json drafts_block_json(const ports::DraftBlock& block);

// message_block_from_json: one element of "render_parts" as a written MessageBlock: the drafts
// block of a "visualization" part's "data", else its question card; none for anything else.
std::optional<Json> message_block_from_json(const Json& part);
// message_blocks_from_json: the drafts and question blocks of a message's "render_parts", as
// written MessageBlocks ({"type":"drafts","block":..} or {"type":"question","card":..}).
std::vector<Json> message_blocks_from_json(const Json& message);

}  // namespace qx::adapters::cloud
