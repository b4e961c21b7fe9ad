#include "telemetry/log.hpp"

#include <atomic>
#include <charconv>

namespace vd::log {

std::string FieldValue::text() const {
  struct Visitor {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int64_t n) const { return std::to_string(n); }
    std::string operator()(std::uint64_t n) const { return std::to_string(n); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(double d) const {
      // Shortest text that reads back as the same number.
      char buf[32];
      auto r = std::to_chars(buf, buf + sizeof buf, d);
      return std::string(buf, r.ptr);
    }
  };
  return std::visit(Visitor{}, v_);
}

namespace {

// Never destroyed, so an event emitted while the process is exiting finds a
// valid (possibly empty) slot rather than a destroyed object.
std::atomic<std::shared_ptr<Sink>>& slot() {
  static auto* s = new std::atomic<std::shared_ptr<Sink>>();
  return *s;
}

void emit(Level level, Fields&& fields) {
  if (level != Level::error) return;
  // A copy keeps the sink alive for this call even if it is replaced meanwhile.
  std::shared_ptr<Sink> sink = slot().load(std::memory_order_acquire);
  if (!sink) return;
  // Reporting a failure must never become a failure of its own.
  try {
    sink->on_event(Event{level, std::move(fields)});
  } catch (...) {
  }
}

}  // namespace

void error(Fields fields) { emit(Level::error, std::move(fields)); }
void warn(Fields fields) { emit(Level::warn, std::move(fields)); }
void info(Fields fields) { emit(Level::info, std::move(fields)); }

namespace detail {
void set_sink(std::shared_ptr<Sink> sink) {
  // The old sink is released outside the slot; if this was its last owner its
  // destructor runs here.
  std::shared_ptr<Sink> old = slot().exchange(std::move(sink), std::memory_order_acq_rel);
}
}  // namespace detail

void set_sink_for_testing(std::shared_ptr<Sink> sink) { detail::set_sink(std::move(sink)); }

}  // namespace vd::log
