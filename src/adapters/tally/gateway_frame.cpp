// TallyGateway: detection, endpoint, the process check, the probe and the operations that
// are not offered.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "adapters/tally/company_requests.hpp"
#include "adapters/tally/master_readers.hpp"
#include "adapters/tally/process_check.hpp"
#include "adapters/tally/tally_client.hpp"
#include "adapters/tally/xml_text.hpp"
#include "common/process_runner.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::tally {
namespace {

// Asks a Tally server what it is and which company it has open, and turns the answers into a
// detection result or a six-step report. Company questions mainly go through
// current_company_query, which is given has_company as its test of a reply; the product is read
// from the HTTP banner. detect_tally returns an error when its company query fails, while probe
// writes errors into step details and carries on. The process check is separate: it runs a program
// on process_pool_ and searches its output. The remembered company idiom and product_logged_ carry
// over from one call to the next.
constexpr std::string_view kTarget = "qx_adapter_tally::client";

// The check runs on the client's own thread: run_process blocks for up to three seconds.
// A plain coroutine function (its argument copied into its frame) rather than a capturing
// lambda: a coroutine lambda's captures live in the closure, which is gone before co_spawn
// runs it.
Task<Result<ProcessOutput, ProcessError>> run_tasklist(std::string program) {
  // tasklist can exit with 0 and print only an INFO line when the filter matches nothing, so the
  // caller must search the text as well as check the exit code.
  co_return run_process(program, {"/FI", "IMAGENAME eq tally.exe", "/FO", "CSV", "/NH"},
                        std::chrono::seconds(3));
}

// Decides whether a reply counts as a match in current_company_query. A company record is enough:
// an envelope without one is no match, a company without a GUID still is.
bool has_company(std::string_view reply) { return read_first_company(reply).has_value(); }

// An absent GUID and an empty one read the same. The ellipsis is added whatever the length:
// "0123456789" shows as "01234567…" and "abc" as "abc…".
std::string guid_text(const std::optional<std::string>& guid) {
  if (!guid || guid->empty()) return "MISSING \u2014 cannot bind";
  return truncate_chars(*guid, 8) + "\u2026";
}

}  // namespace

// The quotes are part of the searched text: they pin the whole CSV field, so "mytally.exe" does
// not match. Lower-casing first lets "TALLY.EXE" match, and empty output gives false.
bool tasklist_shows_tally(std::string_view output) {
  return lower_ascii(to_valid_utf8(output)).find("\"tally.exe\"") != std::string::npos;
}

std::optional<std::string> TallyClient::endpoint() const { return config_.endpoint(); }

Task<Result<ports::TallyDetection, TallyError>> TallyClient::detect_tally() {
  auto match = co_await current_company_query(std::string(kFetchNameGuid), config_.quick_timeout,
                                              has_company);
  // Only a failed query ends detection. A server that answers with no company open goes on, and
  // d.company stays empty.
  if (!match) co_return fail(match.error());
  ports::TallyDetection d;
  if (*match) {
    if (auto c = read_first_company((*match)->reply)) d.company = c->name;
  }
  d.banner = co_await fetch_banner();
  d.product = product_from_banner(d.banner);
  // Without this, a server with no company open would teach the client nothing about its idiom.
  // With it, the next company query can start with the ERP 9 form.
  if (d.product == TallyProduct::Erp9) remember_idiom_if_empty(CompanyIdiom::Erp9);
  // exchange returns the old value, so just the first detection to get here logs, even if several
  // overlap.
  if (!product_logged_.exchange(true)) {
    QX_INFO(kTarget, "Tally product detected", {"product", std::string(product_name(d.product))},
            {"banner", d.banner.value_or("<none>")});
  }
  // Reached only after the company query was answered, so that one reply stands for all four
  // flags; none is tested by itself.
  d.installed = d.running = d.odbc_enabled = d.port_reachable = true;
  co_return d;
}

// Three answers: true or false when the tool ran and its list was read, nullopt when the check
// cannot tell.
Task<std::optional<bool>> TallyClient::is_tally_running() {
  // A task list describes this computer only, so for a Tally on another host it would answer the
  // wrong question.
  if (!is_loopback_ip(config_.address, config_.ipv6)) co_return std::nullopt;
  auto run = co_await boost::asio::co_spawn(
      process_pool_->get_executor(), run_tasklist(process_command_), boost::asio::use_awaitable);
  // The exit code is checked before the text: output that names tally.exe but comes with exit code
  // 1 still means "cannot tell".
  if (!run || run->exit_code != 0) co_return std::nullopt;
  co_return tasklist_shows_tally(run->out);
}

// Adds its six steps in a fixed order whatever fails, so callers can rely on the count and the
// positions.
Task<ports::TallyDiagnostics> TallyClient::probe() {
  ports::TallyDiagnostics report;
  // 1. The banner.
  report.banner = co_await fetch_banner();
  report.product = product_from_banner(report.banner);
  report.steps.push_back(
      {"HTTP GET banner (product)", report.banner.has_value(),
       report.banner.value_or(
           "no response \u2014 is Tally running with its XML/HTTP server enabled on this port?")});
  // 2. Loaded companies and the open one.
  {
    ports::DiagStep step{"XML gateway \u2014 loaded companies", false, ""};
    auto listed = co_await list_companies();
    if (!listed) {
      step.detail = listed.error().display();
    } else {
      const std::size_t n = listed->size();
      auto open = co_await current_company();
      std::optional<std::string> name;
      if (open && *open) name = (*open)->name;
      // The count alone decides: two companies loaded with none open still pass, and only the
      // detail says so.
      step.ok = n > 0;
      const std::string count = std::to_string(n);
      // The order matters: zero is handled first, so n - 1 cannot wrap below zero. Three loaded
      // gives "and 2 others"; two has its own branch for the singular.
      if (n == 0)
        step.detail = "gateway answered but no companies are loaded";
      else if (!name)
        step.detail = count + " loaded, none open";
      else if (n == 1)
        step.detail = "1 loaded: " + *name + " (open)";
      else if (n == 2)
        step.detail = count + " loaded: " + *name + " (open) and 1 other";
      else
        step.detail =
            count + " loaded: " + *name + " (open) and " + std::to_string(n - 1) + " others";
    }
    report.steps.push_back(std::move(step));
  }
  // 3 and 4. Each idiom on its own, without the cache.
  for (CompanyIdiom idiom : {CompanyIdiom::Prime, CompanyIdiom::Erp9}) {
    ports::DiagStep step;
    step.name = idiom == CompanyIdiom::Prime
                    ? "Current company \u2014 $$CurrentCompany (Prime idiom)"
                    : "Current company \u2014 ##SVCurrentCompany (ERP 9 idiom)";
    auto reply = co_await send_envelope(
        current_company_envelope(kFetchNameGuid, idiom_formula(idiom)), config_.quick_timeout);
    // Keeps a failed request apart from an answer without a company. Neither branch sets ok, which
    // stays at its default.
    if (!reply) {
      step.detail = reply.error().display();
    } else if (auto c = read_first_company(*reply)) {
      step.ok = true;
      step.detail = c->name + " (GUID " + guid_text(c->guid) + ")";
    } else {
      step.detail = "no company matched \u2014 none open, or this idiom isn't supported here";
    }
    report.steps.push_back(std::move(step));
  }
  // 5. Books beginning.
  {
    ports::DiagStep step{"Books beginning from", false, ""};
    auto books =
        co_await read_books_from(*this, std::string(kFetchBooksFrom), config_.request_timeout);
    if (!books) {
      step.detail = books.error().display();
    } else if (*books) {
      // The first star opens the result, the second the optional date: 20240401 in the reply shows
      // as 2024-04-01.
      step.ok = true;
      step.detail = iso_date(**books);
    } else {
      step.detail =
          "not exposed \u2014 voucher pull falls back to a fixed floor (slower first sync)";
    }
    report.steps.push_back(std::move(step));
  }
  // 6. The change probe.
  {
    ports::DiagStep step{"Change probe (AltMstId / AltVchId)", false, ""};
    auto match = co_await current_company_query(std::string(kFetchAlterIds), config_.quick_timeout,
                                                has_company);
    if (!match) {
      step.detail = match.error().display();
    } else if (!*match) {
      step.detail = "no company matched the probe";
    } else {
      auto [master, voucher] = read_alter_ids((*match)->reply);
      // Fails only when both ids are below 1; master 120 with voucher 0 passes.
      if (master < 1 && voucher < 1) {
        step.detail =
            "company answered but both AlterIDs are 0 \u2014 auto-sync change detection may not "
            "work on this build (manual sync unaffected)";
      } else {
        step.ok = true;
        step.detail =
            "master " + std::to_string(master) + " \u00b7 voucher " + std::to_string(voucher);
      }
    }
    report.steps.push_back(std::move(step));
  }
  co_return report;
}

Task<Result<std::vector<ports::TallyLedger>, TallyError>> TallyClient::pull_ledgers() {
  co_return fail(TallyError::responded("pull_ledgers not implemented yet"));
}

Task<Result<std::vector<ports::TallyVoucher>, TallyError>> TallyClient::pull_vouchers(std::string,
                                                                                      ports::Date,
                                                                                      ports::Date) {
  co_return fail(TallyError::responded("pull_vouchers not implemented yet"));
}

Task<Result<void, TallyError>> TallyClient::push_voucher() {
  co_return fail(TallyError::responded("push_voucher not implemented yet"));
}

}  // namespace qx::adapters::tally
