#pragma once
// The families of an upload job come back from the add-in that parsed them,
// one parse result per file: its record goes to the library service, then
// the file is counted in its job. The add-in link hands these messages over
// through its handler table, in which main registers this handler at
// start-up.
//
//   jobs::register_family_result_handler(app.state<revit::AddinMessageHandlers>());
//
// A result the job is not waiting for (from another instance, for another
// library or job, or a file already reported) is refused before anything is
// posted with the user's token. A failed post counts the file as failed with
// "Failed to create family"; a result whose job has gone fails with the
// counting's own text ("Job not found").
#include <string>

#include <boost/asio/awaitable.hpp>

#include "addin_messages/protocol.hpp"
#include "app/app.hpp"
#include "utils/result.hpp"

namespace vd::revit {
class AddinMessageHandlers;
}

namespace vd::jobs {

// Errors: "Failed to parse rfa payload: " + the reader's text; the refusal
// of admit_family_result; the error of handle_file_parsed.
boost::asio::awaitable<Result<void>> handle_family_result(App& app, const std::string& instance_id,
                                                          const revit::WebSocketResponse& envelope);

void register_family_result_handler(revit::AddinMessageHandlers& handlers);

}  // namespace vd::jobs
