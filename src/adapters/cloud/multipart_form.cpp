/*
 * Builds a multipart/form-data body by appending each part to one string behind a shared random
 * boundary. Each part ends with a line break, so another part or the closing boundary can follow
 * directly. Both ways of finishing use the form up.
 */
#include "adapters/cloud/multipart_form.hpp"

#include <algorithm>
#include <random>

namespace qx::adapters::cloud {
namespace {

// A name cannot break out of its quotes or its header line.
std::string quoted(std::string_view name) {
  std::string out;
  for (char ch : name) {
    // A quote in a"b gives a%22b; CR and LF each become a space, so a CRLF pair gives two.
    if (ch == '"')
      out += "%22";
    else if (ch == '\r' || ch == '\n')
      out += ' ';
    else
      out += ch;
  }
  return out;
}

}  // namespace

MultipartForm::MultipartForm() {
  std::random_device rd;
  std::uniform_int_distribution<int> hex(0, 15);
  boundary_ = "----qx-form-";
  // The 24 random hex digits, 96 bits, keep the boundary distinct from the content. It must not
  // change afterwards, as every part and the content type repeat it.
  for (int i = 0; i < 24; ++i) boundary_ += "0123456789abcdef"[hex(rd)];
}

void MultipartForm::text(std::string_view name, std::string_view value) {
  body_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + quoted(name) +
           "\"\r\n\r\n";
  body_ += value;
  body_ += "\r\n";
}

void MultipartForm::file(std::string_view name, std::string_view file_name,
                         std::string_view content_type, std::string_view bytes) {
  body_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + quoted(name) +
           "\"; filename=\"" + quoted(file_name) + "\"\r\nContent-Type: ";
  body_ += content_type;
  body_ += "\r\n\r\n";
  // Taken after the blank line that ends the part's head, so it is the index of the first content
  // byte; a later file part overwrites it.
  last_file_offset_ = body_.size();
  body_ += bytes;
  body_ += "\r\n";
}

std::vector<std::string> MultipartForm::finish_with_file(std::string_view name,
                                                         std::string_view file_name,
                                                         std::string_view content_type,
                                                         std::string bytes) && {
  file(name, file_name, content_type, {});
  body_.resize(last_file_offset_);  // the part's head only; its bytes come next, then "\r\n"
  std::vector<std::string> parts;
  parts.push_back(std::move(body_));
  parts.push_back(std::move(bytes));
  // Starts with the line break that file() puts after the bytes, so the three pieces joined equal
  // what file() and finish() would give.
  parts.push_back("\r\n--" + boundary_ + "--\r\n");
  return parts;
}

std::string MultipartForm::finish() && { return std::move(body_) + "--" + boundary_ + "--\r\n"; }

bool MultipartForm::valid_content_type(std::string_view type) {
  return !type.empty() && std::all_of(type.begin(), type.end(), [](char ch) {
    // Without the cast, bytes above 0x7f could be negative where char is signed. The range leaves
    // out CR and LF, which would end the header line.
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x20 && c <= 0x7e;
  });
}

}  // namespace qx::adapters::cloud
