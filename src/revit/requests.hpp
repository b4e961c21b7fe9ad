#pragma once
// Requests to a connected add-in: one frame (two for an enqueue) written on
// the connection of the instance with the given id, not awaited further. What
// the add-in does about it arrives later as messages of other kinds, carrying
// the request id; a request whose reports the program acts on is opened
// first (open_requests.hpp), so that only that connection's reports on it
// count.
//
//   auto sent = co_await load_family(app, {url, file_name, types, request_id, instance_id, anonymous});
//   // error: "download_error.<kind>", "command_progress.revit.failed.no_revit_instance"
//   //        or "command_progress.revit.failed.websocket_request_failed"
//
// The registry lock is held from finding the instance until the last frame
// has been written or has failed, so requests go out one at a time and an
// enqueue's two frames are never separated. A write is never abandoned in the
// middle of a frame (that would corrupt the stream for every later message).
#include "app/app.hpp"
#include "addin_messages/protocol.hpp"
#include "utils/cancellation_token.hpp"
#include "utils/typed_args.hpp"
#include "utils/uuid.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <optional>
#include <string>
#include <vector>

namespace vd::revit {

inline constexpr const char* kNoRevitInstance = "command_progress.revit.failed.no_revit_instance";
inline constexpr const char* kWebsocketRequestFailed = "command_progress.revit.failed.websocket_request_failed";

// Writes `frames` in order to the instance `instance_id` under the registry
// lock; stops at the first that fails.
boost::asio::awaitable<Result<void>> send_to_instance(App& app, std::string instance_id,
                                                      std::vector<std::string> frames);

// The error of a request given up because its `stop` token fired.
inline constexpr const char* kRequestStopped = "request stopped";

// The same, given up with kRequestStopped once `stop` fires: while waiting
// for the registry lock, or between two frames. A frame being written is
// finished first, so the connection never carries half a frame.
boost::asio::awaitable<Result<void>> send_to_instance(App& app, std::string instance_id,
                                                      std::vector<std::string> frames, CancellationToken stop);

// The job's family files, then "start processing", under one hold of the lock.
boost::asio::awaitable<Result<void>> enqueue_rfa_files(App& app, std::string request_id, EnqueueRfaFilesCommand command,
                                                       std::string instance_id);
// Given up with kRequestStopped when `stop` fires before its last frame.
boost::asio::awaitable<Result<void>> enqueue_rfa_files(App& app, std::string request_id, EnqueueRfaFilesCommand command,
                                                       std::string instance_id, CancellationToken stop);

boost::asio::awaitable<Result<void>> cancel_process_rfas(App& app, std::string request_id, std::string instance_id,
                                                         std::string job_id);

// Also the arguments of the command `load_revit_family`.
struct LoadFamilyRequest {
  std::string url;
  std::string file_name;
  std::optional<std::vector<std::string>> types;  // none: the whole family
  std::string request_id;
  Uuid instance_id;
  bool anonymous = false;
};
BOOST_DESCRIBE_STRUCT(LoadFamilyRequest, (), (url, file_name, types, request_id, instance_id, anonymous))
VD_ARG_KEY(LoadFamilyRequest, request_id, "id")

// Emits "command-progress" in-progress "revit.loading_family", downloads the
// file into the downloads folder (with the access token unless anonymous),
// then opens the load as a request of that instance and asks it to load the
// file (a failed send closes it again).
boost::asio::awaitable<Result<void>> load_family(App& app, LoadFamilyRequest request);

}  // namespace vd::revit
