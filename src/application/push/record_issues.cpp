/*
 * Gathers what went wrong in one kind's batches in a single pass, so entries keep the order of the
 * batches given. Each batch is read for a whole-batch failure, its record errors, its warnings and
 * a message for the kind, and these steps do not depend on one another. The record errors and
 * warnings are capped; the unfinished batches are not. A second function tells beforehand whether
 * that pass will need the batches' stored records.
 */
#include "application/push/record_issues.hpp"

#include "application/push/master_records.hpp"
#include "application/push/run_summary.hpp"
#include "common/text/ascii.hpp"
#include "common/text/unicode_case.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"

namespace qx::app::push {
namespace {

// An absent text, one that does not parse, one that is not an array and "[]" all count as no
// entries.
bool has_entries(const std::optional<std::string>& errors_json) {
  if (!errors_json) return false;
  auto parsed = qx::json::parse(*errors_json);
  return parsed && parsed->is_array() && !parsed->empty();
}

}  // namespace

KindIssues collect_kind_issues(const std::vector<const ports::PushBatch*>& batches) {
  using ports::BatchState;
  KindIssues out;
  std::uint64_t number = 0;
  for (const ports::PushBatch* b : batches) {
    ++number;
    // A batch that lists record errors is reported through those instead. The number advances for
    // every batch, so if only the third fails as a whole it is still number 3.
    if (is_unfinished_batch(*b) && !has_entries(b->errors_json)) {
      UnfinishedBatch u{b->batch_key, number, b->total_records, answered_records(*b), {}};
      if (b->last_error && !text::is_blank(*b->last_error) && *b->last_error != "manual retry")
        u.message = *b->last_error;
      out.unfinished.push_back(std::move(u));
    }

    // Errors and held records share one limit: with 70 errors and 20 held, a batch listing 25 more
    // is cut to its first 10.
    const std::size_t taken = out.errors.size() + out.held.size();
    if (taken < kMaxRecordIssues && b->errors_json) {
      if (auto list = qx::json::read_text<std::vector<RecordErr>>(*b->errors_json)) {
        const std::size_t room = kMaxRecordIssues - taken;
        if (list->size() > room) list->resize(room);
        std::optional<TextMap<RecordRefs>> refs;
        for (RecordErr& e : *list) {
          if (!e.name && !e.voucher_number && e.external_id) {
            // The records text is parsed at most once per batch, and only when some error has an
            // id but neither name nor voucher number. An id not found leaves the error as it was.
            if (!refs) refs = read_record_refs(b->records_json);
            if (auto it = refs->find(std::string_view(*e.external_id)); it != refs->end()) {
              e.name = it->second.name;
              e.gstin = it->second.gstin;
              e.voucher_number = it->second.voucher_number;
              e.party = it->second.party;
              e.date = it->second.date;
            }
          }
          e.batch_key = b->batch_key;
          (e.kind && *e.kind == "held" ? out.held : out.errors).push_back(std::move(e));
        }
      }
    }

    if (out.warnings.size() < kMaxRecordIssues && b->warnings_json) {
      if (auto list = qx::json::read_text<std::vector<RecordWarning>>(*b->warnings_json)) {
        for (RecordWarning& w : *list) {
          if (out.warnings.size() == kMaxRecordIssues) break;
          out.warnings.push_back(std::move(w));
        }
      }
    }

    // The first failed or dead-letter batch with a usable text gives the kind its message; later
    // ones do not replace it.
    if (!out.message && (b->state == BatchState::Failed || b->state == BatchState::DeadLetter) &&
        b->last_error && !b->last_error->empty() && *b->last_error != "coming_soon" &&
        *b->last_error != "manual retry")
      out.message = *b->last_error;
  }
  return out;
}

// The test on each error must stay the same as the lookup condition in collect_kind_issues, or
// names would go missing when records are left out. The limit is not applied here, so an error
// beyond it can still give true.
bool needs_stored_records(const std::vector<ports::PushBatch>& batches) {
  for (const ports::PushBatch& b : batches) {
    if (!b.errors_json) continue;
    auto list = qx::json::read_text<std::vector<RecordErr>>(*b.errors_json);
    if (!list) continue;
    for (const RecordErr& e : *list)
      if (!e.name && !e.voucher_number && e.external_id) return true;
  }
  return false;
}

}  // namespace qx::app::push
