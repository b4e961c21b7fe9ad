#pragma once
// How one command is bound: its name and its body. A body with arguments
// takes the feature's own request record, described with Boost.Describe; the
// description gives the keys read from the page, their order and their rules
// (utils/typed_args.hpp), so the table line is the name and the body alone:
//
//   Task open_external_url(CommandCall& call, const OpenExternalUrlRequest& request);
//   command("open_external_url", open_external_url)
//
// Bodies are coroutines; they take the call and the record by reference (the
// dispatcher's frame owns both), never by value: g++ 12 mishandles moved-in
// by-value coroutine parameters.
#include <boost/asio/awaitable.hpp>

#include <any>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "shell/shell_api.hpp"
#include "utils/result.hpp"
#include "utils/typed_args.hpp"

namespace vd::commands {

// What a body gets besides its arguments.
struct CommandCall {
  AppHandle app;
  std::string_view command;
  std::string window;  // label of the calling window
};

using Task = boost::asio::awaitable<Reply>;

struct CommandSpec {
  std::string_view name;
  // The body's record read from the page's arguments, or the text the call
  // is refused with; nothing to read for a body without arguments.
  std::function<Result<std::any>(const nlohmann::json& args)> read;
  // Runs the body with what `read` gave.
  std::function<Task(CommandCall&, const std::any& args)> run;
};

template <typename Request>
CommandSpec command(std::string_view name, Task (*body)(CommandCall&, const Request&)) {
  return {name,
          [name](const nlohmann::json& args) -> Result<std::any> {
            auto request = read_args<Request>(name, args);
            if (!request) return err(request.error());
            return std::any(std::move(request).value());
          },
          [body](CommandCall& call, const std::any& args) { return body(call, std::any_cast<const Request&>(args)); }};
}

// A command without arguments.
inline CommandSpec command(std::string_view name, Task (*body)(CommandCall&)) {
  return {name, [](const nlohmann::json&) -> Result<std::any> { return std::any(); },
          [body](CommandCall& call, const std::any&) { return body(call); }};
}

}  // namespace vd::commands
