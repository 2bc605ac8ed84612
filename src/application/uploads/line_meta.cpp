/*
 * Sends a reviewed document's save to the cloud and then remembers its Tally line choices in the
 * vault, as one JSON text per company. The choices are picked from the body before it is moved
 * into the cloud call, and stored only after that call succeeds. A store reads the whole map, adds
 * one entry, evicts the oldest past the limit and writes the map back. Reading for a store is
 * strict, so text that cannot be read is not taken for an empty map; reading for the screens falls
 * back to an empty one.
 */
#include "application/uploads/line_meta.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "application/error_mappings.hpp"
#include "application/uploads/posting_state.hpp"
#include "application/uploads/stored_list.hpp"
#include "common/text/white_space.hpp"
#include "telemetry/log.hpp"

namespace qx::app::commands {
namespace {

constexpr std::string_view kTarget = "qx_application::commands::uploads";

std::string key_of(std::int64_t company_id) {
  return "uploads.line_meta." + std::to_string(company_id);
}

// entry_of: an object with "seq" and "meta" (other members skipped) or the pair [seq, meta].
std::optional<LineMetaEntry> entry_of(const Json& v) {
  // Both shapes end in the same two pointers into `v`, so the check of `seq` below serves them
  // alike. An array must have exactly two elements.
  const Json* seq = nullptr;
  const Json* meta = nullptr;
  if (v.is_array()) {
    if (v.size() != 2) return std::nullopt;
    seq = &v[0];
    meta = &v[1];
  } else if (v.is_object()) {
    if (!v.contains("seq") || !v.contains("meta")) return std::nullopt;
    seq = &v["seq"];
    meta = &v["meta"];
  } else {
    return std::nullopt;
  }
  // A whole number may be held as signed or unsigned, and both pass when not negative. A seq of
  // -1, 1.5 or "1" makes the entry unreadable.
  if (!seq->is_number_unsigned() && !(seq->is_number_integer() && seq->get<std::int64_t>() >= 0))
    return std::nullopt;
  return LineMetaEntry{.seq = seq->get<std::uint64_t>(), .meta = *meta};
}

// Used only to show the choices: a vault that gives nothing and text that cannot be read both come
// back as an empty map. A save must not start from this, or it would write a nearly empty map over
// the stored one.
Task<LineMetaMap> load_line_meta(const AppState& state, std::int64_t company_id) {
  auto stored = co_await state.vault->get(key_of(company_id));
  if (!stored) co_return LineMetaMap{};
  co_return parse_line_meta(
      std::string_view(reinterpret_cast<const char*>(stored->data()), stored->size()));
}

// pick: the body's "tally_line_meta" when it is an array of at least one element.
std::optional<Json> pick(const Json& body) {
  // An absent, non-array or empty member counts as no choices, so such a save leaves the choices
  // remembered earlier as they are.
  if (!body.is_object() || !body.contains("tally_line_meta")) return std::nullopt;
  const Json& meta = body["tally_line_meta"];
  if (!meta.is_array() || meta.empty()) return std::nullopt;
  return meta;
}

AppError not_kept() {
  return AppError::invalid_input(
      "QX-UPLOAD-LINE-META",
      "The document was saved, but its Tally line choices could not be kept on this computer. "
      "Save it again to keep them.");
}

Outcome<std::monostate> save_line_meta(const AppState& state, std::int64_t company_id,
                                       const std::string& id, Json meta) {
  // Stored choices that cannot be read are kept aside rather than written over.
  auto map = co_await uploads::load_for_update<LineMetaMap>(*state.vault, key_of(company_id),
                                                            read_line_meta);
  // Stops before anything is written, so a failed load cannot cost the other documents their
  // entries.
  if (!map) co_return fail(not_kept());
  const std::string text = write_line_meta(with_line_meta(std::move(*map), id, std::move(meta)));
  auto stored =
      co_await state.vault->set(key_of(company_id), ports::SecretBytes(text.begin(), text.end()));
  if (!stored) {
    QX_WARN(kTarget, "the Tally line choices were not stored", {"error", stored.error().display()});
    co_return fail(not_kept());
  }
  co_return std::monostate{};
}

// Joins the cloud's answer with the local store. A refused save returns first and leaves the vault
// alone. If the store fails after an accepted save, the caller gets that error instead of the
// cloud's answer, though the document is already saved there.
Outcome<Json> remembered(const AppState& state, std::int64_t company_id, const std::string& id,
                         std::optional<Json> meta, Result<Json, ports::CloudError> got) {
  if (!got) co_return fail(app_error_from_uploads(std::move(got).error()));
  if (meta) {
    auto kept = co_await save_line_meta(state, company_id, id, std::move(*meta));
    if (!kept) co_return fail(std::move(kept).error());
  }
  co_return std::move(*got);
}

}  // namespace

std::optional<LineMetaMap> read_line_meta(std::string_view text) {
  // The reader keeps the last of a member given twice; an entry's "seq" or "meta" given twice
  // makes the stored text unreadable instead. A member of the map given twice is fine: the later
  // one stands.
  bool twice = false;
  std::vector<std::string> entry_keys;
  // Keys of the map arrive at depth 1 and keys of an entry at depth 2, so each new id clears the
  // list and a "seq" deeper inside a meta is not counted. {"41":{"seq":1,"seq":2,"meta":[]}} sets
  // `twice`; two members "41" do not. Returning true keeps every value in the parsed result.
  const Json::parser_callback_t note = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event != Json::parse_event_t::key) return true;
    if (depth == 1) {
      entry_keys.clear();
    } else if (depth == 2 && parsed.is_string()) {
      const auto& k = parsed.get_ref<const std::string&>();
      if (k == "seq" || k == "meta") {
        if (std::ranges::find(entry_keys, k) != entry_keys.end()) twice = true;
        entry_keys.push_back(k);
      }
    }
    return true;
  };
  // With `false` the parser does not throw: broken or empty text gives a discarded value, caught
  // in the next line.
  const Json top = Json::parse(text, note, false);
  if (twice || top.is_discarded() || !top.is_object()) return std::nullopt;
  LineMetaMap out;
  for (auto it = top.begin(); it != top.end(); ++it) {
    auto entry = entry_of(it.value());
    // One bad entry fails the whole text. Skipping it would let the next save write the map back
    // without it.
    if (!entry) return std::nullopt;
    out[it.key()] = std::move(*entry);
  }
  return out;
}

LineMetaMap parse_line_meta(std::string_view text) {
  return read_line_meta(text).value_or(LineMetaMap{});
}

// The id goes through Json so that quotes and backslashes in it are escaped. An empty map gives
// "{}", which reads back as an empty map.
std::string write_line_meta(const LineMetaMap& map) {
  std::string out = "{";
  for (const auto& [id, e] : map) {
    if (out.size() > 1) out += ',';
    out += Json(id).dump();
    out += R"(:{"seq":)" + std::to_string(e.seq) + R"(,"meta":)" + e.meta.dump() + "}";
  }
  return out + "}";
}

// With seqs 4 and 7 in the map the new entry gets 8; in an empty map it gets 1. Saving an id again
// replaces its entry and makes it the newest, without adding to the size.
LineMetaMap with_line_meta(LineMetaMap map, const std::string& id, Json meta) {
  std::uint64_t top = 0;
  for (const auto& [k, e] : map) top = std::max(top, e.seq);
  map[id] = LineMetaEntry{.seq = top + 1, .meta = std::move(meta)};
  // A loop, not a single erase, so a stored map already well over the limit is cut down too. Among
  // equal seqs the first id in byte order goes.
  while (map.size() > kMaxLineMetaEntries) {
    auto oldest = std::ranges::min_element(map, {}, [](const auto& kv) { return kv.second.seq; });
    map.erase(oldest);
  }
  return map;
}

namespace {

// drop_prefetched_invoice: every copy of the document fetched ahead, whichever spelling of its
// kind the prefetch was given.
void drop_prefetched_invoice(Guarded<PostingState>& posting, ports::ReviewKind kind,
                             std::string_view id) {
  // The keys have the form kind, colon, id. The part before the last colon is resolved to a
  // document kind and compared as such, so two spellings of one kind both match. A key without a
  // colon, or with a kind that does not resolve, stays.
  const std::string wanted(text::trim(id));
  posting.with([&](PostingState& p) {
    std::erase_if(p.prefetched_invoices, [&](const auto& entry) {
      const std::string_view key = entry.first;
      const auto colon = key.rfind(':');
      if (colon == std::string_view::npos || key.substr(colon + 1) != wanted) return false;
      auto of = require_document_kind(key.substr(0, colon));
      return of && *of == kind;
    });
  });
}

}  // namespace

Outcome<Json> uploads_staged_save(const AppState& state, std::string upload_id, Json body) {
  QX_UPLOAD_GUARDS(g);
  // Must come before the call below, which moves the body away.
  auto meta = pick(body);
  auto got = co_await state.uploads->update_staged_document(g.token, g.company_id, upload_id,
                                                            std::move(body));
  co_return co_await remembered(state, g.company_id, upload_id, std::move(meta), std::move(got));
}

Outcome<Json> uploads_save_invoice(const AppState& state, std::string kind, std::string id,
                                   Json body) {
  QX_UPLOAD_GUARDS(g);
  auto meta = pick(body);
  // An unknown kind ends here, before the cloud is called or a prefetched copy dropped.
  auto review_kind = require_document_kind(kind);
  if (!review_kind) co_return fail(std::move(review_kind).error());
  auto got = co_await state.uploads->save_invoice(g.token, g.company_id, *review_kind, id,
                                                  std::move(body));
  // The copy fetched ahead for a push is the document before this save: the push reads it anew.
  drop_prefetched_invoice(*state.posting, *review_kind, id);
  // The cloud's result is first looked at here, so the prefetched copy is gone even after a failed
  // save; the next push then fetches the document again.
  co_return co_await remembered(state, g.company_id, id, std::move(meta), std::move(got));
}

Outcome<Json> uploads_line_meta_map(const AppState& state) {
  auto company = co_await require_upload_company(state);
  if (!company) co_return fail(std::move(company).error());
  auto map = co_await load_line_meta(state, *company);
  Json out = Json::object();
  // Only the choices go out; `seq` serves eviction and stays behind.
  for (auto& [id, e] : map) out[id] = std::move(e.meta);
  co_return out;
}

}  // namespace qx::app::commands
