// MultipartForm: one multipart/form-data body (RFC 7578) with a random boundary. Text parts
// carry only their name; a file part carries its file name and content type too. Parts go out
// in the order they were added.
//
//   MultipartForm form;
//   form.text("key", "acme/bill.pdf");
//   form.file("file", "bill.pdf", "application/pdf", bytes);
//   req.content_type = form.content_type();
//   req.raw_body = std::move(form).finish();
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qx::adapters::cloud {

class MultipartForm {
 public:
  MultipartForm();

  void text(std::string_view name, std::string_view value);
  // file: the part's bytes start at `last_file_offset()` of the finished body.
  void file(std::string_view name, std::string_view file_name, std::string_view content_type,
            std::string_view bytes);

  std::size_t last_file_offset() const { return last_file_offset_; }
  std::string content_type() const { return "multipart/form-data; boundary=" + boundary_; }
  // finish: the whole body, closing boundary included.
  std::string finish() &&;
  // finish_with_file: the whole body with a last file part whose bytes stay in their own buffer,
  // as three parts to send one after the other: everything before the file, the file, the rest.
  std::vector<std::string> finish_with_file(std::string_view name, std::string_view file_name,
                                            std::string_view content_type, std::string bytes) &&;

  // valid_content_type: a part's content type must be one header value of visible ASCII.
  static bool valid_content_type(std::string_view type);

 private:
  std::string boundary_;
  std::string body_;
  std::size_t last_file_offset_ = 0;
};

}  // namespace qx::adapters::cloud
