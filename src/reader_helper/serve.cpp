/*
 * Answers one request by running the matching reader in this process and packing its result with
 * the log records written meanwhile. serve_request empties the collector, lets read_request choose
 * the reader by kind and argument count, turns an exception into a failed reply, then takes the
 * records. The collector is shared by the whole process, so requests have to be served one after
 * another or their records would mix.
 */
#include "reader_helper/serve.hpp"

#include <exception>
#include <memory>
#include <mutex>
#include <new>

#include "reader_helper/requests.hpp"
#include "readers/material/material_thumbnail.hpp"
#include "readers/pdf/pdf_preview.hpp"
#include "readers/revit/revit_files.hpp"
#include "telemetry/log.hpp"

namespace vd::reader_helper {

namespace {

// The error records of the request being served, for its reply.
class Collected : public log::Sink {
 public:
  void on_event(const log::Event& event) override {
    LogRecord record;
    for (const log::Field& field : event.fields) record.emplace_back(field.name, field.value.text());
    std::lock_guard lock(mutex_);
    // Past 16 records the earliest are kept and the rest dropped, because decode_reply refuses a
    // reply that carries more.
    if (records_.size() < kMaxReplyLogs) records_.push_back(std::move(record));
  }
  std::vector<LogRecord> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(records_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<LogRecord> records_;
};

Collected& collected() {
  // The first call installs the collector as the log's sink; serve_request makes that call before
  // any reader runs, so the reader's first record is already caught.
  static const std::shared_ptr<Collected> sink = [] {
    auto made = std::make_shared<Collected>();
    log::detail::set_sink(made);
    return made;
  }();
  return *sink;
}

Fields failed(std::string text) { return {"error", std::move(text)}; }

Fields read_request(const Fields& request) {
  const std::string_view kind = request.empty() ? std::string_view{} : std::string_view(request[0]);
  if (kind == kPdfPreview && request.size() == 3) {
    auto png = readers::pdf::render_pdf_preview(request[1], request[2]);
    if (!png) return failed(png.error());
    return {"ok", std::move(*png)};
  }
  if (kind == kMaterialThumbnail && request.size() == 3) {
    auto webp = readers::make_material_thumbnail(request[1], request[2]);
    if (!webp) return {"none"};
    return {"ok", std::move(*webp)};
  }
  if ((kind == kProjectFile || kind == kTemplateFile) && request.size() == 2) {
    auto facts =
        kind == kProjectFile ? readers::read_project_file(request[1]) : readers::read_template_file(request[1]);
    if (!facts) return failed(facts.error());
    Fields values{"ok"};
    put_optional(values, facts->revit_version);
    // With version "2024" and no preview the values are "ok", "1", "2024", "0", "": always five
    // strings, so the preview's pair starts at index 3.
    put_optional(values, facts->preview);
    return values;
  }
  return failed("Unknown request");
}

}  // namespace

Served serve_request(const Fields& request) {
  Collected& logs = collected();
  // Drops records that arrived after the previous reply, which would otherwise be reported against
  // this file.
  logs.take();
  Reply reply;
  // Only an exception clears this; an error the reader returns, or an unknown request, leaves the
  // helper ready for the next one.
  bool keep_going = true;
  // A thumbnail reply has no form for an error text, so an exception there becomes "none".
  const bool material = !request.empty() && request[0] == kMaterialThumbnail;
  try {
    reply.values = read_request(request);
  } catch (const std::bad_alloc&) {
    reply.values = material ? Fields{"none"} : failed("The file reader ran out of memory on the file");
    keep_going = false;
  } catch (const std::exception& e) {
    reply.values = material ? Fields{"none"} : failed(e.what());
    keep_going = false;
  }
  reply.logs = logs.take();
  return {encode_reply(reply), keep_going};
}

}  // namespace vd::reader_helper
