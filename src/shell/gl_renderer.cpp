/*
 * Decides whether GL runs in software, first from EGL's device list and, failing that, from the
 * renderer name of a short-lived context. gl_renderer sets up that context and tears it down
 * before it returns. Failures become an empty name or an absent answer, not an error.
 */
#include "shell/gl_renderer.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <cctype>

namespace vd::shell {

std::string gl_renderer() {
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY) return {};
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return {};
  std::string renderer;
  // A context without a configuration or a surface: nothing is drawn.
  const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglBindAPI(EGL_OPENGL_ES_API)
                           ? eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes)
                           : EGL_NO_CONTEXT;
  if (context != EGL_NO_CONTEXT) {
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
      using GetString = const unsigned char* (*)(unsigned);
      constexpr unsigned kGlRenderer = 0x1F01;
      // The text belongs to GL, so it is copied while the context still exists.
      if (auto get = reinterpret_cast<GetString>(eglGetProcAddress("glGetString")))
        if (const unsigned char* text = get(kGlRenderer)) renderer = reinterpret_cast<const char*>(text);
      // Released first, because EGL puts off destroying a context that is still current.
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(display, context);
  }
  // This ends EGL on the default display for the whole process, so it must not run while other
  // code has contexts there.
  eglTerminate(display);
  return renderer;
}

// An empty name matches nothing and so counts as not software.
bool is_software_renderer(std::string_view renderer) {
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // "llvmpipe", not "llvm": hardware drivers name their LLVM too.
  for (std::string_view name : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader"})
    if (lower.find(name) != std::string::npos) return true;
  return false;
}

std::optional<bool> only_software_gl_devices() {
  auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto query_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (!query_devices || !query_string) return std::nullopt;
  EGLDeviceEXT devices[16];
  EGLint count = 0;
  // An empty list gives no answer; otherwise the loop would run zero times and report true.
  if (!query_devices(16, devices, &count) || count < 1) return std::nullopt;
  for (EGLint i = 0; i < count; ++i) {
    const char* extensions = query_string(devices[i], EGL_EXTENSIONS);
    // One unmarked device settles it: a software and a hardware device together give false.
    if (!extensions || std::string_view(extensions).find("EGL_MESA_device_software") == std::string_view::npos)
      return false;
  }
  return true;
}

bool draws_with_software_gl() {
  // Tests whether there is an answer, not what it is: a false from the list is returned without
  // building a context.
  if (auto only_software = only_software_gl_devices()) return *only_software;
  return is_software_renderer(gl_renderer());
}

}  // namespace vd::shell
