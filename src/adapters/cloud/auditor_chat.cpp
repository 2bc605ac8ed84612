// The chat turn of the auditor client: one POST whose reply is an event stream, read as it
// arrives and handed to the sink frame by frame. Once the stream has begun the call always
// succeeds and its frames end in exactly one "closed"; before that it fails without a frame.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>

#include "adapters/cloud/auditor_client.hpp"
#include "adapters/cloud/auditor_frames.hpp"
#include "adapters/cloud/auditor_request.hpp"
#include "adapters/cloud/auditor_stream.hpp"
#include "common/text/utf8.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::cloud {

using ports::AuditorError;

namespace {

// Counted in characters and compared with greater-than in chat_send: a message of exactly 10,000
// passes, one of 10,001 is refused.
constexpr std::size_t kMaxMessageChars = 10'000;
constexpr std::string_view kCompanyChangedMessage = "The company changed, so VaspAuditor stopped.";

// Counts code points rather than bytes. The two bytes c3 a9 are one letter and count once, so text
// outside ASCII gets the same allowance as plain ASCII.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  text::for_each_code_point(text, [&](char32_t) { ++n; });
  return n;
}

// A mention id that is a decimal integer goes as a JSON integer, any other as text.
Json mention_id(const std::string& id) {
  // std::from_chars accepts a minus sign but no plus, so one leading plus is taken off a view
  // first: "+42" is parsed as 42. A second plus, as in "++5", keeps the id as text.
  std::string_view t = id;
  if (t.starts_with('+')) t.remove_prefix(1);
  if (!t.empty() && !t.starts_with('+') && t != "-") {
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // The number must use up the whole text and fit 64 bits. "4x2" stops at the x and a value past
    // std::int64_t reports an error, so both stay text. "+-7" would parse as -7 once its plus is
    // gone; the sign check keeps it as text too.
    if (ec == std::errc() && end == t.data() + t.size() &&
        !(id.starts_with('+') && t.starts_with('-')))
      return n;
  }
  // Returns the id as it came, with its plus sign if it had one, because only the view was
  // shortened.
  return id;
}

// Chat: the state of one streamed turn, on its strand.
struct Chat {
  AuditorClient* client = nullptr;  // outlives every call on it
  std::string token;
  std::int64_t company_id = 0;
  std::string company_seo;
  ports::ChatSendRequest request;
  // True means the turn must end. run_chat asks it when the stream begins, after a done frame and
  // at each check interval, but not while it waits for a head.
  ports::StopCheck stop;
  ports::FrameSink<ports::ChatFrame> sink;
};

// Called afresh for each attempt, since BodyStream::start takes the request by move. It
// dereferences base_url, so chat_send must have checked that it is set.
Result<http::Request, http::HttpError> build_chat_request(const AuditorHttp& http,
                                                          const Chat& chat) {
  http::Request req;
  req.method = "POST";
  req.url = *http.base_url + "/api/v1/chat/stream";
  req.headers = auditor_headers(chat.token, chat.company_id);
  req.headers.push_back({"Accept", "text/event-stream"});
  req.headers.push_back({"Content-Type", "application/json"});
  req.body = to_compact(chat_stream_body(chat.request, chat.company_seo));
  req.timeout = std::chrono::milliseconds(0);  // a stream lasts while it delivers
  // Connecting keeps a limit of its own. With the overall timeout at zero, silence after that is
  // bounded by run_chat's clock checks.
  req.connect_timeout = http.stream_connect_timeout;
  // Both URL checks come before BodyStream::start, so a request that fails one is not sent and its
  // bearer token stays here.
  if (auto ok = http::check_bearer_url(req.url); !ok) return fail(ok.error());
  if (http.https_only && !req.url.starts_with("https://"))
    return fail(http::HttpError{http::HttpError::Kind::Policy, "plain http to an https service"});
  return req;
}

// read_refusal: the whole body of a refused reply, as text.
Task<Result<std::string, http::HttpError>> read_refusal(BodyStream& stream,
                                                        std::chrono::milliseconds tick) {
  std::string body;
  for (;;) {
    // A tick matches none of the branches and simply waits again. Only End or Failed leaves the
    // loop, and a failure discards whatever part of the body had come.
    auto next = co_await stream.next(tick);
    if (next.kind == BodyStream::Kind::Chunk) body += next.chunk;
    if (next.kind == BodyStream::Kind::End) co_return body;
    if (next.kind == BodyStream::Kind::Failed) co_return fail(std::move(next.error));
  }
}

// Works in two phases. The first sends, and resends after a 429, until a 2xx head arrives; errors
// are returned only here. The second hands out frames and returns success however the stream ends.
// The shared_ptr is held by value, so the state lives across every suspension and the lambdas may
// refer to it.
Task<Result<std::monostate, AuditorError>> run_chat(std::shared_ptr<Chat> chat,
                                                    BodyStream::Strand strand) {
  const AuditorHttp& http = chat->client->http();
  auto sink = [&](ports::ChatFrame f) { chat->sink(std::move(f)); };
  // The ending for silence, a passed deadline or a broken connection. Unlike the two endings
  // below, it sends no stop request to the service.
  auto end_dropped = [&]() {
    sink(dropped_frame());
    sink(closed_frame());
  };
  auto end_company_changed = [&]() -> Task<void> {
    // The error frame goes out before the stop request, so the reader learns the reason without
    // waiting for the service's answer. The closed frame stays last.
    sink(error_frame("company_changed", std::string(kCompanyChangedMessage)));
    auto stopped =
        co_await chat->client->chat_stop(chat->token, chat->company_id, chat->request.turnId);
    (void)stopped;  // the turn ends here whatever the service answers
    sink(closed_frame());
  };
  // A line past the cap: the turn ends with an error the page shows, and the service is asked
  // to stop working on it.
  auto end_line_too_long = [&]() -> Task<void> {
    sink(line_too_long_frame());
    auto stopped =
        co_await chat->client->chat_stop(chat->token, chat->company_id, chat->request.turnId);
    (void)stopped;
    sink(closed_frame());
  };

  // Set once, before the first send, so every attempt and every wait draws on the same allowance.
  // With a limit of 8 s, a first wait of 5 s leaves 3 s for the second.
  const auto deadline = http.now() + http.stream_idle_limit;
  std::shared_ptr<BodyStream> stream;
  for (int attempt = 1;; ++attempt) {
    auto req = build_chat_request(http, *chat);
    if (!req) co_return fail(auditor_network_error(req.error()));
    stream = BodyStream::start(http.http, std::move(*req), strand);
    BodyStream::Next head;
    for (;;) {
      head = co_await stream->next(http.stream_tick);
      // Ticks come while nothing arrives and give the loop its chance to compare the clock with
      // the deadline.
      if (head.kind == BodyStream::Kind::Tick) {
        if (http.now() >= deadline) {
          co_await stream->close();
          end_dropped();
          co_return std::monostate{};
        }
        continue;
      }
      break;
    }
    if (head.kind == BodyStream::Kind::Failed) co_return fail(auditor_network_error(head.error));
    if (head.kind != BodyStream::Kind::Head)  // ended before any head: nothing came
      co_return fail(AuditorError::network("the reply ended before its head"));
    if (head.status == 429) {
      const std::uint64_t wait = auditor_retry_after_secs(head.headers);
      co_await stream->close();
      // The attempt count is tested before waiting, so the last permitted send returns its 429 at
      // once, with the service's wait in the error, instead of sleeping for nothing.
      if (attempt >= kAuditorMaxSends) co_return fail(AuditorError::throttled(wait));
      // The deadline holds across the waits: one that would pass it ends the turn there.
      if (!co_await wait_before_resend(http, wait, attempt, deadline)) {
        end_dropped();
        co_return std::monostate{};
      }
      continue;
    }
    // The body is read because the error mapping needs it: a 409 carries its code, such as
    // turn_id_in_use, there. No frame has been sent yet, so this is still a plain failure.
    if (head.status < 200 || head.status > 299) {
      auto body = co_await read_refusal(*stream, http.stream_tick);
      if (!body) co_return fail(auditor_network_error(body.error()));
      co_return fail(map_cloud_error(static_cast<std::uint16_t>(head.status), *body));
    }
    break;
  }

  // Streaming.
  EventStreamState state = new_event_stream_state();
  // Both marks start at the head, so time spent on refused attempts does not count as silence of
  // the stream.
  auto last_bytes = http.now();
  auto last_check = last_bytes;
  // The company may have changed during the sends and waits above, where stop is not asked.
  // Checking before the first read keeps content of the old company from the sink.
  if (chat->stop()) {
    co_await stream->close();
    co_await end_company_changed();
    co_return std::monostate{};
  }
  for (;;) {
    auto next = co_await stream->next(http.stream_tick);
    if (next.kind == BodyStream::Kind::Chunk) {
      // Bytes of any kind count as life, even a keep-alive that yields no frame. The mark is set
      // before the frames go out, so time spent in the sink counts towards the idle limit.
      last_bytes = http.now();
      auto frames = feed_chunk(state, next.chunk);
      for (auto& f : frames) {
        // The type must be read before the frame is moved into the sink.
        const bool done = frame_type(f) == "done";
        sink(std::move(f));
        // A done frame triggers the company check at once instead of at the next interval. If the
        // company has changed, later frames of the same chunk are dropped.
        if (done && chat->stop()) {
          co_await stream->close();
          co_await end_company_changed();
          co_return std::monostate{};
        }
      }
      // Tested after the loop, so the frames completed ahead of the overlong line still reach the
      // sink.
      if (state.line_too_long) {
        co_await stream->close();
        co_await end_line_too_long();
        co_return std::monostate{};
      }
    } else if (next.kind == BodyStream::Kind::End) {
      // An orderly end may leave frames to be had from the buffered state; they go out before
      // closed. A missing done frame is not treated as a dropped connection.
      for (auto& f : finish_lines(state)) sink(std::move(f));
      sink(closed_frame());
      co_return std::monostate{};
    } else if (next.kind == BodyStream::Kind::Failed) {
      end_dropped();
      co_return std::monostate{};
    }
    // Reached after ticks and chunks alike, so a stream that is never quiet still gets its company
    // check. That check precedes the idle one and wins when both are due.
    const auto now = http.now();
    if (now - last_check >= http.stream_check_interval) {
      last_check = now;
      if (chat->stop()) {
        co_await stream->close();
        co_await end_company_changed();
        co_return std::monostate{};
      }
    }
    if (now - last_bytes >= http.stream_idle_limit) {
      co_await stream->close();
      end_dropped();
      co_return std::monostate{};
    }
  }
}

}  // namespace

// Builds one of two shapes: a follow-up about finished attachments when event is set, otherwise an
// ordinary message. A missing conversation is sent as null in both, not left out.
Json chat_stream_body(const ports::ChatSendRequest& r, const std::string& company_seo) {
  Json body = {{"channel", "web"},
               {"turn_id", r.turnId},
               {"company_seo", company_seo},
               {"chart_required", false},
               {"prediction_required", false},
               {"conversation_id", r.conversationId ? Json(*r.conversationId) : Json(nullptr)}};
  if (r.event) {
    // Stays an empty array when the event is not an object or has no array of ids, so the field is
    // present in every follow-up.
    Json ids = Json::array();
    if (r.event->is_object())
      if (auto it = r.event->find("vaspUploadIds"); it != r.event->end() && it->is_array())
        ids = *it;
    body["event"] = {{"type", "attachment_ready"}, {"vasp_upload_ids", std::move(ids)}};
    // Returning here keeps the message, mentions, upload and card fields out of a follow-up even
    // when the request has them set.
    return body;
  }
  body["message"] = r.message;
  body["attachment_ids"] = r.attachmentIds;
  Json mentions = Json::array();
  for (const auto& m : r.mentions) {
    Json one = {{"kind", m.kind}, {"id", mention_id(m.id)}, {"label", m.label}};
    if (m.slug) one["slug"] = *m.slug;
    mentions.push_back(std::move(one));
  }
  body["mentions"] = std::move(mentions);
  if (r.vaspUploadId) {
    body["surface"] = "vasp_upload";
    body["vasp_upload_id"] = *r.vaspUploadId;
  }
  if (r.pendingDockedCardId) body["pending_docked_card_id"] = *r.pendingDockedCardId;
  if (r.resolvedBlock) body["resolved_block"] = *r.resolvedBlock;
  return body;
}

auto AuditorClient::chat_send(std::string token, std::int64_t company_id, std::string company_seo,
                              ports::ChatSendRequest request, ports::StopCheck stop,
                              ports::FrameSink<ports::ChatFrame> sink) -> R<Nothing> {
  // These three checks fail before anything is sent or any frame is made. This one also makes the
  // later dereference of base_url valid.
  if (!http_->base_url) co_return fail(AuditorError::not_configured());
  if (char_count(request.message) > kMaxMessageChars)
    co_return fail(auditor_error_message(422, "message_too_long"));
  // The turn id becomes a path segment if the turn has to be stopped, so it is checked before the
  // turn starts.
  if (!valid_path_id(request.turnId)) co_return fail(not_found_error());
  auto chat = std::make_shared<Chat>();
  chat->client = this;
  chat->token = std::move(token);
  chat->company_id = company_id;
  chat->company_seo = std::move(company_seo);
  chat->request = std::move(request);
  chat->stop = std::move(stop);
  chat->sink = std::move(sink);
  // run_chat and its BodyStream share this strand, so their handlers do not run at the same time
  // even when the caller's executor has several threads.
  auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
  co_return co_await boost::asio::co_spawn(strand, run_chat(chat, strand),
                                           boost::asio::use_awaitable);
}

}  // namespace qx::adapters::cloud
