/*
 * Pins down how the two stub ports answer, the exact texts of the resource types and dispatch
 * statuses, and which port classes are abstract. The stub tests are tables: each row calls one
 * operation, reduces its answer to a string and compares that with the expected text. The
 * vocabulary test walks its tables in both directions, from value to text and back. The classes at
 * the end are never run; they exist for the compiler and the static_asserts that follow them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

#include "ports/busy_ingest.hpp"
#include "ports/integrations_gateway.hpp"
#include "ports/port_outcome_test_util.hpp"
#include "testing/block_on.hpp"

namespace qx::ports {
namespace {

using qx::testing::block_on;
using test_util::outcome;

// The part after "error: " is the same text that IntegrationsError::display() gives for
// Unauthenticated, so a rewording there has to be matched here.
constexpr const char* kUnauthenticated = "error: not authenticated";

// One table row for either port. The std::function gives lambdas of different types one common
// type, and returning a string lets operations with different value types share one table. op only
// labels a failure.
template <class Port>
struct Row {
  const char* op;
  std::function<std::string(Port&)> call;
  const char* expected;
};

TEST(StubIntegrationsGateway, AnswersEveryOperationAsSignedOut) {
  using R = Row<IntegrationsGateway>;
  // Port is the base class here, so each auto& g is an IntegrationsGateway& and the calls reach
  // the stub by virtual dispatch. Three coroutine rows expect success because the stub inherits
  // their default bodies: file_holders gives "ok: list of 0", and the two session operations,
  // having no value, give a bare "ok". base_url returns a plain string, so it skips block_on, and
  // the brackets make an empty result visible as "[]".
  const std::vector<R> rows = {
      {"create_integration",
       [](auto& g) { return outcome(block_on(g.create_integration("Books", 7))); },
       kUnauthenticated},
      {"list_integrations", [](auto& g) { return outcome(block_on(g.list_integrations(7))); },
       kUnauthenticated},
      {"delete_integration",
       [](auto& g) { return outcome(block_on(g.delete_integration(3, 7, "unlink"))); },
       kUnauthenticated},
      {"file_holders", [](auto& g) { return outcome(block_on(g.file_holders(7, "guid-1"))); },
       "ok: list of 0"},
      {"bind", [](auto& g) { return outcome(block_on(g.bind(3, 7, {}))); }, kUnauthenticated},
      {"config", [](auto& g) { return outcome(block_on(g.config(3, 7))); }, kUnauthenticated},
      {"heartbeat",
       [](auto& g) { return outcome(block_on(g.heartbeat(3, 7, "0.23.1", "machine"))); },
       kUnauthenticated},
      {"send_records",
       [](auto& g) {
         // A batch with one record shows that the refusal does not depend on the batch being
         // empty.
         RecordBatch batch{.records = {Json{{"id", 1}}}};
         return outcome(block_on(g.send_records(3, 7, batch)));
       },
       kUnauthenticated},
      {"dispatch", [](auto& g) { return outcome(block_on(g.dispatch(3, 7, "d1"))); },
       kUnauthenticated},
      {"delete_dispatch", [](auto& g) { return outcome(block_on(g.delete_dispatch(3, 7, "d1"))); },
       kUnauthenticated},
      {"cancel_dispatch", [](auto& g) { return outcome(block_on(g.cancel_dispatch(3, 7, "d1"))); },
       kUnauthenticated},
      {"base_url", [](auto& g) { return "[" + g.base_url() + "]"; }, "[]"},
      {"start_session", [](auto& g) { return outcome(block_on(g.start_session(3, 7, {}))); }, "ok"},
      {"finish_session",
       [](auto& g) { return outcome(block_on(g.finish_session(3, 7, "s1", {}))); }, "ok"},
      {"update_watermark",
       [](auto& g) { return outcome(block_on(g.update_watermark(3, 7, "guid-1", 10, 20))); },
       kUnauthenticated},
  };
  // Catches a row dropped by accident, and ASSERT stops the test before a short table can pass. A
  // new operation needs both a row and a higher count.
  ASSERT_EQ(rows.size(), 15u);
  StubIntegrationsGateway stub;
  // One stub serves all rows; it keeps no state, so their order does not matter.
  for (const auto& row : rows) EXPECT_EQ(row.call(stub), row.expected) << row.op;
}

TEST(StubBusyIngest, AnswersEveryOperationAsSignedOut) {
  using R = Row<BusyIngest>;
  // The same scheme for the Busy port, with its own request types behind the {} arguments.
  // Compared with the table above it has no rows for file_holders, delete_dispatch, base_url and
  // update_watermark, hence 15 - 4 = 11.
  const std::vector<R> rows = {
      {"create_integration",
       [](auto& g) { return outcome(block_on(g.create_integration("Books", 7))); },
       kUnauthenticated},
      {"list_integrations", [](auto& g) { return outcome(block_on(g.list_integrations(7))); },
       kUnauthenticated},
      {"delete_integration",
       [](auto& g) { return outcome(block_on(g.delete_integration(3, 7, "unlink"))); },
       kUnauthenticated},
      {"bind", [](auto& g) { return outcome(block_on(g.bind(3, 7, {}))); }, kUnauthenticated},
      {"config", [](auto& g) { return outcome(block_on(g.config(3, 7))); }, kUnauthenticated},
      {"heartbeat",
       [](auto& g) { return outcome(block_on(g.heartbeat(3, 7, "0.23.1", "machine"))); },
       kUnauthenticated},
      {"send_records", [](auto& g) { return outcome(block_on(g.send_records(3, 7, {}))); },
       kUnauthenticated},
      {"dispatch", [](auto& g) { return outcome(block_on(g.dispatch(3, 7, "d1"))); },
       kUnauthenticated},
      {"cancel_dispatch", [](auto& g) { return outcome(block_on(g.cancel_dispatch(3, 7, "d1"))); },
       kUnauthenticated},
      {"start_session", [](auto& g) { return outcome(block_on(g.start_session(3, 7, {}))); }, "ok"},
      {"finish_session",
       [](auto& g) { return outcome(block_on(g.finish_session(3, 7, "s1", {}))); }, "ok"},
  };
  ASSERT_EQ(rows.size(), 11u);
  StubBusyIngest stub;
  for (const auto& row : rows) EXPECT_EQ(row.call(stub), row.expected) << row.op;
}

TEST(IntegrationsVocabulary, WireTextsRoundTripAndAreExact) {
  // Each text is spelled out instead of being derived from the enumerator, so a change to either
  // conversion function shows up as a mismatch.
  const std::vector<std::pair<ResourceType, std::string>> kinds = {
      {ResourceType::Account, "account"},
      {ResourceType::Client, "client"},
      {ResourceType::Vendor, "vendor"},
      {ResourceType::Inventory, "inventory"},
      {ResourceType::JournalEntry, "journal_entry"},
      {ResourceType::SalesInvoice, "sales_invoice"},
      {ResourceType::PurchaseInvoice, "purchase_invoice"},
      {ResourceType::InvoicePayment, "invoice_payment"},
      {ResourceType::CreditNote, "credit_note"},
      {ResourceType::DebitNote, "debit_note"},
      {ResourceType::NumberSeries, "number_series"},
      {ResourceType::SalesOrder, "sales_order"},
      {ResourceType::PurchaseOrder, "purchase_order"},
      {ResourceType::StockVoucher, "stock_voucher"},
  };
  for (const auto& [kind, text] : kinds) {
    EXPECT_EQ(to_text(kind), text);
    // The parser answers with an optional. An empty one never equals a kind, so a text that fails
    // to parse is reported as a mismatch, with the text as label.
    EXPECT_EQ(parse_resource_type(text), kind) << text;
  }
  // Matched exactly: other kinds of record and other letter cases have no ingest type.
  for (const char* other : {"stock_item", "voucher_type", "Account", " account", ""})
    EXPECT_EQ(parse_resource_type(other), std::nullopt) << other;

  // The bool is the expected is_final(). Only queued and processing are still open; partial,
  // failed, skipped and cancelled end a dispatch just as completed does, so code that waits on
  // is_final() must look at the status afterwards to learn how it went.
  const std::vector<std::tuple<DispatchStatus, std::string, bool>> statuses = {
      {DispatchStatus::Queued, "queued", false},
      {DispatchStatus::Processing, "processing", false},
      {DispatchStatus::Completed, "completed", true},
      {DispatchStatus::Partial, "partial", true},
      {DispatchStatus::Failed, "failed", true},
      {DispatchStatus::Skipped, "skipped", true},
      {DispatchStatus::Cancelled, "cancelled", true},
  };
  // final is a keyword only in certain declarations, so it is a valid variable name here.
  for (const auto& [status, text, final] : statuses) {
    EXPECT_EQ(to_text(status), text);
    EXPECT_EQ(parse_dispatch_status(text), status);
    EXPECT_EQ(is_final(status), final) << text;
  }
  // Status texts are case-sensitive too: "completed" parses, "Completed" does not.
  EXPECT_EQ(parse_dispatch_status("Completed"), std::nullopt);
}

// Compile-time: every operation, the defaulted ones included, can be overridden.
class EveryIntegrationsOperation final : public IntegrationsGateway {
 public:
  using E = IntegrationsError;
  // override makes the compiler reject a signature that no longer matches the port. Without it, a
  // changed parameter on an operation with a default body would leave a separate, unrelated
  // function here and still compile.
  Task<Result<std::int64_t, E>> create_integration(std::string, std::int64_t) override {
    co_return 1;
  }
  Task<Result<std::vector<IntegrationListItem>, E>> list_integrations(std::int64_t) override {
    co_return std::vector<IntegrationListItem>{};
  }
  Task<Result<void, E>> delete_integration(std::int64_t, std::int64_t, std::string) override {
    co_return Result<void, E>{};
  }
  // One of the three operations that have a default body; start_session and finish_session below
  // are the others.
  Task<Result<std::vector<FileHolder>, E>> file_holders(std::int64_t, std::string) override {
    co_return std::vector<FileHolder>{};
  }
  Task<Result<TallyConfig, E>> bind(std::int64_t, std::int64_t, BindRequest) override {
    co_return TallyConfig{};
  }
  Task<Result<TallyConfig, E>> config(std::int64_t, std::int64_t) override {
    co_return TallyConfig{};
  }
  Task<Result<TallyConfig, E>> heartbeat(std::int64_t, std::int64_t, std::string,
                                         std::string) override {
    co_return TallyConfig{};
  }
  Task<Result<Dispatch, E>> send_records(std::int64_t, std::int64_t, RecordBatch) override {
    co_return Dispatch{};
  }
  Task<Result<Dispatch, E>> dispatch(std::int64_t, std::int64_t, std::string) override {
    co_return Dispatch{};
  }
  Task<Result<void, E>> delete_dispatch(std::int64_t, std::int64_t, std::string) override {
    co_return Result<void, E>{};
  }
  Task<Result<Dispatch, E>> cancel_dispatch(std::int64_t, std::int64_t, std::string) override {
    co_return Dispatch{};
  }
  std::string base_url() const override { return "https://integrations.example"; }
  Task<Result<void, E>> start_session(std::int64_t, std::int64_t, SessionStart) override {
    co_return Result<void, E>{};
  }
  Task<Result<void, E>> finish_session(std::int64_t, std::int64_t, std::string,
                                       SessionFinish) override {
    co_return Result<void, E>{};
  }
  Task<Result<TallyConfig, E>> update_watermark(std::int64_t, std::int64_t, std::string,
                                                std::optional<std::int64_t>,
                                                std::optional<std::int64_t>) override {
    co_return TallyConfig{};
  }
};

// Builds on the stub, so only the two session operations need writing here; the rest come from
// StubBusyIngest. They take BusySessionStart and BusySessionFinish, not the types of the Tally
// port.
class EveryBusyIngestOperation final : public StubBusyIngest {
 public:
  using E = IntegrationsError;
  Task<Result<void, E>> start_session(std::int64_t, std::int64_t, BusySessionStart) override {
    co_return Result<void, E>{};
  }
  Task<Result<void, E>> finish_session(std::int64_t, std::int64_t, std::string,
                                       BusySessionFinish) override {
    co_return Result<void, E>{};
  }
};

// A class stays abstract while any pure virtual function lacks an override, so a new pure
// operation on the port stops the build here until this class implements it.
static_assert(!std::is_abstract_v<EveryIntegrationsOperation>);
static_assert(!std::is_abstract_v<EveryBusyIngestOperation>);
static_assert(!std::is_abstract_v<StubIntegrationsGateway>);
// The reverse check: each port must keep at least one pure virtual operation, so neither can be
// instantiated directly.
static_assert(std::is_abstract_v<IntegrationsGateway> && std::is_abstract_v<BusyIngest>);

}  // namespace
}  // namespace qx::ports
