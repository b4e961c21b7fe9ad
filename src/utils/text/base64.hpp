#pragma once
// Base64 with the standard alphabet and padding, as pages and the page's
// HTTP channel exchange bytes.
//
//   text::base64_encode("hi")   // "aGk="
//   text::base64_decode("aGk=") // "hi"; nullopt for anything that is not
//                               // canonical Base64
#include <optional>
#include <string>
#include <string_view>

namespace vd::text {

std::string base64_encode(std::string_view bytes);
enum class Padding { required, optional };

// Refuses wrong lengths, characters outside the alphabet and non-zero
// padding bits, so that each text has exactly one meaning. With
// Padding::optional the trailing "=" may also be left off (minisign keys).
std::optional<std::string> base64_decode(std::string_view text, Padding padding = Padding::required);

}  // namespace vd::text
