#include "download/download.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <system_error>

#include "app/app.hpp"
#include "auth/token_states.hpp"
#include "app/opened_with_system.hpp"
#include "config/app_config.hpp"
#include "shell/shell_api.hpp"
#include "telemetry/log.hpp"
#include "utils/http/http_client.hpp"
#include "utils/safe_open.hpp"
#include "utils/uuid.hpp"

namespace vd {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 12> kKeys = {
    "download_error.failed_build_client",
    "download_error.failed_send_request",
    "download_error.failed_request",
    "download_error.file_in_use",
    "download_error.os_error",
    "download_error.failed_create_file",
    "download_error.failed_get_response_bytes",
    "download_error.failed_write_file",
    "download_error.downloads_dir_not_found",
    "download_error.downloads_dir_could_not_open",
    "download_error.too_large",
    "download_error.wrong_size",
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A file that cannot be created or replaced. A running program's file
// (ETXTBSY) or a busy mount point (EBUSY) is a file held by someone else.
DownloadError creation_error(int errnum) {
  if (errnum == ETXTBSY || errnum == EBUSY) return DownloadError::file_in_use;
  if (errnum != 0) return DownloadError::os_error;
  return DownloadError::failed_create_file;
}

bool is_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Visible ASCII, space, tab and bytes from 0x80 up; no other control byte can
// stand in a header value.
bool is_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

// 0 when an existing file at `path` could be replaced, else the errno. The
// file is opened for writing and closed unchanged: a directory, a running
// program's file or a FIFO without a reader fail here, before anything is
// transferred. A missing file is fine (creating files in the folder is
// checked by the part file), and so is a symbolic link: the final rename
// replaces the link itself, never what it points to.
int probe_target(const fs::path& path) {
  // O_NONBLOCK: a FIFO without a reader fails instead of waiting forever.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  return errno == ENOENT || errno == ELOOP ? 0 : errno;
}

constexpr std::string_view kPartPrefix = ".download-";
constexpr std::string_view kPartSuffix = ".part";

// ".download-" + 32 lower-case hex digits (a UUID without its hyphens) + ".part".
bool is_part_file_name(std::string_view name) {
  if (!name.starts_with(kPartPrefix) || !name.ends_with(kPartSuffix)) return false;
  name.remove_prefix(kPartPrefix.size());
  name.remove_suffix(kPartSuffix.size());
  return name.size() == 32 && name.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The body's file until it is complete; removed unless committed.
struct PartFile {
  fs::path path;
  bool committed = false;

  PartFile() = default;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() {
    if (!path.empty() && !committed) ::unlink(path.c_str());
  }

  // Picks a fresh, unguessable name in `folder` and proves a file can be
  // created there; 0 or the errno. The probe file is removed again so that
  // the client creates the part file itself: reopening an existing file with
  // truncation makes ext4 flush the whole body synchronously when it is
  // closed, which halves the throughput of large downloads.
  int create(const fs::path& folder) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::string id = new_uuid_v4();
      id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
      fs::path candidate = folder / (std::string(kPartPrefix) + id + std::string(kPartSuffix));
      const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        ::close(fd);
        ::unlink(candidate.c_str());
        path = std::move(candidate);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  std::uintmax_t size() const {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return ec ? 0 : n;
  }
};

// The client reports failures as sentences; what matters here is whether
// the response had begun to arrive (some of the body is on disk, the server
// announced more than it sent, or fell silent after its head) and whether
// storing the body failed.
DownloadError transfer_error(const std::string& text, std::uintmax_t received) {
  if (text.starts_with("could not store the response body")) return DownloadError::failed_write_file;
  if (text.starts_with("could not open the response file")) return DownloadError::os_error;
  if (received > 0 || text.find("transfer closed with") != std::string::npos ||
      text.starts_with("the server stopped sending data"))
    return DownloadError::failed_get_response_bytes;
  return DownloadError::failed_send_request;
}

// The client's text for a body that passed its max_body_bytes.
constexpr std::string_view kBodyTooLarge = "response body too large";

void print_requested(std::string_view url) {
  // One write, so lines of parallel downloads do not interleave.
  const std::string line = "Requested download from " + url_for_output(url) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::string_view download_error_key(DownloadError kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kKeys.size() ? kKeys[i] : std::string_view{};
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::optional<std::string> url_origin(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return std::nullopt;
  const auto& u = *parsed;
  const std::string scheme = lower(u.scheme());
  if ((scheme != "http" && scheme != "https") || !u.has_authority() || u.encoded_host().empty()) return std::nullopt;
  std::uint16_t port = u.has_port() && !u.port().empty() ? u.port_number() : 0;
  if (port == 0) {
    if (u.has_port() && !u.port().empty()) return std::nullopt;  // out of range or zero
    port = scheme == "https" ? 443 : 80;
  }
  return scheme + "://" + lower(u.encoded_host()) + ":" + std::to_string(port);
}

namespace {

std::vector<std::string> distinct_origins(std::initializer_list<const std::string*> addresses) {
  std::vector<std::string> out;
  for (const std::string* address : addresses) {
    auto origin = url_origin(*address);
    if (origin && std::find(out.begin(), out.end(), *origin) == out.end()) out.push_back(std::move(*origin));
  }
  return out;
}

}  // namespace

std::vector<std::string> token_origins(const AppConfig& config) {
  return distinct_origins({&config.api.accounts, &config.api.marketplace, &config.api.telemetry, &config.api.gateway,
                           &config.api.library, &config.api.quevant, &config.web.publish_content_api});
}

std::vector<std::string> service_origins(const AppConfig& config) {
  return distinct_origins({&config.api.accounts, &config.api.marketplace, &config.api.telemetry, &config.api.gateway,
                           &config.api.library, &config.api.quevant, &config.web.accounts, &config.web.marketplace,
                           &config.web.business_app, &config.web.publish_content_api, &config.web.marketing,
                           &config.web.quevant});
}

std::string url_for_output(std::string_view url) {
  std::string out(url.substr(0, url.find_first_of("?#")));
  if (const auto scheme = out.find("://"); scheme != std::string::npos) {
    const auto start = scheme + 3;
    const auto end = std::min(out.find('/', start), out.size());
    const auto at = std::string_view(out).substr(start, end - start).rfind('@');
    if (at != std::string_view::npos) out.erase(start, at + 1);
  }
  return out;
}

boost::asio::awaitable<DownloadOutcome<fs::path>> get_downloads_dir(AppSettingsState& settings) {
  auto guard = co_await settings.mutex.async_lock();
  const fs::path dir = settings.settings.downloads_directory;
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  guard.unlock();
  if (status.type() == fs::file_type::not_found) co_return DownloadError::downloads_dir_not_found;
  if (ec) co_return DownloadError::downloads_dir_could_not_open;
  if (!fs::is_directory(status)) co_return DownloadError::downloads_dir_not_found;
  co_return dir;
}

boost::asio::awaitable<DownloadResult> download(App& app, const std::string& url, const std::string& file_name,
                                                bool with_token, std::optional<fs::path> target, SizeLimit limit) {
  // A body that must be longer than it may be is not fetched at all.
  if (limit.exact_bytes && *limit.exact_bytes > limit.max_bytes) co_return DownloadError::too_large;
  print_requested(url);

  AppSettingsState* settings = app.settings();
  if (settings == nullptr) co_return DownloadError::downloads_dir_could_not_open;
  auto dir = co_await get_downloads_dir(*settings);
  if (!dir) co_return dir.error();

  fs::path path;
  std::string path_text;
  // Only files in the downloads folder are recorded for the page to read
  // back; a caller's own target is the caller's business.
  const bool into_downloads = !target;
  if (target) {
    path = std::move(*target);
    path_text = path.string();
  } else {
    if (!is_plain_file_name(file_name)) co_return DownloadError::failed_create_file;
    path = dir.value() / file_name;
    if (!is_utf8(path.native())) co_return DownloadError::downloads_dir_not_found;
    path_text = path.native();
  }

  http::Request request;
  request.method = "GET";
  request.url = url;
  if (with_token) {
    std::string value = "Bearer ";
    {
      auto& access = app.state<auth::AccessTokenState>();
      auto guard = co_await access.mutex.async_lock();
      value += access.token;
    }
    if (!is_header_value(value)) co_return DownloadError::failed_build_client;
    // Addresses elsewhere (signed storage URLs carry their own authorisation)
    // never see the token.
    const auto origin = url_origin(url);
    const auto allowed = token_origins(app.config());
    if (origin && std::find(allowed.begin(), allowed.end(), *origin) != allowed.end())
      request.headers.emplace_back("Authorization", std::move(value));
  }

  // A target that cannot be replaced fails before anything is transferred.
  if (const int e = probe_target(path); e != 0) co_return creation_error(e);
  PartFile part;
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (const int e = part.create(parent); e != 0) co_return creation_error(e);
  request.body_to_file = part.path;
  // The status alone decides an error; its page is not read, so a failure
  // while reading it cannot pass for a failed download of the file.
  request.skip_error_body = true;
  // The client stops at the first byte past the limit, before writing it.
  if (limit.exact_bytes || limit.max_bytes != UINT64_MAX)
    request.max_body_bytes = limit.exact_bytes.value_or(limit.max_bytes);

  auto response = co_await app.http().fetch(request);
  if (!response && response.error() == kBodyTooLarge)
    co_return limit.exact_bytes ? DownloadError::wrong_size : DownloadError::too_large;
  if (!response) co_return transfer_error(response.error(), part.size());
  if (response->status < 200 || response->status > 299) co_return DownloadError::failed_request;
  // A body that ends early, where the server sent no length to hold it to.
  if (limit.exact_bytes && part.size() != *limit.exact_bytes) co_return DownloadError::wrong_size;

  // Held open across the rename, so that what is recorded is the file
  // written here, whatever happens to the names meanwhile; its identity is
  // taken after the rename, which changes it.
  UniqueFd written;
  if (into_downloads) written.reset(::open(part.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (::rename(part.path.c_str(), path.c_str()) != 0) co_return creation_error(errno);
  part.committed = true;
  struct stat st {};
  if (written && ::fstat(written.get(), &st) == 0 && S_ISREG(st.st_mode))
    app.downloaded_files.add(dir.value(), file_name, file_id(st));
  co_return path_text;
}

void remove_stale_part_files(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int at = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_part_file_name(entry->d_name)) continue;
    // A link or a folder under such a name is not ours; unlinkat never
    // follows a link, so a swap after the check removes only the link.
    struct stat st {};
    if (::fstatat(at, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    (void)::unlinkat(at, entry->d_name, 0);
  }
  ::closedir(dir);
}

boost::asio::awaitable<Result<std::string>> download_file(App& app, const std::string& url,
                                                          const std::string& file_name, const std::string& id,
                                                          bool anonymous) {
  auto result = co_await download(app, url, file_name, !anonymous, std::nullopt);
  if (result) co_return Result<std::string>(std::move(result).value());
  const std::string key(download_error_key(result.error()));
  log::error({{"message", key}, {"endpoint", "download_file"}, {"operationId", id}});
  co_return err(key);
}

boost::asio::awaitable<Result<void>> open_downloads_directory(App& app) {
  AppSettingsState* settings = app.settings();
  if (settings == nullptr) co_return err("open_downloads_directory.failed");
  auto dir = co_await get_downloads_dir(*settings);
  if (!dir) {
    co_return err(dir.error() == DownloadError::downloads_dir_not_found ? "open_downloads_directory.failed.not_found"
                                                                        : "open_downloads_directory.failed");
  }
  // The system's opener answers on the main thread; wait for it, so that a
  // folder no handler can show is reported instead of silently ignored.
  const std::string folder = dir.value().string();
  const std::string opener_error = co_await opened_with_system(app.shell(), folder);
  if (!opener_error.empty()) co_return err("open_downloads_directory.failed");
  co_return Result<void>{};
}

}  // namespace vd
