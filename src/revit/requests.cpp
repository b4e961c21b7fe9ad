/*
 * Turns requests into JSON frames and writes them to one add-in's connection. The enqueue, cancel
 * and family-load functions build their frames and pass them to send_to_instance, which takes the
 * registry lock, finds the sender and writes in order. Transport errors are replaced there by a
 * fixed key. A family load also downloads its file first and records itself as open before
 * sending.
 */
#include "revit/requests.hpp"

#include "download/download.hpp"
#include "events/emit.hpp"
#include "revit/instances.hpp"
#include "revit/open_requests.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vd::revit {

namespace asio = boost::asio;

namespace {

// The caller holds the registry lock, since this walks the shared list. Null means no record has
// that id.
std::shared_ptr<AddinSender> sender_of(App& app, const std::string& instance_id) {
  for (const auto& instance : connected_instances(app).instances)
    if (instance.instance_id == instance_id) return instance.sender;
  return nullptr;
}

}  // namespace

asio::awaitable<Result<void>> send_to_instance(App& app, std::string instance_id, std::vector<std::string> frames) {
  // Held until the coroutine returns, so across each suspension in send_text: the record cannot be
  // removed between two frames.
  auto guard = co_await connected_instances(app).mutex.async_lock();
  std::shared_ptr<AddinSender> sender = sender_of(app, instance_id);
  if (!sender) co_return err(kNoRevitInstance);
  for (auto& frame : frames) {
    auto sent = co_await sender->send_text(std::move(frame));
    // Frames already written stay sent; the ones after the failed frame are dropped.
    if (!sent) co_return err(kWebsocketRequestFailed);
  }
  co_return Result<void>{};
}

asio::awaitable<Result<void>> send_to_instance(App& app, std::string instance_id, std::vector<std::string> frames,
                                               CancellationToken stop) {
  using namespace asio::experimental::awaitable_operators;
  auto stopped = stop.async_wait(asio::use_awaitable);
  auto locked = connected_instances(app).mutex.async_lock();
  // The first to finish cancels the other. The index follows the operand order: 0 is the stop, 1
  // the lock, so swapping the operands means changing both uses of the result below.
  auto first = co_await (std::move(stopped) || std::move(locked));
  if (first.index() == 0) co_return err(kRequestStopped);
  // Moved out of the result so that the lock is owned here until the last frame is written.
  AsyncLockGuard guard = std::get<1>(std::move(first));
  std::shared_ptr<AddinSender> sender = sender_of(app, instance_id);
  if (!sender) co_return err(kNoRevitInstance);
  for (auto& frame : frames) {
    // Checked before the first frame too. If the token fires while frame one of two is being
    // written, that frame is completed, the second is not sent and the caller gets
    // kRequestStopped.
    if (stop.is_cancelled()) co_return err(kRequestStopped);
    // Not raced against `stop`: a write cut short would leave half a frame
    // on the connection.
    auto sent = co_await sender->send_text(std::move(frame));
    if (!sent) co_return err(kWebsocketRequestFailed);
  }
  co_return Result<void>{};
}

asio::awaitable<Result<void>> enqueue_rfa_files(App& app, std::string request_id, EnqueueRfaFilesCommand command,
                                                std::string instance_id) {
  // No other code holds this token, so only the lock wait can win the race.
  CancellationToken never;
  co_return co_await enqueue_rfa_files(app, std::move(request_id), std::move(command), std::move(instance_id),
                                       std::move(never));
}

asio::awaitable<Result<void>> enqueue_rfa_files(App& app, std::string request_id, EnqueueRfaFilesCommand command,
                                                std::string instance_id, CancellationToken stop) {
  std::vector<std::string> frames;
  // The id is copied because both frames carry the same one; the second frame has no payload.
  frames.push_back(to_json(WebSocketRequest{request_id, std::string(kEnqueueRfaFiles), to_json(command)}));
  frames.push_back(to_json(WebSocketRequest{request_id, std::string(kProcessRfas), std::nullopt}));
  co_return co_await send_to_instance(app, std::move(instance_id), std::move(frames), std::move(stop));
}

asio::awaitable<Result<void>> cancel_process_rfas(App& app, std::string request_id, std::string instance_id,
                                                  std::string job_id) {
  std::vector<std::string> frames;
  const CancelProcessRfasCommand command{std::move(job_id)};
  // The envelope carries this request's own id; the job to cancel is named in the payload.
  frames.push_back(to_json(WebSocketRequest{std::move(request_id), std::string(kCancelProcessRfas), to_json(command)}));
  co_return co_await send_to_instance(app, std::move(instance_id), std::move(frames));
}

asio::awaitable<Result<void>> load_family(App& app, LoadFamilyRequest request) {
  events::emit_command_progress(app.shell(),
                                {request.request_id, events::ProgressStatus::in_progress, "revit.loading_family"});
  // Downloaded before the registry is locked: a slow download must not hold
  // up every other request and the add-ins' own reports.
  auto saved = co_await download(app, request.url, request.file_name, !request.anonymous, std::nullopt);
  // Nothing has been opened yet, so there is nothing to close on this path.
  if (!saved) co_return err(std::string(download_error_key(saved.error())));
  const LoadRevitFamilyCommand command{request.request_id, std::move(saved).value(), std::move(request.types)};
  std::vector<std::string> frames;
  frames.push_back(to_json(WebSocketRequest{request.request_id, std::string(kLoadRevitFamily), to_json(command)}));
  // Open before the frame goes out: the add-in may report before the write
  // has completed here.
  const std::string instance_id = request.instance_id;
  open_requests(app).open(request.request_id, RequestKind::load_family, instance_id);
  auto sent = co_await send_to_instance(app, instance_id, std::move(frames));
  // A request that was not sent gets no last report and would otherwise stay open until its time
  // limit. This also covers an add-in that disconnected during the download, where the send
  // returns kNoRevitInstance. After a successful send the request stays open for the reports to
  // come.
  if (!sent) open_requests(app).close(request.request_id, instance_id);
  co_return sent;
}

}  // namespace vd::revit
