#pragma once
// A call's JSON arguments read into a typed record. The record is described
// once with Boost.Describe: the members, in the order the description lists
// them, are the keys read, in that order; a key is the camelCase spelling of
// the member's name (file_name: "fileName"); the member's type is its rule.
//
//   struct OpenFileRequest {
//     std::string url, file_name;
//     bool anonymous = false;
//   };
//   BOOST_DESCRIBE_STRUCT(OpenFileRequest, (), (url, file_name, anonymous))
//
//   Result<OpenFileRequest> r = read_args<OpenFileRequest>("open_file", args);
//   // "command open_file missing required key fileName"
//   // "invalid args `anonymous` for command `open_file`: invalid type: an integer, expected a boolean"
//
// The first key missing or of the wrong kind ends the reading; keys the
// record does not name are ignored; arguments that are not a JSON object
// have none of the keys. A key that is not its member's name in camelCase is
// named beside the description: VD_ARG_KEY(Record, member, "key").
//
// Rules by member type:
//   std::string            a JSON string, unchanged
//   bool                   true or false
//   integers               a JSON integer in the type's range; no fraction, not even ".0"
//   double                 any JSON number
//   std::filesystem::path  a JSON string, taken as a path
//   Uuid                   a JSON string holding a UUID, kept in its canonical spelling
//   std::vector<T>         a JSON array of T
//   std::optional<T>       T; null or an absent key mean none (null is a wrong kind elsewhere)
//   nlohmann::json         any value
//   a described record     a JSON object with the record's keys
//   any other type         its own reader, found by argument-dependent lookup:
//                            ArgRead<T> read_arg(const nlohmann::json& value, ArgTag<T>);
//                          which may also answer the call with a text of its
//                          own in place of the argument error (ArgProblem::answer).
#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/mp11/algorithm.hpp>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/result.hpp"
#include "utils/uuid.hpp"

namespace vd {

template <typename T>
struct ArgTag {};

// Why a value could not be read.
struct ArgProblem {
  // The reader's reason ("invalid type: null, expected a string"), quoted in
  // the argument error; or, with `answer`, the call's whole answer.
  std::string text;
  bool answer = false;
};

template <typename T>
using ArgRead = Result<T, ArgProblem>;

// "a string", "an integer", ...: how a reason names what it found.
std::string json_kind_name(const nlohmann::json& value);
// "invalid type: <kind of value>, expected <expected>"
ArgProblem arg_type_mismatch(const nlohmann::json& value, std::string_view expected);
// "file_name" -> "fileName"
std::string camel_case_key(std::string_view snake);

// The argument errors, naming the call.
std::string missing_arg_error(std::string_view command, std::string_view key);
std::string invalid_arg_error(std::string_view command, std::string_view key, std::string_view reason);

ArgRead<std::string> read_arg(const nlohmann::json& value, ArgTag<std::string>);
ArgRead<bool> read_arg(const nlohmann::json& value, ArgTag<bool>);
ArgRead<double> read_arg(const nlohmann::json& value, ArgTag<double>);
ArgRead<std::filesystem::path> read_arg(const nlohmann::json& value, ArgTag<std::filesystem::path>);
ArgRead<Uuid> read_arg(const nlohmann::json& value, ArgTag<Uuid>);
ArgRead<nlohmann::json> read_arg(const nlohmann::json& value, ArgTag<nlohmann::json>);

template <typename T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) ArgRead<T> read_arg(const nlohmann::json& value,
                                                                                ArgTag<T>) {
  const std::string expected =
      "a " + std::to_string(sizeof(T) * 8) + "-bit " + (std::is_signed_v<T> ? "signed" : "unsigned") + " integer";
  if (!value.is_number_integer()) return Failure<ArgProblem>{arg_type_mismatch(value, expected)};
  bool fits = false;
  if (value.is_number_unsigned()) {
    fits = value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  } else {
    const auto n = value.get<std::int64_t>();
    fits = n >= 0 ? static_cast<std::uint64_t>(n) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())
                  : std::is_signed_v<T> && n >= static_cast<std::int64_t>(std::numeric_limits<T>::min());
  }
  if (!fits) return Failure<ArgProblem>{{"invalid value: integer " + value.dump() + ", expected " + expected}};
  return value.get<T>();
}

template <typename T>
ArgRead<std::optional<T>> read_arg(const nlohmann::json& value, ArgTag<std::optional<T>>);
template <typename T>
ArgRead<std::vector<T>> read_arg(const nlohmann::json& value, ArgTag<std::vector<T>>);
template <typename T>
requires boost::describe::has_describe_members<T>::value ArgRead<T> read_arg(const nlohmann::json& value, ArgTag<T>);

namespace args_detail {

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

// The member's key: its own name beside the description, else its name in camelCase.
template <typename Record, auto Pointer>
std::string key_of(std::string_view member_name) {
  using Member = std::integral_constant<decltype(Pointer), Pointer>;
  if constexpr (requires { vd_arg_key(static_cast<Record*>(nullptr), Member{}); }) {
    return std::string(vd_arg_key(static_cast<Record*>(nullptr), Member{}));
  } else {
    return camel_case_key(member_name);
  }
}

// The first member that could not be read: its key, and what was wrong
// (nothing: the key is missing).
struct MemberFailure {
  std::string key;
  std::optional<ArgProblem> problem;
};

template <typename Record>
std::optional<MemberFailure> read_members(const nlohmann::json& object, Record& out) {
  using Members = boost::describe::describe_members<Record, boost::describe::mod_public>;
  std::optional<MemberFailure> failure;
  boost::mp11::mp_for_each<Members>([&](auto member) {
    if (failure) return;
    using D = decltype(member);
    using M = std::remove_cvref_t<decltype(out.*D::pointer)>;
    std::string key = key_of<Record, D::pointer>(D::name);
    const nlohmann::json* value = nullptr;
    if (object.is_object()) {
      if (auto it = object.find(key); it != object.end()) value = &*it;
    }
    if (value == nullptr) {
      if constexpr (is_optional<M>::value) {
        out.*D::pointer = std::nullopt;
      } else {
        failure = MemberFailure{std::move(key), std::nullopt};
      }
      return;
    }
    auto read = read_arg(*value, ArgTag<M>{});
    if (!read) {
      failure = MemberFailure{std::move(key), read.error()};
      return;
    }
    out.*D::pointer = std::move(read).value();
  });
  return failure;
}

}  // namespace args_detail

template <typename T>
ArgRead<std::optional<T>> read_arg(const nlohmann::json& value, ArgTag<std::optional<T>>) {
  if (value.is_null()) return std::optional<T>{};
  auto read = read_arg(value, ArgTag<T>{});
  if (!read) return Failure<ArgProblem>{read.error()};
  return std::optional<T>{std::move(read).value()};
}

template <typename T>
ArgRead<std::vector<T>> read_arg(const nlohmann::json& value, ArgTag<std::vector<T>>) {
  if (!value.is_array()) return Failure<ArgProblem>{arg_type_mismatch(value, "an array")};
  std::vector<T> items;
  items.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto read = read_arg(value[i], ArgTag<T>{});
    if (!read) {
      ArgProblem problem = read.error();
      if (!problem.answer) problem.text = "item " + std::to_string(i) + " of the array: " + problem.text;
      return Failure<ArgProblem>{std::move(problem)};
    }
    items.push_back(std::move(read).value());
  }
  return items;
}

template <typename T>
requires boost::describe::has_describe_members<T>::value ArgRead<T> read_arg(const nlohmann::json& value, ArgTag<T>) {
  if (!value.is_object()) return Failure<ArgProblem>{arg_type_mismatch(value, "an object")};
  T record{};
  if (auto failure = args_detail::read_members(value, record)) {
    if (!failure->problem) return Failure<ArgProblem>{{"missing field `" + failure->key + "`"}};
    ArgProblem problem = std::move(*failure->problem);
    if (!problem.answer) problem.text = "field `" + failure->key + "`: " + problem.text;
    return Failure<ArgProblem>{std::move(problem)};
  }
  return record;
}

// The call `command`'s arguments as the record, or the text it is refused
// with: the argument error, or the answer a member's reader gave.
template <typename Record>
Result<Record> read_args(std::string_view command, const nlohmann::json& args) {
  Record record{};
  if (auto failure = args_detail::read_members(args, record)) {
    if (!failure->problem) return err(missing_arg_error(command, failure->key));
    if (failure->problem->answer) return err(std::move(failure->problem->text));
    return err(invalid_arg_error(command, failure->key, failure->problem->text));
  }
  return record;
}

}  // namespace vd

// Names the page's key of a member that is not the member's name in
// camelCase; written beside the record's description, in its namespace.
//   BOOST_DESCRIBE_STRUCT(LoadFamilyRequest, (), (url, request_id))
//   VD_ARG_KEY(LoadFamilyRequest, request_id, "id")
#define VD_ARG_KEY(Record, member, key)                                                                                \
  constexpr std::string_view vd_arg_key(Record*, std::integral_constant<decltype(&Record::member), &Record::member>) { \
    return key;                                                                                                        \
  }
