#pragma once
// The one routine that fetches a file from the network for the native side,
// and the two commands built directly on it.
//
// A download is a single GET whose body is streamed into a temporary file
// beside the target and renamed over the target only once it is complete, so
// a failed download never leaves a truncated file behind nor destroys an
// earlier good copy, and memory use does not grow with the file.
#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "utils/result.hpp"

namespace vd {

class App;
struct AppConfig;
struct AppSettingsState;

// The kinds of failure, in their fixed order.
enum class DownloadError : std::uint8_t {
  failed_build_client,
  failed_send_request,
  failed_request,
  file_in_use,
  os_error,
  failed_create_file,
  failed_get_response_bytes,
  failed_write_file,
  downloads_dir_not_found,
  downloads_dir_could_not_open,
  // Only with a SizeLimit: the body passed its limit, or ended at another
  // length than the exact one.
  too_large,
  wrong_size,
};

// "download_error." followed by the kind's name.
std::string_view download_error_key(DownloadError kind);

// A value or a DownloadError.
template <typename T>
using DownloadOutcome = Result<T, DownloadError>;

// The full path of the written file as text.
using DownloadResult = DownloadOutcome<std::string>;

// The downloads folder of the settings, copied under the settings lock.
// downloads_dir_not_found when it does not exist or is not a folder;
// downloads_dir_could_not_open when that cannot be determined.
boost::asio::awaitable<DownloadOutcome<std::filesystem::path>> get_downloads_dir(AppSettingsState& settings);

// A name that, joined to a folder, names a file directly inside it: not
// empty, not "." or "..", and without "/", "\", ":" or NUL.
bool is_plain_file_name(std::string_view name);

// "scheme://host:port" (lower case, explicit port) of every service base the
// access token is meant for: each `api` address and the content site.
std::vector<std::string> token_origins(const AppConfig& config);

// The same form for every address of the configuration, `api` and `web`:
// the program's own services, the only plain-http peers pages may reach.
std::vector<std::string> service_origins(const AppConfig& config);

// The origin of an absolute http(s) URL in the form of token_origins, or
// nullopt when the URL is not one.
std::optional<std::string> url_origin(std::string_view url);

// The URL as it may appear in output: without credentials, query and
// fragment.
std::string url_for_output(std::string_view url);

// The size a body is held to. The transfer ends as soon as more than
// `max_bytes` have arrived, with nothing past them written (too_large). With
// `exact_bytes`, a body of any other length fails (wrong_size): a longer one
// as soon as it passes that length, and an exact length above `max_bytes`
// before anything is requested (too_large).
struct SizeLimit {
  std::uint64_t max_bytes = UINT64_MAX;
  std::optional<std::uint64_t> exact_bytes{};
};

// Fetches `url` into the downloads folder as `file_name`, or into `target`
// when one is given (the caller answers for that path; the file name is then
// not used). With `with_token` the current access token is sent as a bearer
// token, but only to the configured service origins (token_origins of the
// application's configuration). A file written into the downloads folder is
// recorded in the application's downloaded files, for the page to read back.
// A body outside `limit` fails and leaves nothing behind.
// The references must outlive the operation.
boost::asio::awaitable<DownloadResult> download(App& app, const std::string& url, const std::string& file_name,
                                                bool with_token,
                                                std::optional<std::filesystem::path> target = std::nullopt,
                                                SizeLimit limit = {});

// Removes the part files that downloads left in `folder` when their process
// died: names of exactly the part-file form, regular files only (a link under
// such a name stays, and nothing is followed). A running download's part file
// matches too, so this is only for a moment when none can run: at start,
// before the settings lock is first released.
void remove_stale_part_files(const std::filesystem::path& folder);

// The arguments of the command `download_file`.
struct DownloadFileRequest {
  std::string url;
  std::string file_name;
  std::string id;  // the command's id, the operation id of its log records
  bool anonymous = false;
};
BOOST_DESCRIBE_STRUCT(DownloadFileRequest, (), (url, file_name, id, anonymous))

// Command: downloads into the downloads folder, with the access token unless
// `anonymous`. The saved path, or the error key (then also logged as an
// error event with the endpoint "download_file" and `id` as operation id).
boost::asio::awaitable<Result<std::string>> download_file(App& app, const std::string& url,
                                                          const std::string& file_name, const std::string& id,
                                                          bool anonymous);

// Command: opens the downloads folder with the system's file manager.
// "open_downloads_directory.failed.not_found" when the folder is missing,
// "open_downloads_directory.failed" when it cannot be determined.
boost::asio::awaitable<Result<void>> open_downloads_directory(App& app);

}  // namespace vd
