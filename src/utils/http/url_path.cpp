/*
 * Percent-encodes text for addresses with Boost.URL, either as one whole segment or in pieces
 * around the percent signs already present.
 */
#include "utils/http/url_path.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace vd::http {

namespace urls = boost::urls;

std::string path_segment(std::string_view text) {
  if (text == "." || text == "..") return text.size() == 1 ? "%2E" : "%2E%2E";
  return urls::encode(text, urls::unreserved_chars);
}

void append_keeping_escapes(std::string& out, std::string_view text, const urls::grammar::lut_chars& kept) {
  for (;;) {
    const auto percent = text.find('%');
    // With letters and digits kept, "a%2Fb c" is encoded as "a" and "2Fb c", giving "a%2Fb%20c".
    urls::encode(text.substr(0, percent), kept, {}, urls::string_token::append_to(out));
    if (percent == std::string_view::npos) return;
    out += '%';
    text.remove_prefix(percent + 1);
  }
}

}  // namespace vd::http
