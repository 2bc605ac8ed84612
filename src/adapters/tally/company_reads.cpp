// TallyGateway: the reads about Tally's companies.
#include "adapters/tally/company_profile.hpp"
#include "adapters/tally/company_requests.hpp"
#include "adapters/tally/master_readers.hpp"
#include "adapters/tally/read_list.hpp"
#include "adapters/tally/read_requests.hpp"
#include "adapters/tally/reply_checks.hpp"
#include "adapters/tally/tally_client.hpp"
#include "adapters/tally/xml_text.hpp"
#include "common/uuid.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::tally {
namespace {

constexpr std::string_view kTarget = "qx_adapter_tally::client";

}  // namespace

Task<Result<std::vector<ports::TallyCompanyEntry>, TallyError>> TallyClient::list_companies() {
  auto reply = co_await post_quick(list_companies_envelope(), config_.quick_timeout);
  if (!reply) co_return fail(reply.error());
  QX_CO_TRY(auto names, complete_or_error(read_company_names(*reply), "company list"));
  // The raw reply is logged once per run of empty lists: exchange sets the flag and tells whether
  // it was set already, and a filled list clears it. Of the replies empty, empty, filled, empty,
  // the first and the fourth are logged.
  if (!names.empty()) {
    empty_list_logged_.store(false);
    QX_DEBUG(kTarget, "listed Tally companies", {"count", names.size()});
  } else if (!empty_list_logged_.exchange(true)) {
    QX_INFO(kTarget, "Tally returned no companies \u2014 raw XML (first 1500 chars)",
            {"snippet", truncate_chars(*reply, 1500)});
  }
  std::vector<ports::TallyCompanyEntry> entries;
  for (auto& n : names) {
    ports::TallyCompanyEntry e;
    // The id is made anew on each call, so it can't serve to recognise a company in a later
    // listing.
    e.id = Uuid::new_v7();
    e.name = std::move(n);
    entries.push_back(std::move(e));
  }
  co_return entries;
}

// The test passed to the query decides whether a reply holds a company at all; the accepted reply
// is then parsed again, since the match carries its text.
Task<Result<std::optional<ports::TallyCompanyRef>, TallyError>> TallyClient::current_company() {
  auto match = co_await current_company_query(
      std::string(kFetchNameGuid), config_.quick_timeout,
      [](std::string_view reply) { return read_first_company(reply).has_value(); });
  if (!match) co_return fail(match.error());
  if (!*match) co_return std::optional<ports::TallyCompanyRef>{};
  auto company = read_first_company((*match)->reply);
  // An empty GUID is turned into none, so callers need to test only for presence.
  if (company && company->guid && company->guid->empty()) company->guid.reset();
  QX_TRACE(kTarget, "read current Tally company",
           {"has_guid", company && company->guid.has_value()});
  co_return company;
}

// Asks with the full profile request first, in one idiom and then the other, and falls back to the
// current-company request. Inside the loop a failed request or a cut reply ends the whole read at
// once; only a complete reply without a named company moves on to the next attempt.
Task<Result<std::optional<ports::CompanyProfile>, TallyError>> TallyClient::company_profile() {
  // With no idiom remembered the comparison is false, so Prime goes first.
  const bool erp_first = cached_idiom() == CompanyIdiom::Erp9;
  const CompanyIdiom order[2] = {erp_first ? CompanyIdiom::Erp9 : CompanyIdiom::Prime,
                                 erp_first ? CompanyIdiom::Prime : CompanyIdiom::Erp9};
  for (CompanyIdiom idiom : order) {
    auto reply = co_await send_envelope(company_profile_envelope(idiom_formula(idiom)),
                                        config_.request_timeout);
    if (!reply) co_return fail(reply.error());
    // A profile read from a reply cut off part-way would lack registrations or fields.
    if (auto fault = reply_fault(*reply)) {
      co_return fail(broke_off("company profile", *fault));
    }
    auto profile = read_company_profile(*reply);
    if (!profile.items.empty()) {
      // Remembered only once it has found a company, as an empty reply does not tell which idiom
      // fits.
      remember_idiom(idiom);
      co_return std::move(profile.items.front());
    }
  }
  // A faulted reply counts as the match, so its fault is said rather than passed over.
  auto match = co_await current_company_query(
      std::string(kFetchProfile), config_.request_timeout,
      [](std::string_view reply) {
        auto profile = read_company_profile(reply);
        return !profile.items.empty() || !profile.complete();
      },
      CutReply::Read);
  if (!match) co_return fail(match.error());
  if (!*match) co_return std::optional<ports::CompanyProfile>{};
  auto profile = read_company_profile((*match)->reply);
  // This must come before front(): the query's test also accepts a faulted reply, whose list may
  // be empty.
  if (profile.fault) co_return fail(broke_off("company profile", *profile.fault));
  co_return std::move(profile.items.front());
}

Task<Result<std::optional<ports::Date>, TallyError>> TallyClient::books_from() {
  auto date =
      co_await read_books_from(*this, std::string(kFetchBooksFrom), config_.request_timeout);
  if (!date) co_return fail(date.error());
  if (*date) {
    QX_DEBUG(kTarget, "read Tally books-begin date", {"books_from", iso_date(**date)});
  } else {
    QX_DEBUG(kTarget, "read Tally books-begin date");
  }
  co_return *date;
}

Task<Result<ports::StockPlaces, TallyError>> TallyClient::godown_and_unit_names(
    std::string company) {
  // The escaped name goes into the envelope's XML, while post_company_read gets the name as given.
  // If either request or either reply fails, no names are returned at all.
  const std::string escaped = xml_escape(company);
  auto godowns =
      co_await post_company_read(collection_envelope("QXGodownNames", escaped, "Godown", "Name"),
                                 company, config_.request_timeout);
  if (!godowns) co_return fail(godowns.error());
  auto units =
      co_await post_company_read(collection_envelope("QXUnitNames", escaped, "Unit", "Name"),
                                 company, config_.request_timeout);
  if (!units) co_return fail(units.error());
  ports::StockPlaces places;
  QX_CO_TRY(places.godowns,
            complete_or_error(read_element_names(*godowns, "GODOWN"), "godown names"));
  QX_CO_TRY(places.units, complete_or_error(read_element_names(*units, "UNIT"), "unit names"));
  co_return places;
}

// The company argument is ignored: the ids are those of whichever company is open. With none open
// the result is a default AlterIds, not an error.
Task<Result<ports::AlterIds, TallyError>> TallyClient::max_alter_ids(std::string) {
  auto match = co_await current_company_query(
      std::string(kFetchAlterIds), config_.quick_timeout,
      [](std::string_view reply) { return read_first_company(reply).has_value(); },
      CutReply::Fails);
  if (!match) co_return fail(match.error());
  ports::AlterIds ids;
  if (*match) std::tie(ids.master, ids.voucher) = read_alter_ids((*match)->reply);
  QX_TRACE(kTarget, "read Tally max AlterIDs", {"master", ids.master}, {"voucher", ids.voucher});
  co_return ids;
}

Task<Result<std::optional<ports::Date>, TallyError>> TallyClient::latest_voucher_date_after_today(
    std::string company, ports::Date after) {
  using std::chrono::days;
  using std::chrono::sys_days;
  // A value that is not a real calendar day ends here, before any day arithmetic and without a
  // request.
  if (!after.ok()) co_return std::optional<ports::Date>{};
  // The window runs from 1 to 1830 days after the given day, about five years: 2024-03-31 gives
  // 2024-04-01 to 2029-04-04.
  const ports::Date from{sys_days{after} + days{1}};
  const ports::Date to{sys_days{after} + days{1830}};
  const auto limit = std::chrono::year{9999};
  // A window that would pass the year 9999 is not asked for: 9995-06-01 plus 1830 days falls in
  // the year 10000, so the result is no date.
  if (!from.ok() || !to.ok() || to.year() > limit) co_return std::optional<ports::Date>{};
  auto reply = co_await post_company_read(
      voucher_dates_envelope(xml_escape(company), tally_date(from), tally_date(to)), company,
      config_.heavy_timeout);
  if (!reply) co_return fail(reply.error());
  // A cut-off reply gives an earlier date, which would bound the post-dated read too soon.
  if (auto fault = reply_fault(*reply)) {
    co_return fail(broke_off("voucher dates", *fault));
  }
  auto latest = latest_date_in_reply(*reply);
  if (latest) {
    QX_DEBUG(kTarget, "read the latest voucher date after today", {"after", iso_date(after)},
             {"latest", iso_date(*latest)});
  } else {
    QX_DEBUG(kTarget, "read the latest voucher date after today", {"after", iso_date(after)});
  }
  co_return latest;
}

}  // namespace qx::adapters::tally
