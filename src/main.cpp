#include <malloc.h>

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/args.hpp"
#include "app/feed_thread.hpp"
#include "app/main_loop.hpp"
#include "app/print_run.hpp"
#include "app/recording.hpp"
#include "app/start_replay.hpp"

int main(int argc, char** argv) {
  // Large blocks (a snapshot's text and its decoded rows, megabytes each) go
  // straight to the system and back when freed. Left to itself glibc raises this
  // threshold after the first such block is freed, keeps later ones in its
  // per-thread heaps, and the resident size climbs with every reconnect of a
  // day-long session instead of staying flat.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  std::unique_ptr<tapewatch::FeedThread> feed_thread;
  try {
    feed_thread = std::make_unique<tapewatch::FeedThread>();
  } catch (const std::exception& e) {
    std::cerr << "Failed building the Runtime: " << e.what() << std::endl;
    return 1;
  }
  // The command line comes next, before anything touches the terminal.
  const tapewatch::ArgsOrExit parsed = tapewatch::parse_args(argc, argv, std::cout, std::cerr);
  if (!parsed.args) return parsed.exit_status;
  const tapewatch::Args& args = *parsed.args;
  // A recording is read through once before the terminal is touched: a file with
  // nothing to replay ends the run here.
  std::optional<tapewatch::replay::RecordingIndex> recording;
  tapewatch::replay::SkipCounts skipped;
  if (args.replay) {
    recording = tapewatch::prepare_replay(*args.replay, std::cerr);
    if (!recording) return 1;
    skipped = recording->skipped;
  }
  // A print run needs no terminal and never touches one.
  int status = 0;
  if (args.print && recording) {
    status = tapewatch::print_replay(args, *args.print, std::move(*recording));
  } else if (args.print) {
    status = tapewatch::run_print(args, *args.print, *feed_thread);
  } else {
    std::shared_ptr<tapewatch::record::Recorder> recorder;
    if (args.record) {
      auto opened = tapewatch::open_recording(args);
      if (auto* error = std::get_if<std::string>(&opened)) {
        std::cerr << "Error: " << *error << std::endl;
        return 2;
      }
      recorder = std::get<std::shared_ptr<tapewatch::record::Recorder>>(std::move(opened));
    }
    status = tapewatch::run_main_loop(args, *feed_thread, std::move(recording), recorder);
    // The terminal is already restored: stopping the feed thread cancels the feed
    // and never waits for the network.
    feed_thread->shut_down();
    // Whatever ended the run (a quit key, a signal, a hang-up) comes back here.
    if (recorder) tapewatch::finish_recording(*recorder, std::cerr);
  }
  feed_thread->shut_down();  // a second time does nothing
  tapewatch::report_skipped(skipped, std::cerr);
  return status;
}
