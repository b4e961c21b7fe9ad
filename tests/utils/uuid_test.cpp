/*
 * Checks that canonical_uuid turns upper-case, braced, URN and undashed spellings into one
 * lower-case dashed text and refuses near misses, and that ids from new_uuid_v4 are already in
 * that form.
 */
#include "utils/uuid.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

TEST(Uuid, EverySpellingHasOneCanonicalForm) {
  const std::string canonical = "a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d";
  for (const char* spelling : {"a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d", "A0B1C2D3-E4F5-4A6B-8C7D-9E0F1A2B3C4D",
                               "{a0b1c2d3-E4F5-4a6b-8c7d-9e0f1a2b3c4d}",
                               "urn:uuid:a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d", "A0B1C2D3E4F54A6B8C7D9E0F1A2B3C4D"}) {
    EXPECT_EQ(vd::canonical_uuid(spelling), canonical) << spelling;
  }
  // The third would be accepted without its braces: they may surround the dashed form but not the
  // undashed one.
  for (const char* not_one : {"", "a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4", "{a0b1c2d3e4f54a6b8c7d9e0f1a2b3c4d}",
                              "a0b1c2d3_e4f5_4a6b_8c7d_9e0f1a2b3c4d", "g0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d"}) {
    EXPECT_FALSE(vd::canonical_uuid(not_one)) << not_one;
  }
}

TEST(Uuid, NewIdsAreVersionFourAndDistinct) {
  std::set<std::string> seen;
  // The third group begins with the version, 4, and the fourth with 8, 9, a or b, whose top two
  // bits are the variant, 10.
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (int i = 0; i < 100; ++i) {
    const std::string id = vd::new_uuid_v4();
    EXPECT_TRUE(std::regex_match(id, v4)) << id;
    EXPECT_EQ(vd::canonical_uuid(id), id);
    EXPECT_TRUE(seen.insert(id).second);
  }
}

}  // namespace
