#pragma once
// A completion handler parked in a queue until another party completes it.
// Shared by the asynchronous mutex and the cancellation token.
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>

#include <memory>
#include <type_traits>
#include <utility>

namespace vd::detail {

// Type-erased so one queue can hold handlers of any kind.
template <typename... Args>
class PendingHandler {
 public:
  virtual ~PendingHandler() = default;
  // Schedules the handler on its own executor; never runs it inline, so the
  // caller may hold its own bookkeeping in any state.
  virtual void complete(Args... args) = 0;
};

template <typename Handler, typename... Args>
class PendingHandlerImpl final : public PendingHandler<Args...> {
 public:
  explicit PendingHandlerImpl(Handler handler)
      : handler_(std::move(handler)),
        // Counts as outstanding work while parked, so an io_context does not
        // run dry under a coroutine that is only waiting on us.
        work_(boost::asio::prefer(boost::asio::get_associated_executor(handler_),
                                  boost::asio::execution::outstanding_work.tracked)) {}

  void complete(Args... args) override {
    boost::asio::post(work_, [h = std::move(handler_), ... a = std::move(args)]() mutable {
      // The slot must be empty before the handler runs; doing it here keeps
      // every touch of the slot on the handler's own executor.
      auto slot = boost::asio::get_associated_cancellation_slot(h);
      if (slot.is_connected()) slot.clear();
      std::move(h)(std::move(a)...);
    });
  }

 private:
  Handler handler_;
  std::decay_t<decltype(boost::asio::prefer(boost::asio::get_associated_executor(std::declval<Handler&>()),
                                            boost::asio::execution::outstanding_work.tracked))>
      work_;
};

template <typename... Args, typename Handler>
std::unique_ptr<PendingHandler<Args...>> make_pending_handler(Handler handler) {
  return std::make_unique<PendingHandlerImpl<Handler, Args...>>(std::move(handler));
}

}  // namespace vd::detail
