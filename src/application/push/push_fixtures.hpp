// Tally rows shaped like the synthetic company's (src/testing/synthetic_company.cpp): the
// voucher types of a company with custom types below Tally's predefined ones, and vouchers
// whose party is a customer with a "New Ref" bill against a sales or bank ledger.
#pragma once

#include <string>
#include <vector>

#include "ports/tally_records.hpp"

namespace qx::app::push::fixtures {

inline ports::TallyVoucherType type(std::string name, std::optional<std::string> parent,
                                    std::int64_t alterid = 1) {
  ports::TallyVoucherType t;
  t.guid = "vt-" + name;
  t.name = std::move(name);
  t.parent = std::move(parent);
  t.alterid = alterid;
  return t;
}

inline ports::VoucherNumberSeries series(std::string name, std::optional<std::string> method,
                                         std::optional<std::string> style = std::nullopt) {
  ports::VoucherNumberSeries s;
  s.name = std::move(name);
  s.method = std::move(method);
  s.style = std::move(style);
  return s;
}

// The types of a trading company: the predefined ones Tally lists (each its own parent) and
// a few of the company's own.
inline std::vector<ports::TallyVoucherType> company_types() {
  std::vector<ports::TallyVoucherType> out;
  for (const char* p :
       {"Sales", "Purchase", "Receipt", "Payment", "Journal", "Contra", "Credit Note", "Debit Note",
        "Stock Journal", "Sales Order", "Memorandum", "Material In"}) {
    auto t = type(p, p);
    t.numbering_method = "Automatic";
    out.push_back(t);
  }
  out.push_back(type("GST Sales", "Sales"));
  out.push_back(type("Cash Sales", "GST Sales"));  // two levels below Sales
  auto mfg = type("Production", "Stock Journal");
  mfg.as_mfg = true;
  out.push_back(mfg);
  out.push_back(type("Loop A", "Loop B"));
  out.push_back(type("Loop B", "Loop A"));
  auto manual = type("Manual Sales", "Sales");
  manual.numbering_method = "None";  // the chain stops here
  out.push_back(manual);
  return out;
}

inline ports::TallyVoucherEntry entry(std::string ledger, std::string amount, bool debit,
                                      std::optional<std::string> bill_type = std::nullopt,
                                      std::string bill = "1") {
  ports::TallyVoucherEntry e;
  e.ledger = std::move(ledger);
  e.amount = std::move(amount);
  e.is_deemed_positive = debit;
  if (bill_type) e.bill_allocations.push_back({bill, *bill_type, e.amount, {}});
  return e;
}

// voucher: one voucher as the synthetic company writes it: a customer debited with a New Ref
// bill, a sales ledger credited.
inline ports::TallyVoucher voucher(std::string guid, std::string type, std::int64_t alterid = 1) {
  ports::TallyVoucher v;
  v.guid = std::move(guid);
  v.alterid = alterid;
  v.date = "20250407";
  v.voucher_type = std::move(type);
  v.voucher_number = std::to_string(alterid);
  v.party = "Customer 000005";
  v.narration = "Synthetic voucher " + std::to_string(alterid);
  v.amount = "1180.00";
  v.master_id = alterid;
  v.persisted_view = "Accounting Voucher View";
  v.entries.push_back(entry("Customer 000005", "-1180.00", true, "New Ref"));
  v.entries.push_back(entry("Sales 000003", "1180.00", false));
  return v;
}

inline ports::TallyLedger ledger(std::string name, std::string parent,
                                 std::optional<std::string> primary = std::nullopt) {
  ports::TallyLedger l;
  l.name = std::move(name);
  l.guid = "led-" + l.name;
  l.parent = std::move(parent);
  l.primary_group = std::move(primary);
  l.alter_id = 10;
  return l;
}

}  // namespace qx::app::push::fixtures
