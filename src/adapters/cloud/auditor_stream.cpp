/*
 * Turns the callbacks of one HTTP transfer into a queue that a coroutine drains one event at a
 * time. The client's head and chunk callbacks and the transfer's completion add events through
 * push, under a mutex, and next takes them out in arrival order. The timer doubles as the wake-up
 * signal, since push posts a cancel of it to the strand. The completion handler owns the stream
 * until the transfer ends, while the callbacks hold it weakly.
 */
#include "adapters/cloud/auditor_stream.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qx::adapters::cloud {

namespace {

Task<Result<http::Response, http::HttpError>> send_request(http::HttpClientPtr http,
                                                           http::Request request) {
  co_return co_await http->send(std::move(request));
}

}  // namespace

BodyStream::BodyStream(Strand strand) : strand_(strand), timer_(strand) {}
BodyStream::~BodyStream() = default;

void BodyStream::push(Next next) {
  {
    std::lock_guard lk(mu_);
    // Set under the same lock as the queueing, so when close sees it the final event is already
    // queued.
    if (next.kind == Kind::End || next.kind == Kind::Failed) ended_ = true;
    items_.push_back(std::move(next));
  }
  // Wakes a reader waiting on the strand; a wake with nothing new only ends one wait early.
  boost::asio::post(strand_, [self = shared_from_this()] { self->timer_.cancel(); });
}

std::shared_ptr<BodyStream> BodyStream::start(const http::HttpClientPtr& http,
                                              http::Request request, Strand strand) {
  std::shared_ptr<BodyStream> stream(new BodyStream(strand));
  std::weak_ptr<BodyStream> weak = stream;
  request.on_head = [weak](long status, const std::vector<http::Header>& headers) {
    if (auto s = weak.lock())
      s->push(Next{.kind = Kind::Head, .status = status, .headers = headers});
  };
  request.on_chunk = [weak](std::string_view piece) {
    auto s = weak.lock();
    if (!s) return false;
    s->push(Next{.kind = Kind::Chunk, .chunk = std::string(piece)});
    return true;
  };
  boost::asio::co_spawn(
      strand, send_request(http, std::move(request)),
      boost::asio::bind_cancellation_slot(
          stream->cancel_.slot(),
          [stream](std::exception_ptr, Result<http::Response, http::HttpError> r) {
            if (r)
              stream->push(Next{.kind = Kind::End, .status = r->status});
            else
              stream->push(Next{.kind = Kind::Failed, .error = std::move(r.error())});
          }));
  return stream;
}

Task<BodyStream::Next> BodyStream::next(std::chrono::milliseconds tick) {
  {
    std::lock_guard lk(mu_);
    if (!items_.empty()) {
      Next n = std::move(items_.front());
      items_.pop_front();
      co_return n;
    }
  }
  // A push that lands after the queue check is not lost: its cancel is posted to the strand, so it
  // runs only once this coroutine has suspended on the wait.
  timer_.expires_after(tick);
  boost::system::error_code ec;
  co_await timer_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  std::lock_guard lk(mu_);
  // Expiry and cancel are not told apart; the queue alone decides between an event and a Tick.
  if (items_.empty()) co_return Next{};
  Next n = std::move(items_.front());
  items_.pop_front();
  co_return n;
}

Task<void> BodyStream::close() {
  {
    std::lock_guard lk(mu_);
    if (ended_) co_return;
  }
  cancel_.emit(boost::asio::cancellation_type::terminal);
  // Emitting only asks for the abort, so the loop waits for the completion handler to set ended_.
  // A push cuts the 50 ms wait short.
  for (;;) {
    {
      std::lock_guard lk(mu_);
      if (ended_) co_return;
    }
    timer_.expires_after(std::chrono::milliseconds(50));
    boost::system::error_code ec;
    co_await timer_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  }
}

}  // namespace qx::adapters::cloud
