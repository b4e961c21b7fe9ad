/*
 * Turns the update endpoint's answer into one of three outcomes: an offered update, nothing to do,
 * or an error text. The HTTP status is sorted out first, then the JSON body is checked field by
 * field, and the versions are compared before the package details are looked at. An Update is
 * handed out only once its url and signature have passed their format checks. The signature is
 * merely parsed here; proving it against a key is left to the install step.
 */
#include "shell/updater/manifest.hpp"

#include "utils/strict_json.hpp"

#include <sys/utsname.h>
#include <nlohmann/json.hpp>

#include <cctype>

#include "shell/updater/minisign.hpp"
#include "shell/updater/semver.hpp"

namespace vd::updater {
namespace {

using nlohmann::json;

// Reads n decimal digits at pos into out. A range past the end gives false, so callers may ask
// before they know the length. For "2024-05-01", pos 5 and n 2 give 0, then 5. On failure out may
// hold a partial value.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// month must be 1 to 12, as it indexes the table. 2000 and 2024 are leap years, 1900 is not.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// RFC 3339 date-time: YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM). "T" and
// "Z" may be lower case, and a space may stand for "T".
bool valid_rfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The shortest accepted text, "2024-05-01T10:00:00Z", has 20 characters. Testing the size before
  // s[4] keeps the fixed indexes below, up to 19, in range.
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day))
    return false;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return false;
  if (!digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
    return false;
  // The month range must be tested before days_in_month is called. Second 60 is let through for
  // leap seconds.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 || second > 60)
    return false;
  // Index 19 is the first character after the seconds: a fraction, "Z" or an offset.
  std::size_t i = 19;
  if (s[i] == '.') {
    std::size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return false;
  }
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) return i + 1 == s.size();
  int oh, om;
  // The offset must be exactly the last six characters. With ".5+02:00" after the seconds, i is 21
  // and the size must be 27. If the text ends at i, the size test fails before s[i] is read.
  return i + 6 == s.size() && (s[i] == '+' || s[i] == '-') && digits(s, i + 1, 2, oh) && s[i + 3] == ':' &&
         digits(s, i + 4, 2, om) && oh <= 23 && om <= 59;
}

// Only plain web downloads: a file://, ftp:// or other scheme could reach
// places the updater has no business reading from.
bool valid_download_url(std::string_view url) {
  // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and
  // count as control characters.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return false;
  std::string scheme(url.substr(0, sep));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return false;
  std::string_view rest = url.substr(sep + 3);
  return !rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#';
}

}  // namespace

// The key follows the build target, not the running kernel: a 32-bit x86 build asks for
// "linux-i686" even on a 64-bit kernel. uname is consulted only for architectures without a branch
// of their own.
std::string current_platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  utsname u{};
  if (uname(&u) == 0) return std::string("linux-") + u.machine;
  return "linux-unknown";
#endif
}

UpdateDecision parse_manifest(std::string_view body, std::string_view current_version,
                              const std::string& platform_key) {
  auto parsed = parse_json(body);
  if (!parsed || !parsed->is_object()) return err("release manifest is not a JSON object");
  const json& doc = parsed.value();

  auto version_it = doc.find("version");
  if (version_it == doc.end() || !version_it->is_string()) return err("release manifest has no \"version\" text");
  const std::string version = version_it->get<std::string>();
  auto released = parse_version(version);
  if (!released) return err("release manifest: " + released.error());
  auto running = parse_version(current_version);
  if (!running) return err("running " + running.error());
  // Returning here means the remaining fields of a manifest that offers nothing newer are not
  // checked, so a missing platform entry is no error then.
  if (!is_newer(*released, *running)) return std::optional<Update>{};

  Update up;
  up.version = version;
  // An explicit null counts the same as an absent field; another non-text value is an error.
  if (auto it = doc.find("notes"); it != doc.end() && !it->is_null()) {
    if (!it->is_string()) return err("release manifest \"notes\" is not text");
    up.notes = it->get<std::string>();
  }
  if (auto it = doc.find("pub_date"); it != doc.end() && !it->is_null()) {
    if (!it->is_string() || !valid_rfc3339(it->get_ref<const std::string&>()))
      return err("release manifest \"pub_date\" is not an RFC 3339 date-time");
    up.pub_date = it->get<std::string>();
  }

  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return err("release manifest has no \"platforms\" object");
  auto entry = platforms->find(platform_key);
  if (entry == platforms->end() || !entry->is_object())
    return err("release manifest has no package for platform " + platform_key);

  auto url = entry->find("url");
  if (url == entry->end() || !url->is_string() || url->get_ref<const std::string&>().empty())
    return err("release manifest package for " + platform_key + " has no \"url\"");
  if (!valid_download_url(url->get_ref<const std::string&>()))
    return err("release manifest package for " + platform_key + " has a url that is not an http or https address");
  up.url = url->get<std::string>();

  auto sig = entry->find("signature");
  if (sig == entry->end() || !sig->is_string() || sig->get_ref<const std::string&>().empty())
    return err("release manifest package for " + platform_key + " is unsigned (no \"signature\")");
  // Parsing now reports a malformed signature before a download is started. The text is stored as
  // published and has to be parsed again when it is verified.
  if (auto parsed = minisign::parse_signature(sig->get_ref<const std::string&>()); !parsed)
    return err("release manifest package for " + platform_key + ": " + parsed.error());
  up.signature = sig->get<std::string>();
  return std::optional<Update>(std::move(up));
}

UpdateDecision decide(int http_status, std::string_view body, std::string_view current_version) {
  // The body is not looked at for 204, so it may be empty.
  if (http_status == 204) return std::optional<Update>{};
  if (http_status != 200) return err("update endpoint answered with HTTP status " + std::to_string(http_status));
  return parse_manifest(body, current_version, current_platform_key());
}

}  // namespace vd::updater
