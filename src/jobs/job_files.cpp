/*
 * Sorts a job's files by extension and gives the size cap for a file name. Both classify_job_files
 * and job_file_cap lower the extension and ask kind_of, so a file is capped as the same kind it is
 * later sorted into, provided both get the same extension lists.
 */
#include "jobs/job_files.hpp"

#include <algorithm>
#include <cctype>

namespace vd::jobs {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Every ".rfa", whatever its case, replaced by ".txt".
std::string catalog_name(std::string_view family_name) {
  std::string out;
  out.reserve(family_name.size());
  for (std::size_t i = 0; i < family_name.size();) {
    // The length check keeps the comparison to four whole characters. "Door.RFA" gives "Door.txt",
    // and "a.rfa.rfa" gives "a.txt.txt".
    if (i + 4 <= family_name.size() && lower(family_name.substr(i, 4)) == ".rfa") {
      out += ".txt";
      i += 4;
    } else {
      out += family_name[i++];
    }
  }
  return out;
}

enum class Kind { none, family, project, template_file, pdf, material };

// The first list that holds the lower-cased extension decides the kind.
Kind kind_of(const std::string& ext, const AllowedUploadFileExtensions& kinds) {
  // Without this, an empty entry in a list would match files that have no extension.
  if (ext.empty()) return Kind::none;
  // The extension arrives in lower case and the comparison is exact, so a list entry containing
  // capitals matches nothing.
  if (contains(kinds.revit_families, ext)) return Kind::family;
  if (contains(kinds.revit_projects, ext)) return Kind::project;
  if (contains(kinds.revit_templates, ext)) return Kind::template_file;
  if (contains(kinds.pdf, ext)) return Kind::pdf;
  if (contains(kinds.materials, ext)) return Kind::material;
  return Kind::none;
}

}  // namespace

std::string_view file_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  // A view into the caller's name, valid only as long as that text. "a.tar.gz" gives "gz"; for
  // "name." the start equals the length, which substr allows, and the result is empty.
  return file_name.substr(dot + 1);
}

ClassifiedFiles classify_job_files(const std::vector<JobFile>& files, const AllowedUploadFileExtensions& kinds) {
  ClassifiedFiles out;
  for (const JobFile& file : files) {
    const std::string ext = lower(file_extension(file.file_name));
    switch (kind_of(ext, kinds)) {
      case Kind::family: {
        revit::RfaFile family{file.file_id, file.file_path, std::nullopt};
        const std::string catalog = catalog_name(file.file_name);
        // Searches the whole job, so the catalog may stand before or after its family. Without a
        // match type_catalog_file_id stays empty and the family is still listed.
        auto found = std::find_if(files.begin(), files.end(), [&](const JobFile& f) { return f.file_name == catalog; });
        if (found != files.end()) family.type_catalog_file_id = found->file_id;
        out.families.push_back(std::move(family));
        break;
      }
      case Kind::project:
        out.projects.push_back(file);
        break;
      case Kind::template_file:
        out.templates.push_back(file);
        break;
      case Kind::pdf:
        out.pdfs.push_back(file);
        break;
      case Kind::material:
        out.materials.push_back({file.file_id, file.file_path, ext});
        break;
      case Kind::none:
        break;
    }
  }
  return out;
}

std::uint64_t job_file_cap(std::string_view file_name, const AllowedUploadFileExtensions& kinds,
                           const JobFileCaps& caps) {
  switch (kind_of(lower(file_extension(file_name)), kinds)) {
    case Kind::family:
      return caps.families;
    case Kind::project:
      return caps.projects;
    case Kind::template_file:
      return caps.templates;
    case Kind::pdf:
      return caps.pdfs;
    case Kind::material:
      return caps.materials;
    case Kind::none:
      break;
  }
  // Door.txt ends up here unless "txt" is in one of the lists, in which case that kind's cap
  // applies.
  return caps.catalogs;
}

}  // namespace vd::jobs
