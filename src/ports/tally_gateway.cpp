/*
 * Gives the answers of a gateway that has no Tally behind it, in two layers. The base class bodies
 * answer for operations an adapter leaves out, either with an empty value or with a Responded
 * error; the stub fills in the mandatory ones, mostly with NotReachable. These bodies ignore their
 * arguments and await nothing, apart from pull_ledger_names, which calls the virtual
 * pull_masters_since and so works on whatever the adapter supplies.
 */
#include "ports/tally_gateway.hpp"

#include <utility>

namespace qx::ports {

std::string_view to_text(TallyProduct p) {
  switch (p) {
    case TallyProduct::Prime:
      return "prime";
    case TallyProduct::Erp9:
      return "erp9";
    case TallyProduct::Unknown:
      // Leaves the switch to share the final return, which also covers a value outside the
      // enumerators.
      break;
  }
  return "unknown";
}

namespace {

// The sentence names what is missing and ends "is not supported by this gateway".
std::unexpected<TallyError> unsupported(std::string_view sentence) {
  // The unexpected value converts to a failed Result of whatever value type the caller returns, so
  // one helper serves lists, ids and void alike. The view is copied into a string because the
  // error owns its text.
  return fail(TallyError::responded(std::string(sentence)));
}

// Passes no address, so the error names TallyError::kDefaultEndpoint.
std::unexpected<TallyError> not_reachable() { return fail(TallyError::not_reachable()); }

}  // namespace

// Default bodies.

std::optional<std::string> TallyGateway::endpoint() const { return std::nullopt; }

Task<std::optional<bool>> TallyGateway::is_tally_running() { co_return std::nullopt; }

Task<Result<std::optional<Date>, TallyError>> TallyGateway::books_from() {
  // A success that holds an empty optional: the caller must test the Result first and then the
  // optional inside it.
  co_return std::optional<Date>{};
}

Task<Result<StockPlaces, TallyError>> TallyGateway::godown_and_unit_names(std::string) {
  co_return StockPlaces{};
}

Task<Result<AlterIds, TallyError>> TallyGateway::max_alter_ids(std::string) {
  co_return AlterIds{};
}

Task<Result<std::optional<Date>, TallyError>> TallyGateway::latest_voucher_date_after_today(
    std::string, Date) {
  co_return std::optional<Date>{};
}

Task<Result<std::vector<LedgerBalance>, TallyError>> TallyGateway::pull_ledger_balances(std::string,
                                                                                        Date,
                                                                                        Date) {
  co_return unsupported("ledger balances are not supported by this gateway");
}

Task<Result<std::vector<TallyStockItem>, TallyError>> TallyGateway::pull_stock_items(std::string,
                                                                                     Date, Date) {
  co_return unsupported("stock items are not supported by this gateway");
}

Task<Result<std::vector<TallyCostCentre>, TallyError>> TallyGateway::pull_cost_centres(
    std::string) {
  co_return unsupported("cost centres are not supported by this gateway");
}

Task<Result<void, TallyError>> TallyGateway::create_cost_centre(std::string, std::string) {
  co_return unsupported("cost centre creation is not supported by this gateway");
}

Task<Result<std::vector<TallyVoucherType>, TallyError>> TallyGateway::pull_voucher_types(
    std::string) {
  // An empty success, so a caller cannot tell "not offered" from "no voucher types" by this
  // answer.
  co_return std::vector<TallyVoucherType>{};
}

Task<TallyDiagnostics> TallyGateway::probe() { co_return TallyDiagnostics{}; }

Task<Result<std::vector<std::string>, TallyError>> TallyGateway::pull_ledger_names(
    std::string company) {
  // The call is virtual, so it reaches the adapter's own override. Passing nullopt asks for all
  // ledgers; an alter id here would bring only those above it and leave names out.
  auto masters = co_await pull_masters_since(std::move(company), std::nullopt);
  // The error is moved out unchanged, so a caller sees the same kind and text as from
  // pull_masters_since.
  if (!masters) co_return fail(std::move(masters).error());
  std::vector<std::string> names;
  // The size is an upper bound, since masters of another kind are skipped: five masters with three
  // ledgers among them give three names.
  names.reserve(masters->size());
  // The non-const reference lets each name be moved out; masters is local and is not read again
  // afterwards.
  for (auto& m : *masters)
    if (m.kind == TallyMasterKind::Ledger) names.push_back(std::move(m.name));
  co_return names;
}

Task<Result<std::optional<std::int64_t>, TallyError>> TallyGateway::import_payment_voucher(
    PaymentVoucher) {
  co_return unsupported("payment voucher import is not supported by this gateway");
}

Task<Result<std::optional<std::int64_t>, TallyError>> TallyGateway::import_journal_voucher(
    TallyJournalVoucher) {
  co_return unsupported("journal voucher import is not supported by this gateway");
}

Task<Result<std::optional<std::string>, TallyError>> TallyGateway::voucher_guid_by_master_id(
    std::string, std::int64_t) {
  co_return std::optional<std::string>{};
}

Task<Result<void, TallyError>> TallyGateway::import_party_ledger(std::string, NewPartyLedger) {
  co_return unsupported("party-ledger import is not supported by this gateway");
}

Task<Result<void, TallyError>> TallyGateway::create_ledger(std::string, std::string, std::string) {
  co_return unsupported("ledger creation is not supported by this gateway");
}

Task<Result<bool, TallyError>> TallyGateway::delete_voucher(std::string, VoucherDeletion) {
  co_return unsupported("voucher delete is not supported by this gateway");
}

// StubTallyGateway

Task<Result<TallyDetection, TallyError>> StubTallyGateway::detect_tally() {
  // Detection counts as a success here: the absence of Tally is told by the record's fields, not
  // by an error.
  co_return TallyDetection{};
}

Task<Result<std::vector<TallyCompanyEntry>, TallyError>> StubTallyGateway::list_companies() {
  co_return not_reachable();
}

Task<Result<std::optional<TallyCompanyRef>, TallyError>> StubTallyGateway::current_company() {
  co_return std::optional<TallyCompanyRef>{};
}

Task<Result<std::optional<CompanyProfile>, TallyError>> StubTallyGateway::company_profile() {
  co_return std::optional<CompanyProfile>{};
}

Task<Result<std::vector<TallyLedger>, TallyError>> StubTallyGateway::pull_masters_since(
    std::string, std::optional<std::int64_t>) {
  co_return not_reachable();
}

Task<Result<std::vector<TallyInventoryMaster>, TallyError>> StubTallyGateway::pull_inventory(
    std::string) {
  co_return not_reachable();
}

Task<Result<std::vector<TallyGroup>, TallyError>> StubTallyGateway::pull_groups(std::string) {
  co_return not_reachable();
}

Task<Result<std::vector<TallyLedger>, TallyError>> StubTallyGateway::pull_ledgers() {
  co_return not_reachable();
}

Task<Result<std::vector<TallyVoucher>, TallyError>> StubTallyGateway::pull_vouchers(std::string,
                                                                                    Date, Date) {
  co_return not_reachable();
}

Task<Result<std::vector<TallyVoucher>, TallyError>> StubTallyGateway::pull_vouchers_between(
    std::string, Date, Date) {
  co_return not_reachable();
}

Task<Result<void, TallyError>> StubTallyGateway::push_voucher() { co_return not_reachable(); }

Task<Result<std::optional<std::int64_t>, TallyError>> StubTallyGateway::import_voucher(
    DocumentVoucher) {
  co_return not_reachable();
}

}  // namespace qx::ports
