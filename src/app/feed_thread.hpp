#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

namespace tapewatch {

// The one thread the feed task runs on, with its own io_context, run until the
// program ends. Building it may throw (no thread, no epoll); the entry point
// reports that.
class FeedThread {
 public:
  FeedThread();
  FeedThread(const FeedThread&) = delete;
  FeedThread& operator=(const FeedThread&) = delete;
  // Stops the thread; see shut_down.
  ~FeedThread();

  boost::asio::io_context& context();

  // Starts the one task of this thread, detached: nothing waits for it, and
  // shut_down cancels it.
  void spawn(boost::asio::awaitable<void> task);

  // Cancels the task, which ends the wait at hand (an open QUIC connection is
  // closed on the way out), stops the context and gives the thread a moment to
  // leave it. A thread that does not is never joined, and the context is never
  // destroyed: destroying it joins the resolver's private thread, which can sit
  // in getaddrinfo for as long as DNS takes, and quitting must not wait for the
  // network. The process is ending anyway. Returns whether the thread left
  // within that moment.
  bool shut_down();

  struct Kept;

 private:
  Kept* kept_;  // deliberately never deleted (see shut_down)
};

}  // namespace tapewatch
