// Fuzz target of the master readers: any reply must never crash them, and what they answer
// keeps its promises (names read from NAME attributes are never empty; reading again gives
// the same counts and the same fault).
//
//   build-fuzz/fuzz/master_readers_fuzz -max_total_time=60 fuzz/corpus/master_readers_fuzz
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "adapters/tally/master_readers.hpp"

namespace {

template <class List>
void same(const List& a, const List& b) {
  if (a.items.size() != b.items.size() || a.fault != b.fault) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qx::adapters::tally;
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  same(read_ledgers(reply), read_ledgers(reply));
  same(read_groups(reply), read_groups(reply));
  same(read_cost_centres(reply), read_cost_centres(reply));
  same(read_voucher_types(reply), read_voucher_types(reply));
  same(read_ledger_balances(reply), read_ledger_balances(reply));
  same(read_stock_items(reply), read_stock_items(reply));
  same(read_inventory_masters(reply, "STOCKITEM", "stock_item"),
       read_inventory_masters(reply, "STOCKITEM", "stock_item"));
  for (const auto& names : {read_element_names(reply, "LEDGER"), read_company_names(reply)}) {
    for (const auto& name : names.items)
      if (name.empty()) std::abort();
  }
  (void)read_first_company(reply);
  (void)latest_date_in_reply(reply);
  return 0;
}
