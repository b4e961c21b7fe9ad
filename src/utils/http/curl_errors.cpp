/*
 * Joins a phrase for the failure to curl's own detail, then strips URL queries from the joined
 * text as the last step, so the cut sees both parts. The overload without a phrase picks one by
 * the code and hands over to the other.
 */
#include "utils/http/curl_errors.hpp"

namespace vd::http {
namespace {

// The views returned point at string literals, so they stay valid for good.
std::string_view what_failed(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "refused: only http and https URLs are allowed";
    case CURLE_URL_MALFORMAT:
      return "invalid URL";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "proxy lookup failed";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "host lookup failed";
    case CURLE_COULDNT_CONNECT:
      return "connection failed";
    case CURLE_OPERATION_TIMEDOUT:
      return "request timed out";
    case CURLE_TOO_MANY_REDIRECTS:
      return "too many redirects";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return "TLS verification failed";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return "TLS handshake failed";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return "connection lost";
    case CURLE_WEIRD_SERVER_REPLY:
      return "invalid response from server";
    case CURLE_WRITE_ERROR:
      return "could not store the response body";
    case CURLE_OUT_OF_MEMORY:
      return "out of memory";
    default:
      return "request failed";
  }
}

bool ends_url(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' ||
         c == ')' || c == ']';
}

}  // namespace

std::string strip_url_queries(std::string text, std::initializer_list<std::string_view> urls) {
  for (std::string_view url : urls) {
    const auto start = url.find_first_of("?#");
    // A lone "?" or "#" at the end is skipped: as a tail of one character it would erase every
    // such character in the text.
    if (start == std::string_view::npos || start + 1 == url.size()) continue;
    const std::string_view tail = url.substr(start);
    // The search resumes at the same place after an erase, because the rest of the text has moved
    // up to it. This pass also catches a query quoted without its URL.
    for (auto at = text.find(tail); at != std::string::npos; at = text.find(tail, at)) text.erase(at, tail.size());
  }
  for (auto scheme = text.find("://"); scheme != std::string::npos; scheme = text.find("://", scheme + 3)) {
    auto end = scheme + 3;
    while (end < text.size() && !ends_url(text[end])) ++end;
    // The search runs to the end of the text, so a hit counts only before `end`; a question mark
    // in later prose stays.
    const auto cut = text.find_first_of("?#", scheme + 3);
    if (cut != std::string::npos && cut < end) text.erase(cut, end - cut);
  }
  return text;
}

std::string describe_curl_error(CURLcode code, std::string_view detail, std::initializer_list<std::string_view> urls) {
  return describe_curl_error(what_failed(code), code, detail, urls);
}

std::string describe_curl_error(std::string_view what, CURLcode code, std::string_view detail,
                                std::initializer_list<std::string_view> urls) {
  std::string text(what);
  text += ": ";
  // With no detail from the transfer, curl's general text for the code stands in.
  text += detail.empty() ? std::string_view(curl_easy_strerror(code)) : detail;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return strip_url_queries(std::move(text), urls);
}

}  // namespace vd::http
