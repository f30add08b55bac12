#pragma once

#include <boost/asio/io_context.hpp>

#include <memory>

namespace tapewatch {

// The asynchronous runtime the feed task runs on: one io_context, run by one worker
// thread per core until the program ends. Building it may throw (no threads, no
// epoll); the entry point reports that.
class Runtime {
 public:
  Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Stops the context; see shut_down.
  ~Runtime();

  boost::asio::io_context& context() { return *context_; }

  // Stops the context, cancelling whatever the feed waits on, and gives the workers
  // a moment to leave it. A worker that does not is never joined, and the context
  // is never destroyed: destroying it joins the resolver's private thread, which can
  // sit in getaddrinfo for as long as DNS takes, and quitting must not wait for the
  // network. The process is ending anyway. Returns whether every worker left
  // within that moment.
  bool shut_down();

  struct Workers;

 private:
  boost::asio::io_context* context_;  // deliberately never deleted (see shut_down)
  std::shared_ptr<Workers> workers_;
  bool stopped_ = false;
};

}  // namespace tapewatch
