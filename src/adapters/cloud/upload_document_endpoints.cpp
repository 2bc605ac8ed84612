// The uploads port's document endpoints: the presigned storage form, registering stored files
// as uploads, the uploads list, reading a file again, and replacing or deleting an upload.
#include "adapters/cloud/file_addresses.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "common/json/record.hpp"

namespace qx::adapters::cloud {

using ports::CloudError;

// Defined once here and declared in the header, so the other endpoint files build their paths with
// the same encoding. An id "a/b" becomes "a%2Fb" and stays one segment. Pass a single id, not a
// joined path, or its separators are encoded too.
std::string segment(std::string_view id) { return http::percent_encode_segment(id); }

// Hands the request to send_company_request on the shared client. Query pairs stay apart from the
// path, so callers pass them unencoded in pairs and do not append them to the path. A nullopt body
// means a request without one, which differs from an empty object.
auto CloudUploadsGateway::send_query(std::string token, std::int64_t company_id, std::string method,
                                     std::string path, ports::QueryPairs query,
                                     std::optional<Json> body) const -> R<Json> {
  co_return co_await send_company_request(*client_, std::move(method), std::move(path),
                                          std::move(token), company_id, std::move(query),
                                          std::move(body));
}

auto CloudUploadsGateway::get_presigned_url(std::string token, std::int64_t company_id,
                                            std::string key) -> R<ports::PresignedPost> {
  // The key is moved in as a query value, so its slashes need no `segment` call.
  ports::QueryPairs query{{"key", std::move(key)}};
  QX_CO_TRY(Json reply,
            co_await send_query(std::move(token), company_id, "GET", "/vasp_uploads/presigned_url",
                                std::move(query), std::nullopt));
  // The form sits at the top level of the reply, never under "data".
  auto member = reply.is_object() ? reply.find("presigned_url") : reply.end();
  // The object test comes first in both places, so nothing is looked up in a list or a null. A
  // reply of [] and one of {"data": {}} end in the same decode error.
  if (!reply.is_object() || member == reply.end())
    co_return fail(CloudError::decode("response missing `presigned_url`"));
  auto post = json::read_value<ports::PresignedPost>(*member);
  // The reader's message is carried into a CloudError, so a malformed form reaches the caller as
  // the same kind of error as a missing one.
  if (!post) co_return fail(CloudError::decode(post.error().message));
  // Must come before the form is moved out on the next line, after which its url could no longer
  // be relied on.
  client_->note_file_address(post->url);
  co_return std::move(*post);
}

auto CloudUploadsGateway::create_uploads(std::string token, std::int64_t company_id,
                                         std::vector<ports::VaspUploadItem> items) -> R<Json> {
  Json list = Json::array();
  for (const auto& item : items) {
    // Writing the item to text and parsing it back turns the typed record into an open Json
    // object, to which a member can be added.
    Json j = Json::parse(json::write(item));
    // Set after the conversion, so it replaces a "source" the item may have written itself.
    j["source"] = "vasp_uploads";
    list.push_back(std::move(j));
  }
  Json body = Json::object();
  body["vasp_uploads"] = std::move(list);
  co_return co_await send(std::move(token), company_id, "POST", "/vasp_uploads", std::move(body));
}

auto CloudUploadsGateway::list_uploads(std::string token, std::int64_t company_id,
                                       ports::QueryPairs query) -> R<Json> {
  QX_CO_TRY(Json reply, co_await send_query(std::move(token), company_id, "GET", "/vasp_uploads",
                                            std::move(query), std::nullopt));
  // Runs while the reply is still whole; the list then goes back to the caller, which reads "data"
  // itself.
  note_upload_files(*client_, reply);
  co_return reply;
}

auto CloudUploadsGateway::retry_parsing(std::string token, std::int64_t company_id,
                                        std::string upload_id,
                                        std::optional<std::string> force_type) -> R<Json> {
  std::optional<Json> body;
  // Without a type the POST carries no body at all. An empty string still counts as given and goes
  // out as {"force_type": ""}. reread_document posts to the same path with other members.
  if (force_type) body = Json{{"force_type", std::move(*force_type)}};
  co_return co_await send(std::move(token), company_id, "POST",
                          "/vasp_uploads/" + segment(upload_id) + "/retry_parsing",
                          std::move(body));
}

auto CloudUploadsGateway::replace_existing(std::string token, std::int64_t company_id,
                                           std::string upload_id) -> R<Json> {
  co_return co_await send(std::move(token), company_id, "POST",
                          "/vasp_uploads/" + segment(upload_id) + "/replace_existing",
                          std::nullopt);
}

auto CloudUploadsGateway::delete_upload(std::string token, std::int64_t company_id,
                                        std::string upload_id) -> R<Json> {
  co_return co_await send(std::move(token), company_id, "DELETE",
                          "/vasp_uploads/" + segment(upload_id), std::nullopt);
}

}  // namespace qx::adapters::cloud
