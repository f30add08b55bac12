#pragma once

// Reads a recording back for tests: the file's bytes, decompressed when it is
// zstd (whole frames only, as a reader after a killed run sees them), split into
// lines, each parsed with simdjson. Only what the tests look at is kept.
#include <simdjson.h>
#include <zstd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace tapewatch::test {

inline std::string file_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The lines of every complete frame; `complete` says whether the bytes ended at
// a frame's end (a run killed mid-frame leaves a cut last one).
struct Unzstd {
  std::string text;
  bool complete = true;
  std::size_t frames = 0;
};

inline Unzstd unzstd(const std::string& bytes) {
  Unzstd out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t frame = ZSTD_findFrameCompressedSize(bytes.data() + at, bytes.size() - at);
    if (ZSTD_isError(frame)) {
      out.complete = false;
      break;
    }
    ZSTD_DCtx* context = ZSTD_createDCtx();
    ZSTD_inBuffer in{bytes.data() + at, frame, 0};
    std::string chunk(1 << 16, '\0');
    bool good = true;
    std::string text;
    while (in.pos < in.size) {
      ZSTD_outBuffer target{chunk.data(), chunk.size(), 0};
      const std::size_t r = ZSTD_decompressStream(context, &target, &in);
      if (ZSTD_isError(r)) {
        good = false;
        break;
      }
      text.append(chunk.data(), target.pos);
    }
    ZSTD_freeDCtx(context);
    if (!good) {
      out.complete = false;
      break;
    }
    out.text += text;
    ++out.frames;
    at += frame;
  }
  return out;
}

// One line of a recording as the tests see it.
struct RecordedLine {
  std::string raw;  // the line without its "\n"
  bool parsed = false;
  std::string t;
  std::string kind;   // "start", "msg", "connected", ...
  std::string text;   // msg and close: the text; start: the url; ended: the kind
  bool flag = false;  // connected: its value
  std::string version;
  std::string transport;
  std::uint64_t dropped = 0;
  std::int64_t retry_ms = -1;
};

inline RecordedLine parse_recorded_line(const std::string& raw) {
  RecordedLine line;
  line.raw = raw;
  simdjson::dom::parser parser;
  simdjson::dom::object object;
  if (parser.parse(raw).get(object)) return line;
  std::size_t member = 0;
  for (auto [key, value] : object) {
    const std::string name(key);
    if (member++ == 0) {
      std::string_view t;
      if (name != "t" || value.get(t)) return line;
      line.t = t;
      continue;
    }
    if (member > 2) return line;  // exactly two members
    line.kind = name;
    std::string_view text;
    if (name == "msg" || name == "close") {
      if (value.get(text)) return line;
      line.text = text;
    } else if (name == "connected") {
      if (value.get(line.flag)) return line;
    } else if (name == "start") {
      std::string_view version, transport, url;
      if (value["version"].get(version) || value["transport"].get(transport) ||
          value["url"].get(url))
        return line;
      line.version = version;
      line.transport = transport;
      line.text = url;
    } else if (name == "ended") {
      std::string_view kind;
      if (value["kind"].get(kind) || value["retry_ms"].get(line.retry_ms)) return line;
      line.text = kind;
    } else if (name == "gap") {
      if (value["dropped"].get(line.dropped)) return line;
    }
  }
  line.parsed = member == 2;
  return line;
}

// Every line of `text`; a last line without its "\n" is `cut` and not parsed.
struct RecordedLines {
  std::vector<RecordedLine> lines;
  std::optional<std::string> cut;
};

inline RecordedLines recorded_lines(const std::string& text) {
  RecordedLines out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      out.cut = text.substr(at);
      break;
    }
    out.lines.push_back(parse_recorded_line(text.substr(at, end - at)));
    at = end + 1;
  }
  return out;
}

// The text of a recording file, decompressed when its name ends in ".zst".
inline std::string recording_text(const std::string& path) {
  const std::string bytes = file_bytes(path);
  return path.ends_with(".zst") ? unzstd(bytes).text : bytes;
}

}  // namespace tapewatch::test
