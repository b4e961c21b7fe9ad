#pragma once
// How one command is described: its name, the arguments it reads from the
// page (in extraction order, each with its type rule) and its body, which
// takes those arguments as a typed record.
//
//   struct OpenExternalUrlArgs { std::string url; };
//   command<OpenExternalUrlArgs>("open_external_url", {field("url", &OpenExternalUrlArgs::url)},
//                                [](CommandCall& c, const OpenExternalUrlArgs& a) -> awaitable<Reply> {...});
//
// Bodies are coroutines; they take the call and the record by reference (the
// dispatcher's frame owns both), never by value: g++ 12 mishandles moved-in
// by-value coroutine parameters.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "shell/shell_api.hpp"
#include "utils/result.hpp"
#include "utils/uuid.hpp"

namespace vd::commands {

enum class ArgType {
  Text,              // JSON string, unchanged
  Boolean,           // JSON true/false
  Int32,             // JSON integer token within the signed 32-bit range
  Uuid,              // JSON string holding a UUID
  OptionalTextList,  // JSON array of strings; null or absent mean "no list"
  Path,              // JSON string taken as a file-system path
  View,              // {"id": unsigned 32-bit integer, "name": string}
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

// A Revit view as the page names it.
struct View {
  std::uint32_t id = 0;
  std::string name;
};

// What a body gets besides its arguments.
struct CommandCall {
  AppHandle app;
  std::string_view command;
  std::string window;  // label of the calling window
};

using Task = boost::asio::awaitable<Reply>;

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;
  // Runs the body with the arguments extract_args returned.
  std::function<Task(CommandCall&, const nlohmann::json& extracted)> run;
};

// One argument of the record `Args`: its key, type rule and member.
template <typename Args>
struct Field {
  ArgSpec spec;
  std::function<void(Args&, const nlohmann::json&)> assign;
};

namespace detail {

template <typename T>
constexpr ArgType natural_type() {
  if constexpr (std::is_same_v<T, bool>)
    return ArgType::Boolean;
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return ArgType::Int32;
  else if constexpr (std::is_same_v<T, std::optional<std::vector<std::string>>>)
    return ArgType::OptionalTextList;
  else if constexpr (std::is_same_v<T, std::filesystem::path>)
    return ArgType::Path;
  else if constexpr (std::is_same_v<T, View>)
    return ArgType::View;
  else
    return ArgType::Text;
}

template <typename T>
T value_of(const nlohmann::json& v) {
  if constexpr (std::is_same_v<T, std::optional<std::vector<std::string>>>) {
    if (v.is_null()) return std::nullopt;
    return v.get<std::vector<std::string>>();
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    return std::filesystem::path(v.get<std::string>());
  } else if constexpr (std::is_same_v<T, View>) {
    return View{v.at("id").get<std::uint32_t>(), v.at("name").get<std::string>()};
  } else {
    return v.get<T>();
  }
}

template <typename Args>
Task run_typed(const std::vector<Field<Args>>& fields, Task (*body)(CommandCall&, const Args&), CommandCall& call,
               const nlohmann::json& extracted) {
  Args args{};
  for (const auto& f : fields) f.assign(args, extracted.at(std::string(f.spec.key)));
  Reply reply = co_await body(call, args);
  co_return reply;
}

}  // namespace detail

// The member's type gives the rule (std::string: Text); `type` overrides it
// for texts with a stricter rule (Uuid).
// A UUID reaches the body in its one canonical spelling (lower case,
// hyphenated), so ids given in another spelling still match.
template <typename Args, typename T>
Field<Args> field(std::string_view key, T Args::*member, std::optional<ArgType> type = std::nullopt) {
  const ArgType rule = type.value_or(detail::natural_type<T>());
  return {{key, rule}, [member, rule](Args& args, const nlohmann::json& v) {
            if constexpr (std::is_same_v<T, std::string>) {
              if (rule == ArgType::Uuid) {
                args.*member = canonical_uuid(v.get_ref<const std::string&>()).value_or(v.get<std::string>());
                return;
              }
            }
            args.*member = detail::value_of<T>(v);
          }};
}

template <typename Args>
CommandSpec command(std::string_view name, std::vector<Field<Args>> fields, Task (*body)(CommandCall&, const Args&)) {
  std::vector<ArgSpec> specs;
  for (const auto& f : fields) specs.push_back(f.spec);
  auto owned = std::make_shared<const std::vector<Field<Args>>>(std::move(fields));
  return {name, std::move(specs), [owned, body](CommandCall& call, const nlohmann::json& extracted) {
            return detail::run_typed<Args>(*owned, body, call, extracted);
          }};
}

// A command without arguments.
inline CommandSpec command(std::string_view name, Task (*body)(CommandCall&)) {
  return {name, {}, [body](CommandCall& call, const nlohmann::json&) { return body(call); }};
}

}  // namespace vd::commands
