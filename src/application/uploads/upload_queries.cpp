/*
 * Turns the uploads screens' arguments into query pairs for the cloud, checks bulk operations,
 * filters ids against what is already present, and finds the selected company. The list, review
 * and bulk pairs all start from uploads_query_pairs, and the latter two then remove names from its
 * result, so a new filter field added there reaches all three. The functions keep no state; only
 * the company lookups are coroutines, as they read the vault.
 */
#include "application/uploads/upload_queries.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "application/tally_link/settings.hpp"
#include "common/text/ascii.hpp"
#include "common/text/white_space.hpp"

namespace qx::app::uploads {
namespace {

// Unset and empty texts are treated alike: neither sends a pair.
void push_text(ports::QueryPairs& out, const char* key, const std::optional<std::string>& v) {
  if (v && !v->empty()) out.emplace_back(key, *v);
}

// is_i64_text: an optional sign, then digits only, within the signed 64-bit range.
bool is_i64_text(std::string_view t) {
  const bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  // Leading zeros go first so that length can stand for size: "007" is judged as "7", and all
  // zeros as "0".
  const std::size_t first = t.find_first_not_of('0');
  const std::string_view digits = first == std::string_view::npos ? "0" : t.substr(first);
  if (digits.size() != 19) return digits.size() < 19;
  // With 19 digits on both sides, comparing as text gives the numeric order. The negative limit is
  // one higher, so "-9223372036854775808" passes and the same digits without the sign do not.
  return digits <= (negative ? "9223372036854775808" : "9223372036854775807");
}

}  // namespace

ports::QueryPairs uploads_query_pairs(const UploadsQuery& q) {
  ports::QueryPairs out;
  // Numbers are sent whenever they are set, so page 0 gives "page=0"; only texts are dropped when
  // empty.
  if (q.page) out.emplace_back("page", std::to_string(*q.page));
  if (q.per_page) out.emplace_back("per_page", std::to_string(*q.per_page));
  push_text(out, "term", q.term);
  push_text(out, "review_status", q.review_status);
  push_text(out, "start_date", q.start_date);
  push_text(out, "end_date", q.end_date);
  push_text(out, "date_filter", q.date_filter);
  push_text(out, "direction", q.direction);
  push_text(out, "sort_by", q.sort_by);
  push_text(out, "upload_type", q.upload_type);
  push_text(out, "status", q.status);
  push_text(out, "vendor", q.vendor);
  push_text(out, "uploader", q.uploader);
  push_text(out, "view", q.view);
  push_text(out, "min_amount", q.min_amount);
  push_text(out, "max_amount", q.max_amount);
  push_text(out, "doc_from", q.doc_from);
  push_text(out, "doc_to", q.doc_to);
  push_text(out, "classification_state", q.classification_state);
  return out;
}

namespace {

// Takes the pairs by value and erases in place; the order of the remaining pairs is kept.
ports::QueryPairs without(ports::QueryPairs pairs, std::initializer_list<std::string_view> names) {
  std::erase_if(pairs, [&](const auto& p) {
    return std::find(names.begin(), names.end(), p.first) != names.end();
  });
  return pairs;
}

}  // namespace

ports::QueryPairs review_queue_pairs(const UploadsQuery& query) {
  return without(uploads_query_pairs(query), {"page", "per_page"});
}

ports::QueryPairs bulk_operation_filters(const BulkOperationRequest& request) {
  if (!request.filters) return {};
  return without(uploads_query_pairs(*request.filters),
                 {"page", "per_page", "sort_by", "direction"});
}

Result<void, AppError> check_bulk_operation(const BulkOperationRequest& r) {
  static constexpr std::array<std::string_view, 4> kKnown = {"retry", "approve", "delete",
                                                             "reject"};
  // The match is exact, so "Retry" is unknown. This check comes first, so an unknown operation
  // with no ids reports the operation.
  if (std::find(kKnown.begin(), kKnown.end(), r.operation) == kKnown.end())
    return fail(AppError::invalid_input_with("QX-UPLOAD-BULK-OPERATION",
                                             "Unknown bulk operation '" + r.operation + "'."));
  // With all_matching set, an empty id list is fine, because the filters choose the uploads.
  if (!r.all_matching && r.ids.empty())
    return fail(AppError::invalid_input("QX-UPLOAD-BULK-EMPTY", "Select at least one upload."));
  return {};
}

bool in_id_filter(std::int64_t record_id, const std::optional<std::set<std::string>>& ids) {
  return !ids || ids->contains(std::to_string(record_id));
}

std::vector<std::int64_t> present_master_ids(const std::vector<std::int64_t>& ids,
                                             const std::set<std::string>& markers) {
  std::vector<std::int64_t> out;
  for (std::int64_t id : ids) {
    const std::string digits = std::to_string(id);
    // Either marker is enough: id 12 is present when the set holds "QX-SI-12" or "QX-PI-12". Each
    // input id is tested once, so the input order and its duplicates carry over.
    if (markers.contains("QX-SI-" + digits) || markers.contains("QX-PI-" + digits))
      out.push_back(id);
  }
  return out;
}

// Only the id is upper-cased here, so the set must already hold upper-case text. " ab-1 " matches
// "AB-1" but is returned with its spaces and case as given.
std::vector<std::string> present_remote_ids(const std::vector<std::string>& remote_ids,
                                            const std::set<std::string>& upper_in_tally) {
  std::vector<std::string> out;
  for (const auto& id : remote_ids) {
    std::string upper(text::trim(id));
    for (char& ch : upper) ch = text::ascii_upper(ch);
    if (upper_in_tally.contains(upper)) out.push_back(id);
  }
  return out;
}

Task<std::optional<std::int64_t>> selected_company_id(ports::CredentialVault& vault) {
  const auto active = co_await read_active_company_id(vault);
  // The active company wins; the stored text is read only when there is none.
  if (active) co_return active;
  auto stored = co_await read_vault_text(vault, "auth.company_id");
  if (!stored) co_return std::nullopt;
  std::string_view t = text::trim(*stored);
  // Besides rejecting bad text, this makes the next two steps sound: t is not empty when front()
  // is called, and the number fits, so the result of from_chars needs no check.
  if (!is_i64_text(t)) co_return std::nullopt;
  // from_chars accepts a leading minus but not a plus, so "+42" must lose its sign to be read as
  // 42.
  if (t.front() == '+') t.remove_prefix(1);
  std::int64_t id = 0;
  std::from_chars(t.data(), t.data() + t.size(), id);
  co_return id;
}

Task<bool> has_selected_company(ports::CredentialVault& vault) {
  const auto id = co_await selected_company_id(vault);
  co_return id.has_value();
}

}  // namespace qx::app::uploads
