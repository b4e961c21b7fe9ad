#pragma once
// The error events the program records, taken by a test through the log's
// sink (no application object needed).
//
//   auto errors = std::make_shared<vd::test::ErrorEvents>();
//   vd::log::set_sink_for_testing(errors);
#include "telemetry/log.hpp"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vd::test {

// The error events the program records, with their fields in order.
class ErrorEvents : public log::Sink {
 public:
  using Fields = std::vector<std::pair<std::string, std::string>>;

  void on_event(const log::Event& event) override {
    Fields fields;
    for (const auto& f : event.fields) fields.emplace_back(f.name, f.value.text());
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(fields));
  }
  std::vector<Fields> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // [message, endpoint] of each event.
  std::vector<std::pair<std::string, std::string>> messages() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& fields : events()) {
      std::string message, endpoint;
      for (const auto& [name, value] : fields) {
        if (name == "message") message = value;
        if (name == "endpoint") endpoint = value;
      }
      out.emplace_back(message, endpoint);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<Fields> events_;
};

}  // namespace vd::test
