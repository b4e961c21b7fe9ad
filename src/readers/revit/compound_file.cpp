#include "readers/revit/compound_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include <gsf/gsf-infile-impl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>

#include "utils/safe_open.hpp"

namespace vd::readers {

namespace {

void init_gsf_once() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

std::string error_text(GError* raw, std::string_view fallback) {
  GErrorPtr error(raw);
  if (error && error->message && *error->message) return error->message;
  return std::string(fallback);
}

// The next character of `s` from `at`, upper-cased, and where the one after
// it starts; bytes that are not UTF-8 stand for themselves.
gunichar next_upper(std::string_view s, std::size_t& at) {
  const gunichar c = g_utf8_get_char_validated(s.data() + at, static_cast<gssize>(s.size() - at));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || c == 0) {
    return 0x110000u + static_cast<unsigned char>(s[at++]);  // outside Unicode: never equal to a character
  }
  at = static_cast<std::size_t>(g_utf8_next_char(s.data() + at) - s.data());
  return g_unichar_toupper(c);
}

}  // namespace

bool compound_names_equal(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size())
    if (next_upper(a, i) != next_upper(b, j)) return false;
  return i == a.size() && j == b.size();
}

std::uint64_t CompoundStream::size() const {
  const gsf_off_t size = gsf_input_size(input_.get());
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

Result<std::string_view> CompoundStream::read_chunk() {
  const gsf_off_t remaining = gsf_input_remaining(input_.get());
  if (remaining <= 0) return std::string_view{};
  const std::size_t n = static_cast<std::size_t>(std::min<gsf_off_t>(remaining, kChunkBytes));
  auto* buffer = reinterpret_cast<guint8*>(buffer_.data());
  if (gsf_input_read(input_.get(), n, buffer)) return std::string_view(buffer_.data(), n);
  // A failed read moves nothing. What lies before the unreadable sector is
  // still handed out, piece by piece, so that a reader keeping what came
  // first gets all of it; the next call then fails.
  std::size_t got = 0;
  while (got < n) {
    const std::size_t piece = std::min<std::size_t>(kPieceBytes, n - got);
    if (!gsf_input_read(input_.get(), piece, buffer + got)) break;
    got += piece;
  }
  if (got == 0) return err("the stream's data cannot be read");
  return std::string_view(buffer_.data(), got);
}

Result<CompoundFile> CompoundFile::open(const std::filesystem::path& path) {
  auto opened = open_regular_file(path);
  if (!opened) return err(opened.error().text);
  // The stdio input takes a FILE of its own and closes it when it goes.
  const int fd = ::fcntl(opened->fd.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return err(os_error_text(errno));
  FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    const int error = errno;
    ::close(fd);
    return err(os_error_text(error));
  }
  init_gsf_once();
  const std::string name = path.string();
  return open_input(GObjectPtr<GsfInput>(gsf_input_stdio_new_FILE(name.c_str(), file, FALSE)));
}

Result<CompoundFile> CompoundFile::open_bytes(std::string_view bytes) {
  init_gsf_once();
  return open_input(GObjectPtr<GsfInput>(gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()),
                                                              static_cast<gsf_off_t>(bytes.size()), FALSE)));
}

Result<CompoundFile> CompoundFile::open_input(GObjectPtr<GsfInput> input) {
  if (!input) return err("the file cannot be read");
  GError* error = nullptr;
  GObjectPtr<GsfInfile> root(gsf_infile_msole_new(input.get(), &error));
  if (!root) return err(error_text(error, "not a compound file"));
  if (error) g_error_free(error);
  return CompoundFile(std::move(root));
}

Result<CompoundStream> CompoundFile::open_stream(std::string_view name) {
  const int count = gsf_infile_num_children(root_.get());
  for (int i = 0; i < count; ++i) {
    const char* child_name = gsf_infile_name_by_index(root_.get(), i);
    if (!child_name || !compound_names_equal(child_name, name)) continue;
    // Through the class rather than gsf_infile_child_by_index, which would
    // turn the reader's reason into a GLib warning and drop it.
    GsfInfileClass* klass = GSF_INFILE_CLASS(G_OBJECT_GET_CLASS(root_.get()));
    GError* error = nullptr;
    GObjectPtr<GsfInput> child(klass->child_by_index(root_.get(), i, &error));
    if (!child) return err(error_text(error, "the stream cannot be opened"));
    if (error) g_error_free(error);
    if (GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0) return err("not a stream");
    return CompoundStream(std::move(child));
  }
  return err("no such stream");
}

}  // namespace vd::readers
