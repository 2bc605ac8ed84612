/*
 * Builds the JSON tree of one voucher from the top down: tally_voucher_json writes the voucher's
 * own fields, then hands each ledger line to entry_json and each stock line to item_json, and both
 * of these use cost_allocations_json for their cost splits. Optional texts pass through put, which
 * leaves the key out instead of writing null. The order of the assignments is the order of the
 * keys in the result, and the test compares the dumped text, so moving a line changes the output.
 */
#include "desktop/ipc/tally_voucher_json.hpp"

#include <span>

namespace qx::desktop::ipc {
namespace {

// Writes the key only when the text is present. The explicit std::string gives the JSON its own
// copy, so the result does not depend on the voucher staying alive.
void put(Json& out, const char* key, const OptionalText& text) {
  if (text) out[key] = std::string(*text);
}

// Gives [] for an empty list, so both callers test for empty first; without that test the key
// would appear with an empty list.
Json cost_allocations_json(std::span<const ports::TallyCostAllocation> list) {
  Json out = Json::array();
  for (const auto& c : list) {
    Json j = Json::object();
    put(j, "category", c.category);
    j["cost_centre"] = c.cost_centre;
    j["amount"] = c.amount;
    out.push_back(std::move(j));
  }
  return out;
}

Json entry_json(const ports::TallyVoucherEntry& e) {
  Json j = Json::object();
  j["ledger"] = e.ledger;
  j["amount"] = e.amount;
  j["is_deemed_positive"] = e.is_deemed_positive;
  put(j, "forex_amount", e.forex_amount);
  put(j, "rate_of_exchange", e.rate_of_exchange);
  // A ledger line without bills gets no bill_allocations key at all.
  if (!e.bill_allocations.empty()) {
    Json bills = Json::array();
    for (const auto& b : e.bill_allocations) {
      Json bj = Json::object();
      bj["name"] = b.name;
      put(bj, "bill_type", b.bill_type);
      bj["amount"] = b.amount;
      put(bj, "forex_amount", b.forex_amount);
      bills.push_back(std::move(bj));
    }
    j["bill_allocations"] = std::move(bills);
  }
  if (!e.cost_allocations.empty())
    j["cost_allocations"] = cost_allocations_json(e.cost_allocations);
  return j;
}

Json item_json(const ports::TallyVoucherItem& i) {
  Json j = Json::object();
  j["stock_item"] = i.stock_item;
  put(j, "billed_qty", i.billed_qty);
  put(j, "actual_qty", i.actual_qty);
  put(j, "rate", i.rate);
  put(j, "amount", i.amount);
  put(j, "discount", i.discount);
  put(j, "hsn", i.hsn);
  // Optional on a stock line, plain on a ledger line. The test is for presence, so a set false is
  // written as false.
  if (i.is_deemed_positive) j["is_deemed_positive"] = *i.is_deemed_positive;
  if (!i.accounting_allocations.empty()) {
    Json list = Json::array();
    for (const auto& a : i.accounting_allocations) {
      Json aj = Json::object();
      aj["ledger_name"] = a.ledger_name;
      aj["is_deemed_positive"] = a.is_deemed_positive;
      aj["amount"] = a.amount;
      if (!a.cost_allocations.empty())
        aj["cost_allocations"] = cost_allocations_json(a.cost_allocations);
      list.push_back(std::move(aj));
    }
    j["accounting_allocations"] = std::move(list);
  }
  if (!i.batch_allocations.empty()) {
    Json list = Json::array();
    for (const auto& b : i.batch_allocations) {
      // A batch line has only optional fields. One with nothing set still goes in as {}, which
      // keeps the count and positions of the lines.
      Json bj = Json::object();
      put(bj, "godown_name", b.godown_name);
      put(bj, "batch_name", b.batch_name);
      put(bj, "order_no", b.order_no);
      put(bj, "tracking_number", b.tracking_number);
      put(bj, "order_due_date", b.order_due_date);
      put(bj, "actual_qty", b.actual_qty);
      put(bj, "amount", b.amount);
      list.push_back(std::move(bj));
    }
    j["batch_allocations"] = std::move(list);
  }
  return j;
}

}  // namespace

Json tally_voucher_json(const ports::TallyVoucher& v) {
  Json j = Json::object();
  j["guid"] = v.guid;
  j["alterid"] = v.alterid;
  j["date"] = v.date;
  j["voucher_type"] = v.voucher_type;
  put(j, "voucher_number", v.voucher_number);
  put(j, "party", v.party);
  put(j, "narration", v.narration);
  put(j, "reference", v.reference);
  put(j, "amount", v.amount);
  put(j, "place_of_supply", v.place_of_supply);
  put(j, "country_of_residence", v.country_of_residence);
  j["is_cancelled"] = v.is_cancelled;
  j["is_optional"] = v.is_optional;
  j["is_post_dated"] = v.is_post_dated;
  // Set even when there are no lines: a voucher without any gives "entries":[] and
  // "inventory_entries":[].
  Json entries = Json::array();
  for (const auto& e : v.entries) entries.push_back(entry_json(e));
  j["entries"] = std::move(entries);
  Json items = Json::array();
  for (const auto& i : v.inventory_entries) items.push_back(item_json(i));
  j["inventory_entries"] = std::move(items);
  if (v.master_id) j["master_id"] = *v.master_id;
  j["is_invoice"] = v.is_invoice;
  put(j, "persisted_view", v.persisted_view);
  put(j, "reference_date", v.reference_date);
  put(j, "irn", v.irn);
  put(j, "gst_registration", v.gst_registration);
  put(j, "voucher_type_guid", v.voucher_type_guid);
  put(j, "reserved_type", v.reserved_type);
  put(j, "numbering_method", v.numbering_method);
  put(j, "voucher_number_series", v.voucher_number_series);
  put(j, "numbering_style", v.numbering_style);
  return j;
}

}  // namespace qx::desktop::ipc
