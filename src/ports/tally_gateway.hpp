// TallyGateway: the port through which the application reads the books of the Tally company
// open on this computer and writes ledgers, cost centres and vouchers into it.
//
// The Tally client implements it; the Tally link, the push engine, the uploads posting and
// the agent drafts call it. One object is shared by every task: implementations must be safe
// to call from several tasks (and threads) at once, and keep no state of a caller's between
// calls. `endpoint` is a plain accessor callable from any thread.
//
// Operations that an implementation does not offer keep their default body: either a
// neutral answer (nothing, zero, empty lists) or `TallyError::Responded` with a sentence
// ending "is not supported by this gateway".
//
// Arguments are taken by value: a coroutine keeps what it is given, so a caller may start
// an operation and await it later without keeping the arguments alive.
//
//   auto vouchers = co_await tally->pull_vouchers_between(company, from, to);
//   if (!vouchers) log(vouchers.error().display());
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/errors.hpp"
#include "ports/tally_records.hpp"
#include "ports/tally_requests.hpp"

namespace qx::ports {

class TallyGateway {
 public:
  virtual ~TallyGateway() = default;

  // The product, the open company and the banner. No default.
  virtual Task<Result<TallyDetection, TallyError>> detect_tally() = 0;

  // Where Tally is reached, as "host:port". Default: nothing.
  virtual std::optional<std::string> endpoint() const;

  // Whether a Tally process runs on this computer; empty when it cannot tell. Never fails.
  // Default: empty.
  virtual Task<std::optional<bool>> is_tally_running();

  // The companies loaded in Tally. No default.
  virtual Task<Result<std::vector<TallyCompanyEntry>, TallyError>> list_companies() = 0;

  // The company open in Tally; empty when none is open. No default.
  virtual Task<Result<std::optional<TallyCompanyRef>, TallyError>> current_company() = 0;

  // The open company's profile; empty when none is open. No default.
  virtual Task<Result<std::optional<CompanyProfile>, TallyError>> company_profile() = 0;

  // The books-begin date of the open company. Default: empty.
  virtual Task<Result<std::optional<Date>, TallyError>> books_from();

  // Godown and unit names of a company. Default: two empty lists.
  virtual Task<Result<StockPlaces, TallyError>> godown_and_unit_names(std::string company);

  // Highest master and voucher alter ids of the company open in Tally (the name is the
  // bound company's; implementations may not use it). Default: 0 and 0.
  virtual Task<Result<AlterIds, TallyError>> max_alter_ids(std::string company);

  // The latest voucher date later than today. Default: empty.
  virtual Task<Result<std::optional<Date>, TallyError>> latest_voucher_date_after_today(
      std::string company, Date today);

  // Default: "ledger balances are not supported by this gateway".
  virtual Task<Result<std::vector<LedgerBalance>, TallyError>> pull_ledger_balances(
      std::string company, Date from, Date to);

  // Default: "stock items are not supported by this gateway".
  virtual Task<Result<std::vector<TallyStockItem>, TallyError>> pull_stock_items(
      std::string company, Date from, Date to);

  // Default: "cost centres are not supported by this gateway".
  virtual Task<Result<std::vector<TallyCostCentre>, TallyError>> pull_cost_centres(
      std::string company);

  // Default: "cost centre creation is not supported by this gateway".
  virtual Task<Result<void, TallyError>> create_cost_centre(std::string company, std::string name);

  // Default: an empty list.
  virtual Task<Result<std::vector<TallyVoucherType>, TallyError>> pull_voucher_types(
      std::string company);

  // A step-by-step check of the connection. Never fails. Default: product unknown, no
  // banner, no steps.
  virtual Task<TallyDiagnostics> probe();

  // The company's ledgers; only those with an alter id above `since` when it is given.
  // No default.
  virtual Task<Result<std::vector<TallyLedger>, TallyError>> pull_masters_since(
      std::string company, std::optional<std::int64_t> since) = 0;

  // Default: the names of `pull_masters_since(company, all)`, in order; its error as is.
  virtual Task<Result<std::vector<std::string>, TallyError>> pull_ledger_names(std::string company);

  // Units, stock groups and stock items. No default.
  virtual Task<Result<std::vector<TallyInventoryMaster>, TallyError>> pull_inventory(
      std::string company) = 0;

  // Account groups. No default.
  virtual Task<Result<std::vector<TallyGroup>, TallyError>> pull_groups(std::string company) = 0;

  // Not offered by the Tally client and called by nobody. No default.
  virtual Task<Result<std::vector<TallyLedger>, TallyError>> pull_ledgers() = 0;

  // Not offered by the Tally client and called by nobody. No default.
  virtual Task<Result<std::vector<TallyVoucher>, TallyError>> pull_vouchers(std::string company,
                                                                            Date from, Date to) = 0;

  // Every voucher dated within [from, to], with its lines. No default.
  virtual Task<Result<std::vector<TallyVoucher>, TallyError>> pull_vouchers_between(
      std::string company, Date from, Date to) = 0;

  // Not offered by the Tally client and called by nobody. No default.
  virtual Task<Result<void, TallyError>> push_voucher() = 0;

  // Imports a document voucher; answers Tally's last voucher id when it gave one.
  // No default.
  virtual Task<Result<std::optional<std::int64_t>, TallyError>> import_voucher(
      DocumentVoucher voucher) = 0;

  // Default: "payment voucher import is not supported by this gateway".
  virtual Task<Result<std::optional<std::int64_t>, TallyError>> import_payment_voucher(
      PaymentVoucher voucher);

  // Default: "journal voucher import is not supported by this gateway".
  virtual Task<Result<std::optional<std::int64_t>, TallyError>> import_journal_voucher(
      TallyJournalVoucher voucher);

  // The GUID of the voucher with that master id; empty when there is none.
  // (The Tally client's name for it: voucher_guid.) Default: empty.
  virtual Task<Result<std::optional<std::string>, TallyError>> voucher_guid_by_master_id(
      std::string company, std::int64_t master_id);

  // (The Tally client's name for it: create_party_ledger.)
  // Default: "party-ledger import is not supported by this gateway".
  virtual Task<Result<void, TallyError>> import_party_ledger(std::string company,
                                                             NewPartyLedger ledger);

  // Default: "ledger creation is not supported by this gateway".
  virtual Task<Result<void, TallyError>> create_ledger(std::string company, std::string name,
                                                       std::string parent_group);

  // Deletes a voucher this program created; answers whether one was deleted (a voucher Tally
  // reports as not existing is no failure).
  // Default: "voucher delete is not supported by this gateway".
  virtual Task<Result<bool, TallyError>> delete_voucher(std::string company,
                                                        VoucherDeletion voucher);
};

using TallyGatewayPtr = std::shared_ptr<TallyGateway>;

// StubTallyGateway: a computer on which Tally does not answer. Reads and writes fail with
// `TallyError::NotReachable`, except that no company is open (`current_company` and
// `company_profile` answer empty) and detection answers product unknown with every flag
// off; the optional operations keep their default bodies. Stateless.
class StubTallyGateway : public TallyGateway {
 public:
  Task<Result<TallyDetection, TallyError>> detect_tally() override;
  Task<Result<std::vector<TallyCompanyEntry>, TallyError>> list_companies() override;
  Task<Result<std::optional<TallyCompanyRef>, TallyError>> current_company() override;
  Task<Result<std::optional<CompanyProfile>, TallyError>> company_profile() override;
  Task<Result<std::vector<TallyLedger>, TallyError>> pull_masters_since(
      std::string company, std::optional<std::int64_t> since) override;
  Task<Result<std::vector<TallyInventoryMaster>, TallyError>> pull_inventory(
      std::string company) override;
  Task<Result<std::vector<TallyGroup>, TallyError>> pull_groups(std::string company) override;
  Task<Result<std::vector<TallyLedger>, TallyError>> pull_ledgers() override;
  Task<Result<std::vector<TallyVoucher>, TallyError>> pull_vouchers(std::string company, Date from,
                                                                    Date to) override;
  Task<Result<std::vector<TallyVoucher>, TallyError>> pull_vouchers_between(std::string company,
                                                                            Date from,
                                                                            Date to) override;
  Task<Result<void, TallyError>> push_voucher() override;
  Task<Result<std::optional<std::int64_t>, TallyError>> import_voucher(
      DocumentVoucher voucher) override;
};

}  // namespace qx::ports
