// TallyGateway: the voucher reads. Every voucher of a period through the voucher report
// (voucher_report.*, voucher_reader.*), and one voucher's GUID by its master id.
//
// A reply cut off or malformed part-way fails with TallyError::XmlParse instead of answering
// the vouchers read before the fault: the push engine moves its watermark past what a read
// answers, so a shorter list taken for the whole period would skip vouchers for good.
#include <utility>

#include "adapters/tally/read_list.hpp"
#include "adapters/tally/reply_checks.hpp"
#include "adapters/tally/tally_client.hpp"
#include "adapters/tally/values.hpp"
#include "adapters/tally/voucher_reader.hpp"
#include "adapters/tally/voucher_report.hpp"
#include "adapters/tally/xml_text.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::tally {
namespace {
constexpr std::string_view kTarget = "qx_adapter_tally::client";
}  // namespace

Task<Result<std::vector<ports::TallyVoucher>, TallyError>> TallyClient::pull_vouchers_between(
    std::string company, ports::Date from, ports::Date to) {
  QX_CO_TRY(std::string reply,
            co_await post_company_read(voucher_report_envelope(company, from, to), company,
                                       config_.heavy_timeout));
  VoucherReport report = parse_voucher_report(reply);
  reply = std::string();  // the records are built; the reply's memory goes back now
  if (!report.complete()) {
    QX_WARN(kTarget, "Tally voucher report incomplete", {"read", report.items.size()},
            {"from", tally_date(from)}, {"to", tally_date(to)}, {"error", *report.fault});
  }
  QX_CO_TRY(auto vouchers, complete_or_error(std::move(report), "voucher report"));
  QX_DEBUG(kTarget, "pulled Tally vouchers", {"count", vouchers.size()}, {"from", tally_date(from)},
           {"to", tally_date(to)});
  co_return std::move(vouchers);
}

Task<Result<std::optional<std::string>, TallyError>> TallyClient::voucher_guid_by_master_id(
    std::string company, std::int64_t master_id) {
  QX_CO_TRY(std::string reply,
            co_await post_company_read(voucher_by_master_id_envelope(company, master_id), company,
                                       config_.request_timeout));
  // A reply cut off before its GUID would read as "no voucher has this master id".
  if (auto fault = reply_fault(reply)) {
    co_return fail(broke_off("voucher lookup", *fault));
  }
  co_return tag_text(reply, "GUID");
}

}  // namespace qx::adapters::tally
