/*
 * Looks up mentions with two company-scoped cloud calls and reads the replies leniently: an
 * element that does not read as an item is dropped, while a failed call passes its error on. The
 * readers nest, from groups to item lists to single items, and the writers turn the results back
 * into JSON. mentions_resolve also keeps its answer in step with the labels by position.
 */
#include "adapters/cloud/mentions_client.hpp"

#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"

namespace qx::adapters::cloud {

std::optional<ports::MentionItem> mention_item_from_json(const Json& el) {
  if (!el.is_object()) return std::nullopt;
  auto id = el.find("id");
  // Only an absent or null id is refused; its JSON type is not checked.
  if (id == el.end() || id->is_null()) return std::nullopt;
  auto kind = json_field_text(el, "kind");
  if (!kind) return std::nullopt;
  ports::MentionItem item{.kind = std::move(*kind),
                          .id = *id,
                          .label = json_field_text(el, "label").value_or(""),
                          .slug = json_field_text(el, "slug"),
                          .party = json_field_text(el, "party"),
                          .date = json_field_text(el, "date")};
  // A null amount stays unset like an absent one, and mention_item_json writes both as null.
  if (auto amount = el.find("amount"); amount != el.end() && !amount->is_null())
    item.amount = *amount;
  item.currency = json_field_text(el, "currency");
  item.gstin = json_field_text(el, "gstin");
  return item;
}

std::vector<ports::MentionItem> mention_items_from_json(const Json& value) {
  std::vector<ports::MentionItem> out;
  if (!value.is_array()) return out;
  for (const auto& el : value) {
    if (auto item = mention_item_from_json(el)) out.push_back(std::move(*item));
  }
  return out;
}

std::vector<ports::MentionGroup> mention_groups_from_json(const Json& value) {
  std::vector<ports::MentionGroup> out;
  if (!value.is_array()) return out;
  for (const auto& el : value) {
    if (!el.is_object() || !el.contains("items")) continue;
    auto items = mention_items_from_json(el["items"]);
    // A group is dropped when none of its elements read as items, not only when its array came
    // empty.
    if (items.empty()) continue;
    out.push_back({json_field_text(el, "kind").value_or(""), std::move(items)});
  }
  return out;
}

Json mention_item_json(const ports::MentionItem& m) {
  auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  return Json{{"kind", m.kind},
              {"id", m.id},
              {"label", m.label},
              {"slug", opt(m.slug)},
              {"party", opt(m.party)},
              {"date", opt(m.date)},
              {"amount", m.amount ? *m.amount : Json(nullptr)},
              {"currency", opt(m.currency)},
              {"gstin", opt(m.gstin)}};
}

Json mention_group_json(const ports::MentionGroup& g) {
  Json items = Json::array();
  for (const auto& i : g.items) items.push_back(mention_item_json(i));
  return Json{{"kind", g.kind}, {"items", std::move(items)}};
}

auto CloudMentions::mentions_search(std::string token, std::int64_t company_id, std::string term)
    -> R<std::vector<ports::MentionGroup>> {
  // Trimming comes first so that outer blanks do not use up the limit: five blanks and then 100
  // letters keep all 100 letters, where cutting first would lose five.
  const std::string cut = text::truncate_chars(text::trim(term), kMaxMentionTermChars);
  ports::QueryPairs query;
  // A blank term is sent as a request without the "term" parameter, not as an empty one.
  if (!cut.empty()) query.emplace_back("term", cut);
  auto reply = co_await send_company_request(*client_, "GET", "/mentions", std::move(token),
                                             company_id, std::move(query), std::nullopt);
  if (!reply) co_return fail(std::move(reply.error()));
  if (!reply->is_object() || !reply->contains("groups"))
    co_return std::vector<ports::MentionGroup>{};
  co_return mention_groups_from_json((*reply)["groups"]);
}

auto CloudMentions::mentions_resolve(std::string token, std::int64_t company_id,
                                     std::vector<std::string> labels)
    -> R<std::vector<std::vector<ports::MentionItem>>> {
  std::vector<std::vector<ports::MentionItem>> out;
  if (labels.empty()) co_return out;
  // The cut happens before the result is sized, so 120 labels give 100 lists and the caller's last
  // 20 have none.
  if (labels.size() > kMaxMentionLabels) labels.resize(kMaxMentionLabels);
  Json sent = Json::array();
  // A label that trims to nothing is still sent, because leaving it out would shift the position
  // of those after it.
  for (const auto& l : labels) sent.push_back(std::string(text::trim(l)));
  Json body = Json::object();
  body["labels"] = std::move(sent);
  auto reply = co_await send_company_request(*client_, "POST", "/mentions/resolve",
                                             std::move(token), company_id, {}, std::move(body));
  if (!reply) co_return fail(std::move(reply.error()));
  if (reply->is_object() && reply->contains("results") && (*reply)["results"].is_array())
    for (const auto& el : (*reply)["results"]) {
      if (out.size() == labels.size()) break;
      // An element that is no array adds an empty list instead of being skipped, so out[i] still
      // belongs to labels[i].
      out.push_back(mention_items_from_json(el));
    }
  // Pads a short or misshapen reply: three labels with one result give that result and two empty
  // lists.
  out.resize(labels.size());
  co_return out;
}

}  // namespace qx::adapters::cloud
