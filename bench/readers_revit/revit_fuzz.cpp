// libFuzzer entry: arbitrary bytes as a Revit document, through our glue
// over libgsf (the lookup of streams by name among the root's children, the
// chunked reads, the signature scan across chunk boundaries) and through the
// version search, both on the streams and on the input itself as text.
// Besides the sanitizers' findings it stops when a result breaks its
// promise: a preview that does not start with the PNG signature or exceeds
// its cap, a version that is not four decimal digits, an error text without
// its prefix.
#include "readers/revit/compound_file.hpp"
#include "readers/revit/revit_streams.hpp"
#include "utils/text/utf8.hpp"

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace vd::readers;

[[noreturn]] void broken(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, int(detail.size()), detail.data());
  std::abort();
}

void check_version(const std::string& version) {
  const char* p = version.c_str();
  const char* end = p + version.size();
  for (int i = 0; i < 4; ++i) {
    if (p >= end) broken("version shorter than four digits", version);
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == gunichar(-1) || c == gunichar(-2) || !g_unichar_isdigit(c)) broken("version with a non-digit", version);
    p = g_utf8_next_char(p);
  }
  if (p != end) broken("version longer than four digits", version);
}

void check_failure(const std::string& error, std::string_view stream, std::string_view own) {
  if (error == own) return;
  const std::string prefix = "Failed to read '" + std::string(stream) + "': ";
  if (!error.starts_with(prefix) || error.size() == prefix.size()) broken("error without its prefix", error);
}

}  // namespace

// libgsf reports much of a broken file through GLib's log before it fails;
// written out, that costs more than the reading itself.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_log_set_writer_func([](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }, nullptr,
                        nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto version = find_revit_version(vd::text::to_utf8_lossy(bytes))) check_version(*version);

  auto file = CompoundFile::open_bytes(bytes);
  if (!file) {
    if (file.error().empty()) broken("open failed without a text", "");
    return 0;
  }
  auto preview = read_revit_preview(*file);
  if (preview) {
    if (!preview->starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) broken("preview without signature", "");
    if (preview->size() > kMaxPreviewBytes) broken("preview over its cap", "");
  } else {
    check_failure(preview.error(), kPreviewStream, "PNG signature not found");
  }
  auto version = read_revit_version(*file);
  if (version)
    check_version(*version);
  else
    check_failure(version.error(), kBasicFileInfoStream, "Revit version not found");
  // A second lookup on the same file, as the project reader makes.
  (void)file->open_stream("BASICFILEINFO");
  return 0;
}
