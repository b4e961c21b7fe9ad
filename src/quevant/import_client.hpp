#pragma once
// The second product's import interface: once the add-in has exported a
// model view to a JSON file, the file is imported into one of that product's
// projects in three requests, made one after another:
//
//   auto import_id = co_await import_exported_project(app, project_id, json_path, "Tower.rvt", "{3D}");
//   // 1. POST <api.quevant>/project/<project id>/import {"fileName", "view"}  -> importId, putFileUrl
//   // 2. PUT  <putFileUrl> with the file's bytes (no credential: the address carries its own)
//   // 3. POST <api.quevant>/import/<import id>/enqueue
//
// The first failure ends the sequence and nothing is undone. Errors are
// English texts that name the step ("Failed to create import: 401
// Unauthorized"); an answer outside 200-299 is also logged as an error event
// {message = the answer's body, endpoint = the step}. The access token goes
// only into the Authorization header, never into a log.
#include "app/app.hpp"
#include "utils/http/http_client.hpp"
#include "utils/result.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>

namespace vd::quevant {

struct ImportResponse {
  std::string import_id;     // "importId"
  std::string put_file_url;  // "putFileUrl": where the file goes, chosen by the service
};

// Exported files larger than this are refused before anything is sent.
inline constexpr std::uint64_t kMaxUploadBytes = std::uint64_t{64} << 30;

// The exported file as the add-in named it. The add-in runs as this user and
// writes the file for the export it was asked for, so only a regular file of
// this user, last changed at `written_since` or later, is sent; another
// user's file, or one older than the export, is not the export.
struct ExportedFile {
  std::string path;
  std::chrono::system_clock::time_point written_since = std::chrono::system_clock::time_point::min();
};

// The import id once the import has been started. The access token is
// copied once, before any request, and used for both credentialed requests.
boost::asio::awaitable<Result<std::string>> import_exported_project(App& app, std::string project_id, ExportedFile file,
                                                                    std::string project_file_name, std::string view);

// The service's address is the configuration's api.quevant. Prints
// "create_import: " + the request's address before anything else.
boost::asio::awaitable<Result<ImportResponse>> create_import(App& app, std::string access_token,
                                                             std::string project_id, std::string project_file_name,
                                                             std::string view);

// Sends the file as it is, read from disk while it goes out; checked (see
// ExportedFile) on the descriptor that is read. It is never changed or
// deleted. Refusals: "Failed to read file: " + the system's text, "Not a
// regular file", "the file belongs to another user" or "the file was last
// changed before the export was requested".
boost::asio::awaitable<Result<void>> upload_file(App& app, ExportedFile file, std::string upload_url);

boost::asio::awaitable<Result<void>> start_import(App& app, std::string access_token, std::string import_id);

}  // namespace vd::quevant
