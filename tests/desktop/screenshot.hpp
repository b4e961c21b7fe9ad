#pragma once
// Screenshots as WebKitWebDriver sends them (Base64 PNG), decoded for tests
// that look at what was drawn.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vd::test {

// An RGB picture.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;

  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// False when the text is not a Base64 PNG.
bool decode_png(const std::string& base64, Picture& out);

}  // namespace vd::test
