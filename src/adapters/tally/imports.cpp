// TallyGateway: master creation, voucher imports and voucher deletion.
#include "adapters/tally/import_result.hpp"
#include "adapters/tally/message_builders.hpp"
#include "adapters/tally/read_list.hpp"
#include "adapters/tally/reply_checks.hpp"
#include "adapters/tally/tally_client.hpp"
#include "adapters/tally/values.hpp"
#include "adapters/tally/xml_text.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::tally {
namespace {

// Builds import and delete requests for Tally and turns each reply into a plain success or a
// TallyError whose text can be shown. The methods share one path: build an envelope, await
// send_envelope, pass a transport error on, then judge the reply by its line errors and counts.
// The three voucher imports judge it through read_voucher_reply, then refuse a reply with
// exceptions, without a voucher id or with id 0. An unconfirmed error means the voucher may be in
// Tally already, while a responded error carries an answer. import_voucher also sends master
// requests first, because the voucher refers to the items and cost centres they make.
constexpr std::string_view kTarget = "qx_adapter_tally::client";

// The voucher imports append " We sent it as a ... voucher dated ..." to this text, so it has to
// end with a full stop and no space.
constexpr std::string_view kExceptionsText =
    "Tally would not take this voucher \u2014 it put it in its exceptions list and gave no reason. "
    "It usually passes: six vouchers refused this way on 15 Sep 2026 imported untouched half an "
    "hour later, with nothing changed. Tally's own exceptions list is the only place a reason "
    "exists.";
// For a reply that does name a voucher id, but names 0. A reply with no id at all gets
// no_voucher_id, which is a different kind of error.
constexpr std::string_view kNoVoucherId =
    "Tally reported success but did not save it \u2014 it returned no voucher id.";

// Replaces kCreatedNothing for cost centres, because a company that does not keep them is one more
// thing for the user to check.
constexpr std::string_view kCostCentreMadeNothing =
    "Tally accepted the request but created nothing. Check that the company keeps cost centres "
    "(F11) and the right company is open, then try again.";

// Closes the unconfirmed errors built in this code, so that the user looks in Tally before posting
// a possible duplicate.
constexpr std::string_view kMayHaveSaved = "Tally may have saved it; check before posting again.";

// VoucherReply: what Tally said of one voucher import.
struct VoucherReply {
  // Created and altered add up to at least 1 here, since read_import_result fails otherwise.
  // Exceptions can still be above 0, and the callers must test it.
  ImportCounts counts;
  // Empty when the reply names no id. An id of 0 is kept as 0, because the callers report the two
  // cases differently.
  std::optional<std::int64_t> last;
};

// read_voucher_reply: the counts and voucher id of a voucher import's reply, or the error to
// show. A reply that is cut off, or lacks a count, says nothing about the voucher: Tally may
// have saved it, so the error says so rather than inviting a second post.
Result<VoucherReply, TallyError> read_voucher_reply(std::string_view reply) {
  // Has to come before the other checks: a cut may have removed the line error or count they look
  // for. A reply that lost just its last character still shows its counts and id, yet is reported
  // as unconfirmed.
  if (!closes_envelope(reply)) {
    return fail(TallyError::unconfirmed(
        "Tally's reply was cut off before it said whether it saved the voucher. " +
        std::string(kMayHaveSaved)));
  }
  // Looked at before the counts, so a refusal is shown in Tally's own words even when the same
  // reply lacks a count. "Already exists" lines are not in this list.
  if (auto errors = line_errors(reply); !errors.empty()) {
    return fail(TallyError::responded(join(errors, "; ")));
  }
  // Tally.ERP 9 gives no EXCEPTIONS element at all; a reply that is otherwise whole (its
  // counts and the voucher id) has then none to report.
  const bool whole = read_count(reply, "CREATED") && read_count(reply, "ALTERED") &&
                     read_last_voucher_id(reply).has_value();
  // The first missing tag in this order is the one named, so an empty RESPONSE reports CREATED.
  // With CREATED 1, ALTERED 0 and LASTVCHID 57 but no EXCEPTIONS, whole is true and the loop
  // passes. Take LASTVCHID away and whole is false, so the same reply fails for its missing
  // EXCEPTIONS count.
  for (auto tag : {"CREATED", "ALTERED", "EXCEPTIONS"}) {
    if (!read_count(reply, tag) && !(whole && std::string_view(tag) == "EXCEPTIONS")) {
      return fail(
          TallyError::unconfirmed("Tally's reply did not say whether it saved the voucher (no " +
                                  std::string(tag) + " count). " + std::string(kMayHaveSaved)));
    }
  }
  // The line errors are known to be empty by now, so what can still fail here is the sum: CREATED
  // 0 with ALTERED 0 gives kCreatedNothing, as a responded error.
  ImportCounts counts = QX_TRY(read_import_result(reply));
  return VoucherReply{counts, read_last_voucher_id(reply)};
}

// no_voucher_id: the error for an accepted voucher whose reply names no voucher id.
TallyError no_voucher_id() {
  // Unconfirmed rather than responded, because the reply counted a voucher without naming it,
  // which proves neither a save nor a refusal.
  return TallyError::unconfirmed("Tally's reply gave no voucher id (LASTVCHID). " +
                                 std::string(kMayHaveSaved));
}

// digest: the text without control characters, cut after `limit` characters when given.
std::string digest(std::string_view text, std::size_t limit = 0) {
  // Control characters go first, so the limit is spent on the characters that are kept.
  std::string s = strip_controls(text);
  // A limit of 0 means the whole text, not an empty one. The log lines use that for requests and
  // cut just the replies.
  return limit ? truncate_chars(s, limit) : s;
}

}  // namespace

// A ledger that already exists is an error here, unlike in create_cost_centre: the "already
// exists" line is left out of the line errors, the counts are 0, and read_import_result answers
// kCreatedNothing.
Task<Result<void, TallyError>> TallyClient::create_ledger(std::string company, std::string name,
                                                          std::string parent_group) {
  auto reply = co_await send_envelope(
      all_masters_envelope(company, ledger_master_xml(name, parent_group, false, false)),
      config_.request_timeout);
  if (!reply) co_return fail(reply.error());
  auto counts = read_import_result(*reply);
  if (!counts) co_return fail(counts.error());
  QX_INFO(kTarget, "created ledger in Tally", {"ledger", name}, {"group", parent_group});
  co_return Result<void, TallyError>{};
}

// Differs from create_ledger just in the message it sends. CREATED 0 with ALTERED 1 is a success
// too, so a ledger that Tally altered does not fail.
Task<Result<void, TallyError>> TallyClient::import_party_ledger(std::string company,
                                                                ports::NewPartyLedger ledger) {
  auto reply = co_await send_envelope(all_masters_envelope(company, party_ledger_message(ledger)),
                                      config_.request_timeout);
  if (!reply) co_return fail(reply.error());
  auto counts = read_import_result(*reply);
  if (!counts) co_return fail(counts.error());
  QX_INFO(kTarget, "imported party ledger into Tally", {"ledger", ledger.name},
          {"group", ledger.group});
  co_return Result<void, TallyError>{};
}

// Can be repeated for the same name: a centre found in Tally's list, or one Tally says already
// exists, is a success.
Task<Result<void, TallyError>> TallyClient::create_cost_centre(std::string company,
                                                               std::string name) {
  // The trimmed name is the one compared, sent and logged, so blanks around it cannot lead to a
  // second centre.
  const std::string trimmed(trim_ws(name));
  // The list is read before anything is sent. For a company that has "Pune", the name " pune "
  // matches below and returns without an import request. If the list cannot be read, nothing is
  // created.
  auto known = co_await pull_cost_centres(company);
  if (!known) co_return fail(known.error());
  for (const auto& c : *known) {
    if (iequals_ascii(trim_ws(c.name), trimmed)) co_return Result<void, TallyError>{};
  }
  auto reply = co_await send_envelope(
      all_masters_envelope(company, cost_centre_message(trimmed, kDefaultCostCategory)),
      config_.request_timeout);
  if (!reply) co_return fail(reply.error());
  // A reply cut off before its envelope closes may have lost the line error that refused it.
  if (!closes_envelope(*reply)) {
    // Must precede the count check: a reply with CREATED 1 that was cut before its line error
    // would otherwise pass as made. Trying again is harmless, as a centre that was made is then
    // found in the list.
    co_return fail(broke_off("cost centre creation", "it ends before its envelope closes"));
  }
  auto errors = line_errors(*reply);
  if (!errors.empty()) {
    co_return fail(TallyError::responded(
        "Check that the company keeps cost centres (F11). Tally says: " + join(errors, "; ")));
  }
  // Made, or already there (Tally's "already exists", which counts nothing); a reply that says
  // neither made nothing.
  const bool already_there = decoded_line_errors(*reply).size() > errors.size();
  // errors is empty at this point, so already_there holds when decoded_line_errors found at least
  // one line that line_errors left out. For a lone "Cost Centre 'Delhi' already exists" that is 1
  // > 0, and the zero counts are accepted.
  if (!already_there && tag_count(*reply, "CREATED") + tag_count(*reply, "ALTERED") < 1) {
    co_return fail(TallyError::responded(std::string(kCostCentreMadeNothing)));
  }
  QX_INFO(kTarget, "created cost centre in Tally", {"cost_centre", trimmed});
  co_return Result<void, TallyError>{};
}

// The steps run in a fixed order: note check, units and stock items, cost centres, ledger names,
// then the voucher. A failure up to the cost centre requests returns before the voucher is sent,
// with a line error on the ledger alteration as the exception. On success the optional holds an id
// other than 0.
Task<Result<std::optional<std::int64_t>, TallyError>> TallyClient::import_voucher(
    ports::DocumentVoucher voucher) {
  using ports::VoucherDirection;
  const bool note = voucher.direction == VoucherDirection::CreditNote ||
                    voucher.direction == VoucherDirection::DebitNote;
  // Checked before the first request, so a refused note leaves nothing behind in Tally. An invoice
  // number made of blanks counts as none, and a commercial credit needs none.
  if (note && !voucher.commercial_credit &&
      (!voucher.against_invoice || trim_ws(*voucher.against_invoice).empty())) {
    co_return fail(TallyError::responded(
        "A credit or debit note needs the number of the invoice it is against."));
  }
  const std::string number = voucher.voucher_number;
  // Units and stock items first, in the units Tally keeps.
  if (!voucher.inventory.empty()) {
    auto masters = co_await pull_inventory(voucher.company);
    if (!masters) co_return fail(masters.error());
    InventoryIndex index = index_inventory(*masters);
    // Has to run before build_inventory_masters. If Tally keeps Widget in Pcs and the voucher says
    // 2 nos, the line becomes 2 Pcs first, and no "nos" unit is then made for it.
    voucher.inventory = adopt_tally_units(voucher.inventory, index);
    std::string messages = build_inventory_masters(voucher.inventory, index);
    // Empty when Tally already has what the lines need, and then no master request goes out.
    if (!messages.empty()) {
      std::string request = all_masters_envelope(voucher.company, messages);
      auto reply = co_await send_envelope(request, config_.request_timeout);
      if (!reply) co_return fail(reply.error());
      // The counts are not looked at: a request answered just with "already exists" counts
      // nothing, yet the items are there and the voucher can go.
      auto errors = line_errors(*reply);
      if (!errors.empty()) {
        QX_WARN(kTarget, "Tally did not make the voucher's units and stock items",
                {"voucher", number}, {"reply", digest(*reply, 1200)}, {"request", digest(request)});
        co_return fail(TallyError::responded(
            "Tally could not create the units and stock items this voucher needs, so the voucher "
            "was not sent. Tally says: " +
            join(errors, "; ")));
      }
    }
  }
  // Cost centres, and cost centres switched on for the ledgers that carry them.
  if (voucher_has_cost_centres(voucher)) {
    // A cost centre list that cannot be read stops the voucher, while an unreadable ledger list
    // further down does not.
    auto known = co_await pull_cost_centres(voucher.company);
    if (!known) co_return fail(known.error());
    std::string messages = build_cost_centre_masters(voucher, *known);
    if (!messages.empty()) {
      auto reply = co_await send_envelope(all_masters_envelope(voucher.company, messages),
                                          config_.request_timeout);
      if (!reply) co_return fail(reply.error());
      auto errors = line_errors(*reply);
      if (!errors.empty()) {
        // Joined once, for both the log line and the error.
        std::string refused = join(errors, "; ");
        QX_WARN(kTarget, "Tally did not make the voucher's cost centres", {"voucher", number},
                {"refused", refused});
        co_return fail(TallyError::responded(
            "Tally could not create the cost centres this voucher is tagged to, so the voucher was "
            "not sent. Check that the company keeps cost centres (F11). Tally says: " +
            refused));
      }
    }
    // Only a voucher tagged to a cost centre switches cost centres on: a tag without a name
    // tags nothing.
    auto with_centres = ledgers_with_cost_centres(voucher);
    if (!with_centres.empty()) {
      std::string messages;
      // One request carries the alterations of all these ledgers.
      for (const auto& l : with_centres) messages += ledger_alter_cost_centres_message(l);
      auto reply = co_await send_envelope(all_masters_envelope(voucher.company, messages),
                                          config_.request_timeout);
      // A transport failure still ends the import here. A line error, handled below, does not.
      if (!reply) co_return fail(reply.error());
      auto errors = line_errors(*reply);
      if (!errors.empty()) {
        // The voucher request creates a missing ledger with cost centres on.
        QX_DEBUG(kTarget, "cost centres not turned on for a ledger Tally does not have yet",
                 {"voucher", number}, {"refused", join(errors, "; ")});
      }
    }
  }
  // Only the ledgers Tally lacks are created with the voucher. A ledger list that cannot be read
  // leaves every one in the request.
  std::set<std::string> existing;
  // Names are stored trimmed and in lower case, so Tally's " input cgst " stands for the voucher's
  // "Input CGST" and that ledger is not created again.
  if (auto names = co_await pull_ledger_names(voucher.company))
    for (const auto& n : *names) existing.insert(lower_unicode(trim_ws(n)));
  // Built last, because it needs both the units adopted above and the ledger names just read.
  const std::string request = document_voucher_envelope(voucher, existing);
  auto reply = co_await send_envelope(request, config_.request_timeout);
  if (!reply) co_return fail(reply.error());
  const std::string direction(direction_name(voucher.direction));
  auto read = read_voucher_reply(*reply);
  if (!read) {
    QX_WARN(kTarget, "Tally refused the voucher", {"voucher", number}, {"direction", direction},
            {"reply", digest(*reply, 1200)}, {"request", digest(request)});
    co_return fail(read.error());
  }
  // Points into read, so it is valid just as long as read is.
  const ImportCounts* counts = &read->counts;
  const auto last = read->last;
  // Positive counts are not enough for a save. A reply with CREATED 1, EXCEPTIONS 1 and id 58 ends
  // here as a refusal, because the exceptions count is tested before the id.
  if (counts->exceptions > 0 || !last || *last == 0) {
    QX_WARN(kTarget, "Tally did not save the voucher", {"voucher", number},
            {"direction", direction}, {"created", counts->created}, {"altered", counts->altered},
            {"exceptions", counts->exceptions}, {"reply", digest(*reply, 600)},
            {"request", digest(request)});
    if (counts->exceptions > 0) {
      co_return fail(TallyError::responded(std::string(kExceptionsText) + " We sent it as a " +
                                           std::string(direction_voucher_type(voucher.direction)) +
                                           " voucher dated " + tally_display_date(voucher.date) +
                                           "."));
    }
    // Reached when all three counts are present but LASTVCHID is not, for example 1, 0 and 0. An
    // id of 0 falls through to the next line, as a definite answer.
    if (!last) co_return fail(no_voucher_id());
    co_return fail(TallyError::responded(std::string(kNoVoucherId)));
  }
  QX_INFO(kTarget, "imported voucher into Tally", {"voucher", number}, {"direction", direction},
          {"created", counts->created}, {"altered", counts->altered}, {"last_vch_id", *last});
  co_return last;
}

// Sends a single request, with no master steps before it, and judges the reply by the same rules
// as import_voucher.
Task<Result<std::optional<std::int64_t>, TallyError>> TallyClient::import_payment_voucher(
    ports::PaymentVoucher voucher) {
  // Used for the log and the error text. A type other than Receipt is worded as Payment.
  const std::string type =
      voucher.voucher_type == ports::PaymentVoucherType::Receipt ? "Receipt" : "Payment";
  const std::string request = payment_voucher_envelope(voucher);
  auto reply = co_await send_envelope(request, config_.request_timeout);
  if (!reply) co_return fail(reply.error());
  // An error from read_voucher_reply returns at this point, so the warning below covers replies
  // that were read but did not show a save.
  QX_CO_TRY(const VoucherReply read, read_voucher_reply(*reply));
  const ImportCounts* counts = &read.counts;
  const auto last = read.last;
  if (counts->exceptions > 0 || !last || *last == 0) {
    QX_WARN(kTarget, "Tally did not save the payment voucher", {"remote_id", voucher.remote_id},
            {"voucher_type", type}, {"created", counts->created}, {"altered", counts->altered},
            {"exceptions", counts->exceptions}, {"reply", digest(*reply, 600)},
            {"request", digest(request)});
    if (counts->exceptions > 0) {
      co_return fail(TallyError::responded(std::string(kExceptionsText) + " We sent it as a " +
                                           type + " voucher dated " +
                                           tally_display_date(voucher.date) + "."));
    }
    if (!last) co_return fail(no_voucher_id());
    co_return fail(TallyError::responded(std::string(kNoVoucherId)));
  }
  QX_INFO(kTarget, "payment voucher imported", {"remote_id", voucher.remote_id},
          {"voucher_type", type});
  co_return last;
}

// Creates no ledgers: Tally refuses a journal naming a ledger the company lacks, and its line
// error comes back through read_voucher_reply.
Task<Result<std::optional<std::int64_t>, TallyError>> TallyClient::import_journal_voucher(
    ports::TallyJournalVoucher voucher) {
  const std::string request = build_journal_envelope(voucher);
  auto reply = co_await send_envelope(request, config_.request_timeout);
  if (!reply) co_return fail(reply.error());
  QX_CO_TRY(const VoucherReply read, read_voucher_reply(*reply));
  const ImportCounts* counts = &read.counts;
  const auto last = read.last;
  if (counts->exceptions > 0 || !last || *last == 0) {
    QX_WARN(kTarget, "Tally did not save the journal voucher", {"remote_id", voucher.remote_id},
            {"created", counts->created}, {"altered", counts->altered},
            {"exceptions", counts->exceptions}, {"reply", digest(*reply, 600)},
            {"request", digest(request)});
    // The wording is Journal whatever voucher.kind holds, so a "contra" is described the same way.
    if (counts->exceptions > 0) {
      co_return fail(TallyError::responded(std::string(kExceptionsText) +
                                           " We sent it as a Journal voucher dated " +
                                           tally_display_date(voucher.date) + "."));
    }
    if (!last) co_return fail(no_voucher_id());
    co_return fail(TallyError::responded(std::string(kNoVoucherId)));
  }
  QX_INFO(kTarget, "journal voucher imported", {"remote_id", voucher.remote_id});
  co_return last;
}

// True means Tally counted a deletion, false that it answered but deleted nothing. Deleting the
// same voucher twice gives true, then false, and no error.
Task<Result<bool, TallyError>> TallyClient::delete_voucher(std::string company,
                                                           ports::VoucherDeletion voucher) {
  // A blank id could not say which voucher is meant, so it is refused before a request is sent.
  if (trim_ws(voucher.remote_id).empty()) {
    co_return fail(TallyError::responded("voucher delete needs the REMOTEID it was created with"));
  }
  auto reply =
      co_await send_envelope(voucher_delete_envelope(company, voucher), config_.request_timeout);
  if (!reply) co_return fail(reply.error());
  // Has to come first: a reply cut in the middle of its DELETED element still shows other counts,
  // and would be taken below for "nothing deleted".
  if (!closes_envelope(*reply)) {
    co_return fail(TallyError::responded(
        "Tally's reply was cut off before it said whether it deleted the voucher. Check the "
        "voucher in Tally before trying again."));
  }
  bool deleted = false;
  auto errors = decoded_line_errors(*reply);
  if (!errors.empty()) {
    // Stays true only while each line error says the voucher is not there. One other error fails
    // the call, and the text then joins all of them, the "does not exist" ones included.
    bool all_gone = true;
    for (const auto& e : errors)
      all_gone = all_gone && lower_unicode(e).starts_with("voucher does not exist");
    if (!all_gone) co_return fail(TallyError::responded(join(errors, "; ")));
  } else if (auto n = read_count(*reply, "DELETED")) {
    // DELETED 0 is a valid answer and gives false, not an error.
    deleted = *n > 0;
  } else {
    // Without a DELETED count, one of these other counts is enough to show that Tally handled the
    // request, and deleted stays false. A reply with none of them says nothing and is an error.
    bool any = false;
    for (auto tag : {"CREATED", "ALTERED", "ERRORS", "IGNORED", "EXCEPTIONS"}) {
      any = any || read_count(*reply, tag).has_value();
    }
    if (!any) {
      co_return fail(
          TallyError::responded("Tally accepted the request but reported nothing. Check the right "
                                "company is open, then try again."));
    }
  }
  QX_INFO(kTarget, "deleted voucher from Tally", {"remote_id", voucher.remote_id},
          {"deleted", deleted});
  co_return deleted;
}

}  // namespace qx::adapters::tally
