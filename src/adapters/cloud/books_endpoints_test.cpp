// The books requests: each record kind's path and body, with a note and without one.
#include <gtest/gtest.h>

#include "adapters/cloud/agent_client.hpp"

namespace qx::adapters::cloud {
namespace {

using K = ports::BooksRecord::Kind;

// Runs every row twice, once with a padded note and once with a blank one, so a single table
// covers both body forms of each kind.
TEST(BooksDelete, EachKindsPathAndBody) {
  struct Case {
    K kind;
    std::string path;
    std::optional<Json> with_note;
    std::optional<Json> without;
  };
  // The two common body shapes, holding the note as it should look after trimming.
  const Json note = {{"note", "dup"}};
  const Json reversal = {{"reversal", {{"note", "dup"}}}};
  // The write-off row expects no body even with a note, and the credit and debit note rows expect
  // cancel_first even without one.
  const std::vector<Case> cases = {
      {K::JournalEntry, "/journal_entries/4", note, std::nullopt},
      {K::SalesInvoice, "/sales_invoices/4", note, std::nullopt},
      {K::PurchaseInvoice, "/purchase_invoices/4", note, std::nullopt},
      {K::SalesInvoicePayment, "/sales_invoices/4/destroy_payment/5", reversal, std::nullopt},
      {K::PurchaseInvoicePayment, "/purchase_invoices/4/destroy_payment/5", reversal, std::nullopt},
      {K::SalesWriteOff, "/sales_invoices/4/write_off", std::nullopt, std::nullopt},
      {K::PaymentVoucher, "/payment_vouchers/4", reversal, std::nullopt},
      {K::CreditNote, "/credit_notes/4",
       Json{{"cancel_first", true}, {"reversal", {{"note", "dup"}}}}, Json{{"cancel_first", true}}},
      {K::DebitNote, "/debit_notes/4",
       Json{{"cancel_first", true}, {"reversal", {{"note", "dup"}}}}, Json{{"cancel_first", true}}},
      {K::CreditNotePayment, "/credit_notes/4/destroy_payment/5", reversal, std::nullopt},
      {K::DebitNotePayment, "/debit_notes/4/destroy_payment/5", reversal, std::nullopt},
      {K::Erase, "/journal_vouchers/4/erasure", Json{{"reason", "dup"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    // payment_id is set for all kinds, so a path without the 5 shows that its kind ignores the
    // payment.
    const ports::BooksRecord record{.kind = c.kind, .id = 4, .payment_id = 5};
    // The padding must be gone from the body: " dup\n" has to arrive as "dup".
    const auto [path, body] = books_delete_request(record, std::string(" dup\n"));
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(body, c.with_note) << c.path;
    // White space alone must act like no note, and the path must not change with the note.
    const auto [same, bare] = books_delete_request(record, std::string("  "));
    EXPECT_EQ(same, c.path);
    EXPECT_EQ(bare, c.without) << c.path;
  }
  // Both ids are clamped separately, -4 and -5 each becoming 0; the empty braces pass an absent
  // note.
  const auto [negative, _] =
      books_delete_request({.kind = K::SalesInvoicePayment, .id = -4, .payment_id = -5}, {});
  EXPECT_EQ(negative, "/sales_invoices/0/destroy_payment/0");
}

TEST(BooksRead, Paths) {
  using R = ports::BooksRead::Kind;
  // Kinds without an id in their path leave it out of the initializer.
  EXPECT_EQ(books_read_path({R::JournalVouchers}), "/journal_vouchers");
  EXPECT_EQ(books_read_path({R::JournalVoucher, 9}), "/journal_vouchers/9");
  EXPECT_EQ(books_read_path({R::JournalVoucher, -3}), "/journal_vouchers/0") << "never negative";
  EXPECT_EQ(books_read_path({R::JournalVoucherErasure, 9}), "/journal_vouchers/9/erasure");
  EXPECT_EQ(books_read_path({R::Journals}), "/journals");
  EXPECT_EQ(books_read_path({R::CostCentres}), "/cost_centres");
  EXPECT_EQ(books_read_path({R::Accounts}), "/accounts");
}

}  // namespace
}  // namespace qx::adapters::cloud
