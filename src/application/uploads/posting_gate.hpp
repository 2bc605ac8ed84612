// The checkpoints every post of an upload's voucher into Tally passes, and the Day Book looks
// around them:
//
// - `ensure_tally_gate`: the linked company is the one open in Tally, the link is not being
//   changed and still stands on the server (confirmed at most once a minute); answers the name
//   of the company open in Tally. The answer itself is trusted for 2 s.
// - `wait_for_posting_slot`: one post per record key at a time in this program; a second waits
//   (looking every 250 ms) for up to the posting state's slot wait, 180 s.
// - `voucher_type_numbering`: how Tally numbers a voucher type, read once per company and push
//   session.
// - The Day Book pre-flight (`day_book_preflight`) and the presence checks
//   (`collect_day_book_markers`, `day_book_presence_set`): a Day Book that cannot be read is
//   never taken to mean "not in Tally".
//
//   QX_CO_TRY(std::string company, co_await ensure_tally_gate(*state));
//   QX_CO_TRY(PostingSlot slot, co_await wait_for_posting_slot(state, remote_id));
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/tally_link/gate.hpp"
#include "application/uploads/day_book_index.hpp"
#include "common/result.hpp"
#include "common/task.hpp"

namespace qx::app::uploads {

// tally_error_text: Tally's own words when it gave any, else the error's display text.
// tally_error_text: Tally's own words for a refusal or an unreadable reply; for the other kinds
// what happened ("Tally is not answering on 127.0.0.1:9000. ...").
std::string tally_error_text(const ports::TallyError& error);
// tally_may_have_saved: Tally gave no answer (closed, cut off, busy, or it took the request and
// timed out), or an answer that does not say whether it saved (a reply cut off before its end,
// or without its counts or voucher id), so it may have saved what it was sent.
bool tally_may_have_saved(const ports::TallyError& error);

Task<Result<std::string, AppError>> ensure_tally_gate(const AppState& state);
Task<Result<Done, AppError>> company_gate_with_retries(const AppState& state);

// PostingSlot: held while one record is posted; dropping it frees the key.
class PostingSlot {
 public:
  PostingSlot(std::shared_ptr<Guarded<PostingState>> posting, std::string key)
      : posting_(std::move(posting)), key_(std::move(key)) {}
  PostingSlot(PostingSlot&& o) noexcept = default;
  PostingSlot& operator=(PostingSlot&&) = delete;
  PostingSlot(const PostingSlot&) = delete;
  ~PostingSlot();

 private:
  std::shared_ptr<Guarded<PostingState>> posting_;
  std::string key_;
};

// try_begin_posting: the key (upper-cased) taken when free.
bool try_begin_posting(Guarded<PostingState>& posting, const std::string& key);
Task<Result<std::unique_ptr<PostingSlot>, AppError>> wait_for_posting_slot(const AppState& state,
                                                                           std::string key);

Task<std::optional<std::string>> voucher_type_numbering(const AppState& state,
                                                        const std::string& company,
                                                        std::string_view voucher_type);

// LedgerNameSet: a company's ledger names, trimmed and lower-cased, and whether they are the
// ones kept from an earlier read (Tally may have more by now).
struct LedgerNameSet {
  std::shared_ptr<const std::set<std::string>> names;
  bool kept = false;
};

// tally_ledger_name_set: the company's ledger names, kept for 900 s; `read_again` reads Tally
// whatever is kept (and keeps what it read).
Task<Result<LedgerNameSet, AppError>> tally_ledger_name_set(const AppState& state,
                                                            const std::string& company,
                                                            bool read_again = false);

Task<Result<std::shared_ptr<const DayBookIndex>, AppError>> preflight_voucher_index(
    const AppState& state, const std::string& company, int year);
// find_marker_in_day_book: the GUID of the voucher that carries `marker` in the Day Book of the
// company's financial year holding `date`, through the pre-flight's kept index; Tally is read
// afresh when asked, when no fresh index is kept, or when the marker was pushed since the index
// was read (that mark is cleared once the read succeeded). None when the Day Book has no such
// voucher; the pre-flight's error when it cannot be read.
Task<Result<std::optional<std::string>, AppError>> find_marker_in_day_book(
    const AppState& state, const std::string& company, const std::string& marker,
    const std::string& date, bool fresh);
Task<Result<std::optional<DocumentMatch>, AppError>> day_book_preflight(
    const AppState& state, const std::string& company, int year, const std::string& remote_id,
    const DocumentToMatch& voucher);
// collect_day_book_markers: the markers in Tally over this and the last financial year; none
// when either year cannot be read.
Task<std::optional<std::set<std::string>>> collect_day_book_markers(const AppState& state,
                                                                    const std::string& company,
                                                                    bool use_cached);
Task<Result<std::set<std::string>, AppError>> day_book_presence_set(const AppState& state);

enum class Probe { Found, NotFound, Unknown };
// probe_voucher_number: a voucher, not cancelled, with that number within 7 days of the date.
Task<Probe> probe_voucher_number(const AppState& state, const std::string& company,
                                 std::string number, const std::string& date);

// read_iso_date: a "%Y-%m-%d" text as a valid date.
std::optional<ports::Date> read_iso_date(std::string_view text);
// today_of: the calendar date the state's clock reads.
ports::Date today_of(const AppState& state);

// uploads_push_session_reset: a new push session: gate, caches and read-backs forgotten.
void uploads_push_session_reset(const AppState& state);

}  // namespace qx::app::uploads
