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
    if (i + 4 <= family_name.size() && lower(family_name.substr(i, 4)) == ".rfa") {
      out += ".txt";
      i += 4;
    } else {
      out += family_name[i++];
    }
  }
  return out;
}

}  // namespace

std::string_view file_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return file_name.substr(dot + 1);
}

ClassifiedFiles classify_job_files(const std::vector<JobFile>& files, const AllowedUploadFileExtensions& kinds) {
  ClassifiedFiles out;
  for (const JobFile& file : files) {
    const std::string_view extension = file_extension(file.file_name);
    if (extension.empty()) continue;
    const std::string ext = lower(extension);
    if (contains(kinds.revit_families, ext)) {
      revit::RfaFile family{file.file_id, file.file_path, std::nullopt};
      const std::string catalog = catalog_name(file.file_name);
      auto found = std::find_if(files.begin(), files.end(), [&](const JobFile& f) { return f.file_name == catalog; });
      if (found != files.end()) family.type_catalog_file_id = found->file_id;
      out.families.push_back(std::move(family));
    } else if (contains(kinds.revit_projects, ext)) {
      out.projects.push_back(file);
    } else if (contains(kinds.revit_templates, ext)) {
      out.templates.push_back(file);
    } else if (contains(kinds.pdf, ext)) {
      out.pdfs.push_back(file);
    } else if (contains(kinds.materials, ext)) {
      out.materials.push_back({file.file_id, file.file_path, ext});
    }
  }
  return out;
}

}  // namespace vd::jobs
