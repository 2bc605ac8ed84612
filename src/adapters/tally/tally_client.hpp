// TallyClient: the Tally adapter. One object per run, shared by every task that talks to
// Tally's XML-over-HTTP gateway on this computer.
//
//   auto client = TallyClient::create(TallyHostConfig::from_env());
//   auto reply = co_await (*client)->post_xml(envelope, config.request_timeout);
//
// The transport (`post_xml`, `fetch_banner`) sends one envelope and hands back Tally's reply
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
#include "common/http/http_client.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/tally_error.hpp"

namespace qx::adapters::tally {

using ports::TallyError;
template <class T>
using TallyResult = Result<T, TallyError>;

// TallyProduct: which Tally answers, told from its banner.
enum class TallyProduct { Prime, Erp9, Unknown };
std::string_view product_name(TallyProduct p);  // "Prime", "Erp9", "Unknown"
std::string_view product_json(TallyProduct p);  // "prime", "erp9", "unknown"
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

class TallyClient {
 public:
  // create: the client over `http` (a new HTTP client when none is given).
  static TallyResult<std::shared_ptr<TallyClient>> create(TallyHostConfig config,
                                                          http::HttpClientPtr http = nullptr);

  const TallyHostConfig& config() const { return config_; }

  // post_xml: POSTs one envelope to the gateway's root and completes with the reply text.
  // Connection failures, time-outs and replies that are not Tally's give NotReachable; other
  // transport failures Network. The HTTP status is logged, not judged.
  Task<TallyResult<std::string>> post_xml(std::string envelope, std::chrono::milliseconds timeout);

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
  // current_company_query: posts the current-company request with `fetch`, cached idiom first,
  // until `has_company` accepts a reply. A request error ends it at once; no match is none.
  Task<TallyResult<std::optional<CompanyMatch>>> current_company_query(
      std::string fetch, std::chrono::milliseconds timeout,
      std::function<bool(std::string_view)> has_company);

  // once-flags
  std::atomic<bool>& empty_list_logged() { return empty_list_logged_; }
  std::atomic<bool>& product_logged() { return product_logged_; }

 private:
  TallyClient(TallyHostConfig config, http::HttpClientPtr http)
      : config_(std::move(config)), http_(std::move(http)) {}

  TallyHostConfig config_;
  http::HttpClientPtr http_;
  std::atomic<bool> empty_list_logged_{false};
  std::atomic<bool> product_logged_{false};
  mutable std::mutex idiom_mu_;
  std::optional<CompanyIdiom> idiom_;
};
using TallyClientPtr = std::shared_ptr<TallyClient>;

}  // namespace qx::adapters::tally
