#include "soak/client_screen.hpp"

#include <poll.h>

#include <sstream>

#include "scanner-sim/market/messages.hpp"

namespace tapewatch::soak {

namespace {

constexpr std::string_view kFrameEnd = "\x1b[?2026l";

}  // namespace

ClientOnScreen::ClientOnScreen(std::string name, std::vector<std::string> args,
                               std::uint16_t columns, std::uint16_t rows)
    : name_(std::move(name)),
      child_(bench::start_in_pty(std::move(args), columns, rows)),
      terminal_(columns, rows) {}

ClientOnScreen::~ClientOnScreen() { quit(); }

bool ClientOnScreen::take_output() {
  if (ended_ || !started()) return false;
  // Drain everything there is: a client whose terminal is not read stops drawing.
  while (true) {
    const std::size_t before = pending_.size();
    if (!bench::read_some(child_.master, pending_, std::chrono::milliseconds(0))) {
      ended_ = true;
      return false;
    }
    if (pending_.size() == before) break;
  }
  std::size_t end = 0;
  for (std::size_t at = pending_.find(kFrameEnd); at != std::string::npos;
       at = pending_.find(kFrameEnd, end)) {
    end = at + kFrameEnd.size();
    ++frames_;
  }
  if (end > 0) {
    terminal_.feed(std::string_view(pending_).substr(0, end));
    pending_.erase(0, end);
  }
  return true;
}

bool ClientOnScreen::connected() const {
  for (std::uint16_t y = 0; y < terminal_.screen().height(); ++y) {
    if (terminal_.screen().row_text(y).find("● Connected") != std::string::npos) return true;
  }
  return false;
}

std::optional<std::uint32_t> ClientOnScreen::marker() const {
  for (std::uint16_t y = 0; y < terminal_.screen().height(); ++y) {
    const std::string line = terminal_.screen().row_text(y);
    // A table row starts at the frame's border; the summary panel may name the
    // marker too (it makes the most highs of the day), in a line of its own.
    const std::size_t at = line.find("│ " + std::string(sim::kMarkerSymbol) + " ");
    if (at == std::string::npos) continue;
    // Sym, Last, Chg%, Vol, RVol, Gap%, HOD, then HOD#: each a single word.
    std::istringstream cells(line.substr(at + std::string_view("│").size()));
    std::string cell;
    for (int i = 0; i < 8; ++i) cells >> cell;
    if (!cells || cell.empty() || cell.find_first_not_of("0123456789") != std::string::npos)
      continue;
    return static_cast<std::uint32_t>(std::stoul(cell));
  }
  return std::nullopt;
}

std::string ClientOnScreen::screen_text() const {
  std::string text;
  for (std::uint16_t y = 0; y < terminal_.screen().height(); ++y)
    text += terminal_.screen().row_text(y) + "\n";
  return text;
}

std::string ClientOnScreen::how_it_ended() {
  if (!started()) return "never started";
  int status = 0;
  if (waitpid(child_.pid, &status, WNOHANG) != child_.pid) return {};
  ended_ = true;
  close(child_.master);
  child_ = {};
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

void ClientOnScreen::type(const std::string& keys) const {
  if (started()) (void)!write(child_.master, keys.data(), keys.size());
}

void ClientOnScreen::quit() {
  if (!started()) return;
  if (!ended_) type("q");
  // Keep reading, so that the last frames never block the client on its terminal.
  const auto deadline = bench::Clock::now() + std::chrono::seconds(3);
  while (!ended_ && bench::Clock::now() < deadline) {
    std::string ignored;
    if (!bench::read_some(child_.master, ignored, std::chrono::milliseconds(50))) ended_ = true;
  }
  bench::reap(child_.pid, std::chrono::seconds(2));
  close(child_.master);
  child_ = {};
  ended_ = true;
}

void take_output(std::span<ClientOnScreen* const> clients, std::chrono::milliseconds wait) {
  std::vector<pollfd> fds;
  for (const ClientOnScreen* client : clients) fds.push_back({client->terminal_fd(), POLLIN, 0});
  poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
  for (ClientOnScreen* client : clients) client->take_output();
}

}  // namespace tapewatch::soak
