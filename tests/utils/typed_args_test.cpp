// Reading call arguments into described records.
#include "utils/typed_args.hpp"

#include <gtest/gtest.h>

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace probe {

// Nested record for `filter`. Neither field is optional, so an object without `extensions` is an
// error and does not read as an empty list.
struct Filter {
  std::string name;
  std::vector<std::string> extensions;
};
BOOST_DESCRIBE_STRUCT(Filter, (), (name, extensions))

// A value whose reader answers the call itself for one kind of bad value.
struct Ticket {
  std::int64_t number = 0;
};
// Found by argument-dependent lookup: ArgTag<Ticket> brings in the namespace of Ticket, so this
// overload has to stay in `probe` beside the type.
vd::ArgRead<Ticket> read_arg(const nlohmann::json& value, vd::ArgTag<Ticket>) {
  // The flag makes the text the whole error: 1.5 gives "ticket.unreadable" with no "invalid args"
  // prefix around it.
  if (value.is_number_float()) return vd::Failure<vd::ArgProblem>{{"ticket.unreadable", true}};
  // Other values go to the 64-bit integer reader and its reason is passed on, so
  // 9223372036854775808 gets the usual range message.
  auto number = read_arg(value, vd::ArgTag<std::int64_t>{});
  if (!number) return vd::Failure<vd::ArgProblem>{number.error()};
  return Ticket{number.value()};
}

// Declared in one order, read in the description's.
struct Request {
  // Members that are not optional are required keys. An optional one may be missing or null and
  // then stays empty.
  bool anonymous = false;
  std::string file_name;
  std::string request_id;
  vd::Uuid instance_id;
  std::int32_t version = 0;
  std::optional<std::vector<std::string>> types;
  std::optional<Filter> filter;
  std::optional<Ticket> ticket;
  std::optional<std::uint64_t> offset;
};
// This list sets the order in which keys are read, and so which error comes first. Keys are the
// member names in camel case, file_name as "fileName", unless VD_ARG_KEY gives another.
BOOST_DESCRIBE_STRUCT(Request, (),
                      (file_name, request_id, instance_id, anonymous, version, types, filter, ticket, offset))
VD_ARG_KEY(Request, request_id, "id")

}  // namespace probe

namespace {

using nlohmann::json;

// Just the five required keys, so each test adds or breaks only what it is about.
const json kGood = {{"fileName", "a.rfa"},
                    {"id", "r-1"},
                    {"instanceId", "{A0B1C2D3-E4F5-4A6B-8C7D-9E0F1A2B3C4D}"},
                    {"anonymous", true},
                    {"version", 2025}};

// Takes `base` by value, so kGood stays unchanged; a key already present is replaced and a new one
// is added.
json with(json base, const json& changes) {
  for (const auto& [key, value] : changes.items()) base[key] = value;
  return base;
}

json without(json base, const char* key) {
  base.erase(key);
  return base;
}

TEST(TypedArgs, ReadsTheDescribedKeysIntoTheRecord) {
  // A null `types` counts as not given, and the undescribed key is ignored.
  auto read = vd::read_args<probe::Request>("probe", with(kGood, {{"types", nullptr}, {"unknown", 1}}));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->file_name, "a.rfa");
  EXPECT_EQ(read->request_id, "r-1");
  EXPECT_EQ(read->instance_id.text(), "a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d");
  EXPECT_TRUE(read->anonymous);
  EXPECT_EQ(read->version, 2025);
  EXPECT_FALSE(read->types);
  EXPECT_FALSE(read->filter);

  // 18446744073709551615 is 2^64 - 1, the largest possible offset; a detour through a signed
  // 64-bit integer would lose it.
  auto full =
      vd::read_args<probe::Request>("probe", with(kGood, {{"types", {"A"}},
                                                          {"filter", {{"name", "Families"}, {"extensions", {"rfa"}}}},
                                                          {"ticket", -1},
                                                          {"offset", 18446744073709551615u}}));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->types, std::vector<std::string>{"A"});
  ASSERT_TRUE(full->filter);
  EXPECT_EQ(full->filter->extensions, std::vector<std::string>{"rfa"});
  EXPECT_EQ(full->ticket->number, -1);
  EXPECT_EQ(full->offset, 18446744073709551615u);
}

TEST(TypedArgs, TheFirstBadKeyInDescriptionOrderIsTheError) {
  struct Case {
    const char* name;
    json args;
    std::string error;
  };
  // With `id` missing and `anonymous` a string, `id` is reported because it is described second
  // and `anonymous` fourth. A non-object has no keys, so the first described one is missing.
  // 2147483648 and -2147483649 lie one step outside the 32-bit range, and 2025.0 is refused for
  // its JSON type though its value is whole. Array items count from 0, so the 2 in ["A", 2] is
  // item 1.
  const Case cases[] = {
      {"not an object", json::array({1}), "command probe missing required key fileName"},
      {"all missing", json::object(), "command probe missing required key fileName"},
      // `anonymous` is declared first but described after the id.
      {"missing named key", without(with(kGood, {{"anonymous", "yes"}}), "id"),
       "command probe missing required key id"},
      {"null is a wrong type", with(kGood, {{"fileName", nullptr}}),
       "invalid args `fileName` for command `probe`: invalid type: null, expected a string"},
      {"not a uuid", with(kGood, {{"instanceId", "a0b1c2d3"}}),
       "invalid args `instanceId` for command `probe`: invalid value: string \"a0b1c2d3\", expected a UUID string"},
      {"boolean", with(kGood, {{"anonymous", 1}}),
       "invalid args `anonymous` for command `probe`: invalid type: an integer, expected a boolean"},
      {"past 32 bits", with(kGood, {{"version", 2147483648u}}),
       "invalid args `version` for command `probe`: invalid value: integer 2147483648, expected a 32-bit signed "
       "integer"},
      {"below 32 bits", with(kGood, {{"version", -2147483649}}),
       "invalid args `version` for command `probe`: invalid value: integer -2147483649, expected a 32-bit signed "
       "integer"},
      {"integral fraction", with(kGood, {{"version", 2025.0}}),
       "invalid args `version` for command `probe`: invalid type: a floating-point number, expected a 32-bit signed "
       "integer"},
      {"list item", with(kGood, {{"types", {"A", 2}}}),
       "invalid args `types` for command `probe`: item 1 of the array: invalid type: an integer, expected a string"},
      {"nested field missing", with(kGood, {{"filter", {{"name", "F"}}}}),
       "invalid args `filter` for command `probe`: missing field `extensions`"},
      {"nested field", with(kGood, {{"filter", {{"name", 3}, {"extensions", json::array()}}}}),
       "invalid args `filter` for command `probe`: field `name`: invalid type: an integer, expected a string"},
      {"unsigned below zero", with(kGood, {{"offset", -1}}),
       "invalid args `offset` for command `probe`: invalid value: integer -1, expected a 64-bit unsigned integer"},
      // A reader's own answer stands alone, in its key's place in the order.
      {"answer", without(with(kGood, {{"ticket", 1.5}}), "fileName"), "command probe missing required key fileName"},
      {"answer in order", with(kGood, {{"ticket", 1.5}, {"offset", -1}}), "ticket.unreadable"},
      {"reason from a custom reader", with(kGood, {{"ticket", 9223372036854775808u}}),
       "invalid args `ticket` for command `probe`: invalid value: integer 9223372036854775808, expected a 64-bit "
       "signed integer"},
  };
  for (const Case& c : cases) {
    auto read = vd::read_args<probe::Request>("probe", c.args);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error(), c.error) << c.name;
  }
}

}  // namespace
