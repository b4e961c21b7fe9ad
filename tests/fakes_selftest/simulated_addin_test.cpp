// Checks the C++ side of the simulated add-ins: starting node, commands and
// their answers, waiting for events. The add-in behaviour itself is checked
// by tests/fakes/revit_addin/addin.test.mjs against a WebSocket server.
#include <chrono>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_services.hpp"
#include "support/simulated_addin.hpp"

using nlohmann::json;
using testing::HasSubstr;
using vd::test::FakeServices;
using vd::test::SimulatedAddins;

TEST(SimulatedAddins, ReportsAnUpgradeThatIsNotAcceptedWithItsStatus) {
  FakeServices fakes;  // plain HTTP: no route for /ws, so the upgrade gets a 404
  SimulatedAddins addins;
  EXPECT_TRUE(std::filesystem::is_directory(addins.files_dir()));
  json failed = addins.connect("a", fakes.port(), {{"headers", {{"x-revit-version", "2025"}}}});
  EXPECT_EQ(failed["event"], "connect_failed") << failed.dump();
  EXPECT_EQ(failed["status"], 404) << failed.dump();
  auto log = fakes.request_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["headers"]["x-revit-version"], "2025");
  EXPECT_EQ(log[0]["headers"]["upgrade"], "websocket");
}

TEST(SimulatedAddins, FailedCommandsAndMissingEventsThrowWithWhatWasSeen) {
  SimulatedAddins addins;
  try {
    addins.command({{"cmd", "close"}, {"name", "nobody"}});
    FAIL() << "a command for an unknown add-in succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("no add-in named \"nobody\""));
  }
  // The answer of the behaviour command is taken by command(); a wait for
  // it again finds nothing and lists it among the events seen.
  addins.command({{"cmd", "behaviour"}, {"name", "b"}, {"parse_manual", true}});
  try {
    addins.wait_for(SimulatedAddins::event("b", "done"), std::chrono::milliseconds(200));
    FAIL() << "an event was returned twice";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("\"cmd\":\"behaviour\""));
  }
}
