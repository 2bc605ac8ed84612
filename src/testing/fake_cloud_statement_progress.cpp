// A statement's reconciliation progress (see fake_cloud_statement_progress.hpp).
#include "testing/fake_cloud_statement_progress.hpp"

#include <chrono>
#include <cmath>

#include "common/text/time_text.hpp"
#include "testing/row_value.hpp"

namespace qx::testing {

// A line without a status is treated as awaiting matching. The last return takes whatever the
// tests above it do not name, so a newly introduced status lands in to_confirm until it is listed
// here.
LineStage line_stage(const Json& line) {
  const std::string state = row_value(line, "reconciliation_status", "awaiting_matching");
  if (state == "posted" || state == "ignored") return LineStage::reconciled;
  if (state == "awaiting_matching" || state == "pending") return LineStage::to_match;
  if (state == "unmatched" || state == "ambiguous" || state == "failed")
    return LineStage::to_review;
  return LineStage::to_confirm;
}

void LineTally::add(const Json& line) {
  ++lines;
  switch (line_stage(line)) {
    case LineStage::to_match:
      ++to_match;
      break;
    case LineStage::to_confirm:
      ++to_confirm;
      break;
    case LineStage::to_review:
      ++to_review;
      break;
    case LineStage::reconciled:
      ++reconciled;
      break;
  }
}

// The 1000.0 makes the division floating and carries one decimal through the rounding: 2 of 3
// gives 666.67, then 667, then 66.7. With 1999 of 2000 it shows 100.0 while a line is still open,
// so completion has to be judged by open() and not by this figure.
double LineTally::percent() const {
  return lines == 0 ? 0.0 : std::round(1000.0 * reconciled / lines) / 10;
}

// Works by exclusion: a status not named here counts as in the books, whereas approved() accepts
// just the names it lists.
bool in_books(const std::string& status) {
  return status != "pending_review" && status != "duplicate" && status != "processing" &&
         status != "locked" && status != "failed";
}

bool approved(const std::string& status) {
  return status == "ready" || status == "reconciling" || status == "matching_failed" ||
         status == "reconciled";
}

LineTally statement_tally(const FakeBankingCompany& co, const Json& statement) {
  LineTally t;
  for (const auto& l : co.lines)
    if (l["bank_statement_id"] == statement["id"] && !row_value(l, "excluded", false)) t.add(l);
  return t;
}

void refresh_statement_progress(const FakeBankingCompany& co, Json& statement) {
  const std::string status = statement["status"];
  if (!approved(status)) return;
  const LineTally t = statement_tally(co, statement);
  if (t.lines == 0) return;
  statement["progress"] = {{"reconciliation_percent", t.percent()},
                           {"open_count", t.open()},
                           {"needs_review_count", t.to_review},
                           {"reconciled_count", t.reconciled},
                           {"lines_count", t.lines}};
  const bool started = !row_value(statement, "reconciliation_started_at", Json()).is_null();
  // Open lines alone do not move a ready statement: it becomes reconciling once a start time is
  // set. A matching_failed one with open lines keeps that status.
  if (t.open() == 0)
    statement["status"] = "reconciled";
  else if (status == "reconciled" || (status == "ready" && started))
    statement["status"] = "reconciling";  // a posting undone, or matching begun
}

void matching_began(FakeBankingCompany& co, const Json& line, std::int64_t now) {
  for (auto& s : co.statements)
    if (s["id"] == row_value(line, "bank_statement_id", Json()) &&
        row_value(s, "reconciliation_started_at", Json()).is_null())
      s["reconciliation_started_at"] =
          text::rfc3339(std::chrono::system_clock::time_point(std::chrono::seconds(now)),
                        text::Fraction::None, text::Offset::Z);
}

}  // namespace qx::testing
