#pragma once
// What the reader and the writer of protocol.hpp share about the records'
// descriptions: the member list, the record's name for error texts, and the
// shapes of member types.
#include <boost/core/type_name.hpp>
#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace vd::revit::addin_messages {

// A record's described members, in their described order.
template <typename T>
using Members = boost::describe::describe_members<T, boost::describe::mod_public>;

// "DocumentStateView" for vd::revit::DocumentStateView: the name error texts
// give a record or an enumeration ("expected struct DocumentStateView"), so
// renaming a type changes those texts. Only built when an error is reported.
template <typename T>
std::string type_name() {
  std::string name = boost::core::type_name<T>();
  const auto scope = name.rfind("::");
  return scope == std::string::npos ? name : name.substr(scope + 2);
}

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

}  // namespace vd::revit::addin_messages
