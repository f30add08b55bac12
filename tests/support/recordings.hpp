#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <zstd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tapewatch::test {

// Lines of a recording as the recorder writes them, at 2026-12-17 14:MM:SS UTC
// (`second` counts from 14:00:00).
inline std::string recorded_at(int second, int micros = 0) {
  char text[40];
  std::snprintf(text, sizeof text, "2026-12-17T%02d:%02d:%02d.%06dZ", 14 + second / 3600,
                second / 60 % 60, second % 60, micros);
  return text;
}

inline std::string line_of(int second, std::string_view kind_and_value, int micros = 0) {
  return R"({"t":")" + recorded_at(second, micros) + "\"," + std::string(kind_and_value) + "}\n";
}

inline std::string start_line(int second, std::string_view url = "wss://sim/api/ws/scanner") {
  return line_of(second, R"("start":{"version":"0.1.0","transport":"WebSocket","url":")" +
                             std::string(url) + "\"}");
}

inline std::string attempt_line(int second) { return line_of(second, R"("attempt":true)"); }

inline std::string connected_line(int second, bool open = true) {
  return line_of(second, open ? R"("connected":true)" : R"("connected":false)");
}

// A feed text as a JSON string member: only '"' and '\' need escaping in the
// example texts.
inline std::string msg_line(int second, std::string_view text, int micros = 0) {
  std::string escaped;
  for (char c : text) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return line_of(second, R"("msg":")" + escaped + "\"", micros);
}

inline std::string ended_line(int second, std::string_view kind = "closed",
                              std::string_view text = "the server closed the feed",
                              int retry_ms = 1000) {
  return line_of(second, R"("ended":{"kind":")" + std::string(kind) + R"(","text":")" +
                             std::string(text) + R"(","retry_ms":)" + std::to_string(retry_ms) +
                             "}");
}

// One zstd frame, with its checksum, holding `lines`.
inline std::string zstd_frame(std::string_view lines) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  std::string out(ZSTD_compressBound(lines.size()), '\0');
  const std::size_t n = ZSTD_compress2(context, out.data(), out.size(), lines.data(), lines.size());
  ZSTD_freeCCtx(context);
  if (ZSTD_isError(n) != 0U) throw std::runtime_error("zstd failed");
  out.resize(n);
  return out;
}

inline void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A folder of its own for the recordings a test writes, removed after it.
class RecordingFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("tapewatch_recordings_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Writes `bytes` to the file `name` of the folder; returns its path.
  std::string write(const std::string& name, std::string_view bytes) {
    const std::string path = (folder_ / name).string();
    write_file(path, bytes);
    return path;
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace tapewatch::test
