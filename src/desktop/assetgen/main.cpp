// Asset generator: turns the web build's output folder into the static asset table.
//
//   qx_assetgen <dist dir> <out.cpp> <out.bin> <function name>
//
// Every file becomes a record under "/" plus its relative path, compressed with Brotli; each
// .js/.mjs file gets a script hash ("'sha256-<base64>'"), and each inline <script> of an HTML
// page a page hash. The compressed bytes go to <out.bin>, which the generated source pulls in
// with .incbin; the source names the blob's digest so a changed blob changes the source too.
// A missing folder yields a one-page placeholder telling the user the web UI was not built.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/host/asset_table.hpp"

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string path;
  std::string raw;
  std::string compressed;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string compress(const std::string& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  // Quality 11 for small files; 9 keeps the build fast on the multi-megabyte chunks.
  const int quality = data.size() > 512 * 1024 ? 9 : BROTLI_MAX_QUALITY;
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    std::cerr << "qx_assetgen: brotli compression failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

std::string sha256(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

std::string base64(const std::string& data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string script_hash(const std::string& data) { return "'sha256-" + base64(sha256(data)) + "'"; }

std::string hex(const std::string& data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : data) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Inline scripts: <script ...>body</script> with no src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while ((pos = html.find("<script", pos)) != std::string::npos) {
    const auto tag_end = html.find('>', pos);
    if (tag_end == std::string::npos) break;
    const std::string tag = html.substr(pos, tag_end - pos);
    const auto close = html.find("</script>", tag_end);
    if (close == std::string::npos) break;
    if (tag.find(" src=") == std::string::npos) {
      std::string body = html.substr(tag_end + 1, close - tag_end - 1);
      if (!body.empty()) out.push_back(body);
    }
    pos = close + 9;
  }
  return out;
}

std::string cpp_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

constexpr const char* kPlaceholder =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Quorvane</title>"
    "</head><body><div id=\"root\">The web UI was not built: run <code>npm run build</code> in "
    "web/ and build again.</div></body></html>\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: qx_assetgen <dist dir> <out.cpp> <out.bin> <function name>\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path out_cpp = argv[2];
  const fs::path out_bin = argv[3];
  const std::string function = argv[4];

  std::vector<Entry> entries;
  if (fs::is_directory(dist) && fs::exists(dist / "index.html")) {
    for (const auto& item : fs::recursive_directory_iterator(dist)) {
      if (!item.is_regular_file()) continue;
      Entry e;
      e.path = "/" + fs::relative(item.path(), dist).generic_string();
      e.raw = read_file(item.path());
      entries.push_back(std::move(e));
    }
  } else {
    std::cerr << "qx_assetgen: warning: " << dist.string()
              << " has no index.html; embedding a placeholder page\n";
    entries.push_back({"/index.html", kPlaceholder, {}});
  }
  std::ranges::sort(entries, {}, &Entry::path);

  std::vector<std::string> script_hashes;
  std::vector<std::pair<std::string, std::vector<std::string>>> pages;
  std::string blob;
  for (auto& e : entries) {
    e.compressed = compress(e.raw);
    if (e.path.ends_with(".js") || e.path.ends_with(".mjs"))
      script_hashes.push_back(script_hash(e.raw));
    if (e.path.ends_with(".html")) {
      std::vector<std::string> hashes;
      for (const auto& s : inline_scripts(e.raw)) hashes.push_back(script_hash(s));
      std::ranges::sort(hashes);
      pages.emplace_back(e.path, std::move(hashes));
    }
  }
  std::ranges::sort(script_hashes);

  // Slots: a power of two at least twice the record count, filled by linear probing.
  std::size_t slot_count = 8;
  while (slot_count < entries.size() * 2) slot_count *= 2;
  std::vector<std::int32_t> slots(slot_count, -1);
  for (std::size_t r = 0; r < entries.size(); ++r) {
    std::size_t i = qx::desktop::host::asset_path_hash(entries[r].path) & (slot_count - 1);
    while (slots[i] >= 0) i = (i + 1) & (slot_count - 1);
    slots[i] = static_cast<std::int32_t>(r);
  }

  std::vector<std::size_t> offsets;
  for (const auto& e : entries) {
    offsets.push_back(blob.size());
    blob += e.compressed;
  }
  if (!fs::exists(out_bin) || read_file(out_bin) != blob) {
    std::ofstream bin(out_bin, std::ios::binary);
    bin.write(blob.data(), static_cast<std::streamsize>(blob.size()));
    if (!bin) {
      std::cerr << "qx_assetgen: cannot write " << out_bin << "\n";
      return 1;
    }
  }

  // The function name "a::b::f" becomes namespace a::b and the symbol of the blob.
  const auto sep = function.rfind("::");
  const std::string ns = sep == std::string::npos ? "" : function.substr(0, sep);
  const std::string fn = sep == std::string::npos ? function : function.substr(sep + 2);
  std::string symbol = "qx_assets_" + function;
  std::ranges::replace(symbol, ':', '_');

  std::ostringstream cpp;
  cpp << "// Generated by qx_assetgen; do not edit.\n"
      << "// blob sha256 " << hex(sha256(blob)) << "\n"
      << "#include \"desktop/host/asset_table.hpp\"\n\n"
      << "__asm__(\".section .rodata\\n.balign 16\\n.global " << symbol << "\\n"
      << symbol << ":\\n.incbin \\\"" << fs::absolute(out_bin).string()
      << "\\\"\\n.byte 0\\n.previous\\n\");\n"
      << "extern \"C\" const unsigned char " << symbol << "[];\n\n"
      << "namespace {\nusing qx::desktop::host::AssetRecord;\nusing "
         "qx::desktop::host::PageHashes;\n"
      << "const AssetRecord kRecords[] = {\n";
  for (std::size_t r = 0; r < entries.size(); ++r) {
    cpp << "    {" << cpp_string(entries[r].path) << ", {" << symbol << " + " << offsets[r] << ", "
        << entries[r].compressed.size() << "}},\n";
  }
  cpp << "};\nconst std::int32_t kSlots[] = {";
  for (std::size_t i = 0; i < slots.size(); ++i) cpp << (i ? "," : "") << slots[i];
  cpp << "};\nconst std::string_view kScriptHashes[] = {\"\"";
  for (const auto& h : script_hashes) cpp << ", " << cpp_string(h);
  cpp << "};\n";
  for (std::size_t p = 0; p < pages.size(); ++p) {
    cpp << "const std::string_view kPage" << p << "[] = {\"\"";
    for (const auto& h : pages[p].second) cpp << ", " << cpp_string(h);
    cpp << "};\n";
  }
  cpp << "const PageHashes kPages[] = {\n";
  for (std::size_t p = 0; p < pages.size(); ++p) {
    cpp << "    {" << cpp_string(pages[p].first) << ", std::span<const std::string_view>(kPage" << p
        << " + 1, " << pages[p].second.size() << ")},\n";
  }
  cpp << "};\n}  // namespace\n\n";
  if (!ns.empty()) cpp << "namespace " << ns << " {\n";
  cpp << "const qx::desktop::host::AssetTable& " << fn << "() {\n"
      << "  static const qx::desktop::host::AssetTable table{kSlots, kRecords,\n"
      << "      std::span<const std::string_view>(kScriptHashes + 1, " << script_hashes.size()
      << "), kPages};\n  return table;\n}\n";
  if (!ns.empty()) cpp << "}  // namespace " << ns << "\n";

  const std::string text = cpp.str();
  // Leave an unchanged file alone so nothing downstream rebuilds.
  if (fs::exists(out_cpp) && read_file(out_cpp) == text) return 0;
  std::ofstream out(out_cpp, std::ios::binary);
  out << text;
  return out ? 0 : 1;
}
