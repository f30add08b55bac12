#include "app/feed_thread.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace tapewatch {

namespace asio = boost::asio;

// What the thread and its task use, which may outlive the FeedThread: a thread
// that was not joined, a task frozen where the stopped context left it. The
// context comes first, so that a pointer to it keeps the whole block reachable.
struct FeedThread::Kept {
  asio::io_context context{1};
  asio::cancellation_signal stop;  // used on the thread only
  std::mutex mutex;
  std::condition_variable left;
  bool running = true;
  bool stopping = false;
};

// Kept reachable (external linkage, so the store stays) for leak checkers to see
// that the context is deliberately never destroyed.
boost::asio::io_context* g_kept_context = nullptr;

namespace {

constexpr std::chrono::milliseconds kThreadGrace{500};

}  // namespace

FeedThread::FeedThread() : kept_(new Kept) {
  g_kept_context = &kept_->context;
  std::thread([kept = kept_] {
    {
      // Keeps running while the feed task is between connection attempts.
      auto guard = asio::make_work_guard(kept->context);
      kept->context.run();
    }
    const std::lock_guard lock(kept->mutex);
    kept->running = false;
    kept->left.notify_all();
  }).detach();
}

FeedThread::~FeedThread() { shut_down(); }

asio::io_context& FeedThread::context() { return kept_->context; }

void FeedThread::spawn(asio::awaitable<void> task) {
  // Spawned on the thread itself, which alone touches the signal.
  asio::post(kept_->context, [kept = kept_, task = std::move(task)]() mutable {
    asio::co_spawn(kept->context, std::move(task),
                   asio::bind_cancellation_slot(kept->stop.slot(), asio::detached));
  });
}

bool FeedThread::shut_down() {
  std::unique_lock lock(kept_->mutex);
  if (!kept_->stopping) {
    kept_->stopping = true;
    asio::post(kept_->context, [kept = kept_] {
      // What the cancel completes runs before the stop posted behind it, so the
      // task unwinds first, wherever it can.
      kept->stop.emit(asio::cancellation_type::terminal);
      asio::post(kept->context, [kept] { kept->context.stop(); });
    });
  }
  return kept_->left.wait_for(lock, kThreadGrace, [this] { return !kept_->running; });
}

}  // namespace tapewatch
