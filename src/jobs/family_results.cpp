/*
 * Handles one parse result from the add-in: reads the payload, has the job admit it, posts the
 * family to the library and counts the file in its job. Admission must come before the post, since
 * a refused result may neither reach the library nor be counted.
 */
#include "jobs/family_results.hpp"

#include "jobs/job_records.hpp"
#include "library/library_client.hpp"
#include "revit/message_handlers.hpp"
#include "utils/console.hpp"

namespace vd::jobs {

namespace asio = boost::asio;

asio::awaitable<Result<void>> handle_family_result(App& app, const std::string& instance_id,
                                                   const revit::WebSocketResponse& envelope) {
  auto parsed = revit::read_rfa_parse(envelope.payload);
  if (!parsed) {
    console::out("Received message: ", console::excerpt(envelope.payload));
    co_return err("Failed to parse rfa payload: " + parsed.error());
  }
  // Refers into parsed, which lives in the coroutine frame and so stays valid across the co_await
  // below.
  const revit::RfaParsePayload& result = *parsed;
  // A result the job did not ask for leaves one line: the refusal.
  if (auto refused = admit_family_result(app, result.job_id, instance_id, result.space_id, result.file_id))
    co_return err(*refused);
  console::out("Received message: ", console::excerpt(envelope.payload));

  ParsedFileResult counted;
  counted.file_id = result.file_id;
  if (result.error) counted.error = result.error->message;
  counted.success = result.success;
  if (counted.success) {
    auto posted = co_await library::create_family(app, result);
    // A failed post does not end the handler: the file still has to be counted, now as failed and
    // with this fixed text.
    if (!posted) {
      counted.success = false;
      counted.error = "Failed to create family";
    }
  }
  // Independent of success, so a failed file still reports its category and version when the
  // add-in sent them.
  if (result.family_info) {
    counted.category = result.family_info->category;
    counted.revit_version = result.family_info->revit_version;
  }
  co_return handle_file_parsed(app, result.job_id, std::move(counted));
}

void register_family_result_handler(revit::AddinMessageHandlers& handlers) {
  // Writes its own "Received message: " line, only for a result it reads.
  handlers.add(revit::kRfaParseResult, handle_family_result, true);
}

}  // namespace vd::jobs
