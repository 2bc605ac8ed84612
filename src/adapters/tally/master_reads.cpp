// TallyGateway: the group, ledger, balance, inventory, cost-centre and voucher-type reads.
#include "adapters/tally/master_readers.hpp"
#include "adapters/tally/read_list.hpp"
#include "adapters/tally/read_requests.hpp"
#include "adapters/tally/tally_client.hpp"
#include "adapters/tally/values.hpp"
#include "adapters/tally/xml_text.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::tally {
namespace {

constexpr std::string_view kTarget = "qx_adapter_tally::client";

}  // namespace

// The parameter is taken by value because a coroutine may suspend: the string then lives in the
// coroutine frame and stays valid until the reply has come. The other reads here follow the same
// pattern for the same reason.
Task<Result<std::vector<ports::TallyGroup>, TallyError>> TallyClient::pull_groups(
    std::string company) {
  // The company goes in twice: escaped inside the envelope, where a name such as "A & B" would
  // break the XML, and plain as an argument of its own. Keep the two apart when copying this call.
  auto reply =
      co_await post_company_read(collection_envelope("QXGroups", xml_escape(company), "Group",
                                                     "Name, GUID, Parent, _PrimaryGroup, AlterID"),
                                 company, config_.request_timeout);
  if (!reply) co_return fail(reply.error());
  QX_CO_TRY(auto groups, complete_or_error(read_groups(*reply), "groups"));
  QX_DEBUG(kTarget, "pulled Tally groups", {"count", groups.size()});
  co_return groups;
}

// Fetches one field per ledger and picks the names off the LEDGER elements, which makes it the
// lighter choice over pull_masters_since when the records themselves are not needed.
Task<Result<std::vector<std::string>, TallyError>> TallyClient::pull_ledger_names(
    std::string company) {
  auto reply = co_await post_company_read(
      collection_envelope("QXLedgerNames", xml_escape(company), "Ledger", "Name"), company,
      config_.request_timeout);
  if (!reply) co_return fail(reply.error());
  QX_CO_TRY(auto names, complete_or_error(read_element_names(*reply, "LEDGER"), "ledger names"));
  QX_DEBUG(kTarget, "pulled Tally ledger names", {"count", names.size()});
  co_return names;
}

// The optional since goes into the request envelope as it is, empty or not; no ledger is filtered
// out here after the reply.
Task<Result<std::vector<ports::TallyLedger>, TallyError>> TallyClient::pull_masters_since(
    std::string company, std::optional<std::int64_t> since) {
  // The masters of a large book run to megabytes, read into records at once: the reply lends
  // the voucher reports' memory and gives it back.
  auto reply =
      co_await post_company_read_watched(masters_since_envelope(xml_escape(company), since),
                                         company, config_.request_timeout, nullptr, true);
  if (!reply) co_return fail(reply.error());
  // The order matters. The ledgers are read while the text is still owned here, then the text is
  // handed back, and the outcome is checked last, so the memory also returns when the read turns
  // out incomplete and the coroutine ends early.
  auto read = read_ledgers(reply->text);
  give_back_reply(std::move(reply->text));
  QX_CO_TRY(auto ledgers, complete_or_error(std::move(read), "ledger masters"));
  // An empty optional must not be dereferenced, hence two log lines instead of one.
  if (since) {
    QX_DEBUG(kTarget, "pulled Tally masters", {"count", ledgers.size()}, {"since", *since});
  } else {
    QX_DEBUG(kTarget, "pulled Tally masters", {"count", ledgers.size()});
  }
  co_return ledgers;
}

// Waits under heavy_timeout, as pull_stock_items does, while the plain collection reads use
// request_timeout. The dates are turned to text once, so the log shows exactly what was asked for.
Task<Result<std::vector<ports::LedgerBalance>, TallyError>> TallyClient::pull_ledger_balances(
    std::string company, ports::Date from, ports::Date to) {
  const std::string f = tally_date(from), t = tally_date(to);
  auto reply = co_await post_company_read(ledger_balances_envelope(xml_escape(company), f, t),
                                          company, config_.heavy_timeout);
  if (!reply) co_return fail(reply.error());
  QX_CO_TRY(auto balances, complete_or_error(read_ledger_balances(*reply), "ledger balances"));
  QX_DEBUG(kTarget, "pulled Tally ledger balances", {"count", balances.size()}, {"from", f},
           {"to", t});
  co_return balances;
}

// Runs three requests one after another and joins their records into one list. If a later step
// fails, what the earlier ones gathered is dropped and the caller gets the error, not a partial
// list.
Task<Result<std::vector<ports::TallyInventoryMaster>, TallyError>> TallyClient::pull_inventory(
    std::string company) {
  // One row per request: what to ask for, which element to read back, and the kind given to the
  // reader, which also labels an incomplete read.
  struct Step {
    const char* id;
    const char* type;
    const char* fetch;
    const char* tag;
    const char* kind;
  };
  // The kind texts are matched by index_inventory, which looks for "unit" and "stock_item", so a
  // change here must be made there too. BaseUnits is fetched for stock items alone, and that index
  // is built from it.
  static constexpr Step kSteps[] = {
      {"QXUnits", "Unit", "Name, GUID, AlterID", "UNIT", "unit"},
      {"QXStockGroups", "StockGroup", "Name, GUID, AlterID, Parent", "STOCKGROUP", "stock_group"},
      {"QXStockItems", "StockItem",
       "Name, GUID, AlterID, Parent, BaseUnits, OpeningBalance, GSTTypeOfSupply, HSNCode",
       "STOCKITEM", "stock_item"},
  };
  const std::string escaped = xml_escape(company);
  std::vector<ports::TallyInventoryMaster> all;
  for (const Step& s : kSteps) {
    auto reply = co_await post_company_read(collection_envelope(s.id, escaped, s.type, s.fetch),
                                            company, config_.request_timeout);
    if (!reply) co_return fail(reply.error());
    QX_CO_TRY(auto part, complete_or_error(read_inventory_masters(*reply, s.tag, s.kind), s.kind));
    for (auto& m : part) all.push_back(std::move(m));
  }
  QX_DEBUG(kTarget, "pulled Tally inventory", {"count", all.size()});
  co_return all;
}

Task<Result<std::vector<ports::TallyStockItem>, TallyError>> TallyClient::pull_stock_items(
    std::string company, ports::Date from, ports::Date to) {
  const std::string f = tally_date(from), t = tally_date(to);
  auto reply = co_await post_company_read(stock_report_envelope(xml_escape(company), f, t), company,
                                          config_.heavy_timeout);
  if (!reply) co_return fail(reply.error());
  QX_CO_TRY(auto items, complete_or_error(read_stock_items(*reply), "stock items"));
  QX_DEBUG(kTarget, "pulled Tally stock items", {"count", items.size()}, {"from", f}, {"to", t});
  co_return items;
}

Task<Result<std::vector<ports::TallyCostCentre>, TallyError>> TallyClient::pull_cost_centres(
    std::string company) {
  auto reply = co_await post_company_read(
      collection_envelope("QXCostCentres", xml_escape(company), "CostCentre",
                          "Name, GUID, AlterID, Parent, Category"),
      company, config_.request_timeout);
  if (!reply) co_return fail(reply.error());
  QX_CO_TRY(auto centres, complete_or_error(read_cost_centres(*reply), "cost centres"));
  QX_DEBUG(kTarget, "pulled Tally cost centres", {"count", centres.size()});
  co_return centres;
}

Task<Result<std::vector<ports::TallyVoucherType>, TallyError>> TallyClient::pull_voucher_types(
    std::string company) {
  // The field list is one string made of two adjacent literals; the comma and blank at the end of
  // the first keep PreventDuplicates a separate field.
  auto reply = co_await post_company_read(
      collection_envelope("QXVchTypes", xml_escape(company), "VoucherType",
                          "Name, GUID, Parent, AlterID, ReservedName, NumberingMethod, "
                          "PreventDuplicates, IsActive, AsMfgJrnl, VoucherNumberSeries"),
      company, config_.request_timeout);
  if (!reply) co_return fail(reply.error());
  QX_CO_TRY(auto types, complete_or_error(read_voucher_types(*reply), "voucher types"));
  QX_DEBUG(kTarget, "pulled Tally voucher types", {"count", types.size()});
  co_return types;
}

}  // namespace qx::adapters::tally
