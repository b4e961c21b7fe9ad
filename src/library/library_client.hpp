#pragma once
// The library service's client: the files of an upload job, and the index
// record of each file once it has been parsed, one request kind per kind of
// file.
//
//   auto files = co_await get_job_files(app, library_id, job_id);
//   // GET <api.library>/libraries/<library id>/jobs/<job id>/files
//   auto created = co_await create_project(app, {library_id, file_id, "Doors", "2024", png});
//   // POST <api.library>/libraries/<library id>/files/<file id>/revitproject
//   //      multipart: category, image (if any), revitVersion (if any)
//
// Every request carries the access token as "Authorization: Bearer <token>",
// copied from `auth::AccessTokenState` under its lock and used after it is
// released; an empty token goes out as "Bearer ". Ids are percent-encoded,
// each as one path segment. Requests keep the HTTP client's default connect
// and stall limits; nothing is retried.
//
// Record requests: 200-299 is success, with the record's file id; any other
// status fails with the kind's prefix and the status ("Failed to create
// project: 409 Conflict"), and that text is also written as one line to
// standard output. Other failures:
//   "Failed to create the HTTP client: failed to create header: ..."  token unusable in a header
//   "Failed to send request: ..."                                     no answer (connection, TLS, limits)
//   "Failed to parse response: ..."                                   the job list is not a list of files
//   "Family info is missing"                                          create_family without family_info
//   "Failed to read exported revit view file: ..."                    an image or preview the add-in named
// Nothing here logs, and the token appears in no text.
#include "app/app.hpp"
#include "addin_messages/protocol.hpp"
#include "utils/result.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd::library {

// One file of an upload job, as the service lists it.
struct FileUpload {
  std::string file_id;
  std::string file_name;
  std::string blob_sas_uri;  // the blob's address with its SAS query: a credential by itself
  // The blob's size in bytes when the service lists one: the download must
  // end at exactly this size.
  std::optional<std::uint64_t> file_size;
};

// A job's file list larger than this fails ("response body too large").
inline constexpr std::uint64_t kMaxJobListBytes = std::uint64_t{64} << 20;
// Exported views and previews larger than this are refused unread.
inline constexpr std::uint64_t kMaxViewFileBytes = std::uint64_t{32} << 20;

// The body of a job's file list: a JSON array of objects, each with the
// string keys "file_id", "file_name" and "blob_sas_uri" (each exactly once),
// and "file_size" at most once: a byte count, or null for none listed;
// other keys are ignored. Errors name the problem and the element, never a
// value (an address carries its SAS).
Result<std::vector<FileUpload>> read_job_files(std::string_view body);

// The files of a job, in the service's order. The status is not looked at:
// an error page fails as a body that is not a file list.
boost::asio::awaitable<Result<std::vector<FileUpload>>> get_job_files(App& app, std::string library_id,
                                                                      std::string job_id);

// The records, one per kind. `image` holds the image file's bytes.
struct PdfFileRequest {
  std::string library_id, file_id, category;
  std::optional<std::string> image;  // PNG
};
struct ProjectRequest {
  std::string library_id, file_id, category;
  std::optional<std::string> revit_version;
  std::optional<std::string> image;  // PNG
};
struct TemplateRequest {
  std::string library_id, file_id, category;
  std::optional<std::string> revit_version;
};
struct MaterialRequest {
  std::string library_id, file_id, category;
  std::optional<std::string> image;  // WebP
};

// POST .../files/<file id>/pdf: category, image?
boost::asio::awaitable<Result<std::string>> create_pdf_file(App& app, PdfFileRequest request);
// POST .../files/<file id>/revitproject: category, image?, revitVersion?
boost::asio::awaitable<Result<std::string>> create_project(App& app, ProjectRequest request);
// POST .../files/<file id>/revittemplate: category, revitVersion?
boost::asio::awaitable<Result<std::string>> create_template_file(App& app, TemplateRequest request);
// POST .../files/<file id>/material: category, image?
boost::asio::awaitable<Result<std::string>> create_material_file(App& app, MaterialRequest request);

// POST <api.library>/libraries/<space id>/files/<file id>/revitfamily:
// parameters (the family info's compact JSON), category, revitVersion,
// typeCatalogFileId?, image? (the first exported view), preview? (the
// preview file). The two files are the add-in's: each is read whole, on the
// blocking pool, when it is a regular file of at most kMaxViewFileBytes; one
// that does not start like a PNG, JPEG or BMP image is left out of the
// record. A file that cannot be read so fails the record with "Failed to
// read exported revit view file: " and the reason, and nothing is sent. `payload` is read while the request runs: await the call directly.
boost::asio::awaitable<Result<std::string>> create_family(App& app, const revit::RfaParsePayload& payload);

}  // namespace vd::library
