// The company's books in the cloud: the voucher register, one voucher, the voucher books, the
// cost centres, the chart of accounts and what erasing a voucher would take, read; and the
// records behind a voucher (or one payment on it) deleted. Replies go back unread.
#include "adapters/cloud/agent_client.hpp"
#include "common/text/white_space.hpp"

namespace qx::adapters::cloud {
namespace {

using Read = ports::BooksRead::Kind;
using Record = ports::BooksRecord::Kind;

// Nests the note one level down: reversal("dup") gives {"reversal": {"note": "dup"}}, while
// journal entries and invoices take a flat {"note": "dup"}.
Json reversal(const std::string& note) { return Json{{"reversal", {{"note", note}}}}; }

// id_text: an id below 1 goes out as 0, so a negative id never reaches the cloud as one.
std::string id_text(std::int64_t id) { return std::to_string(id < 1 ? 0 : id); }

}  // namespace

// The id is made into text up front, but only the two single-voucher kinds put it in their path;
// the others ignore what.id. JournalVoucherErasure with id 9 gives "/journal_vouchers/9/erasure".
std::string books_read_path(const ports::BooksRead& what) {
  const std::string id = id_text(what.id);
  switch (what.kind) {
    case Read::JournalVouchers:
      return "/journal_vouchers";
    case Read::JournalVoucher:
      return "/journal_vouchers/" + id;
    case Read::Journals:
      return "/journals";
    case Read::CostCentres:
      return "/cost_centres";
    case Read::Accounts:
      return "/accounts";
    case Read::JournalVoucherErasure:
      return "/journal_vouchers/" + id + "/erasure";
  }
  // Reached only when kind holds a value outside the listed enumerators. The switch has no
  // default, so a compiler that checks enum switches can point out a kind added later.
  return "/journal_vouchers";
}

// Builds path and body without sending anything, so the mapping can be tested without a network.
// An empty second member means the DELETE carries no body at all.
std::pair<std::string, std::optional<Json>> books_delete_request(
    const ports::BooksRecord& record, const std::optional<std::string>& note) {
  std::optional<std::string> given;
  // A blank note counts as no note, and a real one loses its surrounding white space: " dup\n"
  // becomes "dup", while "  " leaves given empty.
  if (note && !text::is_blank(*note)) given = std::string(text::trim(*note));
  const std::string id = id_text(record.id);
  // An absent payment id becomes 0; only the destroy_payment paths use it.
  const std::string payment = id_text(record.payment_id.value_or(0));
  // The body argument is built before this lambda runs, so the cases write given.value_or("") to
  // stay valid without a note; that empty text is then dropped together with its body.
  const auto with_note = [&](Json body) -> std::optional<Json> {
    if (!given) return std::nullopt;
    return body;
  };
  switch (record.kind) {
    case Record::JournalEntry:
      return {"/journal_entries/" + id, with_note(Json{{"note", given.value_or("")}})};
    case Record::SalesInvoice:
      return {"/sales_invoices/" + id, with_note(Json{{"note", given.value_or("")}})};
    case Record::PurchaseInvoice:
      return {"/purchase_invoices/" + id, with_note(Json{{"note", given.value_or("")}})};
    case Record::SalesInvoicePayment:
      return {"/sales_invoices/" + id + "/destroy_payment/" + payment,
              with_note(reversal(given.value_or("")))};
    case Record::PurchaseInvoicePayment:
      return {"/purchase_invoices/" + id + "/destroy_payment/" + payment,
              with_note(reversal(given.value_or("")))};
    case Record::SalesWriteOff:
      // A write-off carries no body, so a given note is not sent.
      return {"/sales_invoices/" + id + "/write_off", std::nullopt};
    case Record::PaymentVoucher:
      return {"/payment_vouchers/" + id, with_note(reversal(given.value_or("")))};
    case Record::CreditNote:
    case Record::DebitNote: {
      // cancel_first goes out with or without a note, so this case bypasses with_note and adds
      // reversal only when there is a note.
      Json body = Json{{"cancel_first", true}};
      if (given) body["reversal"] = {{"note", *given}};
      return {(record.kind == Record::CreditNote ? "/credit_notes/" : "/debit_notes/") + id,
              std::move(body)};
    }
    case Record::CreditNotePayment:
      return {"/credit_notes/" + id + "/destroy_payment/" + payment,
              with_note(reversal(given.value_or("")))};
    case Record::DebitNotePayment:
      return {"/debit_notes/" + id + "/destroy_payment/" + payment,
              with_note(reversal(given.value_or("")))};
    case Record::Erase:
      return {"/journal_vouchers/" + id + "/erasure",
              with_note(Json{{"reason", given.value_or("")}})};
  }
  return {"/journal_entries/" + id, std::nullopt};
}

auto CloudAgentGateway::books_read(std::string token, std::int64_t company_id,
                                   ports::BooksRead what, ports::QueryPairs query) -> R<Json> {
  CompanyRequest request;
  request.client = client_.get();
  request.method = "GET";
  request.path = books_read_path(what);
  request.token = std::move(token);
  request.company_id = company_id;
  request.query = std::move(query);
  co_return co_await fetch_company_json(std::move(request));
}

auto CloudAgentGateway::books_delete(std::string token, std::int64_t company_id,
                                     ports::BooksRecord record, std::optional<std::string> note)
    -> R<Json> {
  // Both results own their data and can be moved into the request below.
  auto [path, body] = books_delete_request(record, note);
  CompanyRequest request;
  request.client = client_.get();
  request.method = "DELETE";
  request.path = std::move(path);
  request.token = std::move(token);
  request.company_id = company_id;
  request.body = std::move(body);
  co_return co_await fetch_company_json(std::move(request));
}

}  // namespace qx::adapters::cloud
