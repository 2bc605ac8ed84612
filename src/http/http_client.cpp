#include "http/http_client.hpp"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cctype>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/text/ascii.hpp"
#include "common/text/white_space.hpp"

namespace qx::http {

namespace {

using Outcome = Result<Response, HttpError>;

HttpError from_curl(CURLcode code, const char* detail) {
  HttpError::Kind kind = HttpError::Kind::Other;
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      kind = HttpError::Kind::Connect;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      kind = HttpError::Kind::Timeout;
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      kind = HttpError::Kind::Tls;
      break;
    default:
      break;
  }
  std::string msg = curl_easy_strerror(code);
  if (detail && *detail) msg += std::string(": ") + detail;
  return HttpError{kind, std::move(msg)};
}

// ReplyGate: the replies still owed to the awaiters of one execution context (a runtime's
// io_context). The transfer thread hands a reply over by posting into that context, but the
// context can be destroyed while a request is still in flight (a runtime ended before its last
// request came back), and a work guard does not stop that. As a service of the context, the gate
// is shut down while the context's scheduler is still whole: it takes every reply not yet handed
// over and destroys its handler there, so the transfer thread never posts into, or releases work
// on, a context that is gone; a reply that arrives later finds nothing to deliver.
class ReplyGate final : public boost::asio::execution_context::service {
 public:
  using Deliver = std::move_only_function<void(Outcome)>;

  struct Slot {
    std::mutex mu;
    Deliver deliver;  // empty once handed over or dropped
  };

  struct State {
    std::mutex mu;
    bool closed = false;
    std::unordered_map<Slot*, std::weak_ptr<Slot>> open;
  };

  static boost::asio::execution_context::id id;

  explicit ReplyGate(boost::asio::execution_context& context)
      : service(context), state_(std::make_shared<State>()) {}

  static ReplyGate& of(boost::asio::execution_context& context) {
    return boost::asio::use_service<ReplyGate>(context);
  }

  // hold: the reply owed to one awaiter, delivered at most once.
  class Pending;
  Pending hold(Deliver deliver);

 private:
  void shutdown() override {
    std::unordered_map<Slot*, std::weak_ptr<Slot>> open;
    {
      std::lock_guard lk(state_->mu);
      state_->closed = true;
      open.swap(state_->open);
    }
    for (auto& [raw, weak] : open) {
      auto slot = weak.lock();
      if (!slot) continue;
      Deliver dropped;
      {
        std::lock_guard lk(slot->mu);
        dropped = std::move(slot->deliver);
        slot->deliver = nullptr;
      }
      // `dropped` (the awaiter's handler and its work) is destroyed here, inside the context.
    }
  }

  std::shared_ptr<State> state_;
};

boost::asio::execution_context::id ReplyGate::id;

class ReplyGate::Pending {
 public:
  Pending() = default;
  Pending(std::shared_ptr<State> state, std::shared_ptr<Slot> slot)
      : state_(std::move(state)), slot_(std::move(slot)) {}

  // deliver: hands `r` to the awaiter, unless its context has been shut down meanwhile. The
  // post happens under the slot's lock, which the gate's shutdown takes too.
  void deliver(Outcome r) {
    if (!slot_) return;
    {
      std::lock_guard lk(slot_->mu);
      if (slot_->deliver) {
        auto deliver = std::move(slot_->deliver);
        slot_->deliver = nullptr;
        deliver(std::move(r));
      }
    }
    std::lock_guard lk(state_->mu);
    state_->open.erase(slot_.get());
  }

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<Slot> slot_;
};

ReplyGate::Pending ReplyGate::hold(Deliver deliver) {
  auto slot = std::make_shared<Slot>();
  slot->deliver = std::move(deliver);
  {
    std::lock_guard lk(state_->mu);
    if (state_->closed) return {};  // the context is going away: nothing will await the reply
    state_->open.emplace(slot.get(), slot);
  }
  return Pending(state_, std::move(slot));
}

using PendingReply = ReplyGate::Pending;

// One request in flight. Owned by the transfer thread once queued.
struct Transfer {
  Request req;
  Response resp;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char error_buf[CURL_ERROR_SIZE] = {};
  bool reader_stopped = false;
  bool too_large = false;
  bool body_sized = false;
  std::uint64_t parts_read = 0;  // of the body's parts, the bytes handed to curl
  std::atomic<bool> cancelled{false};
  PendingReply complete;

  ~Transfer() {
    if (header_list) curl_slist_free_all(header_list);
    if (easy) curl_easy_cleanup(easy);
  }
};

constexpr long kReceiveBuffer = 256L * 1024;

// on_socket: a connection the transfer opens starts with the kernel's receive buffer sized for a
// 128 KiB window instead of its default start (tcp_rmem's middle value), the buffer still
// growing as the kernel sees fit. A Tally closes its connection after each reply, so every
// month of vouchers (megabytes) arrives on a new connection, and from the default start the
// peer is held back by a small window for much of the reply. Raising the wake-up threshold
// grows the buffer so (without fixing its size, as SO_RCVBUF would); the threshold is set back
// to its default at once, so the socket wakes as before.
int on_socket(void*, curl_socket_t socket, curlsocktype purpose) {
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKOPT_OK;
  constexpr int kWindow = 128 << 10, kEveryByte = 1;
  if (::setsockopt(socket, SOL_SOCKET, SO_RCVLOWAT, &kWindow, sizeof kWindow) == 0)
    ::setsockopt(socket, SOL_SOCKET, SO_RCVLOWAT, &kEveryByte, sizeof kEveryByte);
  return CURL_SOCKOPT_OK;
}

size_t on_write(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  if (t->cancelled.load(std::memory_order_relaxed)) return 0;
  if (t->req.on_chunk) {
    if (!t->req.on_chunk(std::string_view(data, len))) {
      t->reader_stopped = true;
      return 0;
    }
  } else {
    if (!t->body_sized) {
      // A body with a Content-Length is stored in one allocation of that size instead of
      // growing by doubling (which briefly holds up to twice a large reply). curl never
      // delivers more than the length, and a shorter body fails the transfer; the cap keeps a
      // hostile header from reserving more than a plausible reply.
      t->body_sized = true;
      constexpr curl_off_t kMaxReserve = curl_off_t{256} << 20;
      curl_off_t length = -1;
      if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        length = -1;
      // A body announced past the cap is refused at its first bytes, not read up to the cap.
      if (t->req.max_body_bytes != 0 && length > 0 &&
          static_cast<std::uint64_t>(length) > t->req.max_body_bytes) {
        t->too_large = true;
        return 0;
      }
      if (length > 0)
        t->resp.body.reserve(static_cast<std::size_t>(
            std::min({length, kMaxReserve,
                      t->req.max_body_bytes ? static_cast<curl_off_t>(t->req.max_body_bytes)
                                            : kMaxReserve})));
    }
    if (t->req.max_body_bytes != 0 && t->resp.body.size() + len > t->req.max_body_bytes) {
      t->too_large = true;
      return 0;
    }
    t->resp.body.append(data, len);
  }
  return len;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    t->resp.headers.clear();  // a new response (after 100 Continue or a redirect)
  } else if (line == "\r\n" || line == "\n") {
    // The end of one response's head; an interim 1xx head is followed by another.
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (t->req.on_head && status >= 200) t->req.on_head(status, t->resp.headers);
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t->resp.headers.push_back({std::string(text::trim_ascii(line.substr(0, colon))),
                               std::string(text::trim_ascii(line.substr(colon + 1)))});
  }
  return size * n;
}

// on_read: the next bytes of a body sent in parts.
size_t on_read(char* out, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->cancelled.load(std::memory_order_relaxed)) return CURL_READFUNC_ABORT;
  const std::size_t room = size * n;
  std::size_t given = 0;
  std::uint64_t skip = t->parts_read;
  for (const auto& part : t->req.body_parts) {
    if (given == room) break;
    if (skip >= part.size()) {
      skip -= part.size();
      continue;
    }
    const std::size_t take = std::min<std::size_t>(part.size() - skip, room - given);
    std::memcpy(out + given, part.data() + skip, take);
    given += take;
    skip = 0;
  }
  t->parts_read += given;
  return given;
}

// on_seek: curl rewinds a body sent in parts to resend it (a redirect, a dropped connection).
int on_seek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
  t->parts_read = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (t->cancelled.load(std::memory_order_relaxed)) return 1;
  if (t->req.on_upload_progress && ultotal > 0)
    t->req.on_upload_progress(static_cast<std::uint64_t>(ulnow),
                              static_cast<std::uint64_t>(ultotal));
  return 0;
}

class CurlMultiClient final : public HttpClient,
                              public std::enable_shared_from_this<CurlMultiClient> {
 public:
  CurlMultiClient() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    thread_ = std::thread([this] { loop(); });
  }

  ~CurlMultiClient() override {
    {
      std::lock_guard lk(mu_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    for (CURL* e : idle_) curl_easy_cleanup(e);
    curl_multi_cleanup(multi_);
  }

  Task<Outcome> send(Request req) override {
    co_return co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable),
                                                   void(Outcome)>(
        [self = shared_from_this(), req = std::move(req)](auto handler) mutable {
          self->start(std::move(req), std::move(handler));
        },
        boost::asio::use_awaitable);
  }

 private:
  template <class Handler>
  void start(Request req, Handler handler) {
    auto t = std::make_shared<Transfer>();
    t->req = std::move(req);
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    auto work = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
    if (slot.is_connected()) {
      std::weak_ptr<Transfer> weak = t;
      std::weak_ptr<CurlMultiClient> client = weak_from_this();
      slot.assign([weak, client](boost::asio::cancellation_type) {
        if (auto tr = weak.lock()) tr->cancelled = true;
        if (auto c = client.lock()) curl_multi_wakeup(c->multi_);
      });
    }
    auto& context = boost::asio::query(
        work.get_executor(), boost::asio::execution::context_as<boost::asio::execution_context&>);
    // The awaiter's handler clears its own cancellation slot as it resumes; clearing it here as
    // well could destroy whatever its coroutine has installed there since.
    t->complete = ReplyGate::of(context).hold(
        [handler = std::move(handler), work = std::move(work)](Outcome r) mutable {
          auto ex = work.get_executor();
          boost::asio::post(ex, [handler = std::move(handler), r = std::move(r)]() mutable {
            std::move(handler)(std::move(r));
          });
        });
    {
      std::lock_guard lk(mu_);
      if (stopping_) {
        t->complete.deliver(
            fail(HttpError{HttpError::Kind::Cancelled, "the HTTP client is shutting down"}));
        return;
      }
      pending_.push_back(std::move(t));
    }
    curl_multi_wakeup(multi_);
  }

  // take_handle: a handle of an ended transfer, its options reset, or a new one. A handle keeps
  // its receive buffer (kReceiveBuffer) from transfer to transfer: a new one's pages are each
  // touched for the first time by the next reply.
  CURL* take_handle() {
    if (idle_.empty()) return curl_easy_init();
    CURL* e = idle_.back();
    idle_.pop_back();
    return e;
  }

  // give_back: the handle of an ended transfer, removed from the multi handle; its options (the
  // transfer's callbacks and their data, the header list) are reset before the transfer goes.
  void give_back(CURL* e) {
    constexpr std::size_t kKeptHandles = 4;
    if (idle_.size() >= kKeptHandles) {
      curl_easy_cleanup(e);
      return;
    }
    curl_easy_reset(e);
    idle_.push_back(e);
  }

  void add(std::shared_ptr<Transfer> t) {
    CURL* e = take_handle();
    t->easy = e;
    const Request& r = t->req;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_buf);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, on_socket);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // A reply of megabytes (a month of Tally vouchers) is taken from the socket in pieces of
    // this size, not curl's 16 KiB: a sixteenth of the reads and of the body's appends.
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    if (r.direct) {
      curl_easy_setopt(e, CURLOPT_PROXY, "");  // also ignores the *_proxy environment
      curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    }
    if (r.method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    if (!r.body_parts.empty()) {
      std::uint64_t total = 0;
      for (const auto& part : r.body_parts) total += part.size();
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(total));
      curl_easy_setopt(e, CURLOPT_READFUNCTION, on_read);
      curl_easy_setopt(e, CURLOPT_READDATA, t.get());
      curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, on_seek);
      curl_easy_setopt(e, CURLOPT_SEEKDATA, t.get());
      if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    } else if (!r.body.empty() || r.method == "POST" || r.method == "PUT" || r.method == "PATCH") {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
      if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    bool has_accept = false;
    bool has_content_type = false;
    for (const auto& h : r.headers) {
      t->header_list = curl_slist_append(t->header_list, (h.name + ": " + h.value).c_str());
      if (text::equals_ignore_ascii_case(h.name, "accept")) has_accept = true;
      if (text::equals_ignore_ascii_case(h.name, "content-type")) has_content_type = true;
    }
    if (!has_accept) t->header_list = curl_slist_append(t->header_list, "Accept: */*");
    // libcurl labels every POSTFIELDS body as a form; a request without a body has no type.
    if (r.body.empty() && r.body_parts.empty() && !has_content_type)
      t->header_list = curl_slist_append(t->header_list, "Content-Type:");
    t->header_list = curl_slist_append(t->header_list, "Expect:");  // no 100-continue round trip
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);
    active_.emplace(e, t);
    curl_multi_add_handle(multi_, e);
  }

  void finish(CURL* e, CURLcode code) {
    auto it = active_.find(e);
    if (it == active_.end()) return;
    auto t = it->second;
    active_.erase(it);
    curl_multi_remove_handle(multi_, e);
    // What the reply needs of the handle is read here; the handle is given back once it is.
    struct GiveBack {
      CurlMultiClient* client;
      Transfer* t;
      ~GiveBack() { client->give_back(std::exchange(t->easy, nullptr)); }
    } give_back_at_end{this, t.get()};
    if (t->cancelled) {
      t->complete.deliver(fail(HttpError{HttpError::Kind::Cancelled, "request cancelled"}));
    } else if (code == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
      t->resp.status = status;
      t->complete.deliver(std::move(t->resp));
    } else if (t->too_large) {
      t->complete.deliver(fail(
          HttpError{HttpError::Kind::TooLarge,
                    "reply body larger than " + std::to_string(t->req.max_body_bytes) + " bytes"}));
    } else if (t->reader_stopped) {
      t->complete.deliver(
          fail(HttpError{HttpError::Kind::Cancelled, "transfer stopped by the body reader"}));
    } else {
      HttpError error = from_curl(code, t->error_buf);
      curl_off_t connected_at = 0;
      error.unconnected =
          code == CURLE_COULDNT_CONNECT ||
          (code == CURLE_OPERATION_TIMEDOUT &&
           curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connected_at) == CURLE_OK &&
           connected_at == 0);
      t->complete.deliver(fail(std::move(error)));
    }
  }

  void loop() {
    for (;;) {
      std::deque<std::shared_ptr<Transfer>> fresh;
      bool stopping;
      {
        std::lock_guard lk(mu_);
        fresh.swap(pending_);
        stopping = stopping_;
      }
      for (auto& t : fresh) add(std::move(t));
      if (stopping) {
        std::vector<CURL*> all;
        for (auto& [e, t] : active_) {
          t->cancelled = true;
          all.push_back(e);
        }
        for (CURL* e : all) finish(e, CURLE_ABORTED_BY_CALLBACK);
        return;
      }
      std::vector<CURL*> cancelled;
      for (auto& [e, t] : active_)
        if (t->cancelled) cancelled.push_back(e);
      for (CURL* e : cancelled) finish(e, CURLE_ABORTED_BY_CALLBACK);

      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left))
        if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::mutex mu_;
  bool stopping_ = false;
  std::deque<std::shared_ptr<Transfer>> pending_;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active_;  // transfer thread only
  std::vector<CURL*> idle_;  // handles of ended transfers; transfer thread only
};

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers)
    if (text::equals_ignore_ascii_case(h.name, name)) return h.value;
  return std::nullopt;
}

std::string HttpError::display() const {
  switch (kind) {
    case Kind::Connect:
      return "connection failed: " + message;
    case Kind::Timeout:
      return "timed out: " + message;
    case Kind::Tls:
      return "TLS failure: " + message;
    case Kind::Cancelled:
      return "cancelled: " + message;
    case Kind::Policy:
      return "refused: " + message;
    case Kind::TooLarge:
      return "reply too large: " + message;
    case Kind::Other:
      return "HTTP failure: " + message;
  }
  return message;
}

std::shared_ptr<HttpClient> HttpClient::create() { return std::make_shared<CurlMultiClient>(); }

bool is_loopback_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (text::equals_ignore_ascii_case(host, "localhost") || host == "::1") return true;
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.')
      ++dots;
    else if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
  }
  return dots == 3;
}

std::optional<std::string> url_host(std::string_view url) {
  CURLU* u = curl_url();
  std::string text(url);
  std::optional<std::string> out;
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    char* host = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
      std::string h = host;
      curl_free(host);
      if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
      text::ascii_lower_in_place(h);
      out = h;
    }
  }
  curl_url_cleanup(u);
  return out;
}

std::optional<std::string> url_origin(std::string_view url) {
  CURLU* u = curl_url();
  std::string text(url);
  std::optional<std::string> out;
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && scheme && host &&
        port) {
      std::string s = scheme;
      text::ascii_lower_in_place(s);
      std::string h = host;
      text::ascii_lower_in_place(h);
      if (s == "http" || s == "https") out = s + "://" + h + ":" + port;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

Result<void, HttpError> check_bearer_url(std::string_view url) {
  auto colon = url.find("://");
  std::string scheme(url.substr(0, colon == std::string_view::npos ? 0 : colon));
  text::ascii_lower_in_place(scheme);
  auto host = url_host(url);
  if (!host) return fail(HttpError{HttpError::Kind::Policy, "not an absolute URL"});
  if (scheme == "https") return {};
  if (scheme == "http" && is_loopback_host(*host)) return {};
  if (scheme == "http")
    return fail(HttpError{
        HttpError::Kind::Policy,
        "credentials are sent over plain http only to a loopback address, not to " + *host});
  return fail(HttpError{HttpError::Kind::Policy, "unsupported URL scheme \"" + scheme + "\""});
}

namespace {
std::string encode(std::string_view s, bool keep_slash) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
        (keep_slash && c == '/')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}
}  // namespace

std::string percent_encode_segment(std::string_view id) {
  // "." and ".." would be read as dot segments and move the request to another path.
  if (id == ".") return "%2E";
  if (id == "..") return "%2E%2E";
  return encode(id, false);
}
std::string percent_encode_query(std::string_view value) { return encode(value, false); }

std::string form_encode(std::string_view value) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace qx::http
