/*
 * Builds the one Authorization header and has check_header judge the finished value, passing on
 * only the check's reason when it refuses.
 */
#include "utils/http/bearer.hpp"

#include "utils/http/request_checks.hpp"

#include <string>

namespace vd::http {

Result<Headers> bearer_headers(std::string_view token) {
  std::string value = "Bearer ";
  value += token;
  if (auto ok = check_header("Authorization", value); !ok)
    return err("Failed to create the HTTP client: failed to create header: " + ok.error());
  return Headers{{"Authorization", std::move(value)}};
}

}  // namespace vd::http
