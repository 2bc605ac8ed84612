// AssetBundle: the embedded web UI (page, scripts, styles, fonts, images), Brotli-compressed
// in a static table, and the host side of serving it: path fallback, content type and the
// content-security policy of HTML pages.
//
//   AssetBundle bundle(embedded_web_assets());
//   ServedAsset a = serve_asset(bundle, "/deep/link");   // the page, with its policy header
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/percent.hpp"
#include "desktop/host/asset_table.hpp"

namespace qx::desktop::host {

class AssetBundle {
 public:
  explicit AssetBundle(const AssetTable& table) : table_(&table) {}

  // get: the decompressed bytes of the asset at exactly `path` ("/index.html"), or none.
  // Each call decompresses into a new buffer; a record that fails to decompress gives none.
  std::optional<std::string> get(std::string_view path) const;
  bool contains(std::string_view path) const { return find(path) != nullptr; }

  // for_each: every (path, compressed bytes) pair, in table order.
  void for_each(const std::function<void(const AssetRecord&)>& fn) const;

  // hashes_for_page: the bundle's script hashes followed by the page's inline-script hashes.
  std::vector<std::string> hashes_for_page(std::string_view page) const;

  std::size_t size() const { return table_->records.size(); }

 private:
  const AssetRecord* find(std::string_view path) const;
  const AssetTable* table_;
};

// brotli_decompress: one whole Brotli stream, or none when it is malformed.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> data);

// content_security_policy: the ten directives, with `script_hashes` added to "script-src".
std::string content_security_policy(const std::vector<std::string>& script_hashes);

// mime_type: the content type served for a path.
std::string_view mime_type(std::string_view path);

// cache_control: the Cache-Control of a served asset. A file under /assets/ whose name ends
// in the build's content hash ("index-Cpk2Hxqu.js") never changes under that name, so it is
// kept a year; anything else (the page, which names the current files) is never stored.
std::string_view cache_control(std::string_view served_path);

struct ServedAsset {
  std::string path;  // the asset that was chosen ("/index.html" for a deep link)
  std::string mime;
  std::string body;
  std::optional<std::string> csp;  // set for HTML pages
  std::string_view cache = "no-store";
};

// resolve_asset_path: the asset a request path names after the fallbacks: the path, then
// path + ".html", then path + "/index.html", then "/index.html".
std::string resolve_asset_path(const AssetBundle& bundle, std::string_view url_path);

// serve_asset: what the custom protocol answers for a request path (query already removed).
// None only when the chosen record cannot be decompressed (a build defect).
std::optional<ServedAsset> serve_asset(const AssetBundle& bundle, std::string_view url_path);

// percent_decode: "%2F" style escapes decoded; a malformed escape is kept as written; the
// result is well-formed UTF-8.
using text::percent_decode;

}  // namespace qx::desktop::host
