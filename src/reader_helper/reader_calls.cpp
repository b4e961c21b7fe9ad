/*
 * Turns questions about outside files into helper requests and checks the answers. Each public
 * call names its kind and paths in a list of strings; ask() sends it through that kind's pool and
 * unpacks the reply, and the caller checks its shape and sizes before handing a value on. PDF and
 * Revit failures come back as error texts, a missing thumbnail as no value.
 */
#include "reader_helper/reader_calls.hpp"

#include "reader_helper/helper_pool.hpp"
#include "reader_helper/requests.hpp"
#include "readers/revit/revit_streams.hpp"
#include "telemetry/log.hpp"

namespace vd::reader_helper {

namespace asio = boost::asio;

namespace {

constexpr const char* kMalformed = "The file reader's reply is malformed";
// The longest error text taken from a helper.
constexpr std::size_t kMaxErrorText = 4096;

// The helper's values, its log records written to ours; or why there are none.
asio::awaitable<Result<Fields>> ask(App& app, ReaderKind kind, Fields request) {
  // An error here means that no usable reply came. A failure the helper itself reports is still a
  // value at this point, {"error", text}, and is left to the caller.
  auto& helpers = app.state<ReaderHelpers>();
  auto calling = helpers.pool(kind).call(helpers.waits(), std::move(request));
  Result<Fields> reply = co_await std::move(calling);
  if (!reply) co_return err(reply.error());
  auto decoded = decode_reply(*reply);
  if (!decoded) co_return err(kMalformed);
  for (const LogRecord& record : decoded->logs) {
    log::Fields fields;
    // Each value is cut to 4096 characters, so a helper cannot flood the log with one long text.
    for (const auto& [name, text] : record) fields.push_back({name, text.substr(0, kMaxErrorText)});
    log::error(std::move(fields));
  }
  co_return std::move(decoded->values);
}

// {"error", text} as the reader's failure; anything else is no reply of ours.
Result<Fields> as_failure(const Fields& values) {
  // {"error", ""} and a text over 4096 characters both end as kMalformed.
  if (values.size() == 2 && values[0] == "error" && !values[1].empty() && values[1].size() <= kMaxErrorText)
    return err(values[1]);
  return err(kMalformed);
}

bool is_version(const std::string& text) {
  // The reader's own version search must give back the whole text, so a version with anything
  // extra around it fails. The length is tested first, which keeps long texts out of the search.
  return text.size() >= 4 && text.size() <= 16 && readers::find_revit_version("Format: " + text) == text;
}

asio::awaitable<Result<readers::RevitFileFacts>> read_revit(App& app, std::string_view kind, std::string path) {
  // What the helper could not finish fails as a file that cannot be opened.
  const std::string prefix = kind == kProjectFile ? "Failed to open RVT file: " : "Failed to open RTE file: ";
  Fields request{std::string(kind), std::move(path)};
  auto values = co_await ask(app, ReaderKind::revit, std::move(request));
  if (!values) co_return err(prefix + values.error());
  if (values->empty() || (*values)[0] != "ok") {
    // The reader's own text carries its prefix already.
    auto failed = as_failure(*values);
    // kMalformed is the one text made on this side, so it alone still needs the prefix.
    co_return err(failed.error() == kMalformed ? prefix + kMalformed : failed.error());
  }
  readers::RevitFileFacts facts;
  // "ok" comes first, then the version is read from place 1 and the preview from place 3. The
  // count is checked before either is read, and both are read before their contents are tested. A
  // preview in a template's reply makes the whole reply malformed.
  if (values->size() != 5 || !get_optional(*values, 1, facts.revit_version) ||
      !get_optional(*values, 3, facts.preview) || (facts.revit_version && !is_version(*facts.revit_version)) ||
      (facts.preview && facts.preview->size() > readers::kMaxPreviewBytes) || (kind == kTemplateFile && facts.preview))
    co_return err(prefix + kMalformed);
  co_return facts;
}

}  // namespace

asio::awaitable<Result<std::string>> read_pdf_preview(App& app, std::string pdf, std::string engine_file) {
  Fields request{std::string(kPdfPreview), std::move(pdf), std::move(engine_file)};
  auto values = co_await ask(app, ReaderKind::pdf, std::move(request));
  if (!values) co_return err(values.error());
  // An "ok" with the wrong number of values falls through to as_failure, which calls it malformed.
  if (values->size() == 2 && (*values)[0] == "ok") {
    if ((*values)[1].empty() || (*values)[1].size() > kMaxPreviewPngBytes) co_return err(kMalformed);
    co_return std::move((*values)[1]);
  }
  auto failed = as_failure(*values);
  co_return err(failed.error());
}

asio::awaitable<std::optional<std::string>> read_material_thumbnail(App& app, std::string image,
                                                                    std::string engine_file) {
  Fields request{std::string(kMaterialThumbnail), std::move(image), std::move(engine_file)};
  auto values = co_await ask(app, ReaderKind::material, std::move(request));
  // Without a thumbnail for whatever reason, the material goes without one.
  if (!values || values->size() != 2 || (*values)[0] != "ok") co_return std::nullopt;
  // An empty or oversized picture counts as no thumbnail, not as an error.
  if ((*values)[1].empty() || (*values)[1].size() > kMaxThumbnailBytes) co_return std::nullopt;
  co_return std::move((*values)[1]);
}

// Not a coroutine itself: it hands back read_revit's, which owns the moved path. `app` is held by
// reference and must outlive the wait.
asio::awaitable<Result<readers::RevitFileFacts>> read_project_file(App& app, std::string path) {
  return read_revit(app, kProjectFile, std::move(path));
}

asio::awaitable<Result<readers::RevitFileFacts>> read_template_file(App& app, std::string path) {
  return read_revit(app, kTemplateFile, std::move(path));
}

}  // namespace vd::reader_helper
