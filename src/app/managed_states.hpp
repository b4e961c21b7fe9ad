#pragma once
// States that live for the whole process, one of each type, registered by
// `main` at start-up and reached by their type wherever an application
// handle is: the application object knows none of them, each feature
// declares its own.
//
//   app.manage<revit::ConnectedRevitInstances>();       // main, before any task
//   auto& instances = app.state<revit::ConnectedRevitInstances>();
//
// A state is created in place and never moves or goes until the application
// object does, so references to it stay valid. Reaching a state that was
// never registered is a wiring fault of the program: it is reported on
// standard error and the process aborts.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace vd {

class ManagedStates {
 public:
  ManagedStates() = default;
  ManagedStates(const ManagedStates&) = delete;
  ManagedStates& operator=(const ManagedStates&) = delete;

  // Creates the state of type T from `args`. A type already registered
  // keeps its first state, which is returned.
  template <typename T, typename... Args>
  T& manage(Args&&... args) {
    std::lock_guard lock(mutex_);
    auto [it, added] = states_.try_emplace(std::type_index(typeid(T)));
    if (added) it->second = std::make_shared<T>(std::forward<Args>(args)...);
    return *static_cast<T*>(it->second.get());
  }

  // The state of type T; null when none was registered.
  template <typename T>
  T* try_state() {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  template <typename T>
  T& state() {
    if (T* found = try_state<T>()) return *found;
    missing(typeid(T).name());
  }

 private:
  [[noreturn]] static void missing(const char* type_name);

  std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace vd
