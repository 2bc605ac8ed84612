/*
 * Keeps uploaded objects in a map and serves them over a loopback HTTP server that is already
 * running when the constructor returns. A POST to "/" is split into form parts, checked, and
 * handed to put(); other requests reach the fallback, where a GET looks its path up through
 * object(). Handlers and test code share the map, so the methods that touch it take the mutex
 * themselves and callers must not hold it. Refusals carry a small XML error body and store
 * nothing.
 */
#include "testing/fake_storage.hpp"

#include <vector>

namespace qx::testing {
namespace {

struct FormPart {
  std::string name;
  std::string file_name;
  std::string content_type;
  std::string content;
};

// parts: the parts of a form as LoopbackHttpServer records them, in name order:
// name="n"[; filename="f"\r\nContent-Type: t]\r\n\r\n<content>\r\n
std::vector<FormPart> parts(const std::string& body) {
  std::vector<FormPart> out;
  const std::string start = "name=\"";
  // A body that does not begin with a part gives an empty list; a part broken later ends the walk
  // and keeps the parts already read.
  std::size_t at = body.starts_with(start) ? 0 : std::string::npos;
  while (at != std::string::npos) {
    FormPart p;
    std::size_t name_end = body.find('"', at + start.size());
    if (name_end == std::string::npos) break;
    // For a body starting name="key", at is 0 and the closing quote is at 9, so the name is the 3
    // characters from 6.
    p.name = body.substr(at + start.size(), name_end - at - start.size());
    std::size_t head_end = body.find("\r\n\r\n", name_end);
    if (head_end == std::string::npos) break;
    const std::string head = body.substr(name_end + 1, head_end - name_end - 1);
    if (auto f = head.find("filename=\""); f != std::string::npos) {
      p.file_name = head.substr(f + 10, head.find('"', f + 10) - f - 10);
      // The type runs to the end of the head, so it must be the last header of the part.
      if (auto t = head.find("Content-Type: "); t != std::string::npos)
        p.content_type = head.substr(t + 14);
    }
    const std::size_t content_at = head_end + 4;
    std::size_t next = body.find("\r\n" + start, content_at);
    // The last part has no successor to mark its end, so its closing CRLF is taken off by length.
    const std::size_t content_end = next == std::string::npos ? body.size() - 2 : next;
    p.content = body.substr(content_at, content_end - content_at);
    out.push_back(std::move(p));
    at = next == std::string::npos ? std::string::npos : next + 2;
  }
  return out;
}

ScriptedReply xml_error(int status, const std::string& code) {
  return {.status = status,
          .body = "<?xml version=\"1.0\"?><Error><Code>" + code + "</Code></Error>",
          .content_type = "application/xml"};
}

}  // namespace

FakeStorage::FakeStorage() {
  server_.on_handler("POST", "/", [this](const RecordedRequest& req) {
    std::map<std::string, FormPart> by_name;
    // A repeated field name keeps its last part.
    for (auto& p : parts(req.body)) by_name[p.name] = std::move(p);
    auto key = by_name.find("key");
    auto policy = by_name.find("policy");
    auto file = by_name.find("file");
    // The form's shape is checked before its policy, so a form lacking both file and policy gets
    // 400, not 403. A "file" part without a file name counts as missing.
    if (key == by_name.end() || file == by_name.end() || file->second.file_name.empty())
      return xml_error(400, "MalformedPOSTRequest");
    if (policy == by_name.end() || policy->second.content != kPolicy)
      return xml_error(403, "AccessDenied");
    put(key->second.content,
        {file->second.content, file->second.file_name, file->second.content_type});
    return ScriptedReply{.status = 204, .body = "", .content_type = "text/plain"};
  });
  server_.fallback([this](const RecordedRequest& req) {
    if (req.method != "GET") return xml_error(405, "MethodNotAllowed");
    auto stored = object(req.path.substr(1));  // the path arrives decoded
    if (!stored) return xml_error(404, "NoSuchKey");
    ScriptedReply reply{.status = 200, .body = stored->bytes, .content_type = stored->content_type};
    return reply;
  });
  server_.start();
}

std::optional<StoredObject> FakeStorage::object(const std::string& key) const {
  std::lock_guard lk(mu_);
  auto it = objects_.find(key);
  if (it == objects_.end()) return std::nullopt;
  // Returns a copy made under the lock, so a later put() cannot change what the caller holds.
  return it->second;
}

std::size_t FakeStorage::object_count() const {
  std::lock_guard lk(mu_);
  return objects_.size();
}

void FakeStorage::put(const std::string& key, StoredObject object) {
  std::lock_guard lk(mu_);
  objects_[key] = std::move(object);
}

}  // namespace qx::testing
