// The application object's registry of the features' states.
#include "app/managed_states.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vd {
namespace {

// The default start lets manage build a Counter with no arguments, and the value shows whether a
// later call kept the state or built a new one.
struct Counter {
  explicit Counter(int start = 0) : value(start) {}
  int value;
};
struct Named {
  std::string name;
};
// Its name has to turn up in the death message, so no test may register it.
struct NeverManaged {};

TEST(ManagedStates, EachTypeHasOneStateThatStaysWhereItIs) {
  ManagedStates states;
  EXPECT_EQ(states.try_state<Counter>(), nullptr);
  Counter& counter = states.manage<Counter>(5);
  Named& named = states.manage<Named>(Named{"jobs"});
  EXPECT_EQ(&states.state<Counter>(), &counter);
  EXPECT_EQ(states.state<Counter>().value, 5);
  EXPECT_EQ(states.state<Named>().name, "jobs");

  // A second registration keeps the first state and its value.
  counter.value = 7;
  // The argument 1 is ignored here: the same address comes back and the value stays 7.
  EXPECT_EQ(&states.manage<Counter>(1), &counter);
  EXPECT_EQ(states.state<Counter>().value, 7);

  // Registering more types moves none of the states already there.
  struct A {};
  struct B {};
  struct C {};
  states.manage<A>();
  states.manage<B>();
  states.manage<C>();
  EXPECT_EQ(&states.state<Named>(), &named);
}

TEST(ManagedStates, ReadersOnManyThreadsFindTheSameState) {
  ManagedStates states;
  Counter& counter = states.manage<Counter>();
  std::vector<std::thread> threads;
  // Each thread writes only its own slot and the vector is never resized while they run, so the
  // writes need no lock. The slots are read after the joins.
  std::vector<Counter*> seen(8);
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] {
      for (int n = 0; n < 1000; ++n) seen[i] = &states.state<Counter>();
    });
  for (auto& t : threads) t.join();
  for (Counter* found : seen) EXPECT_EQ(found, &counter);
}

TEST(ManagedStatesDeathTest, AStateNeverRegisteredIsAWiringFaultThatStopsTheProgram) {
  ManagedStates states;
  states.manage<Counter>();
  // The pattern is a regular expression, and ".*" leaves room for a namespace prefix before the
  // type name.
  EXPECT_DEATH(states.state<NeverManaged>(), "managed state not registered at start-up: .*NeverManaged");
}

}  // namespace
}  // namespace vd
