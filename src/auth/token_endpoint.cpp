#include "auth/token_endpoint.hpp"

#include "utils/http/http_client.hpp"
#include "utils/text/charset.hpp"

#include <strings.h>

namespace vd::auth {

namespace {

std::string content_type_of(const http::Headers& headers) {
  for (const auto& [name, value] : headers)
    if (strcasecmp(name.c_str(), "Content-Type") == 0) return value;
  return {};
}

}  // namespace

boost::asio::awaitable<Result<std::string>> post_token_form(http::HttpClient& client, std::string url, FormPairs form,
                                                            CancellationToken cancel) {
  http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = form_urlencode(form);
  // The form carries the client secret and a code or refresh token: it goes
  // to the configured endpoint only, never on to wherever a redirect points.
  request.follow_redirects = false;
  auto response = co_await client.fetch(std::move(request), std::move(cancel));
  if (!response) co_return err(response.error());
  co_return text::decode_body(response->body, content_type_of(response->headers));
}

}  // namespace vd::auth
