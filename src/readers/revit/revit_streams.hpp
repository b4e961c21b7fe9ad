#pragma once
// The two things the program reads out of a Revit document without Revit:
// the preview image of a project and the version of Revit that saved it.
//
//   auto png = read_revit_preview(file);      // "RevitPreview4.0" from its PNG signature on
//   auto version = read_revit_version(file);  // "2024", from "BasicFileInfo"
//
// Both read their stream front to back in chunks and keep only what they
// need, so a hostile document costs at most the caps below in memory.
// Blocking: call them on the blocking pool.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "readers/revit/compound_file.hpp"
#include "utils/result.hpp"

namespace vd::readers {

inline constexpr std::string_view kPreviewStream = "RevitPreview4.0";
inline constexpr std::string_view kBasicFileInfoStream = "BasicFileInfo";

// A preview longer than this (from its signature on) is refused.
inline constexpr std::size_t kMaxPreviewBytes = std::size_t{32} << 20;
// Of "BasicFileInfo", at most this many non-zero bytes are searched; the
// record is a few kilobytes in real documents.
inline constexpr std::size_t kMaxVersionTextBytes = std::size_t{4} << 20;

// The PNG image inside "RevitPreview4.0": the bytes from the first PNG
// signature (89 50 4E 47 0D 0A 1A 0A) to the end of the stream, trailing
// bytes included. Errors: "Failed to read 'RevitPreview4.0': " + the
// reader's text (missing, not a stream, unreadable, or larger than
// kMaxPreviewBytes), "PNG signature not found".
Result<std::string> read_revit_preview(CompoundFile& file);

// The four digits that follow "Autodesk Revit " in "BasicFileInfo", else
// those after "Format: ". The stream is read without its zero bytes (which
// turns its UTF-16LE text into plain text for ASCII) and decoded as UTF-8
// with U+FFFD for what is not; a read error ends the text early. Errors:
// "Failed to read 'BasicFileInfo': " + the reader's text, "Revit version not
// found".
Result<std::string> read_revit_version(CompoundFile& file);

// The search itself over decoded text: the leftmost "Autodesk Revit " that
// is followed by four decimal digits (any script's, Unicode category Nd),
// else the leftmost such "Format: "; no anchors, so "Autodesk Revit 20245"
// gives "2024". `text` must be UTF-8.
std::optional<std::string> find_revit_version(std::string_view text);

}  // namespace vd::readers
