/*
 * Collects form fields as finished header text plus raw value, and joins them into one body at the
 * end. The boundary is drawn only in the finishing step, because it has to be compared with every
 * part. That step empties the stored values, so it must come last and run once per form.
 */
#include "utils/http/multipart.hpp"

#include "utils/uuid.hpp"

#include <utility>

namespace vd::http {

namespace {

// A name or file name inside its quotes.
void put_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "%22";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out.push_back(c);
    }
  }
  out.push_back('"');
}

// The header line is left open so that a file name can follow; the caller adds the line break and
// blank line.
std::string disposition(std::string_view name) {
  std::string head = "Content-Disposition: form-data; name=";
  put_quoted(head, name);
  return head;
}

}  // namespace

MultipartForm::MultipartForm() : next_boundary_([] { return "form-boundary-" + new_uuid_v4(); }) {}

MultipartForm::MultipartForm(BoundarySource source) : next_boundary_(std::move(source)) {}

void MultipartForm::add_text(std::string_view name, std::string value) {
  parts_.push_back({disposition(name) + "\r\n\r\n", std::move(value)});
}

void MultipartForm::add_file(std::string_view name, std::string_view file_name, std::string bytes) {
  std::string head = disposition(name) + "; filename=";
  put_quoted(head, file_name);
  head += "\r\n\r\n";
  parts_.push_back({std::move(head), std::move(bytes)});
}

EncodedForm MultipartForm::finish() && {
  // A boundary that occurs inside a part would end that part early for the
  // reader.
  auto occurs = [&](const std::string& boundary) {
    for (const Part& part : parts_)
      if (part.head.find(boundary) != std::string::npos || part.value.find(boundary) != std::string::npos) return true;
    return false;
  };
  // The loop ends only with a non-empty boundary found in no part, so the source has to keep
  // giving new values.
  std::string boundary = next_boundary_();
  while (boundary.empty() || occurs(boundary)) boundary = next_boundary_();

  // Six is the fixed text around each boundary: "--" and two line breaks for a part, two "--" and
  // one line break at the end. A 10-character boundary and one part with a 50-byte head and 5-byte
  // value need 16 + 71 = 87 bytes, exactly what is appended below.
  std::size_t size = boundary.size() + 6;
  for (const Part& part : parts_) size += boundary.size() + 6 + part.head.size() + part.value.size();
  EncodedForm out{"multipart/form-data; boundary=" + boundary, {}};
  out.body.reserve(size);
  for (Part& part : parts_) {
    out.body += "--";
    out.body += boundary;
    out.body += "\r\n";
    out.body += part.head;
    out.body += part.value;
    out.body += "\r\n";
    // Images may be large: each is dropped as soon as it has been copied.
    std::string().swap(part.value);
  }
  out.body += "--";
  out.body += boundary;
  out.body += "--\r\n";
  return out;
}

}  // namespace vd::http
