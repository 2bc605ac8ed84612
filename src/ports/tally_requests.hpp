// Requests the posting code hands the Tally port to write into Tally: vouchers built from
// documents, payments and receipts, journals, party ledgers and voucher deletions. The port
// passes them through; the Tally client turns them into Tally's import messages.
//
// Amounts here are rupees as doubles (the posting code's figures); the Tally client writes
// them with two decimals.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qx::ports {

// CostCentreTag: one cost centre a ledger posting is tagged to. No category means
// "Primary Cost Category".
struct CostCentreTag {
  std::string name;
  double amount = 0;
  std::optional<std::string> category;
};

// ExpenseLeg: one leg on the expense or asset side of a voucher (the income side of a sale).
struct ExpenseLeg {
  std::string ledger;
  std::string group;  // the Tally group a new ledger goes under
  double amount = 0;
  std::optional<std::string> hsn;
  std::vector<CostCentreTag> cost_centres;
};

// InventoryLine: one tracked stock line of a voucher.
struct InventoryLine {
  std::string stock_item;
  std::string unit;
  std::optional<std::string> hsn;
  double qty = 0;
  double amount = 0;   // the line's taxable value
  std::string ledger;  // the ledger the line's value is allocated to
  std::optional<std::string> godown;
  std::optional<double> gst_rate;  // percent
  std::vector<CostCentreTag> cost_centres;
};

// VoucherExtraLeg: a leg added by the reviewer (TDS, freight, discount, part payment).
struct VoucherExtraLeg {
  std::string ledger;
  std::string group;
  double amount = 0;  // positive
  bool reduces_party = false;
};

// TaxLedgerChoice: the GST ledgers chosen for a voucher, by head.
struct TaxLedgerChoice {
  std::optional<std::string> cgst;
  std::optional<std::string> sgst;
  std::optional<std::string> igst;
};

enum class VoucherDirection { Purchase, Sales, CreditNote, DebitNote };

// DocumentVoucher: a voucher built from a processed document (argument of import_voucher).
struct DocumentVoucher {
  std::string company;
  std::string remote_id;
  std::string voucher_number;
  std::string date;  // "YYYY-MM-DD"
  std::string party_ledger;
  std::vector<ExpenseLeg> legs;
  std::vector<InventoryLine> inventory;
  std::vector<VoucherExtraLeg> extra_legs;
  std::optional<std::string> reference;
  std::optional<std::string> against_invoice;
  std::optional<std::string> numbering_method;
  std::optional<std::string> party_gstin;
  std::optional<std::string> place_of_supply;
  std::optional<std::string> narration;
  std::optional<std::string> round_off_ledger;
  std::optional<TaxLedgerChoice> tax_ledgers;
  double taxable = 0;
  double cgst = 0;
  double sgst = 0;
  double igst = 0;
  double round_off = 0;
  double total = 0;
  bool commercial_credit = false;
  VoucherDirection direction = VoucherDirection::Purchase;
};

// PaymentCharge: a bank charge, a leg of its own.
struct PaymentCharge {
  std::string ledger;
  std::string group;
  double amount = 0;
};

enum class PaymentVoucherType { Payment, Receipt };

// PaymentVoucher: a payment or receipt (argument of import_payment_voucher).
struct PaymentVoucher {
  std::string company;
  std::string remote_id;
  std::string date;  // "YYYY-MM-DD"
  std::string voucher_number;
  std::string party_ledger;
  std::string bank_ledger;
  std::string bank_group;
  std::string bill_ref;
  std::vector<PaymentCharge> charges;
  std::optional<std::string> numbering_method;
  std::optional<std::string> narration;
  double amount = 0;
  PaymentVoucherType voucher_type = PaymentVoucherType::Payment;
  bool advance = false;  // settles no bill: the bill allocation is an advance
};

// TallyJournalLine: one ledger leg of a journal.
struct TallyJournalLine {
  std::string ledger;
  double amount = 0;
  bool is_deemed_positive = false;  // Tally's debit side
};

// TallyJournalVoucher: a journal, or a contra/payment/receipt written as plain legs
// (argument of import_journal_voucher).
struct TallyJournalVoucher {
  std::string company;
  std::string remote_id;
  std::string date;  // "YYYY-MM-DD"
  std::string number;
  std::vector<TallyJournalLine> lines;
  std::string kind;  // contra, payment, receipt; anything else is a journal
  std::optional<std::string> numbering_method;
  std::optional<std::string> narration;
};

// NewPartyLedger: a party ledger to create (argument of import_party_ledger).
struct NewPartyLedger {
  std::string name;
  std::string group;
  std::optional<std::string> gstin;
  std::optional<std::string> pan;
  std::optional<std::string> address;
  std::optional<std::string> state;
  std::optional<std::string> pincode;
  std::optional<std::string> country;
  std::optional<std::string> phone;
  std::optional<std::string> email;
};

// VoucherDeletion: a voucher this program created, to delete (argument of delete_voucher).
struct VoucherDeletion {
  std::string remote_id;     // the REMOTEID it was created with
  std::string voucher_type;  // e.g. "Purchase", "Credit Note"
  std::string date;          // "YYYY-MM-DD", may be blank
};

}  // namespace qx::ports
