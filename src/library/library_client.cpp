/*
 * Talks to the library service in two directions: it fetches and strictly checks a job's file
 * list, and it posts one multipart record per parsed file. Each create function follows the same
 * path: copy the token, build the bearer headers, build the URL, fill a form, and hand all of it
 * to post_record, which sends it and judges the answer. A step that fails returns its error at
 * once, so nothing is sent after a bad token. Family records take a detour through the blocking
 * pool to read the pictures named in the payload. The access token is the state shared with the
 * rest of the program.
 */
#include "library/library_client.hpp"

#include "auth/token_states.hpp"

#include "utils/async/run_blocking.hpp"
#include "utils/console.hpp"
#include "utils/http/bearer.hpp"
#include "utils/http/http_client.hpp"
#include "utils/http/multipart.hpp"
#include "utils/http/reason_phrase.hpp"
#include "utils/http/url_path.hpp"
#include "utils/safe_open.hpp"
#include "utils/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace vd::library {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kViewFileFailed = "Failed to read exported revit view file: ";

// Answers to record requests are not read: their bodies are only bounded,
// generously, so that a service gone wrong cannot fill memory.
constexpr std::uint64_t kMaxRecordAnswerBytes = std::uint64_t{64} << 20;

// The token as it is now; the lock is held for the copy alone.
asio::awaitable<std::string> copy_access_token(App& app) {
  auto& access = app.state<auth::AccessTokenState>();
  auto guard = co_await access.mutex.async_lock();
  // The return value is a copy made before the guard is released, so a later change of the shared
  // token does not affect a request already being built.
  co_return access.token;
}

// For library "lib-7", file "f-1" and kind "pdf" this gives the configured base followed by
// "/libraries/lib-7/files/f-1/pdf". The kind is appended without encoding, so callers must pass a
// plain path segment, as the literals below are.
std::string record_url(App& app, std::string_view library_id, std::string_view file_id, std::string_view kind) {
  return app.config().api.library + "/libraries/" + http::path_segment(library_id) + "/files/" +
         http::path_segment(file_id) + "/" + std::string(kind);
}

// Sends one record and judges the answer by its status alone.
asio::awaitable<Result<std::string>> post_record(App& app, std::string url, http::Headers headers,
                                                 http::MultipartForm form, std::string_view failure_prefix,
                                                 std::string file_id) {
  // Finishing consumes the form and yields the body together with its content type. The two must
  // travel together, because a multipart content type names the boundary that separates the parts
  // of that very body.
  auto encoded = std::move(form).finish();
  http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.headers.emplace_back("Content-Type", std::move(encoded.content_type));
  request.body = std::move(encoded.body);
  request.skip_error_body = true;
  request.max_body_bytes = kMaxRecordAnswerBytes;

  auto response = co_await app.http().fetch(std::move(request));
  // Without an answer there is no status to judge, so this error carries the general text instead
  // of the kind's prefix and is not printed.
  if (!response) co_return err("Failed to send request: " + response.error());
  // Both ends are inclusive: 200 and 299 succeed, while 199 and 300 fail, so a redirect status
  // that reaches this point counts as a failure.
  if (response->status < 200 || response->status > 299) {
    std::string text = std::string(failure_prefix) + http::status_text(response->status);
    console::out(text);
    co_return err(std::move(text));
  }
  // The id handed back is the caller's own, passed through unchanged; nothing is taken from the
  // answer.
  co_return std::move(file_id);
}

// The parts every record request begins with.
http::MultipartForm form_with_category(std::string category) {
  http::MultipartForm form;
  form.add_text("category", std::move(category));
  return form;
}

// --- The add-in's exported views ---

bool has_image_signature(std::string_view bytes) {
  // The lengths are given explicitly so that each view covers exactly the signature bytes. Only
  // these first 8, 3 or 2 bytes are compared, and starts_with is false for shorter input, so an
  // empty file counts as no image.
  static constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);
  static constexpr std::string_view kJpeg("\xFF\xD8\xFF", 3);
  static constexpr std::string_view kBmp("BM", 2);
  return bytes.starts_with(kPng) || bytes.starts_with(kJpeg) || bytes.starts_with(kBmp);
}

// The whole file at `path`, when it is a regular file of acceptable size
// holding an image the service takes; none when it holds anything else (the
// record goes without that picture); the reason when it cannot be read.
Result<std::optional<std::string>> read_view_file(const std::string& path) {
  auto file = open_regular_file(path);
  if (!file) return err(file.error().text);
  // A file of exactly 32 MiB (33554432 bytes) passes and one byte more is refused; the shift by 20
  // turns the limit back into the 32 shown in the message.
  if (static_cast<std::uint64_t>(file->status.st_size) > kMaxViewFileBytes)
    return err("the file is larger than " + std::to_string(kMaxViewFileBytes >> 20) + " MiB");
  // The size may change between the check and the read: the read has the
  // same limit.
  auto bytes = read_to_end(file->fd.get(), kMaxViewFileBytes);
  if (!bytes) return err(bytes.error().text);
  // This is a success holding an empty optional, not an error: read_view_files would turn an error
  // into the failure of the whole record.
  if (!has_image_signature(*bytes)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(bytes).value());
}

// The bytes for the two picture parts of a family record. A member stays empty both when no path
// was given and when the file held no accepted image.
struct ViewFiles {
  std::optional<std::string> image;
  std::optional<std::string> preview;
};

Result<ViewFiles> read_view_files(const std::optional<std::string>& image_path,
                                  const std::optional<std::string>& preview_path) {
  ViewFiles files;
  // Each pair ties a source path to the member it fills, so both pictures share one set of rules.
  // Here *path is the optional itself and **path the string within it. The image comes first, and
  // if it fails the preview is not read.
  for (const auto& [path, into] : {std::pair{&image_path, &files.image}, std::pair{&preview_path, &files.preview}}) {
    if (!*path) continue;
    auto bytes = read_view_file(**path);
    if (!bytes) return err(std::string(kViewFileFailed) + bytes.error());
    *into = std::move(bytes).value();
  }
  return files;
}

}  // namespace

Result<std::vector<FileUpload>> read_job_files(std::string_view body) {
  // The order matters: the loop below pairs each key with the entry at the same index in the
  // fields array, so a change to one list needs the same change in the other.
  static constexpr const char* kKeys[] = {"file_id", "file_name", "blob_sas_uri"};
  static constexpr const char* kSizeKey = "file_size";
  auto parsed = parse_json_records_with_unique_keys(body, {kKeys[0], kKeys[1], kKeys[2], kSizeKey});
  if (!parsed) return err(parsed.error());
  if (!parsed->is_array()) return err("expected an array of files");
  std::vector<FileUpload> files;
  files.reserve(parsed->size());
  for (std::size_t i = 0; i < parsed->size(); ++i) {
    auto& element = (*parsed)[i];
    // Positions count from zero, so the first element is reported as "in file 0". One bad element
    // rejects the whole list; no partial list is returned.
    const std::string where = " in file " + std::to_string(i);
    if (!element.is_object()) return err("expected an object" + where);
    FileUpload file;
    // Pointers into the local file, in the order of kKeys. They are used before the file is moved
    // into the vector.
    std::string* fields[] = {&file.file_id, &file.file_name, &file.blob_sas_uri};
    for (std::size_t k = 0; k < 3; ++k) {
      const auto it = element.find(kKeys[k]);
      if (it == element.end()) return err(std::string("missing field `") + kKeys[k] + "`" + where);
      if (!it->is_string()) return err(std::string("field `") + kKeys[k] + "` is not a string" + where);
      *fields[k] = std::move(it->get_ref<std::string&>());
    }
    // A size the download is held to; a service that has none to give
    // leaves the key out or null.
    if (const auto size = element.find(kSizeKey); size != element.end() && !size->is_null()) {
      // A negative or fractional number such as -1 or 2.5 is refused here, as is a number written
      // as a string. Zero is accepted and stays distinct from an absent size, which leaves the
      // optional empty.
      if (!size->is_number_unsigned()) return err(std::string("field `") + kSizeKey + "` is not a byte count" + where);
      file.file_size = size->get<std::uint64_t>();
    }
    files.push_back(std::move(file));
  }
  // An empty array passes through the loop untouched and gives an empty list, which is a success.
  return files;
}

asio::awaitable<Result<std::vector<FileUpload>>> get_job_files(App& app, std::string library_id, std::string job_id) {
  const std::string token = co_await copy_access_token(app);
  auto headers = http::bearer_headers(token);
  // A token that cannot be put in a header ends the call before any request is made.
  if (!headers) co_return err(headers.error());

  http::Request request;
  request.method = "GET";
  request.url = app.config().api.library + "/libraries/" + http::path_segment(library_id) + "/jobs/" +
                http::path_segment(job_id) + "/files";
  request.headers = std::move(headers).value();
  request.max_body_bytes = kMaxJobListBytes;
  auto response = co_await app.http().fetch(std::move(request));
  // Only a missing answer fails here; an answer with any status goes on to the parser, which
  // decides by the body.
  if (!response) co_return err("Failed to send request: " + response.error());
  // Whatever the status: an error page is not a file list.
  auto files = read_job_files(response->body);
  if (!files) co_return err("Failed to parse response: " + files.error());
  co_return files;
}

// The request is taken by value, so the coroutine owns its strings across the suspensions below
// and can move the image into the form instead of copying it.
asio::awaitable<Result<std::string>> create_pdf_file(App& app, PdfFileRequest request) {
  const std::string token = co_await copy_access_token(app);
  auto headers = http::bearer_headers(token);
  if (!headers) co_return err(headers.error());
  // Built before the form and the post because file_id is moved out of the request in the last
  // call.
  std::string url = record_url(app, request.library_id, request.file_id, "pdf");
  auto form = form_with_category(std::move(request.category));
  if (request.image) form.add_file("image", "_", std::move(*request.image));
  co_return co_await post_record(app, std::move(url), std::move(headers).value(), std::move(form),
                                 "Failed to create pdf file: ", std::move(request.file_id));
}

asio::awaitable<Result<std::string>> create_project(App& app, ProjectRequest request) {
  const std::string token = co_await copy_access_token(app);
  auto headers = http::bearer_headers(token);
  if (!headers) co_return err(headers.error());
  std::string url = record_url(app, request.library_id, request.file_id, "revitproject");
  auto form = form_with_category(std::move(request.category));
  if (request.image) form.add_file("image", "_", std::move(*request.image));
  // A project whose version is unknown is posted without this part; it is not sent as an empty
  // string.
  if (request.revit_version) form.add_text("revitVersion", std::move(*request.revit_version));
  co_return co_await post_record(app, std::move(url), std::move(headers).value(), std::move(form),
                                 "Failed to create project: ", std::move(request.file_id));
}

// Works as create_project does, but the request type has no image, so the form holds at most the
// category and the version.
asio::awaitable<Result<std::string>> create_template_file(App& app, TemplateRequest request) {
  const std::string token = co_await copy_access_token(app);
  auto headers = http::bearer_headers(token);
  if (!headers) co_return err(headers.error());
  std::string url = record_url(app, request.library_id, request.file_id, "revittemplate");
  auto form = form_with_category(std::move(request.category));
  if (request.revit_version) form.add_text("revitVersion", std::move(*request.revit_version));
  co_return co_await post_record(app, std::move(url), std::move(headers).value(), std::move(form),
                                 "Failed to create template file: ", std::move(request.file_id));
}

// The form has the same shape as the one for PDF files; the path segment and the failure prefix
// are what set the two apart.
asio::awaitable<Result<std::string>> create_material_file(App& app, MaterialRequest request) {
  const std::string token = co_await copy_access_token(app);
  auto headers = http::bearer_headers(token);
  if (!headers) co_return err(headers.error());
  std::string url = record_url(app, request.library_id, request.file_id, "material");
  auto form = form_with_category(std::move(request.category));
  if (request.image) form.add_file("image", "_", std::move(*request.image));
  co_return co_await post_record(app, std::move(url), std::move(headers).value(), std::move(form),
                                 "Failed to create material file: ", std::move(request.file_id));
}

asio::awaitable<Result<std::string>> create_family(App& app, const revit::RfaParsePayload& payload) {
  const std::string token = co_await copy_access_token(app);
  auto headers = http::bearer_headers(token);
  if (!headers) co_return err(headers.error());
  std::string url = record_url(app, payload.space_id, payload.file_id, "revitfamily");
  // This check must stay ahead of the dereference below. It also comes before the files are read,
  // so a payload without family info costs no disk access.
  if (!payload.family_info) co_return err("Family info is missing");
  // A reference into the payload, still used after the wait for the pool, which is why the payload
  // has to outlive the whole call.
  const revit::FamilyInfo& family = *payload.family_info;

  std::optional<std::string> image_path;
  // Only the first exported view is used; further ones are ignored, and an empty list leaves the
  // path unset so that no image part is sent.
  if (!family.images.empty()) image_path = family.images.front().file_path;
  // The add-in names these files; they may be anything, anywhere, and slow
  // to read: off the runtime's threads.
  auto read = [image_path = std::move(image_path), preview_path = family.preview_filepath] {
    // The lambda works on its own copies of both paths, so the pool's thread does not touch the
    // payload or this coroutine's locals.
    return read_view_files(image_path, preview_path);
  };
  auto views = co_await run_blocking(app.blocking(), std::move(read));
  // Leaves before the form exists, so a picture that cannot be read means no record at all, not
  // one lacking a picture.
  if (!views) co_return err(views.error());

  http::MultipartForm form;
  form.add_text("parameters", revit::to_json(family));
  form.add_text("category", family.category);
  form.add_text("revitVersion", family.revit_version);
  if (payload.type_catalog_file_id) form.add_text("typeCatalogFileId", *payload.type_catalog_file_id);
  if (views->image) form.add_file("image", "_", std::move(*views->image));
  if (views->preview) form.add_file("preview", "_", std::move(*views->preview));
  // The payload is const and belongs to the caller, so its id is copied here, where the other
  // create functions move theirs.
  std::string file_id = payload.file_id;
  co_return co_await post_record(app, std::move(url), std::move(headers).value(), std::move(form),
                                 "Failed to create family: ", std::move(file_id));
}

}  // namespace vd::library
