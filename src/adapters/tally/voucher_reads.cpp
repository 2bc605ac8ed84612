// TallyGateway: the voucher reads. Every voucher of a period through the voucher report
// (voucher_report.*, voucher_reader.*), and one voucher's GUID by its master id.
//
// A reply cut off or malformed part-way fails with TallyError::XmlParse instead of answering
// the vouchers read before the fault: the push engine moves its watermark past what a read
// answers, so a shorter list taken for the whole period would skip vouchers for good.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <optional>
#include <utility>

#include "adapters/tally/read_list.hpp"
#include "adapters/tally/reply_checks.hpp"
#include "adapters/tally/tally_client.hpp"
#include "adapters/tally/values.hpp"
#include "adapters/tally/voucher_reader.hpp"
#include "adapters/tally/voucher_report.hpp"
#include "adapters/tally/xml_text.hpp"
#include "common/race.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::tally {
namespace {
constexpr std::string_view kTarget = "qx_adapter_tally::client";
}  // namespace

Task<TallyResult<std::string>> TallyClient::fetch_voucher_report(std::string company,
                                                                 ports::Date from, ports::Date to,
                                                                 std::string reply_storage) {
  co_return co_await post_company_read(voucher_report_envelope(company, from, to), company,
                                       config_.heavy_timeout, std::move(reply_storage));
}

TallyResult<std::vector<ports::TallyVoucher>> TallyClient::read_voucher_report(
    std::string_view reply, ports::Date from, ports::Date to) {
  VoucherReport report = parse_voucher_report(reply);
  if (!report.complete()) {
    QX_WARN(kTarget, "Tally voucher report incomplete", {"read", report.items.size()},
            {"from", tally_date(from)}, {"to", tally_date(to)}, {"error", *report.fault});
  }
  auto vouchers = complete_or_error(std::move(report), "voucher report");
  if (vouchers) {
    QX_DEBUG(kTarget, "pulled Tally vouchers", {"count", vouchers->size()},
             {"from", tally_date(from)}, {"to", tally_date(to)});
  }
  return vouchers;
}

Task<Result<std::vector<ports::TallyVoucher>, TallyError>> TallyClient::pull_vouchers_between(
    std::string company, ports::Date from, ports::Date to) {
  QX_CO_TRY(std::string reply, co_await fetch_voucher_report(std::move(company), from, to));
  auto vouchers = read_voucher_report(reply, from, to);
  reply = std::string();  // the records are built; the reply's memory goes back now
  co_return vouchers;
}

namespace {

// compute: `fn()` as an operation of its own, so that it can run beside another.
template <class F>
Task<std::invoke_result_t<F>> compute(F fn) {
  co_return fn();
}

void rethrow_if(const std::exception_ptr& e) {
  if (e) std::rethrow_exception(e);
}

// Overlapped: each `next()` reads one period's reply into vouchers while the following
// period's request is out; the reply that came back for it waits for the next call. The two
// reply buffers are handed round from period to period, so a read of many months touches the
// pages of two replies, not of one per month.
class Overlapped final : public ports::VoucherWindows {
 public:
  Overlapped(TallyClient& client, std::string company, std::vector<ports::DatePeriod> periods)
      : client_(client), company_(std::move(company)), periods_(std::move(periods)) {}

  Task<Result<std::vector<ports::TallyVoucher>, TallyError>> next() override {
    using boost::asio::deferred;
    using boost::asio::experimental::make_parallel_group;
    using boost::asio::experimental::wait_for_all;
    if (failed_) co_return fail(*failed_);
    if (next_ >= periods_.size()) co_return std::vector<ports::TallyVoucher>{};
    const ports::DatePeriod period = periods_[next_++];
    if (!ahead_) {
      auto fetched = co_await client_.fetch_voucher_report(company_, period.from, period.to,
                                                           std::move(spare_));
      ahead_ = std::move(fetched);
    }
    TallyResult<std::string> reply = std::move(*ahead_);
    ahead_.reset();
    if (!reply) co_return end_with(std::move(reply).error());
    const std::string& text = *reply;
    auto read = [&text, period] {
      return TallyClient::read_voucher_report(text, period.from, period.to);
    };
    if (next_ >= periods_.size()) {
      spare_ = std::string();
      auto rows = read();
      if (!rows) co_return end_with(std::move(rows).error());
      co_return rows;
    }
    const ports::DatePeriod following = periods_[next_];
    const auto ex = co_await boost::asio::this_coro::executor;
    // The request first: it is out before the reading takes its thread.
    auto step = make_parallel_group(
        co_spawn(
            ex,
            client_.fetch_voucher_report(company_, following.from, following.to, std::move(spare_)),
            deferred),
        co_spawn(ex, compute(read), deferred));
    // Awaited from a strand while the two run on the pool: see on_strand.
    auto done = co_await on_strand(step.async_wait(wait_for_all(), boost::asio::use_awaitable));
    rethrow_if(std::get<1>(done));
    rethrow_if(std::get<3>(done));
    auto& rows = std::get<4>(done);
    if (!rows) co_return end_with(std::move(rows).error());
    ahead_ = std::move(std::get<2>(done));
    spare_ = std::move(*reply);
    co_return std::move(rows);
  }

  bool done() const override { return failed_ || next_ >= periods_.size(); }

 private:
  std::unexpected<TallyError> end_with(TallyError error) {
    failed_ = error;
    ahead_.reset();
    spare_ = std::string();
    return fail(std::move(error));
  }

  TallyClient& client_;
  std::string company_;
  std::vector<ports::DatePeriod> periods_;
  std::size_t next_ = 0;
  std::optional<TallyResult<std::string>> ahead_;  // the reply of periods_[next_], when fetched
  std::string spare_;                              // a reply's memory, read and done with
  std::optional<TallyError> failed_;
};

}  // namespace

std::unique_ptr<ports::VoucherWindows> TallyClient::read_voucher_windows(
    std::string company, std::vector<ports::DatePeriod> periods) {
  return std::make_unique<Overlapped>(*this, std::move(company), std::move(periods));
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
