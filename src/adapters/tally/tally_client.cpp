#include "adapters/tally/tally_client.hpp"

#include <algorithm>
#include <boost/asio/thread_pool.hpp>
#include <charconv>
#include <chrono>
#include <utility>

#include "adapters/tally/company_requests.hpp"
#include "adapters/tally/read_list.hpp"
#include "adapters/tally/reply_checks.hpp"
#include "adapters/tally/xml_text.hpp"
#include "common/version.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::tally {
namespace {

constexpr std::string_view kTarget = "qx_adapter_tally::client";
constexpr std::string_view kCurrentCompanyId = "QXCurrentCompany";

std::string user_agent() { return "Quorvane-Desktop/" + std::string(kAppVersion); }

std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size() / 2);
  auto unit = [&](std::size_t i) -> char16_t {
    auto a = static_cast<unsigned char>(bytes[i]);
    auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(little_endian ? (a | (b << 8)) : ((a << 8) | b));
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      char16_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        text::append_utf8(out,
                          0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    text::append_utf8(out, u);  // a lone surrogate becomes U+FFFD
  }
  if (i < bytes.size()) out += text::kReplacementUtf8;  // an odd byte at the end
  return out;
}

bool looks_like_tally(std::string_view text) {
  // Replies run to tens of megabytes: searched in place, no lower-cased copy.
  return text::contains_ignore_ascii_case(text, "envelope") ||
         text::contains_ignore_ascii_case(text, "<response");
}

// ReplyIntake: a reply body taken in piece by piece as it arrives, on the transfer's thread:
// kept in one buffer sized by its Content-Length, its UTF-8 checked and its line errors looked
// for while the rest is still on the way, so that neither is one more pass over a reply of
// megabytes once it is all there. What it gives is what take_reply_body gives of the whole body.
class ReplyIntake {
 public:
  ReplyIntake(std::string buffer, TallyClient::Watch watch)
      : body_(std::move(buffer)), watch_(std::move(watch)) {
    body_.clear();
  }
  ~ReplyIntake() { settle(true); }
  ReplyIntake(const ReplyIntake&) = delete;
  ReplyIntake& operator=(const ReplyIntake&) = delete;

  // settle: the watch ends; `moved`: the bytes it was shown are about to change.
  void settle(bool moved) {
    if (auto watch = std::exchange(watch_, nullptr)) watch->settle(moved);
  }

  void head(long status, const std::vector<http::Header>& headers) {
    status_ = status;
    head_at_ = std::chrono::steady_clock::now();
    // The body goes into one allocation of its announced length (a little more when the buffer
    // has to grow, so that the next months' replies fit it too); the cap keeps a hostile header
    // from reserving more than a plausible reply.
    constexpr std::size_t kMaxReserve = std::size_t{256} << 20;
    for (const auto& h : headers) {
      if (!text::equals_ignore_ascii_case(h.name, "content-length")) continue;
      std::size_t length = 0;
      const auto [end, ec] =
          std::from_chars(h.value.data(), h.value.data() + h.value.size(), length);
      if (ec != std::errc{} || length == 0) return;
      length = std::min(length, kMaxReserve);
      if (length > body_.capacity()) body_.reserve(length + length / 8);
      expected_ = length;
      return;
    }
  }

  void take(std::string_view piece) {
    if (body_.size() + piece.size() > body_.capacity()) settle(true);  // the body is to move
    body_.append(piece);
    check(false);
    look_for_line_error();
    if (watch_ && !utf16_ && !malformed_ && body_.size() > bom_)
      watch_->arrived(std::string_view(body_).substr(bom_),
                      expected_ > bom_ ? expected_ - bom_ : 0);
  }

  // status and head_at: the reply's status and when its head arrived, once it has.
  std::optional<long> status() const { return status_; }
  std::chrono::steady_clock::time_point head_at() const { return head_at_; }

  // reply: the whole body as text, as take_reply_body reads it.
  TallyClient::Reply reply() && {
    check(true);
    settle(utf16_ || malformed_ || bom_ != 0);
    if (utf16_ || malformed_) return {decode_reply_body(body_), std::nullopt};
    body_.erase(0, bom_);
    return {std::move(body_), line_error_};
  }

 private:
  // check: the UTF-8 of the bytes not checked yet; a sequence cut by the end of what has
  // arrived is checked again with the next piece, unless this is the end.
  void check(bool at_end) {
    if (utf16_ || malformed_) return;
    std::string_view bytes = body_;
    if (!started_) {
      if (bytes.size() < 3 && !at_end) return;
      started_ = true;
      if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        utf16_ = true;
        return;
      }
      bom_ = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
      checked_ = bom_;
    }
    checked_ += valid_utf8_prefix(bytes.substr(checked_));
    // A sequence is at most four bytes: more left over than three cannot be one being cut.
    const std::size_t left = bytes.size() - checked_;
    if (at_end ? left != 0 : left > 3) malformed_ = true;
  }

  void look_for_line_error() {
    constexpr std::string_view kTag = "<LINEERROR>";
    if (line_error_) return;
    const std::size_t from = scanned_ >= kTag.size() ? scanned_ - (kTag.size() - 1) : 0;
    line_error_ = contains_markup(std::string_view(body_).substr(from), kTag);
    scanned_ = body_.size();
  }

  std::string body_;
  TallyClient::Watch watch_;
  std::size_t expected_ = 0;
  bool started_ = false, utf16_ = false, malformed_ = false;
  std::size_t bom_ = 0, checked_ = 0, scanned_ = 0;
  bool line_error_ = false;
  std::optional<long> status_;
  std::chrono::steady_clock::time_point head_at_{};
};

}  // namespace

TallyClient::TallyClient(TallyHostConfig config, http::HttpClientPtr http)
    : config_(std::move(config)),
      http_(std::move(http)),
      process_pool_(std::make_unique<boost::asio::thread_pool>(1)) {}

TallyClient::~TallyClient() { process_pool_->join(); }

std::string_view product_name(TallyProduct p) {
  switch (p) {
    case TallyProduct::Prime:
      return "Prime";
    case TallyProduct::Erp9:
      return "Erp9";
    case TallyProduct::Unknown:
      break;
  }
  return "Unknown";
}

TallyProduct product_from_banner(const std::optional<std::string>& banner) {
  if (!banner) return TallyProduct::Unknown;
  std::string lower = lower_ascii(*banner);
  if (lower.find("tallyprime") != std::string::npos) return TallyProduct::Prime;
  if (lower.find("tally prime") != std::string::npos) return TallyProduct::Prime;
  if (lower.find("erp") != std::string::npos) return TallyProduct::Erp9;
  return TallyProduct::Unknown;
}

std::string_view idiom_formula(CompanyIdiom idiom) {
  return idiom == CompanyIdiom::Prime ? "$$CurrentCompany" : "##SVCurrentCompany";
}

std::string envelope_id(std::string_view envelope) {
  std::size_t open = envelope.find("<ID>");
  if (open == std::string_view::npos) return "-";
  std::string_view rest = envelope.substr(open + 4);
  std::size_t close = rest.find("</ID>");
  return std::string(close == std::string_view::npos ? rest : rest.substr(0, close));
}

std::string decode_reply_body(std::string_view bytes) {
  if (bytes.size() >= 2) {
    auto b0 = static_cast<unsigned char>(bytes[0]);
    auto b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == 0xFF && b1 == 0xFE) return decode_utf16(bytes.substr(2), true);
    if (b0 == 0xFE && b1 == 0xFF) return decode_utf16(bytes.substr(2), false);
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return to_valid_utf8(bytes);
}

std::string take_reply_body(std::string body) {
  std::string_view bytes = body;
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
    return decode_reply_body(bytes);
  std::size_t bom = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  if (valid_utf8_prefix(bytes.substr(bom)) != bytes.size() - bom) return decode_reply_body(bytes);
  body.erase(0, bom);
  return body;
}

TallyResult<std::shared_ptr<TallyClient>> TallyClient::create(TallyHostConfig config,
                                                              http::HttpClientPtr http) {
  if (!http) {
    try {
      http = http::HttpClient::create();
    } catch (const std::exception& e) {
      return fail(TallyError::network(e.what()));
    }
  }
  if (!http) return fail(TallyError::network("the HTTP client could not be built"));
  return std::shared_ptr<TallyClient>(new TallyClient(std::move(config), std::move(http)));
}

std::string TallyClient::take_reply_buffer() {
  MutexLock lock(reply_mu_);
  return std::exchange(spare_reply_, std::string());
}

void TallyClient::give_back_reply(std::string reply) {
  constexpr std::size_t kMaxKept = std::size_t{64} << 20;
  if (reply.capacity() > kMaxKept) return;
  reply.clear();
  MutexLock lock(reply_mu_);
  if (reply.capacity() > spare_reply_.capacity()) spare_reply_ = std::move(reply);
}

Task<TallyResult<std::string>> TallyClient::send_envelope(std::string envelope,
                                                          std::chrono::milliseconds timeout) {
  QX_CO_TRY(Reply reply, co_await post_for_reply(std::move(envelope), timeout));
  co_return std::move(reply.text);
}

Task<TallyResult<TallyClient::Reply>> TallyClient::post_for_reply(std::string envelope,
                                                                  std::chrono::milliseconds timeout,
                                                                  Watch watch, bool lent) {
  const std::string id = envelope_id(envelope);
  const bool quiet = id == kCurrentCompanyId;
  const auto start = std::chrono::steady_clock::now();
  http::Request req{.method = "POST", .url = config_.url()};
  req.headers.push_back({"Content-Type", "text/xml; charset=utf-8"});
  req.headers.push_back({"User-Agent", user_agent()});
  req.body = std::move(envelope);
  req.timeout = timeout;
  req.connect_timeout = config_.connect_timeout;
  // The body is taken in as it arrives (on the transfer's thread, which the awaiting coroutine
  // does not touch until the transfer has ended).
  // A watched read (a month's vouchers) or a lent one (the ledger masters) arrives into the last
  // such reply's memory, and gives it back once read (its pages are in place already: a new
  // buffer's are each touched for the first time as the reply arrives); any other reply gets
  // memory of its own size, as it may be kept.
  auto intake = std::make_shared<ReplyIntake>(watch || lent ? take_reply_buffer() : std::string(),
                                              std::move(watch));
  req.on_head = [intake](long status, const std::vector<http::Header>& headers) {
    intake->head(status, headers);
  };
  req.on_chunk = [intake](std::string_view piece) {
    intake->take(piece);
    return true;
  };
  auto sent = co_await http_->send(std::move(req));
  intake->settle(false);  // the transfer is over: nothing reads the body beside this from here
  // The time to Tally's answer is the time to its status line and headers, not to the end of a
  // body of megabytes.
  const auto answered = intake->status() ? intake->head_at() : std::chrono::steady_clock::now();
  const auto elapsed_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(answered - start).count();
  auto log_reply = [&](long status) {
    if (quiet && status >= 200 && status <= 299) {
      QX_TRACE(kTarget, "tally XML request", {"id", id}, {"status", status},
               {"elapsed_ms", elapsed_ms});
    } else {
      QX_INFO(kTarget, "tally XML request", {"id", id}, {"status", status},
              {"elapsed_ms", elapsed_ms});
    }
  };
  if (!sent && intake->status()) {
    // Tally answered, and its body broke off while it was read.
    const http::HttpError& err = sent.error();
    log_reply(*intake->status());
    if (err.kind == http::HttpError::Kind::Timeout) {
      co_return fail(TallyError::timed_out(config_.endpoint(), timeout));
    }
    co_return fail(TallyError::network(err.display()));
  }
  if (!sent) {
    const http::HttpError& err = sent.error();
    // The configured address goes into the log line: the error's own text is fixed.
    std::string text = err.display() + " (" + config_.endpoint() + ")";
    if (quiet) {
      QX_DEBUG(kTarget, "tally XML request failed", {"id", id}, {"elapsed_ms", elapsed_ms},
               {"error", text});
    } else {
      QX_WARN(kTarget, "tally XML request failed", {"id", id}, {"elapsed_ms", elapsed_ms},
              {"error", text});
    }
    // A connection never made (refused, unreachable, or over the connect time-out) is Tally
    // not reachable; only a request Tally took and left unanswered is Tally slow.
    if (err.kind == http::HttpError::Kind::Connect || err.unconnected) {
      co_return fail(TallyError::not_reachable(config_.endpoint()));
    }
    if (err.kind == http::HttpError::Kind::Timeout) {
      co_return fail(TallyError::timed_out(config_.endpoint(), timeout));
    }
    co_return fail(TallyError::network(err.display()));
  }
  log_reply(sent->status);
  Reply reply = std::move(*intake).reply();
  if (!looks_like_tally(reply.text)) co_return fail(TallyError::not_reachable(config_.endpoint()));
  co_return reply;
}

Task<TallyResult<std::string>> TallyClient::post_quick(std::string envelope,
                                                       std::chrono::milliseconds timeout) {
  // Sent once: a request given up and sent again reaches a busy Tally twice, and it answers
  // both, one after the other. A closed Tally is told by its refused connection, at once.
  co_return co_await send_envelope(std::move(envelope), timeout);
}

Task<TallyResult<std::string>> TallyClient::post_company_read(std::string envelope,
                                                              std::string company,
                                                              std::chrono::milliseconds timeout) {
  QX_CO_TRY(Reply reply, co_await post_company_read_watched(std::move(envelope), std::move(company),
                                                            timeout, nullptr));
  co_return std::move(reply.text);
}

Task<TallyResult<TallyClient::Reply>> TallyClient::post_company_read_watched(
    std::string envelope, std::string company, std::chrono::milliseconds timeout, Watch watch,
    bool lent) {
  QX_CO_TRY(Reply reply,
            co_await post_for_reply(std::move(envelope), timeout, std::move(watch), lent));
  if (auto refused = company_refusal(reply.text, company, reply.line_error)) {
    QX_WARN(kTarget, "Tally refused a read for the company", {"company", company},
            {"error", refused->text()});
    co_return fail(std::move(*refused));
  }
  co_return reply;
}

Task<std::optional<std::string>> TallyClient::fetch_banner() {
  http::Request req{.method = "GET", .url = config_.url()};
  req.headers.push_back({"User-Agent", user_agent()});
  // A Tally busy with a large company answers its banner late too; a banner given up on
  // reads as an unknown product.
  req.timeout = config_.quick_timeout;
  req.connect_timeout = config_.connect_timeout;
  auto sent = co_await http_->send(std::move(req));
  if (!sent) co_return std::nullopt;
  std::string text = take_reply_body(std::move(sent->body));
  std::string_view trimmed = trim_ws(text);
  if (trimmed.empty()) co_return std::nullopt;
  co_return truncate_chars(trimmed, 200);
}

std::optional<CompanyIdiom> TallyClient::cached_idiom() const {
  MutexLock lock(idiom_mu_);
  return idiom_;
}

void TallyClient::remember_idiom(CompanyIdiom idiom) {
  MutexLock lock(idiom_mu_);
  idiom_ = idiom;
}

bool TallyClient::remember_idiom_if_empty(CompanyIdiom idiom) {
  MutexLock lock(idiom_mu_);
  if (idiom_) return false;
  idiom_ = idiom;
  return true;
}

Task<TallyResult<std::optional<TallyClient::CompanyMatch>>> TallyClient::current_company_query(
    std::string fetch, std::chrono::milliseconds timeout,
    std::function<bool(std::string_view)> has_company, CutReply cut) {
  const bool erp_first = cached_idiom() == CompanyIdiom::Erp9;
  const CompanyIdiom order[2] = {erp_first ? CompanyIdiom::Erp9 : CompanyIdiom::Prime,
                                 erp_first ? CompanyIdiom::Prime : CompanyIdiom::Erp9};
  std::optional<std::string> broken;
  for (CompanyIdiom idiom : order) {
    auto reply =
        co_await post_quick(current_company_envelope(fetch, idiom_formula(idiom)), timeout);
    if (!reply) co_return fail(reply.error());
    // A reply cut off part-way would give a company without its GUID, or 0/0 alter ids, as if
    // Tally had said so: it is not taken as the company, and the other form is asked.
    if (cut != CutReply::Read) {
      if (auto fault = reply_fault(*reply)) {
        if (!broken) broken = std::move(*fault);
        continue;
      }
    }
    if (has_company(*reply)) {
      remember_idiom(idiom);
      co_return CompanyMatch{std::move(*reply), idiom};
    }
  }
  if (broken && cut == CutReply::Fails) co_return fail(broke_off("current-company", *broken));
  co_return std::nullopt;
}

}  // namespace qx::adapters::tally
