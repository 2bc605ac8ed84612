/*
 * Turns a request path into a finished answer from the embedded web files. serve_asset is the
 * whole route: the path is resolved to a record name, the record is found by hash and
 * decompressed, and the type, cache rule and policy are derived from the resolved name. The
 * functions keep no state between calls. AssetBundle only points at its table, so the table must
 * outlive it.
 */
#include "desktop/host/asset_bundle.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

#include "desktop/host/app_context.hpp"

namespace qx::desktop::host {

const AssetRecord* AssetBundle::find(std::string_view path) const {
  const auto& slots = table_->slots;
  // With no slots, size() - 1 would wrap around to the largest size_t and the mask would be
  // meaningless.
  if (slots.empty()) return nullptr;
  // The slot count is a power of two, so masking equals taking the remainder: with 16 slots the
  // mask is 15, and a probe that starts at slot 15 goes on at slot 0.
  const std::size_t mask = slots.size() - 1;
  // `n` limits the walk to one lap, so the loop ends even in a table without an empty slot.
  for (std::size_t i = asset_path_hash(path) & mask, n = 0; n < slots.size();
       i = (i + 1) & mask, ++n) {
    const std::int32_t index = slots[i];
    if (index < 0) return nullptr;
    const AssetRecord& record = table_->records[static_cast<std::size_t>(index)];
    // The hash only picks where to start; equal hashes or shared slots are told apart by comparing
    // the full path, case included.
    if (record.path == path) return &record;
  }
  return nullptr;
}

std::optional<std::string> AssetBundle::get(std::string_view path) const {
  const AssetRecord* record = find(path);
  if (record == nullptr) return std::nullopt;
  return brotli_decompress(record->data);
}

void AssetBundle::for_each(const std::function<void(const AssetRecord&)>& fn) const {
  for (const auto& record : table_->records) fn(record);
}

std::vector<std::string> AssetBundle::hashes_for_page(std::string_view page) const {
  std::vector<std::string> out(table_->script_hashes.begin(), table_->script_hashes.end());
  // A page without an entry gets just the bundle's hashes.
  for (const auto& entry : table_->pages) {
    if (entry.page == page) out.insert(out.end(), entry.hashes.begin(), entry.hashes.end());
  }
  return out;
}

std::optional<std::string> brotli_decompress(std::span<const unsigned char> data) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  std::array<unsigned char, 64 * 1024> buffer{};
  const unsigned char* next_in = data.data();
  std::size_t avail_in = data.size();
  // Preset so that the loop body runs at least once.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    unsigned char* next_out = buffer.data();
    std::size_t avail_out = buffer.size();
    result =
        BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // avail_out is the room left, so the difference is what this round wrote. A 100,000-byte file
    // can arrive as 65,536 and then 34,464 bytes.
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - avail_out);
  }
  // The whole input was offered at the start, so a request for more input means a truncated
  // stream. Bytes left over after a complete stream are refused as well.
  const bool ok = result == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0;
  BrotliDecoderDestroyInstance(state);
  if (!ok) return std::nullopt;
  return out;
}

std::string content_security_policy(const std::vector<std::string>& script_hashes) {
  const std::string domain(kServiceDomain);
  std::string script_src = "script-src 'self'";
  for (const auto& hash : script_hashes) {
    script_src += ' ';
    // Hashes go in as they are, so they must already carry the policy's single quotes. An inline
    // script runs only if its hash is listed, because script-src has no 'unsafe-inline'.
    script_src += hash;
  }
  const std::array<std::string, 10> directives = {
      "default-src 'self' ipc: http://ipc.localhost",
      "img-src 'self' data: https://*." + domain,
      "connect-src 'self' ipc: http://ipc.localhost https://*." + domain + " wss://*." + domain,
      "style-src 'self' 'unsafe-inline'",
      "font-src 'self' data:",
      script_src,
      "frame-src 'none'",
      "object-src 'none'",
      "base-uri 'self'",
      "form-action 'self'",
  };
  std::string policy;
  for (const auto& d : directives) {
    // The separator goes before every directive but the first, which leaves none at the end.
    if (!policy.empty()) policy += "; ";
    policy += d;
  }
  return policy;
}

std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes = {{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
      {".ttf", "font/ttf"},
  }};
  // The leading dot keeps the endings apart: "/a.mjs" does not end in ".js". The comparison is
  // case-sensitive, so "/a.PNG" falls through to the generic type.
  for (const auto& [ext, type] : kTypes) {
    if (path.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

std::string resolve_asset_path(const AssetBundle& bundle, std::string_view url_path) {
  // Dropped before decoding, so an escaped slash at the end is not taken for the trailing one.
  if (url_path.ends_with('/')) url_path.remove_suffix(1);
  std::string path = percent_decode(url_path);
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  const std::string rooted = "/" + path;
  // For "/docs" this tries "/docs", "/docs.html" and "/docs/index.html" in turn, so a file wins
  // over a folder's index.
  for (const std::string& candidate : {rooted, rooted + ".html", rooted + "/index.html"}) {
    if (bundle.contains(candidate)) return candidate;
  }
  // Returned without a lookup; if the bundle has no such record, get() in serve_asset comes back
  // empty.
  return "/index.html";
}

std::string_view cache_control(std::string_view served_path) {
  constexpr std::string_view kDir = "/assets/";
  constexpr std::size_t kHash = 8;
  if (!served_path.starts_with(kDir)) return "no-store";
  std::string_view name = served_path.substr(kDir.size());
  const auto dot = name.find('.');
  if (name.find('/') != std::string_view::npos || dot == std::string_view::npos) return "no-store";
  const std::string_view stem = name.substr(0, dot);
  // Ten characters are the least: one of name, the dash and eight of hash. "index-Cpk2Hxqu" has
  // 14, so the dash must stand at index 5. A fixed position is used because the hash may itself
  // contain a dash, as in "app-Ab1_-x9Z".
  if (stem.size() < kHash + 2 || stem[stem.size() - kHash - 1] != '-') return "no-store";
  for (const char c : stem.substr(stem.size() - kHash)) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
    if (!word) return "no-store";
  }
  return "public, max-age=31536000, immutable";
}

std::optional<ServedAsset> serve_asset(const AssetBundle& bundle, std::string_view url_path) {
  ServedAsset served;
  // From here on the chosen path counts, not the requested one. A missing script answered with the
  // page is thus sent as text/html with "no-store", and the page is not kept for a year under the
  // script's name.
  served.path = resolve_asset_path(bundle, url_path);
  auto body = bundle.get(served.path);
  if (!body) return std::nullopt;
  served.body = std::move(*body);
  served.mime = std::string(mime_type(served.path));
  served.cache = cache_control(served.path);
  if (served.mime == "text/html") {
    served.csp = content_security_policy(bundle.hashes_for_page(served.path));
  }
  return served;
}

}  // namespace qx::desktop::host
