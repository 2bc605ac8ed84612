// TallyClient: the Tally adapter. One object per run, shared by every task that talks to
// Tally's XML-over-HTTP gateway on this computer.
//
//   auto client = TallyClient::create(TallyHostConfig::from_env());
//   auto reply = co_await (*client)->send_envelope(envelope, config.request_timeout);
//
// The transport (`send_envelope`, `fetch_banner`) sends one envelope and hands back Tally's reply
// text; the operations build envelopes as text, send them and read the replies. The only
// state kept between calls: the company idiom that last found the open company (tried first
// next time) and two once-flags for log lines.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "adapters/tally/config.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "common/thread_safety.hpp"
#include "http/http_client.hpp"
#include "ports/tally_gateway.hpp"

namespace boost::asio {
class thread_pool;
}

namespace qx::adapters::tally {

using ports::TallyError;
template <class T>
using TallyResult = Result<T, TallyError>;

using ports::TallyProduct;
std::string_view product_name(TallyProduct p);  // "Prime", "Erp9", "Unknown"
// product_from_banner: "tallyprime" or "tally prime" gives Prime, else "erp" gives Erp9.
TallyProduct product_from_banner(const std::optional<std::string>& banner);

// CompanyIdiom: how the open company is named in a request. TallyPrime knows the function
// "$$CurrentCompany", Tally.ERP 9 the variable "##SVCurrentCompany".
enum class CompanyIdiom { Prime, Erp9 };
std::string_view idiom_formula(CompanyIdiom idiom);

// envelope_id: the text between the envelope's first "<ID>" and the next "</ID>", "-" when
// there is no "<ID>"; names a request in the log.
std::string envelope_id(std::string_view envelope);

// decode_reply_body: the body as UTF-8 text; a UTF-16 body with a byte-order mark is decoded,
// anything else is read as UTF-8 with invalid bytes replaced by U+FFFD.
std::string decode_reply_body(std::string_view bytes);
// take_reply_body: the same for a body the caller gives up. A body that is already valid
// UTF-8 (the usual reply) becomes the text in its own memory, so a large reply is never held
// twice; only a body that needs converting is copied.
std::string take_reply_body(std::string body);

class TallyClient : public ports::TallyGateway {
 public:
  ~TallyClient() override;

  // create: the client over `http` (a new HTTP client when none is given).
  static TallyResult<std::shared_ptr<TallyClient>> create(TallyHostConfig config,
                                                          http::HttpClientPtr http = nullptr);

  const TallyHostConfig& config() const { return config_; }

  // send_envelope: POSTs one envelope to the gateway's root and completes with the reply text.
  // A refused connection and a reply that is not Tally's give NotReachable naming the
  // configured address; no answer within `timeout` gives Slow (Tally took the request);
  // other transport failures Network. The HTTP status is logged, not judged.
  Task<TallyResult<std::string>> send_envelope(std::string envelope,
                                               std::chrono::milliseconds timeout);

  // post_quick: send_envelope of a quick read (open company, alter ids, company list), sent once
  // and waited for up to `timeout`.
  Task<TallyResult<std::string>> post_quick(std::string envelope,
                                            std::chrono::milliseconds timeout);

  // post_company_read: send_envelope for a read of one company's books (SVCURRENTCOMPANY), failing
  // with Tally's own words when Tally could not select that company: its refusal carries no
  // data, and must never read as an empty book.
  Task<TallyResult<std::string>> post_company_read(std::string envelope, std::string company,
                                                   std::chrono::milliseconds timeout);

  // fetch_banner: the gateway's answer to a plain GET, trimmed and cut to 200 characters;
  // none on any failure.
  Task<std::optional<std::string>> fetch_banner();

  // The idiom cache: the idiom that last found the open company.
  std::optional<CompanyIdiom> cached_idiom() const;
  void remember_idiom(CompanyIdiom idiom);
  // remember_idiom_if_empty: true when it stored the idiom.
  bool remember_idiom_if_empty(CompanyIdiom idiom);

  // CompanyMatch: the reply in which the open company was found, and the idiom that found it.
  struct CompanyMatch {
    std::string reply;
    CompanyIdiom idiom;
  };
  // CutReply: what a reply that is not whole (cut off or malformed) is to a current-company read.
  enum class CutReply {
    NoCompany,  // finds no company: the other form is asked, and the read may end with none
    Read,       // given to `has_company` like any reply (its reader takes only what is whole)
    Fails,      // the other form is asked; when neither finds the company, the read fails
  };
  // current_company_query: posts the current-company request with `fetch`, cached idiom first,
  // until `has_company` accepts a reply. A request error ends it at once; no match is none.
  Task<TallyResult<std::optional<CompanyMatch>>> current_company_query(
      std::string fetch, std::chrono::milliseconds timeout,
      std::function<bool(std::string_view)> has_company, CutReply cut = CutReply::NoCompany);

  // TallyGateway
  Task<Result<ports::TallyDetection, TallyError>> detect_tally() override;
  std::optional<std::string> endpoint() const override;
  Task<std::optional<bool>> is_tally_running() override;
  Task<Result<std::vector<ports::TallyCompanyEntry>, TallyError>> list_companies() override;
  Task<Result<std::optional<ports::TallyCompanyRef>, TallyError>> current_company() override;
  Task<Result<std::optional<ports::CompanyProfile>, TallyError>> company_profile() override;
  Task<Result<std::optional<ports::Date>, TallyError>> books_from() override;
  Task<Result<ports::StockPlaces, TallyError>> godown_and_unit_names(std::string company) override;
  Task<Result<ports::AlterIds, TallyError>> max_alter_ids(std::string company) override;
  Task<Result<std::optional<ports::Date>, TallyError>> latest_voucher_date_after_today(
      std::string company, ports::Date after) override;
  Task<Result<std::vector<ports::LedgerBalance>, TallyError>> pull_ledger_balances(
      std::string company, ports::Date from, ports::Date to) override;
  Task<Result<std::vector<ports::TallyStockItem>, TallyError>> pull_stock_items(
      std::string company, ports::Date from, ports::Date to) override;
  Task<Result<std::vector<ports::TallyCostCentre>, TallyError>> pull_cost_centres(
      std::string company) override;
  Task<Result<void, TallyError>> create_cost_centre(std::string company, std::string name) override;
  Task<Result<std::vector<ports::TallyVoucherType>, TallyError>> pull_voucher_types(
      std::string company) override;
  Task<ports::TallyDiagnostics> probe() override;
  Task<Result<std::vector<ports::TallyLedger>, TallyError>> pull_masters_since(
      std::string company, std::optional<std::int64_t> since) override;
  Task<Result<std::vector<std::string>, TallyError>> pull_ledger_names(
      std::string company) override;
  Task<Result<std::vector<ports::TallyInventoryMaster>, TallyError>> pull_inventory(
      std::string company) override;
  Task<Result<std::vector<ports::TallyGroup>, TallyError>> pull_groups(
      std::string company) override;
  Task<Result<std::vector<ports::TallyLedger>, TallyError>> pull_ledgers() override;
  Task<Result<std::vector<ports::TallyVoucher>, TallyError>> pull_vouchers(std::string company,
                                                                           ports::Date from,
                                                                           ports::Date to) override;
  Task<Result<std::vector<ports::TallyVoucher>, TallyError>> pull_vouchers_between(
      std::string company, ports::Date from, ports::Date to) override;
  Task<Result<void, TallyError>> push_voucher() override;
  Task<Result<std::optional<std::int64_t>, TallyError>> import_voucher(
      ports::DocumentVoucher voucher) override;
  Task<Result<std::optional<std::int64_t>, TallyError>> import_payment_voucher(
      ports::PaymentVoucher voucher) override;
  Task<Result<std::optional<std::int64_t>, TallyError>> import_journal_voucher(
      ports::TallyJournalVoucher voucher) override;
  Task<Result<std::optional<std::string>, TallyError>> voucher_guid_by_master_id(
      std::string company, std::int64_t master_id) override;
  Task<Result<void, TallyError>> import_party_ledger(std::string company,
                                                     ports::NewPartyLedger ledger) override;
  Task<Result<void, TallyError>> create_ledger(std::string company, std::string name,
                                               std::string parent_group) override;
  Task<Result<bool, TallyError>> delete_voucher(std::string company,
                                                ports::VoucherDeletion voucher) override;

  // The process check's command (tasklist, or a stand-in in tests).
  void set_process_command(std::string program) { process_command_ = std::move(program); }

  // give_back_reply: a voucher reply's memory, read and no longer needed, kept for the next
  // voucher reply to arrive into (a month's report is megabytes, and memory used once already
  // costs no fault to fill again). One buffer is kept, the larger, of at most 64 MiB.
  void give_back_reply(std::string reply);

  // ReplyWatch: what reads a reply while it arrives. `arrived` is called on the transfer's
  // thread with the reply's bytes so far (in memory that stays put until `settle`) and its
  // announced length (0 when unknown), each time more has come; `settle` once the watch ends
  // (the transfer over, or the bytes about to move when `moved`): it returns only when nothing
  // reads the bytes any more, and no `arrived` follows.
  class ReplyWatch {
   public:
    virtual ~ReplyWatch() = default;
    virtual void arrived(std::string_view text, std::size_t expected) = 0;
    virtual void settle(bool moved) = 0;
  };
  using Watch = std::shared_ptr<ReplyWatch>;

  // Reply: a reply's text and, when it is the body as it arrived (no conversion), whether a
  // <LINEERROR> is in it, looked for while it arrived.
  struct Reply {
    std::string text;
    std::optional<bool> line_error;
  };

 private:
  TallyClient(TallyHostConfig config, http::HttpClientPtr http);

  // lent: the reply arrives into the memory the last lent reply gave back (give_back_reply),
  // as a watched one does; for a reply read into records and given back at once.
  Task<TallyResult<Reply>> post_for_reply(std::string envelope, std::chrono::milliseconds timeout,
                                          Watch watch = nullptr, bool lent = false);
  Task<TallyResult<Reply>> post_company_read_watched(std::string envelope, std::string company,
                                                     std::chrono::milliseconds timeout, Watch watch,
                                                     bool lent = false);
  std::string take_reply_buffer();

  TallyHostConfig config_;
  http::HttpClientPtr http_;
  std::atomic<bool> empty_list_logged_{false};
  std::atomic<bool> product_logged_{false};
  mutable Mutex idiom_mu_;
  std::optional<CompanyIdiom> idiom_ QX_GUARDED_BY(idiom_mu_);
  std::string process_command_ = "tasklist";
  mutable Mutex reply_mu_;
  std::string spare_reply_ QX_GUARDED_BY(reply_mu_);
  std::unique_ptr<boost::asio::thread_pool> process_pool_;
};
using TallyClientPtr = std::shared_ptr<TallyClient>;

}  // namespace qx::adapters::tally
