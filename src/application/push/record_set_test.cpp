/*
 * Checks that a new record set has its buckets in the expected order and empty, and that
 * add_record keeps a record only under a pair of names the table holds.
 */
#include "application/push/record_set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::app::push {
namespace {

// A run's buckets: the fixed kinds in their sending order, each empty; a record goes to the
// bucket whose kind and section both match, and one that matches none is dropped.
TEST(RecordSet, TheBucketsInTheirOrderAndARecordWithoutOne) {
  RecordSet set = new_record_set();
  std::vector<std::string> kinds;
  for (const auto& b : set) {
    kinds.push_back(std::string(b.kind.resource_type) + "/" + std::string(b.kind.kind));
    EXPECT_EQ(b.size(), 0u);
  }
  // The whole list is compared, so a row added, removed or moved in the table fails here.
  // Positions matter because callers also reach buckets by index.
  EXPECT_EQ(kinds, (std::vector<std::string>{"account/account",
                                             "client/client",
                                             "vendor/vendor",
                                             "inventory/inventory",
                                             "number_series/number_series",
                                             "sales_order/sales_order",
                                             "purchase_order/purchase_order",
                                             "stock_voucher/receipt_note",
                                             "stock_voucher/delivery_note",
                                             "stock_voucher/rejection_in",
                                             "stock_voucher/rejection_out",
                                             "stock_voucher/stock_journal",
                                             "stock_voucher/manufacturing",
                                             "stock_voucher/physical_stock",
                                             "sales_invoice/sales",
                                             "purchase_invoice/purchase",
                                             "journal_entry/contra",
                                             "journal_entry/journal",
                                             "credit_note/credit_note",
                                             "debit_note/debit_note",
                                             "invoice_payment/receipt",
                                             "invoice_payment/payment"}));

  // Both halves of each refused pair occur in the table, but never together: "account" and
  // "vendor" each have a row, "account/vendor" has none. Matching on one half alone would wrongly
  // keep these records.
  EXPECT_FALSE(add_record(set, {"account", "vendor"}, {1, R"({"guid":"g"})"}));
  EXPECT_FALSE(add_record(set, {"stock_voucher", "sales"}, {1, R"({"guid":"g"})"}));
  EXPECT_TRUE(add_record(set, {"vendor", "vendor"}, {2, R"({"guid":"v"})"}));
  // The sum over all buckets shows that the two refused records did not land anywhere else; the
  // return values alone would not prove that.
  std::size_t held = 0;
  for (const auto& b : set) held += b.size();
  EXPECT_EQ(held, 1u);
  // Index 2 is the third row, "vendor/vendor", so the one record kept is in its own bucket.
  EXPECT_EQ(set[2].size(), 1u);
}

}  // namespace
}  // namespace qx::app::push
