// Telling a software GL driver from a GPU's by its renderer name, as the
// drivers report them.
#include "shell/gl_renderer.hpp"

#include <gtest/gtest.h>

namespace vd::shell {
namespace {

TEST(GlRenderer, SoftwareDriversAreToldFromGpusByName) {
  struct Case {
    const char* renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"SwiftShader Device (Subzero) (0x0000C0DE)", true},
      // Hardware drivers name their LLVM too.
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_software_renderer(c.renderer), c.software) << c.renderer;
}

}  // namespace
}  // namespace vd::shell
