#pragma once
// Which GL driver this machine draws with, read before any web process
// starts: on a software driver (virtual machines, remote desktops, Xvfb) the
// GPU raster of web pages is emulated GL, slower and heavier than drawing on
// the CPU outright.
//
//   if (draws_with_software_gl()) ...
//
// The devices EGL lists answer in a few milliseconds; reading the renderer
// of a context (the fallback when EGL cannot list its devices) loads the
// driver and costs over a hundred on a software one.
#include <optional>
#include <string>
#include <string_view>

namespace vd::shell {

// GL_RENDERER of a context on the default EGL display; empty when none can
// be had (no display, no EGL).
std::string gl_renderer();

// Mesa's llvmpipe, softpipe and swrast, and SwiftShader.
bool is_software_renderer(std::string_view renderer);

// Whether every device EGL lists is a software one (Mesa marks them so);
// none when EGL cannot list its devices.
std::optional<bool> only_software_gl_devices();

// The devices when they can be listed, else the renderer's name.
bool draws_with_software_gl();

}  // namespace vd::shell
