#include "utils/http/reason_phrase.hpp"

// Beast's string_view header prints to a std::ostream it does not include.
#include <ostream>

#include <boost/beast/http/status.hpp>

#include <algorithm>
#include <iterator>

namespace vd::http {
namespace {

// The statuses with a standard reason phrase, in order. Beast knows a few
// more (102, 208, 226, 305, 444, 499, 506, 510, 599); those are not standard
// and keep "no phrase".
constexpr long kStandard[] = {100, 101, 103, 200, 201, 202, 203, 204, 205, 206, 207, 300, 301, 302,
                              303, 304, 307, 308, 400, 401, 402, 403, 404, 405, 406, 407, 408, 409,
                              410, 411, 412, 413, 414, 415, 416, 417, 421, 422, 423, 424, 425, 426,
                              428, 429, 431, 451, 500, 501, 502, 503, 504, 505, 507, 508, 511};

// Where Beast's text is not the standard one: statuses it lacks, and phrases
// it still gives by their older names ("Payload Too Large", "Unprocessable
// Entity").
struct Phrase {
  long status;
  std::string_view text;
};
constexpr Phrase kNotBeasts[] = {
    {103, "Early Hints"},
    {413, "Content Too Large"},
    {422, "Unprocessable Content"},
    {425, "Too Early"},
};

}  // namespace

std::string_view reason_phrase(long status) {
  for (const auto& phrase : kNotBeasts) {
    if (phrase.status == status) return phrase.text;
  }
  if (!std::binary_search(std::begin(kStandard), std::end(kStandard), status)) return "";
  const auto text = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  return std::string_view(text.data(), text.size());
}

std::string status_text(long status) {
  const std::string_view phrase = reason_phrase(status);
  return std::to_string(status) + " " + (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
}

}  // namespace vd::http
