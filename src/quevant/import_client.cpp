/*
 * Takes an exported file through a remote import as a chain of coroutines, where the output of one
 * step is the input of the next. The answer to the creation request is parsed into an id and an
 * upload address; the address goes to the upload and the id to the final start request. Every step
 * returns a Result, and the chain stops at the first error with its text unchanged. File checks
 * run on the blocking pool, requests through the application's one HTTP client.
 */
#include "quevant/import_client.hpp"

#include "auth/token_states.hpp"

#include "telemetry/log.hpp"
#include "utils/async/run_blocking.hpp"
#include "utils/console.hpp"
#include "utils/http/bearer.hpp"
#include "utils/http/reason_phrase.hpp"
#include "utils/http/url_path.hpp"
#include "utils/safe_open.hpp"
#include "utils/strict_json.hpp"
#include "utils/text/utf8.hpp"

#include <nlohmann/json.hpp>

#include <unistd.h>

namespace vd::quevant {

namespace asio = boost::asio;

namespace {

// Both ends count: 200 and 299 pass, 199 and 300 do not, so a redirect answer that reaches this
// test is an error.
bool is_success(long status) { return status >= 200 && status <= 299; }

// The error of a step whose answer came back outside 200-299: its body is
// logged for the service's side of the story, the status goes to the caller.
std::string refused(const std::string& prefix, const char* endpoint, const http::Response& response) {
  // The body can hold any bytes, so it is turned into valid UTF-8 before it becomes a log field.
  log::error({{"message", text::to_utf8_lossy(response.body)}, {"endpoint", endpoint}});
  return prefix + http::status_text(response.status);
}

// Both members must be present and be strings; other members are ignored and an empty string is
// accepted. For example, {"importId": "a"} gives "missing field `putFileUrl`".
Result<ImportResponse> read_import_response(const std::string& body) {
  auto parsed = parse_json_with_unique_keys(body, {"importId", "putFileUrl"});
  if (!parsed) return err(parsed.error());
  if (!parsed->is_object()) return err("expected an object");
  ImportResponse answer;
  for (const auto& [key, field] :
       {std::pair{"importId", &answer.import_id}, std::pair{"putFileUrl", &answer.put_file_url}}) {
    const auto it = parsed->find(key);
    if (it == parsed->end()) return err(std::string("missing field `") + key + "`");
    // A null value ends here rather than as a missing field, because the key itself was found.
    if (!it->is_string()) return err(std::string("field `") + key + "` is not a string");
    *field = it->get<std::string>();
  }
  return answer;
}

// What is uploaded: the exported file, opened once and only when it is a
// regular file, so that what was checked is what gets sent.
struct OpenedUpload {
  std::shared_ptr<const UniqueFd> fd;
  std::uint64_t size = 0;
};

// Joins the two parts of the file's time before converting to the clock's own tick: 10 s and
// 500000000 ns become 10.5 s after the epoch. Dropping the nanoseconds could make a fresh file
// look older than its export.
std::chrono::system_clock::time_point modified_at(const struct stat& status) {
  const auto since_epoch =
      std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

// The first failed check decides the error: opening, owner, time, then size. An empty file passes
// with size 0.
Result<OpenedUpload> open_upload(const ExportedFile& exported) {
  auto file = open_regular_file(exported.path);
  if (!file) return err(file.error().text);
  if (file->status.st_uid != geteuid()) return err("the file belongs to another user");
  // A time equal to `written_since` passes, and the default, the clock's minimum, refuses no file
  // for its age.
  if (modified_at(file->status) < exported.written_since)
    return err("the file was last changed before the export was requested");
  const auto size = static_cast<std::uint64_t>(file->status.st_size);
  // Exactly 64 GiB still passes; the shift by 30 turns the byte limit back into the 64 shown in
  // the message.
  if (size > kMaxUploadBytes)
    return err("the file is larger than " + std::to_string(kMaxUploadBytes >> 30) + " GiB");
  return OpenedUpload{std::make_shared<const UniqueFd>(std::move(file->fd)), size};
}

}  // namespace

asio::awaitable<Result<ImportResponse>> create_import(App& app, std::string access_token, std::string project_id,
                                                      std::string project_file_name, std::string view) {
  const std::string url = app.config().api.quevant + "/project/" + http::path_segment(project_id) + "/import";
  console::out("create_import: " + url);
  // A token that cannot be made into headers ends the step here, before a request is sent.
  auto headers = http::bearer_headers(access_token);
  if (!headers) co_return err(headers.error());

  http::Request request;
  request.method = "POST";
  request.url = url;
  request.headers = std::move(headers).value();
  request.headers.emplace_back("Content-Type", "application/json");
  nlohmann::ordered_json body{{"fileName", std::move(project_file_name)}, {"view", std::move(view)}};
  // Names that are not valid UTF-8 get replacement characters; the default error handler would
  // throw out of the coroutine instead of returning a Result.
  request.body = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);

  auto response = co_await app.http().fetch(std::move(request));
  if (!response) co_return err("Failed to create import: " + response.error());
  if (!is_success(response->status)) co_return err(refused("Failed to create import: ", "create_import", *response));
  auto answer = read_import_response(response->body);
  if (!answer) co_return err("Failed to parse response: " + answer.error());
  co_return answer;
}

asio::awaitable<Result<void>> upload_file(App& app, ExportedFile exported, std::string upload_url) {
  // Opening can wait on a slow or network disk: off the runtime's threads.
  auto open = [exported = std::move(exported)] { return open_upload(exported); };
  auto file = co_await run_blocking(app.blocking(), std::move(open));
  if (!file) co_return err("Failed to read file: " + file.error());

  http::Request request;
  request.method = "PUT";
  request.url = std::move(upload_url);
  // The length is the one measured when the file was opened, and the descriptor is handed over so
  // the path is not opened a second time.
  request.body_from_file = http::Request::FileBody{std::move(file->fd), file->size};
  // The address is the authorisation; the error page, if any, is logged.
  auto response = co_await app.http().fetch(std::move(request));
  if (!response) co_return err("Failed to upload file: " + response.error());
  if (!is_success(response->status)) co_return err(refused("Failed to upload file: ", "upload_file", *response));
  co_return Result<void>{};
}

// Sends no body, and on success the answer's body is not read: the status alone decides.
asio::awaitable<Result<void>> start_import(App& app, std::string access_token, std::string import_id) {
  const std::string url = app.config().api.quevant + "/import/" + http::path_segment(import_id) + "/enqueue";
  auto headers = http::bearer_headers(access_token);
  if (!headers) co_return err(headers.error());

  http::Request request;
  request.method = "POST";
  request.url = url;
  request.headers = std::move(headers).value();
  auto response = co_await app.http().fetch(std::move(request));
  if (!response) co_return err("Failed to start import: " + response.error());
  if (!is_success(response->status)) co_return err(refused("Failed to start import: ", "start_import", *response));
  co_return Result<void>{};
}

asio::awaitable<Result<std::string>> import_exported_project(App& app, std::string project_id, ExportedFile file,
                                                             std::string project_file_name, std::string view) {
  std::string token;
  {
    // The guard lives only in this block, so the token's lock is released before the first request
    // and other users of the token do not wait for a long upload.
    auto& access = app.state<auth::AccessTokenState>();
    auto guard = co_await access.mutex.async_lock();
    token = access.token;
  }
  // The token is passed as a copy here because the start request still needs it; that last use
  // moves it.
  auto created = co_await create_import(app, token, std::move(project_id), std::move(project_file_name),
                                        std::move(view));
  if (!created) co_return err(created.error());
  auto uploaded = co_await upload_file(app, std::move(file), created->put_file_url);
  if (!uploaded) co_return err(uploaded.error());
  auto started = co_await start_import(app, std::move(token), created->import_id);
  if (!started) co_return err(started.error());
  co_return std::move(created->import_id);
}

}  // namespace vd::quevant
