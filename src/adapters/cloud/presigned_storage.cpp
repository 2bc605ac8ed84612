// The uploads port's storage side: posting a file to the object store through a presigned form,
// and fetching a stored document back. Neither request goes through the company frame: they
// carry no bearer token and no company header, and a 429 is not retried.
//
// The storage and document addresses come from the cloud's replies (or the UI), so each is
// checked before anything is sent: https to any host, plain http only to a loopback host. A
// document is fetched only from the API's own origin or an origin the API gave as a file's place
// (`CloudClient::may_fetch`, file_addresses.hpp), never from another service of this computer or
// the web. A redirect is not followed and says so; the reply body of a fetch is capped by the
// client (64 MiB), and a larger file is refused as too large.
#include <algorithm>
#include <memory>
#include <mutex>

#include "adapters/cloud/cloud_request.hpp"
#include "adapters/cloud/multipart_form.hpp"
#include "adapters/cloud/uploads_client.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::CloudError;

// The file goes out in pieces of this many bytes, each reported once taken.
constexpr std::uint64_t kUploadPiece = 65536;

constexpr std::string_view kOctetStream = "application/octet-stream";

constexpr std::string_view kNotHandedOut =
    "Quorvane opens files only from its own service and the storage it gives out, and this "
    "address is neither, so nothing was fetched.";
constexpr std::string_view kFetchRedirected =
    "This file's address sends Quorvane on to another place, which it does not follow, so "
    "nothing was fetched.";
constexpr std::string_view kPostRedirected =
    "The storage sent this file on to another place, which Quorvane does not follow, so the "
    "file was not stored.";

bool is_redirect(long status) { return status >= 300 && status <= 399; }

// fetch_failure: no reply, or one whose body went past the cap (the file is too large).
CloudError fetch_failure(CloudTransportError error) {
  if (error.too_large) return CloudError::rejected(std::string(kFileTooLarge));
  return CloudError::network(std::move(error.text));
}

// checked_url: a server-named address may be fetched only over https, or http to loopback.
std::optional<CloudError> refused_url(std::string_view url) {
  if (!http::url_host(url)) return CloudError::network("builder error: invalid URL");
  if (auto allowed = http::check_bearer_url(url); !allowed)
    return CloudError::network("builder error: " + allowed.error().message);
  return std::nullopt;
}

bool visible_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7e);
  });
}

// PieceReporter: turns the transport's count of body bytes into the file's pieces, each
// reported once, in order, whatever the transport's own cadence.
class PieceReporter {
 public:
  PieceReporter(ports::ProgressCallback progress, std::uint64_t offset, std::uint64_t total)
      : progress_(std::move(progress)), offset_(offset), total_(total) {}

  void body_sent(std::uint64_t sent) {
    const std::uint64_t file_sent = sent > offset_ ? std::min(sent - offset_, total_) : 0;
    report_up_to(file_sent);
  }
  // finish: every piece not yet reported, then (total, total) once more.
  void finish() {
    report_up_to(total_);
    std::lock_guard lk(mu_);
    progress_(total_, total_);
  }

 private:
  void report_up_to(std::uint64_t file_sent) {
    std::lock_guard lk(mu_);
    while (next_ < total_ && std::min(next_ + kUploadPiece, total_) <= file_sent) {
      next_ = std::min(next_ + kUploadPiece, total_);
      progress_(next_, total_);
    }
  }

  ports::ProgressCallback progress_;
  std::uint64_t offset_;
  std::uint64_t total_;
  std::uint64_t next_ = 0;
  std::mutex mu_;
};

Task<Result<std::monostate, CloudError>> post_form(const CloudClient& client,
                                                   ports::PresignedPost post, std::string file_name,
                                                   ports::FileBytes bytes, std::string content_type,
                                                   ports::ProgressCallback progress) {
  const std::uint64_t total = bytes.size();
  if (progress) progress(0, total);
  if (!MultipartForm::valid_content_type(content_type))
    co_return fail(CloudError::network("builder error: invalid content type"));
  if (auto refused = refused_url(post.url)) co_return fail(std::move(*refused));

  // The file stays in its own buffer all the way to the socket: the form's head and tail are
  // sent around it.
  MultipartForm form;
  for (const auto& [name, value] : post.url_fields) form.text(name, value);
  CloudRequest req{.method = "POST", .url = post.url};
  req.content_type = form.content_type();
  req.raw_parts =
      std::move(form).finish_with_file("file", file_name, content_type, std::move(bytes));
  std::shared_ptr<PieceReporter> pieces;
  if (progress)
    pieces = std::make_shared<PieceReporter>(progress, req.raw_parts.front().size(), total);

  if (pieces)
    req.on_upload_progress = [pieces](std::uint64_t sent, std::uint64_t) {
      pieces->body_sent(sent);
    };
  auto reply = co_await send_cloud_request(client, std::move(req));
  if (!reply) co_return fail(CloudError::network(std::move(reply.error().text)));
  if (is_redirect(reply->status))
    co_return fail(CloudError::rejected(std::string(kPostRedirected)));
  if (!is_success(reply->status))
    co_return fail(cloud_error_from_reply(reply->status, reply->body));
  if (pieces) pieces->finish();
  co_return std::monostate{};
}

}  // namespace

auto CloudUploadsGateway::upload_bytes(ports::PresignedPost post, std::string file_name,
                                       ports::FileBytes bytes, std::string content_type)
    -> R<Nothing> {
  co_return co_await post_form(*client_, std::move(post), std::move(file_name), std::move(bytes),
                               std::move(content_type), nullptr);
}

auto CloudUploadsGateway::upload_file(ports::PresignedPost post, std::string file_name,
                                      ports::FileBytes bytes, std::string content_type,
                                      ports::ProgressCallback progress) -> R<Nothing> {
  co_return co_await post_form(*client_, std::move(post), std::move(file_name), std::move(bytes),
                               std::move(content_type), std::move(progress));
}

auto CloudUploadsGateway::fetch_document(std::string url) -> R<ports::DownloadedDocument> {
  if (auto refused = refused_url(url)) co_return fail(std::move(*refused));
  // A client of an https service sends nothing over plain http, wherever the address came from.
  if (client_->https_only() && !url.starts_with("https://"))
    co_return fail(CloudError::network("builder error: URL scheme is not allowed"));
  if (!client_->may_fetch(url)) co_return fail(CloudError::rejected(std::string(kNotHandedOut)));
  CloudRequest req{.method = "GET", .url = std::move(url)};
  auto reply = co_await send_cloud_request(*client_, std::move(req));
  if (!reply) co_return fail(fetch_failure(std::move(reply.error())));
  if (is_redirect(reply->status))
    co_return fail(CloudError::rejected(std::string(kFetchRedirected)));
  // The body of a refusal is a store's page, not the API's JSON: it is not read.
  if (!is_success(reply->status)) co_return fail(cloud_error_from_reply(reply->status, ""));
  ports::DownloadedDocument doc;
  auto type = reply->header("content-type");
  doc.content_type = type && visible_ascii(*type) ? *type : std::string(kOctetStream);
  doc.bytes.assign(reply->body.begin(), reply->body.end());
  co_return doc;
}

}  // namespace qx::adapters::cloud
