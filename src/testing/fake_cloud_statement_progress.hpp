// How far a statement's bank lines got in reconciliation, counted one way for every screen that
// shows it: the statement's progress and status on the statements list, an account's open lines
// on the bank accounts list, and the reconciliation totals.
//
// A line is reconciled once it is settled in the books: posted (a match confirmed against a
// voucher already there is posted as a link to it), or set aside as ignored. A line matching or
// a person decided that nobody has confirmed or posted yet (matched, given a ledger, split,
// drafted) is to confirm; one with nothing found or a choice to make (unmatched, ambiguous,
// failed) is to review; a New line, or one being matched, is still to match. Only the lines to
// review count as the statement's needs_review_count; every line not reconciled is open.
//
//   LineTally t = statement_tally(co, statement);   // t.reconciled, t.to_review, t.open()
//   refresh_statement_progress(co, statement);      // its "progress" and its status from them
#pragma once

#include <cstdint>
#include <string>

#include "common/json.hpp"
#include "testing/fake_cloud_banking.hpp"

namespace qx::testing {

enum class LineStage { to_match, to_confirm, to_review, reconciled };
LineStage line_stage(const Json& line);

struct LineTally {
  int lines = 0;
  int to_match = 0;
  int to_confirm = 0;
  int to_review = 0;
  int reconciled = 0;
  void add(const Json& line);
  int open() const { return lines - reconciled; }
  // percent: the reconciled share of the lines, to one decimal; 0 with no lines.
  double percent() const;
};

// in_books: a statement of this status has its lines in the books (and on the reconciliation
// page); approved: one of the four statuses of an approved statement that reconciliation moves
// it between.
bool in_books(const std::string& status);
bool approved(const std::string& status);

// statement_tally: the statement's lines (lines left out in review never count).
LineTally statement_tally(const FakeBankingCompany& co, const Json& statement);

// refresh_statement_progress: an approved statement's "progress" from its lines as they stand,
// and its status with them: reconciled once every line is, reconciling while matching has begun
// on it, else ready. One kept without lines keeps what it was given.
void refresh_statement_progress(const FakeBankingCompany& co, Json& statement);

// matching_began: matching started on the statement of this line (a run took it, or a person
// decided it), at `now` (seconds since 1970) unless it had started before.
void matching_began(FakeBankingCompany& co, const Json& line, std::int64_t now);

}  // namespace qx::testing
