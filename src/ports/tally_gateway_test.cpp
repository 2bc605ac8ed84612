/*
 * Pins down the answers of StubTallyGateway and of the port's default bodies. A table calls the
 * operations through the TallyGateway interface; block_on runs each task to its end, and outcome
 * turns the result into a string to compare with the expected one, with the describe overloads
 * wording the record types. A second test replaces pull_masters_since to watch how the default
 * pull_ledger_names uses it. A class overriding every operation and three static assertions check
 * the interface while compiling.
 */
#include "ports/tally_gateway.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

#include "ports/port_outcome_test_util.hpp"
#include "testing/block_on.hpp"

namespace qx::ports {

// Tells only whether company and banner are present, then gives four flag digits in the order
// installed, running, odbc_enabled, port_reachable. With only running and port_reachable set they
// read 0101.
static std::string describe(const TallyDetection& d) {
  return std::string(to_text(d.product)) + (d.company ? " company" : " no company") +
         (d.banner ? " banner" : " no banner") + " flags " + (d.installed ? "1" : "0") +
         (d.running ? "1" : "0") + (d.odbc_enabled ? "1" : "0") + (d.port_reachable ? "1" : "0");
}
// probe returns the record itself and not a Result, so its row expects this text with no "ok: " in
// front: "unknown no banner 0 steps".
static std::string describe(const TallyDiagnostics& d) {
  return std::string(to_text(d.product)) + (d.banner ? " banner " : " no banner ") +
         std::to_string(d.steps.size()) + " steps";
}
static std::string describe(const StockPlaces& p) {
  return std::to_string(p.godowns.size()) + " godowns " + std::to_string(p.units.size()) + " units";
}
// Master id first: master 12 and voucher 40 read "12,40".
static std::string describe(const AlterIds& a) {
  return std::to_string(a.master) + "," + std::to_string(a.voucher);
}
namespace {

using qx::testing::block_on;
using test_util::outcome;
using namespace std::chrono;

// A range from 1 April to 31 March. The stub and the default bodies ignore dates, so the expected
// strings in the table do not depend on these values.
constexpr Date kFrom = 2025y / April / 1;
constexpr Date kTo = 2026y / March / 31;

// One operation of the table: the name printed on a mismatch, the call, and the text it must
// produce.
struct Row {
  const char* op;
  // Takes the base type, so the generic lambdas deduce TallyGateway and each call goes through
  // virtual dispatch, reaching the stub's override or else the default body.
  std::function<std::string(TallyGateway&)> call;
  const char* expected;
};

// Spelled out rather than built from kDefaultEndpoint, so a change of that constant or of the
// display wording makes the rows fail.
constexpr const char* kNotReachable = "error: Tally not reachable on 127.0.0.1:9000";

// Every operation of the stub, in port order, with what it answers: the stub's own answers and,
// where the stub does not implement an operation, the port's default body.
TEST(StubTallyGateway, AnswersEveryOperationAsAComputerWithoutTally) {
  // endpoint and is_tally_running return a bare optional, hence "none" without "ok: ", while an
  // empty optional inside a Result reads "ok: none". The stub has no pull_ledger_names of its own,
  // yet that row expects kNotReachable: the default body calls the stub's pull_masters_since and
  // hands on its error. Arguments such as "Acme", 7 and 42 have no effect on the answers.
  const std::vector<Row> rows = {
      {"detect_tally", [](auto& g) { return outcome(block_on(g.detect_tally())); },
       "ok: unknown no company no banner flags 0000"},
      {"endpoint", [](auto& g) { return outcome(g.endpoint()); }, "none"},
      {"is_tally_running", [](auto& g) { return outcome(block_on(g.is_tally_running())); }, "none"},
      {"list_companies", [](auto& g) { return outcome(block_on(g.list_companies())); },
       kNotReachable},
      {"current_company", [](auto& g) { return outcome(block_on(g.current_company())); },
       "ok: none"},
      {"company_profile", [](auto& g) { return outcome(block_on(g.company_profile())); },
       "ok: none"},
      {"books_from", [](auto& g) { return outcome(block_on(g.books_from())); }, "ok: none"},
      {"godown_and_unit_names",
       [](auto& g) { return outcome(block_on(g.godown_and_unit_names("Acme"))); },
       "ok: 0 godowns 0 units"},
      {"max_alter_ids", [](auto& g) { return outcome(block_on(g.max_alter_ids("Acme"))); },
       "ok: 0,0"},
      {"latest_voucher_date_after_today",
       [](auto& g) { return outcome(block_on(g.latest_voucher_date_after_today("Acme", kTo))); },
       "ok: none"},
      {"pull_ledger_balances",
       [](auto& g) { return outcome(block_on(g.pull_ledger_balances("Acme", kFrom, kTo))); },
       "error: Tally responded with an error: ledger balances are not supported by this gateway"},
      {"pull_stock_items",
       [](auto& g) { return outcome(block_on(g.pull_stock_items("Acme", kFrom, kTo))); },
       "error: Tally responded with an error: stock items are not supported by this gateway"},
      {"pull_cost_centres", [](auto& g) { return outcome(block_on(g.pull_cost_centres("Acme"))); },
       "error: Tally responded with an error: cost centres are not supported by this gateway"},
      {"create_cost_centre",
       [](auto& g) { return outcome(block_on(g.create_cost_centre("Acme", "Branch"))); },
       "error: Tally responded with an error: cost centre creation is not supported by this "
       "gateway"},
      {"pull_voucher_types",
       [](auto& g) { return outcome(block_on(g.pull_voucher_types("Acme"))); }, "ok: list of 0"},
      {"probe", [](auto& g) { return outcome(block_on(g.probe())); }, "unknown no banner 0 steps"},
      {"pull_masters_since",
       [](auto& g) { return outcome(block_on(g.pull_masters_since("Acme", 7))); }, kNotReachable},
      {"pull_ledger_names", [](auto& g) { return outcome(block_on(g.pull_ledger_names("Acme"))); },
       kNotReachable},
      {"pull_inventory", [](auto& g) { return outcome(block_on(g.pull_inventory("Acme"))); },
       kNotReachable},
      {"pull_groups", [](auto& g) { return outcome(block_on(g.pull_groups("Acme"))); },
       kNotReachable},
      {"pull_ledgers", [](auto& g) { return outcome(block_on(g.pull_ledgers())); }, kNotReachable},
      {"pull_vouchers",
       [](auto& g) { return outcome(block_on(g.pull_vouchers("Acme", kFrom, kTo))); },
       kNotReachable},
      {"pull_vouchers_between",
       [](auto& g) { return outcome(block_on(g.pull_vouchers_between("Acme", kFrom, kTo))); },
       kNotReachable},
      {"push_voucher", [](auto& g) { return outcome(block_on(g.push_voucher())); }, kNotReachable},
      {"import_voucher", [](auto& g) { return outcome(block_on(g.import_voucher({}))); },
       kNotReachable},
      {"import_payment_voucher",
       [](auto& g) { return outcome(block_on(g.import_payment_voucher({}))); },
       "error: Tally responded with an error: payment voucher import is not supported by this "
       "gateway"},
      {"import_journal_voucher",
       [](auto& g) { return outcome(block_on(g.import_journal_voucher({}))); },
       "error: Tally responded with an error: journal voucher import is not supported by this "
       "gateway"},
      {"voucher_guid_by_master_id",
       [](auto& g) { return outcome(block_on(g.voucher_guid_by_master_id("Acme", 42))); },
       "ok: none"},
      {"import_party_ledger",
       [](auto& g) { return outcome(block_on(g.import_party_ledger("Acme", {}))); },
       "error: Tally responded with an error: party-ledger import is not supported by this "
       "gateway"},
      {"create_ledger",
       [](auto& g) { return outcome(block_on(g.create_ledger("Acme", "Rent", "Expenses"))); },
       "error: Tally responded with an error: ledger creation is not supported by this gateway"},
      {"delete_voucher", [](auto& g) { return outcome(block_on(g.delete_voucher("Acme", {}))); },
       "error: Tally responded with an error: voucher delete is not supported by this gateway"},
  };
  // Guards against a row being dropped. The count is kept by hand: a new operation needs its own
  // row and a higher number here. ASSERT stops the test before the loop when they differ.
  ASSERT_EQ(rows.size(), 31u);
  StubTallyGateway stub;
  // EXPECT lets the remaining rows run after a mismatch, and row.op names the operation that
  // failed. One stub can serve all rows because it keeps no state between calls.
  for (const auto& row : rows) EXPECT_EQ(row.call(stub), row.expected) << row.op;
}

// An adapter that offers only the mandatory reads: the default pull_ledger_names derives the
// names from pull_masters_since (all masters, in order) and passes its failure through.
class MastersOnly : public StubTallyGateway {
 public:
  // Must be set before pull_masters_since is called: the body dereferences it unchecked, and doing
  // so on an empty optional is undefined behaviour.
  std::optional<Result<std::vector<TallyLedger>, TallyError>> answer;
  std::vector<std::optional<std::int64_t>> since_seen;

  Task<Result<std::vector<TallyLedger>, TallyError>> pull_masters_since(
      std::string, std::optional<std::int64_t> since) override {
    since_seen.push_back(since);
    // Returns a copy, so the answer stays in place and serves further calls until the test
    // replaces it.
    co_return *answer;
  }
};

TEST(TallyGatewayDefaults, LedgerNamesComeFromAllMastersInOrder) {
  MastersOnly g;
  // Only the names are set, so the kind keeps its default, and the test relies on that passing the
  // Ledger filter. The names are not in alphabetical order, so a body that sorted them would fail.
  g.answer = std::vector<TallyLedger>{{.name = "Cash"}, {.name = "Sales"}, {.name = "Bank"}};
  auto names = block_on(g.pull_ledger_names("Acme"));
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, (std::vector<std::string>{"Cash", "Sales", "Bank"}));
  // The size must be asserted before the element is read, as indexing an empty vector is undefined
  // behaviour.
  ASSERT_EQ(g.since_seen.size(), 1u);
  EXPECT_EQ(g.since_seen[0], std::nullopt);  // all masters, not a delta

  g.answer = fail(TallyError::busy());
  auto failed = block_on(g.pull_ledger_names("Acme"));
  ASSERT_FALSE(failed.has_value());
  // Compares the whole error, with kind, text, time-out and unconfirmed flag, so a body that
  // wrapped or reworded it would fail.
  EXPECT_EQ(failed.error(), TallyError::busy());
}

// Compile-time: an adapter may override every operation, the defaulted ones included.
class EveryOperation final : public TallyGateway {
 public:
  // override makes the compiler reject a method whose signature no longer matches the port, so
  // this class breaks the build when an operation's types change. The bodies return simple values
  // that nothing reads, as no object of the class is created.
  Task<Result<TallyDetection, TallyError>> detect_tally() override { co_return TallyDetection{}; }
  std::optional<std::string> endpoint() const override { return "127.0.0.1:9000"; }
  Task<std::optional<bool>> is_tally_running() override { co_return true; }
  Task<Result<std::vector<TallyCompanyEntry>, TallyError>> list_companies() override {
    co_return std::vector<TallyCompanyEntry>{};
  }
  Task<Result<std::optional<TallyCompanyRef>, TallyError>> current_company() override {
    // nullopt becomes a successful Result with an empty optional, meaning no open company, not an
    // error.
    co_return std::nullopt;
  }
  Task<Result<std::optional<CompanyProfile>, TallyError>> company_profile() override {
    co_return std::nullopt;
  }
  Task<Result<std::optional<Date>, TallyError>> books_from() override { co_return kFrom; }
  Task<Result<StockPlaces, TallyError>> godown_and_unit_names(std::string) override {
    co_return StockPlaces{};
  }
  Task<Result<AlterIds, TallyError>> max_alter_ids(std::string) override {
    co_return AlterIds{1, 2};
  }
  Task<Result<std::optional<Date>, TallyError>> latest_voucher_date_after_today(std::string,
                                                                                Date) override {
    co_return std::nullopt;
  }
  Task<Result<std::vector<LedgerBalance>, TallyError>> pull_ledger_balances(std::string, Date,
                                                                            Date) override {
    co_return std::vector<LedgerBalance>{};
  }
  Task<Result<std::vector<TallyStockItem>, TallyError>> pull_stock_items(std::string, Date,
                                                                         Date) override {
    co_return std::vector<TallyStockItem>{};
  }
  Task<Result<std::vector<TallyCostCentre>, TallyError>> pull_cost_centres(std::string) override {
    co_return std::vector<TallyCostCentre>{};
  }
  Task<Result<void, TallyError>> create_cost_centre(std::string, std::string) override {
    co_return Result<void, TallyError>{};
  }
  Task<Result<std::vector<TallyVoucherType>, TallyError>> pull_voucher_types(std::string) override {
    co_return std::vector<TallyVoucherType>{};
  }
  Task<TallyDiagnostics> probe() override { co_return TallyDiagnostics{}; }
  Task<Result<std::vector<TallyLedger>, TallyError>> pull_masters_since(
      std::string, std::optional<std::int64_t>) override {
    co_return std::vector<TallyLedger>{};
  }
  Task<Result<std::vector<std::string>, TallyError>> pull_ledger_names(std::string) override {
    co_return std::vector<std::string>{};
  }
  Task<Result<std::vector<TallyInventoryMaster>, TallyError>> pull_inventory(std::string) override {
    co_return std::vector<TallyInventoryMaster>{};
  }
  Task<Result<std::vector<TallyGroup>, TallyError>> pull_groups(std::string) override {
    co_return std::vector<TallyGroup>{};
  }
  Task<Result<std::vector<TallyLedger>, TallyError>> pull_ledgers() override {
    co_return std::vector<TallyLedger>{};
  }
  Task<Result<std::vector<TallyVoucher>, TallyError>> pull_vouchers(std::string, Date,
                                                                    Date) override {
    co_return std::vector<TallyVoucher>{};
  }
  Task<Result<std::vector<TallyVoucher>, TallyError>> pull_vouchers_between(std::string, Date,
                                                                            Date) override {
    co_return std::vector<TallyVoucher>{};
  }
  Task<Result<void, TallyError>> push_voucher() override { co_return Result<void, TallyError>{}; }
  Task<Result<std::optional<std::int64_t>, TallyError>> import_voucher(DocumentVoucher) override {
    co_return std::nullopt;
  }
  Task<Result<std::optional<std::int64_t>, TallyError>> import_payment_voucher(
      PaymentVoucher) override {
    co_return std::nullopt;
  }
  Task<Result<std::optional<std::int64_t>, TallyError>> import_journal_voucher(
      TallyJournalVoucher) override {
    co_return std::nullopt;
  }
  Task<Result<std::optional<std::string>, TallyError>> voucher_guid_by_master_id(
      std::string, std::int64_t) override {
    co_return std::nullopt;
  }
  Task<Result<void, TallyError>> import_party_ledger(std::string, NewPartyLedger) override {
    co_return Result<void, TallyError>{};
  }
  Task<Result<void, TallyError>> create_ledger(std::string, std::string, std::string) override {
    co_return Result<void, TallyError>{};
  }
  Task<Result<bool, TallyError>> delete_voucher(std::string, VoucherDeletion) override {
    co_return true;
  }
};

// Fails when a pure virtual operation is added to the port and not overridden above. An added
// operation that has a default body does not trip it.
static_assert(!std::is_abstract_v<EveryOperation>);
static_assert(!std::is_abstract_v<StubTallyGateway>);  // the twelve without a default
// Holds while at least one operation stays pure; it does not check which ones or how many.
static_assert(std::is_abstract_v<TallyGateway>);

}  // namespace
}  // namespace qx::ports
