// The voucher view's writer on what the voucher reader never hands it: a batch line with
// nothing in it.
#include "desktop/ipc/tally_voucher_json.hpp"

#include <gtest/gtest.h>

namespace qx::desktop::ipc {
namespace {

TEST(TallyVoucherJson, ABatchLineWithNothingInItIsWrittenAsAnEmptyObject) {
  ports::TallyVoucher v;
  v.guid = "g";
  v.voucher_type = "Sales";
  ports::TallyVoucherItem item;
  item.stock_item = "Gadget";
  item.batch_allocations.push_back({});
  item.batch_allocations.push_back({.godown_name = "Stores"});
  v.inventory_entries.push_back(std::move(item));
  EXPECT_EQ(tally_voucher_json(v).dump(),
            R"({"guid":"g","alterid":0,"date":"","voucher_type":"Sales","is_cancelled":false,)"
            R"("is_optional":false,"is_post_dated":false,"entries":[],"inventory_entries":[)"
            R"({"stock_item":"Gadget","batch_allocations":[{},{"godown_name":"Stores"}]}],)"
            R"("is_invoice":false})");
}

}  // namespace
}  // namespace qx::desktop::ipc
