#pragma once
// Compound files written at test time with libgsf's own writer, and the
// byte surgery that turns them hostile.
//
//   write_compound_file(path, {{"BasicFileInfo", utf16le("Autodesk Revit 2023")}}, 4096);
//   set_fat_entry(bytes, dir_start, dir_start);  // a directory chain that loops
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vd::test {

struct CompoundEntry {
  std::string name;
  std::string bytes;
  bool storage = false;  // an empty storage instead of a stream
};

inline void write_compound_file(const std::filesystem::path& path, const std::vector<CompoundEntry>& entries,
                                unsigned sector_size = 512) {
  gsf_init();
  GError* error = nullptr;
  GsfOutput* sink = gsf_output_stdio_new(path.c_str(), &error);
  if (!sink) throw std::runtime_error(std::string("cannot create ") + path.string());
  GsfOutfile* root = gsf_outfile_msole_new_full(sink, sector_size, 64);
  for (const CompoundEntry& entry : entries) {
    GsfOutput* child = gsf_outfile_new_child(root, entry.name.c_str(), entry.storage);
    if (!entry.bytes.empty())
      gsf_output_write(child, entry.bytes.size(), reinterpret_cast<const guint8*>(entry.bytes.data()));
    gsf_output_close(child);
    g_object_unref(child);
  }
  gsf_output_close(GSF_OUTPUT(root));  // closes the sink too
  g_object_unref(root);
  g_object_unref(sink);
}

// ASCII text as Revit writes it: UTF-16 little-endian.
inline std::string utf16le(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

inline const std::string kPngSignature{"\x89PNG\r\n\x1a\n", 8};

// The fields of a compound file's header and directory that the hostile
// variants change (little-endian, as the format stores them).
inline std::uint32_t read_u32(const std::string& bytes, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}
inline void write_u32(std::string& bytes, std::size_t at, std::uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
inline std::size_t sector_size_of(const std::string& bytes) {
  return std::size_t{1} << static_cast<unsigned char>(bytes[0x1E]);
}
inline std::size_t sector_offset(const std::string& bytes, std::uint32_t sector) {
  return (std::size_t{sector} + 1) * sector_size_of(bytes);
}
inline std::uint32_t directory_start(const std::string& bytes) { return read_u32(bytes, 0x30); }
inline std::uint32_t difat_sector_count(const std::string& bytes) { return read_u32(bytes, 0x48); }

// Sets FAT[sector] (the sector after `sector` in its chain) to `next`; only
// for sectors the first FAT sector covers.
inline void set_fat_entry(std::string& bytes, std::uint32_t sector, std::uint32_t next) {
  const std::size_t per_sector = sector_size_of(bytes) / 4;
  if (sector >= per_sector) throw std::runtime_error("sector beyond the first FAT sector");
  write_u32(bytes, sector_offset(bytes, read_u32(bytes, 0x4C)) + 4 * sector, next);
}

// Where the directory entry of `name` (ASCII) stands, searched in the first
// directory sector.
inline std::size_t directory_entry(const std::string& bytes, std::string_view name) {
  const std::size_t dir = sector_offset(bytes, directory_start(bytes));
  const std::string wanted = utf16le(name);
  for (std::size_t entry = dir; entry + 128 <= dir + sector_size_of(bytes); entry += 128)
    if (bytes.compare(entry, wanted.size(), wanted) == 0) return entry;
  throw std::runtime_error("no directory entry " + std::string(name));
}
inline std::uint32_t stream_start(const std::string& bytes, std::string_view name) {
  return read_u32(bytes, directory_entry(bytes, name) + 0x74);
}
// The stream's size as its directory entry states it.
inline void set_stream_size(std::string& bytes, std::string_view name, std::uint32_t size) {
  write_u32(bytes, directory_entry(bytes, name) + 0x78, size);
}

}  // namespace vd::test
