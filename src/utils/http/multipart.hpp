#pragma once
// A multipart/form-data body, built in memory byte for byte, for services
// that read the parts exactly as they are written.
//
//   MultipartForm form;
//   form.add_text("category", "Doors");
//   form.add_file("image", "_", std::move(png_bytes));
//   auto encoded = std::move(form).finish();
//   request.headers.emplace_back("Content-Type", encoded.content_type);
//   request.body = std::move(encoded.body);
//
// Parts come in the order they were added, each as
//   --<boundary>\r\n
//   Content-Disposition: form-data; name="<name>"[; filename="<file name>"]\r\n
//   \r\n
//   <value>\r\n
// and the body ends with "--<boundary>--\r\n". No part carries a content
// type of its own. In names and file names a quotation mark, CR and LF are
// written %22, %0D and %0A, as browsers do, so no name can leave its quotes
// or its header line. The boundary is random and is drawn again until it
// occurs in no part.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vd::http {

struct EncodedForm {
  std::string content_type;  // "multipart/form-data; boundary=<boundary>"
  std::string body;
};

class MultipartForm {
 public:
  // Where boundaries come from; each call gives a new one.
  using BoundarySource = std::function<std::string()>;

  // Random boundaries.
  MultipartForm();
  // Boundaries from `source` (tests choose them).
  explicit MultipartForm(BoundarySource source);

  // A part with only a name.
  void add_text(std::string_view name, std::string value);
  // A part with a name and a file name; the bytes go out as they are.
  void add_file(std::string_view name, std::string_view file_name, std::string bytes);

  EncodedForm finish() &&;

 private:
  struct Part {
    std::string head;  // from the delimiter's line break to the blank line
    std::string value;
  };
  std::vector<Part> parts_;
  BoundarySource next_boundary_;
};

}  // namespace vd::http
