#pragma once
// Turns libcurl failures into English sentences safe to show and log.
#include <curl/curl.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace vd::http {

// "<what failed>: <curl's detail>", with every URL query and fragment cut
// out, both of the URLs given and of any URL that appears in the detail.
std::string describe_curl_error(CURLcode code, std::string_view detail, std::initializer_list<std::string_view> urls);
// Same, with `what` in place of the failure the code stands for: the caller
// knows better when one code covers several failures (a time-out).
std::string describe_curl_error(std::string_view what, CURLcode code, std::string_view detail,
                                std::initializer_list<std::string_view> urls);

// Cuts the query and fragment out of every URL in `text`, and removes the
// query of each of `urls` wherever it appears.
std::string strip_url_queries(std::string text, std::initializer_list<std::string_view> urls);

}  // namespace vd::http
