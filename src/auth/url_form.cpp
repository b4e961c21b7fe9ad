#include "auth/url_form.hpp"

#include "utils/text/utf8.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/grammar/hexdig_chars.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/pct_string_view.hpp>

namespace vd::auth {
namespace {

namespace urls = boost::urls;

// The bytes a form value keeps as they are; a blank becomes "+" (the
// encoder's space_as_plus), everything else %XX in upper-case hex.
constexpr urls::grammar::lut_chars kFormKept("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-._");

// Boost.URL decodes only well-formed text, while a browser (and so the
// identity server's redirect) leaves a "%" that starts no escape as it is:
// such a "%" is escaped itself first, so that it decodes to itself.
std::string well_formed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '%' &&
        !(i + 2 < text.size() && urls::grammar::hexdig_chars(text[i + 1]) && urls::grammar::hexdig_chars(text[i + 2])))
      out += "25";
  }
  return out;
}

std::string decode(std::string_view text, bool space_as_plus) {
  const std::string escaped = well_formed(text);
  const auto pct = urls::make_pct_string_view(escaped);
  // Not reached: every "%" now starts an escape.
  if (!pct) return std::string(text);
  return pct->decode(urls::encoding_opts(space_as_plus));
}

}  // namespace

std::string form_urlencode(const FormPairs& pairs) {
  const urls::encoding_opts form(/*space_as_plus=*/true);
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (&name != &pairs.front().first) out += '&';
    out += urls::encode(name, kFormKept, form);
    out += '=';
    out += urls::encode(value, kFormKept, form);
  }
  return out;
}

std::string percent_decode(std::string_view text) { return decode(text, false); }

FormPairs form_urldecode(std::string_view query) {
  // "+" is a blank but "%2B" a plus sign: the decoder reads both at once.
  const auto component = [](std::string_view text) { return text::to_utf8_lossy(decode(text, true)); };
  FormPairs pairs;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos)
      pairs.emplace_back(component(piece), "");
    else
      pairs.emplace_back(component(piece.substr(0, eq)), component(piece.substr(eq + 1)));
  }
  return pairs;
}

}  // namespace vd::auth
