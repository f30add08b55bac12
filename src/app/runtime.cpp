#include "app/runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tapewatch {

// Kept reachable (external linkage, so the store stays) for leak checkers to see
// that the context is deliberately never destroyed.
boost::asio::io_context* g_kept_context = nullptr;

namespace {

constexpr std::chrono::milliseconds kWorkerGrace{500};

}  // namespace

// How many workers are still inside the context.
struct Runtime::Workers {
  std::mutex mutex;
  std::condition_variable left;
  unsigned running = 0;
};

Runtime::Runtime() : workers_(std::make_shared<Workers>()) {
  const unsigned count = std::max(1U, std::thread::hardware_concurrency());
  g_kept_context = context_ = new boost::asio::io_context(static_cast<int>(count));
  for (unsigned i = 0; i < count; ++i) {
    {
      std::lock_guard lock(workers_->mutex);
      ++workers_->running;
    }
    std::thread([context = context_, workers = workers_] {
      {
        // Keeps running while the feed task is between connection attempts.
        auto guard = boost::asio::make_work_guard(*context);
        context->run();
      }
      std::lock_guard lock(workers->mutex);
      --workers->running;
      workers->left.notify_all();
    }).detach();
  }
}

Runtime::~Runtime() { shut_down(); }

bool Runtime::shut_down() {
  std::unique_lock lock(workers_->mutex);
  if (stopped_) return workers_->running == 0;  // waited once already
  stopped_ = true;
  context_->stop();
  return workers_->left.wait_for(lock, kWorkerGrace, [this] { return workers_->running == 0; });
}

}  // namespace tapewatch
