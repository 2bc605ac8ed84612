// Readers and writers of the auditor page's records: page conversations with their messages,
// pages and counts, and the bulk outcome. Readers are lenient (wrong types and missing keys give
// defaults, bad list elements are skipped); writers give the snake_case objects the UI reads,
// an absent value written as null.
#pragma once

#include <optional>
#include <vector>

#include "common/json.hpp"
#include "ports/auditor_records.hpp"

namespace qx::adapters::cloud {

std::optional<ports::PageConversation> page_conversation_record(const Json& value);
std::vector<ports::PageMessage> page_messages_from_json(const Json& array);
ports::ConvSummary conv_summary_from_json(const Json& value);
// text_list: each non-empty string (unchanged) or number (as text) of an array, in order.
std::vector<std::string> text_list(const Json& value);

Json page_conversation_json(const ports::PageConversation& c);
Json page_message_json(const ports::PageMessage& m);
Json page_detail_json(const ports::PageDetail& d);
Json page_messages_json(const ports::PageMessages& m);
Json conv_page_json(const ports::ConvPage& p);
Json conv_summary_json(const ports::ConvSummary& s);
Json conv_bulk_result_json(const ports::ConvBulkResult& r);
Json mention_ref_json(const ports::MentionRef& m);

}  // namespace qx::adapters::cloud
