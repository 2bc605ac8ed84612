// The auditor's file reads: an attachment's or an artifact's file through the link the service
// names, an artifact's file read directly, and an artifact exported as PDF or Excel. A link is
// fetched without our token or company, only over https (or http when the service itself is
// on plain http), and every body is capped at 100 MiB.
#include "adapters/cloud/auditor_client.hpp"
#include "adapters/cloud/auditor_readers.hpp"
#include "adapters/cloud/auditor_request.hpp"
#include "common/text/ascii.hpp"
#include "common/text/percent.hpp"
#include "common/text/white_space.hpp"
#include "ports/text_helpers.hpp"

namespace qx::adapters::cloud {

using ports::AuditorError;
using ports::FetchedFile;

namespace {

// One refusal covers a malformed link, a scheme that isn't allowed and a status outside 200-299.
// Its code and status match what reword_file_error gives when storage fails, so both routes to a
// file fail alike.
AuditorError fetch_unavailable() {
  return auditor_error_message(502, "storage_unavailable",
                               "The file can't be fetched right now. Try again in a moment.");
}

// Bytes are read as unsigned char, so anything from 0x80 up, and with it any UTF-8 beyond ASCII,
// fails the range. An empty text passes.
bool visible_ascii(std::string_view text, bool tab_too) {
  for (unsigned char c : text)
    if (!((c >= 0x20 && c <= 0x7e) || (tab_too && c == '\t'))) return false;
  return true;
}

// A header holding a control or non-ASCII byte is treated as absent, so a bad value costs only
// that value and not the download.
std::optional<std::string> visible_header(const http::Response& reply, std::string_view name) {
  auto value = reply.header(name);
  if (!value || !visible_ascii(*value, true)) return std::nullopt;
  return value;
}

// last_path_segment: the URL's last path segment, before any query or fragment.
std::string last_path_segment(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme + 3);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return {};
  rest = rest.substr(slash);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const auto last = rest.rfind('/');
  return std::string(rest.substr(last + 1));
}

}  // namespace

// The header's name wins. The URL's last segment is used when the header is absent, holds a byte
// outside tab and visible ASCII, has no "filename=", or gives an empty name. For example,
// `attachment; filename="q3%20tax.pdf"; size=9` is cut at the ';', stripped of its quotes and
// decoded to "q3 tax.pdf".
std::optional<std::string> file_name_from_reply(std::optional<std::string> disposition,
                                                std::string_view url) {
  std::string name;
  if (disposition && visible_ascii(*disposition, true)) {
    // The lowered copy serves only the search. Lowering ASCII keeps the length, so the position
    // also fits the original, from which the value is taken with its case intact. The 9 added
    // below is the length of "filename=".
    const std::string lower = text::ascii_lower(*disposition);
    const auto at = lower.find("filename=");
    if (at != std::string::npos) {
      std::string_view v = std::string_view(*disposition).substr(at + 9);
      v = v.substr(0, v.find(';'));
      v = text::trim(v);
      while (!v.empty() && v.front() == '"') v.remove_prefix(1);
      while (!v.empty() && v.back() == '"') v.remove_suffix(1);
      if (!v.empty()) name = text::percent_decode(v);
    }
  }
  if (name.empty()) name = text::percent_decode(last_path_segment(url));
  // Sanitizing must follow decoding: a separator written as %2F is a slash only once decoded. An
  // empty result becomes nullopt, so the caller can tell that there is no usable name.
  std::string safe = ports::sanitize_file_name(name, "");
  if (safe.empty()) return std::nullopt;
  return safe;
}

// The url is taken by value because it is read again after the request has suspended this
// coroutine. The client is only referenced, so it must outlive the wait.
Task<Result<FetchedFile, AuditorError>> fetch_stored_file(const AuditorHttp& client,
                                                          std::string url) {
  // A space or line break can't stand in a request line, so such a link is refused before a
  // request is built.
  if (url.find("://") == std::string::npos || url.find_first_of(" \r\n\t") != std::string::npos)
    co_return fail(fetch_unavailable());
  if (!client.base_url) co_return fail(AuditorError::not_configured());
  const std::string scheme = text::ascii_lower(std::string_view(url).substr(0, url.find("://")));
  const bool plain_ok = client.base_url->starts_with("http://");
  if (!(scheme == "https" || (scheme == "http" && plain_ok))) co_return fail(fetch_unavailable());
  http::Request req;
  req.method = "GET";
  // Copied rather than moved, because the file's name may still have to come from this URL once
  // the reply is in.
  req.url = url;
  req.timeout = kFileReadDeadline;
  req.connect_timeout = client.stream_connect_timeout;
  // The cap is handed to the HTTP client, whose TooLarge error is told apart below so that an
  // oversized file doesn't read as a network failure.
  req.max_body_bytes = kMaxFetchedFile;
  auto reply = co_await client.http->send(std::move(req));
  if (!reply) {
    if (reply.error().kind == http::HttpError::Kind::TooLarge)
      co_return fail(file_too_large_error());
    if (reply.error().kind == http::HttpError::Kind::Timeout)
      co_return fail(AuditorError::network("the download timed out"));
    co_return fail(auditor_network_error(reply.error()));
  }
  // A redirect status that reaches this point counts as a failure too, since only 2xx bodies are
  // taken as the file.
  if (reply->status < 200 || reply->status > 299) co_return fail(fetch_unavailable());
  FetchedFile file;
  file.content_type = visible_header(*reply, "content-type");
  file.file_name = file_name_from_reply(reply->header("content-disposition"), url);
  file.bytes = std::move(reply->body);
  co_return file;
}

namespace {

// link_of: the string member that names the file's link, or the Decode error.
Result<std::string, AuditorError> link_of(const Json& reply, const char* key,
                                          std::string_view decode_text) {
  if (!reply.is_object()) return fail(AuditorError::decode(std::string(decode_text)));
  auto it = reply.find(key);
  if (it == reply.end() || !it->is_string())
    return fail(AuditorError::decode(std::string(decode_text)));
  // An empty string passes here; fetch_stored_file then refuses it for having no "://".
  return it->get<std::string>();
}

// Link readers of the two link replies.
Result<std::string, AuditorError> attachment_link(const Json& reply) {
  return link_of(reply, "url", "file_url: url");
}
Result<std::string, AuditorError> download_link(const Json& reply) {
  return link_of(reply, "download_url", "download: download_url");
}
AuditorError unsupported_format() {
  return auditor_error_message(422, "unsupported_format", "Choose PDF or Excel.");
}
AuditorError not_exportable() {
  return auditor_error_message(400, "not_exportable", "This item can't be exported.");
}
// The id is pasted in without escaping, so callers must have passed it through valid_path_id
// first.
std::string artifact_path(const std::string& id, std::string_view rest) {
  return "/api/v1/artifacts/" + id + std::string(rest);
}

}  // namespace

// Works in two steps: a request with the token asks the service for a link, then fetch_stored_file
// reads that link. Errors of the first step are reworded for the file screens; those of the second
// are returned as they come.
auto AuditorClient::attachment_bytes(std::string token, std::int64_t company_id,
                                     std::string attachment_id) -> R<FetchedFile> {
  if (!valid_path_id(attachment_id)) co_return fail(not_found_error());
  auto reply = co_await send("GET", "/api/v1/attachments/" + attachment_id + "/file_url",
                             std::move(token), company_id);
  if (!reply) co_return fail(reword_file_error(std::move(reply.error())));
  auto url = attachment_link(*reply);
  if (!url) co_return fail(std::move(url.error()));
  co_return co_await fetch_stored_file(*http_, std::move(*url));
}

// Needs no link: the service sends the bytes itself, in one request that carries the token and the
// company. No name is read from the reply, so file_name stays empty.
auto AuditorClient::artifact_file(std::string token, std::int64_t company_id,
                                  std::string artifact_id) -> R<FetchedFile> {
  if (!valid_path_id(artifact_id)) co_return fail(not_found_error());
  auto reply =
      co_await send_auditor_bytes_request(*http_, "GET", artifact_path(artifact_id, "/file"),
                                          std::move(token), company_id, kMaxFetchedFile);
  if (!reply) co_return fail(reword_file_error(std::move(reply.error())));
  std::optional<std::string> type = reply->content_type;
  // The same rule as visible_header: an unreadable type is dropped and the bytes are kept.
  if (type && !visible_ascii(*type, true)) type.reset();
  co_return FetchedFile{std::move(reply->body), std::move(type), std::nullopt};
}

auto AuditorClient::artifact_download(std::string token, std::int64_t company_id,
                                      std::string artifact_id) -> R<FetchedFile> {
  if (!valid_path_id(artifact_id)) co_return fail(not_found_error());
  auto reply =
      co_await send("GET", artifact_path(artifact_id, "/download"), std::move(token), company_id);
  if (!reply) co_return fail(reword_file_error(std::move(reply.error())));
  auto url = download_link(*reply);
  if (!url) co_return fail(std::move(url.error()));
  co_return co_await fetch_stored_file(*http_, std::move(*url));
}

auto AuditorClient::artifact_export(std::string token, std::int64_t company_id,
                                    std::string artifact_id, std::string format)
    -> R<ports::ExportedArtifact> {
  if (!valid_path_id(artifact_id)) co_return fail(not_found_error());
  // Compared exactly, so "PDF" is refused here, before a request is sent.
  if (format != "pdf" && format != "xlsx") co_return fail(unsupported_format());
  ports::QueryPairs query;
  query.emplace_back(std::string("format"), format);
  auto reply = co_await send(std::string("POST"), artifact_path(artifact_id, "/export"),
                             std::move(token), company_id, std::move(query));
  if (!reply) {
    AuditorError e = reword_file_error(std::move(reply.error()));
    // Tested after rewording, which turns a "refused" 400 into "no_file" but keeps its status. Its
    // message about a missing file is thus replaced by the one about exporting.
    if (e.kind() == AuditorError::Kind::Service && e.service().status == 400) e = not_exportable();
    co_return fail(std::move(e));
  }
  // The record is read in full before the fetch, so a malformed reply ends the export without a
  // download.
  auto record = artifact_export_from_reply(*reply, "export");
  if (!record) co_return fail(std::move(record.error()));
  // The link is copied out of the record, which is returned whole, link included, together with
  // the file.
  auto file = co_await fetch_stored_file(*http_, record->download_url);
  if (!file) co_return fail(std::move(file.error()));
  co_return ports::ExportedArtifact{std::move(*record), std::move(*file)};
}

}  // namespace qx::adapters::cloud
