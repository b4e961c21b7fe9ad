#pragma once
// Structured log events. Every module reports failures as an ordered list of
// named fields; one process-wide sink receives them. Until a sink is
// installed, events are dropped: nothing is buffered for later.
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vd::log {

// A field's value: text, a number or a flag. The constructors are implicit so
// that call sites read as `{{"message", key}, {"attempt", 3}}`.
class FieldValue {
 public:
  FieldValue(std::string text) : v_(std::move(text)) {}
  FieldValue(std::string_view text) : v_(std::string(text)) {}
  FieldValue(const char* text) : v_(std::string(text ? text : "")) {}
  FieldValue(bool flag) : v_(flag) {}
  template <std::signed_integral I>
  requires(!std::same_as<I, bool>) FieldValue(I n) : v_(static_cast<std::int64_t>(n)) {}
  template <std::unsigned_integral U>
  requires(!std::same_as<U, bool>) FieldValue(U n) : v_(static_cast<std::uint64_t>(n)) {}
  template <std::floating_point F>
  FieldValue(F n) : v_(static_cast<double>(n)) {}

  // Text as it is; numbers and flags in their usual written form.
  std::string text() const;

 private:
  std::variant<std::string, std::int64_t, std::uint64_t, double, bool> v_;
};

struct Field {
  std::string name;
  FieldValue value;
};

using Fields = std::vector<Field>;

enum class Level { info, warn, error };

struct Event {
  Level level;
  Fields fields;
};

class Sink {
 public:
  virtual ~Sink() = default;
  // Called on the emitting thread; must not wait for the network.
  virtual void on_event(const Event& event) = 0;
};

// Only error-level events reach the sink; warnings and information are
// filtered out before it.
void error(Fields fields);
void warn(Fields fields);
void info(Fields fields);

// Replaces the process-wide sink (nullptr: drop everything). Telemetry start-up
// uses this once; tests use it to observe or reset the pipeline.
void set_sink_for_testing(std::shared_ptr<Sink> sink);

namespace detail {
void set_sink(std::shared_ptr<Sink> sink);
}

}  // namespace vd::log
