/*
 * These tests hold the status phrases to a fixed table and compare that table with the texts
 * Boost.Beast supplies. Each row is checked through both functions, the bare phrase and the "code
 * phrase" text. The rows where Beast disagrees are collected and compared as a whole, so a change
 * in either source shows up. A second test covers codes that must get no phrase.
 */
#include "utils/http/reason_phrase.hpp"

// Beast's string_view header prints to a std::ostream it does not include.
#include <ostream>

#include <boost/beast/http/status.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vd::http {
namespace {

// Every status the program gives a phrase, with the phrase it must give.
struct Row {
  // A long, so that the tests can also pass values that are no status at all, such as -1.
  long status;
  std::string_view phrase;
};
// Rows stay in ascending order, because the list of differences gathered from them is compared in
// order.
constexpr Row kStandard[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {511, "Network Authentication Required"},
};

TEST(ReasonPhrase, BeastsTextForEveryStandardStatusButTheListedExceptions) {
  std::vector<long> differ_from_beast;
  for (const auto& row : kStandard) {
    EXPECT_EQ(reason_phrase(row.status), row.phrase) << row.status;
    EXPECT_EQ(status_text(row.status), std::to_string(row.status) + " " + std::string(row.phrase));
    // For a code it does not know, Beast returns a placeholder text and not an empty one, so such
    // a code counts as different here.
    const auto beast = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(row.status));
    // The view is rebuilt from pointer and length because Beast's string type need not be
    // std::string_view.
    if (std::string_view(beast.data(), beast.size()) != row.phrase) differ_from_beast.push_back(row.status);
  }
  // The statuses whose phrase does not come from Beast: it lacks 103 and 425,
  // and names 413 and 422 by their older phrases.
  EXPECT_EQ(differ_from_beast, (std::vector<long>{103, 413, 422, 425}));
}

// Beast has texts for some of these, such as 208 and 226, so a lookup handed straight to Beast
// would fail here. An unknown code gives an empty phrase, but its status text still shows the
// number: 418 becomes "418 <unknown status code>".
TEST(ReasonPhrase, NoPhraseOutsideTheStandardOnesEvenWhereBeastHasOne) {
  for (const long status :
       {0L, -1L, 99L, 102L, 208L, 226L, 305L, 306L, 418L, 444L, 499L, 506L, 510L, 599L, 600L, 1000L}) {
    EXPECT_EQ(reason_phrase(status), "") << status;
    EXPECT_EQ(status_text(status), std::to_string(status) + " <unknown status code>");
  }
}

}  // namespace
}  // namespace vd::http
