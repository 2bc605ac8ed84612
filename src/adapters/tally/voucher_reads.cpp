// TallyGateway: the voucher reads. Every voucher of a period through the voucher report
// (voucher_report.*, voucher_reader.*), and one voucher's GUID by its master id.
//
// A reply cut off or malformed part-way fails with TallyError::XmlParse instead of answering
// the vouchers read before the fault: the push engine moves its watermark past what a read
// answers, so a shorter list taken for the whole period would skip vouchers for good.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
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

// ArrivingReport: a voucher report read on the runtime while the rest of it is still on the
// way. The transfer's thread says what has come; one runtime thread at a time reads it, so the
// reading of a reply of megabytes mostly ends with its transfer. Whatever goes wrong on the way
// (the bytes moved or converted) leaves the report to be read whole at the end, as before.
class ArrivingReport final : public TallyClient::ReplyWatch,
                             public std::enable_shared_from_this<ArrivingReport> {
 public:
  explicit ArrivingReport(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

  void arrived(std::string_view text, std::size_t expected) override {
    std::unique_lock lock(mu_);
    if (settled_) return;
    if (!reader_) reader_ = std::make_unique<VoucherReportReader>(expected);
    latest_ = text;
    if (posted_) return;
    posted_ = true;
    // Posted under the lock: once settled, nothing more goes to the runtime (which may be on
    // its way out, with this read's coroutine).
    boost::asio::post(executor_, [self = shared_from_this()] { self->read(); });
  }

  void settle(bool moved) override {
    std::unique_lock lock(mu_);
    settled_ = true;
    if (moved) moved_ = true;
    idle_.wait(lock, [this] { return !reading_; });
  }

  // report: the whole reply's report, once the watch has settled.
  VoucherReport report(std::string_view reply) {
    settle(false);
    if (moved_ || !reader_) return read_vouchers(reply);
    return reader_->finish(reply, helpers());
  }

 private:
  // A long stretch to read (much came at once, or much is left at the end) is read in parts on
  // the runtime's other threads as well.
  VoucherReportReader::Helpers helpers() {
    return {.spawn = [this](std::function<void()> task) {
      boost::asio::post(executor_, std::move(task));
    }};
  }

  void read() {
    std::unique_lock lock(mu_);
    while (!settled_ && latest_.size() > read_) {
      const std::string_view text = latest_;
      reading_ = true;
      lock.unlock();
      bool failed = false;
      try {
        reader_->read_arrived(text, helpers());
      } catch (...) {  // out of memory, say: the whole reply is read again at the end
        failed = true;
      }
      lock.lock();
      if (failed) settled_ = moved_ = true;
      reading_ = false;
      read_ = text.size();
      idle_.notify_all();
    }
    posted_ = false;
  }

  boost::asio::any_io_executor executor_;
  std::mutex mu_;
  std::condition_variable idle_;
  std::unique_ptr<VoucherReportReader> reader_;
  std::string_view latest_;
  std::size_t read_ = 0;
  bool posted_ = false, reading_ = false, settled_ = false, moved_ = false;
};

}  // namespace

Task<Result<std::vector<ports::TallyVoucher>, TallyError>> TallyClient::pull_vouchers_between(
    std::string company, ports::Date from, ports::Date to) {
  auto arriving = std::make_shared<ArrivingReport>(co_await boost::asio::this_coro::executor);
  // However this coroutine ends (its runtime may end it while the reply is on the way), the
  // transfer's thread posts nothing to the runtime after it.
  struct Settle {
    std::shared_ptr<ArrivingReport> arriving;
    ~Settle() { arriving->settle(true); }
  } settle_at_end{arriving};
  QX_CO_TRY(Reply reply,
            co_await post_company_read_watched(voucher_report_envelope(company, from, to), company,
                                               config_.heavy_timeout, arriving));
  VoucherReport report = arriving->report(reply.text);
  // The records are built: the reply's memory takes the next reply.
  give_back_reply(std::move(reply.text));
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
  co_return first_tag_text(reply, "GUID");
}

}  // namespace qx::adapters::tally
