#pragma once
// Bodies of the Revit commands the page invokes by name.
#include "app/app.hpp"
#include "revit/requests.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>

namespace vd::revit {

// `load_family`, with its failure logged as an error event
// {"Failed to load revit family: " + error, operationId, "load_revit_family"}.
boost::asio::awaitable<Result<void>> load_revit_family(App& app, LoadFamilyRequest request);

inline constexpr const char* kOpenFileFailed = "command_progress.revit.failed.open_file";

// Downloads the file into the downloads folder (with the access token unless
// anonymous) and hands it to the system's default program for its type,
// never through a command interpreter. A failed download is its
// "download_error." key, logged as {"Failed to open revit file: " + key,
// "open_revit_file"}; a file no program would take is kOpenFileFailed (the
// file stays downloaded).
boost::asio::awaitable<Result<void>> open_revit_file(App& app, std::string url, std::string file_name, bool anonymous);

// The arguments of the command `open_revit_file`.
struct OpenRevitFileRequest {
  std::string url;
  std::string file_name;
  bool anonymous = false;
};
BOOST_DESCRIBE_STRUCT(OpenRevitFileRequest, (), (url, file_name, anonymous))

inline constexpr const char* kLaunchFailed = "command_progress.revit.failed.launch_revit";

// Starts "<app's install root>/Revit <version>/Revit.exe" (the version as a
// signed decimal) with no arguments, this process's environment and working
// folder, and none of our descriptors; returns as soon as it is started,
// without watching it. A failed start, or a failed look at its path, is
// kLaunchFailed, logged as {"Failed to launch revit: " + the system's reason,
// "launch_revit"}.
boost::asio::awaitable<Result<void>> launch_revit(App& app, std::int32_t version);

// The arguments of the command `launch_revit`.
struct LaunchRevitRequest {
  std::int32_t version = 0;
};
BOOST_DESCRIBE_STRUCT(LaunchRevitRequest, (), (version))

}  // namespace vd::revit
