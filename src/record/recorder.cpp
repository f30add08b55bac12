#include "record/recorder.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <exception>
#include <utility>

#include "record/record_file.hpp"

namespace tapewatch::record {

namespace {

using Clock = std::chrono::steady_clock;

// Past this the writer is woken at once rather than at its next round.
constexpr std::size_t kNudgeBytes = std::size_t{1} << 20U;
// Past this a frame ends early, bounding what waits in memory.
constexpr std::size_t kMaxOutBytes = std::size_t{8} << 20U;
// The writer thread's niceness: on Linux it applies to the one thread.
constexpr int kWriterNice = 10;

std::string clock_time(WallTime t) {
  const std::time_t as_time = std::chrono::system_clock::to_time_t(t);
  std::tm parts{};
  localtime_r(&as_time, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &parts);
  return text;
}

}  // namespace

Recorder::Recorder(std::string name, std::unique_ptr<FrameEncoder> encoder, Write write,
                   RecorderSettings settings)
    : name_(std::move(name)),
      encoder_(std::move(encoder)),
      write_(std::move(write)),
      settings_(settings),
      writer_([this] { run(); }) {}

Recorder::~Recorder() { close(); }

void Recorder::add(std::string_view line, WallTime t, bool droppable) {
  bool nudge = false;
  {
    const std::lock_guard lock(mutex_);
    if (closing_ || state() == RecordState::stopped) return;
    if (droppable && pending_.size() + line.size() > settings_.queue_bytes) {
      if (dropped_ == 0) dropped_from_ = t;
      dropped_to_ = t;
      ++dropped_;
      state_.store(RecordState::gap, std::memory_order_relaxed);
      return;
    }
    // Whatever was dropped goes between the lines it fell between.
    if (dropped_ > 0) {
      gap_lines_.gap(pending_, std::chrono::system_clock::now(), dropped_, dropped_from_,
                     dropped_to_);
      dropped_ = 0;
    }
    const std::size_t before = pending_.size();
    pending_.append(line);
    nudge = before < kNudgeBytes && pending_.size() >= kNudgeBytes;
  }
  if (nudge) wake_.notify_one();
}

void Recorder::take(std::string& batch) {
  batch.swap(pending_);
  pending_.clear();
  if (dropped_ > 0) {
    gap_lines_.gap(batch, std::chrono::system_clock::now(), dropped_, dropped_from_, dropped_to_);
    dropped_ = 0;
  }
}

void Recorder::fail(const std::string& reason) {
  const std::lock_guard lock(mutex_);
  stop_report_ = "recording to " + name_ + " stopped at " +
                 clock_time(std::chrono::system_clock::now()) + ": " + reason;
  state_.store(RecordState::stopped, std::memory_order_relaxed);
  pending_.clear();
  pending_.shrink_to_fit();
}

void Recorder::run() {
  // Where the CPU is short, the screen and the feed go first: the queue holds
  // what the writer has still to do.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWriterNice);
  std::string batch;
  std::string out;
  // When the open frame took its first line; a plain time and a flag rather than
  // an optional, which GCC's -O1 flow analysis takes for uninitialised.
  Clock::time_point frame_since{};
  bool frame_open = false;
  bool closing = false;
  while (!closing) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, settings_.wake,
                     [this] { return closing_ || pending_.size() >= kNudgeBytes; });
      take(batch);
      closing = closing_;
    }
    if (state() == RecordState::stopped) continue;
    try {
      if (!batch.empty()) {
        encoder_->add(batch, out);
        if (!frame_open) frame_since = Clock::now();
        frame_open = true;
      }
      const bool due = frame_open && (closing || out.size() >= kMaxOutBytes ||
                                      Clock::now() - frame_since >= settings_.frame_time);
      if (due) {
        encoder_->end_frame(out);
        frame_open = false;
        const std::error_code error = write_(out);
        out.clear();
        if (error) fail(error.message());
      }
    } catch (const std::exception& e) {
      fail(e.what());
    }
    // A burst leaves its batch's memory to the next one, up to a point.
    batch.clear();
    if (batch.capacity() > kMaxOutBytes) batch.shrink_to_fit();
  }
}

void Recorder::close() {
  {
    const std::lock_guard lock(mutex_);
    if (closing_) return;
    closing_ = true;
  }
  wake_.notify_one();
  writer_.join();
  write_ = nullptr;  // lets go of the file
}

std::optional<std::string> Recorder::stop_report() const {
  const std::lock_guard lock(mutex_);
  return stop_report_;
}

std::variant<std::shared_ptr<Recorder>, std::string> open_recorder(const std::string& path,
                                                                   RecorderSettings settings) {
  auto opened = open_for_append(path);
  if (auto* reason = std::get_if<std::string>(&opened)) return std::move(*reason);
  auto file = std::make_shared<RecordFile>(std::get<RecordFile>(std::move(opened)));
  const bool compressed = compressed_name(path);
  if (!compressed && file->ends_in_cut_line()) {
    if (const std::error_code error = file->write_all("\n")) return error.message();
  }
  // Past a file size limit a write should fail with EFBIG and stop the
  // recording, not kill the program.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return std::make_shared<Recorder>(
        path, compressed ? zstd_encoder() : plain_encoder(),
        [file](std::string_view bytes) { return file->write_all(bytes); }, settings);
  } catch (const std::exception& e) {
    return std::string(e.what());  // no thread, no memory
  }
}

}  // namespace tapewatch::record
