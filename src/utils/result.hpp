#pragma once
// A value or an error: the program's one result type. g++ 12 has no
// std::expected; this is the small subset the program needs. The error is an
// English sentence or a translation key unless a module names its own kind
// (downloads use their fixed list of failure kinds).
//
//   Result<int> parse(std::string_view s);          // error: text
//   if (!r) return err("Failed to parse: " + r.error());
//   Result<std::string, DownloadError> fetch(...);  // error: a kind
//   return DownloadError::file_in_use;
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vd {

// The failure side of a Result, for construction.
template <typename E>
struct Failure {
  E error;
};

// A failure with an error text.
inline Failure<std::string> err(std::string text) { return {std::move(text)}; }

template <typename T, typename E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure<E> f) : v_(std::in_place_index<1>, std::move(f.error)) {}
  // An error kind converts on its own when it cannot be mistaken for a value.
  template <typename U = E>
  requires(!std::is_same_v<U, std::string> && !std::is_convertible_v<U, T>) Result(E error)
      : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const E& error() const { return std::get<1>(v_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, E> v_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(Failure<E> f) : failed_(true), error_(std::move(f.error)) {}
  template <typename U = E>
  requires(!std::is_same_v<U, std::string>) Result(E error) : failed_(true), error_(std::move(error)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const { return error_; }

 private:
  bool failed_ = false;
  E error_{};
};

}  // namespace vd
