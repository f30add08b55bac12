/*
 * Builds a recording's lines, one JSON object each, appended to the caller's string. A line starts
 * in open(), which writes the brace and the time; the method for the event then adds its own key,
 * the closing braces and the line feed. The text of the last formatted second is kept between
 * calls, so a LineWriter carries state, though only to save work.
 */
#include "record/record_line.hpp"

#include <cstdio>
#include <ctime>

#include "wire/json_string.hpp"

namespace tapewatch::record {

namespace {

// A recording escapes 0x7F too: a file someone shows with cat stays harmless.
void append_text(std::string& out, std::string_view text) {
  append_json_string(out, text, /*escape_delete=*/true);
}

}  // namespace

std::string_view kind_name(AttemptEndKind kind) {
  switch (kind) {
    case AttemptEndKind::bad_url:
      return "bad_url";
    case AttemptEndKind::no_such_host:
      return "no_such_host";
    case AttemptEndKind::refused:
      return "refused";
    case AttemptEndKind::no_reply:
      return "no_reply";
    case AttemptEndKind::untrusted:
      return "untrusted";
    case AttemptEndKind::tls_failed:
      return "tls_failed";
    case AttemptEndKind::key_refused:
      return "key_refused";
    case AttemptEndKind::rejected:
      return "rejected";
    case AttemptEndKind::closed:
      return "closed";
    case AttemptEndKind::failed:
      return "failed";
  }
  // Reached only by a value outside the enumerators; with no default above, a compiler can warn
  // when a new kind lacks its case.
  return "failed";
}

// Appends a quoted UTC time with six decimals, finer digits being dropped.
void LineWriter::append_time(std::string& out, WallTime t) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(t.time_since_epoch()).count();
  std::int64_t second = micros / 1'000'000;
  std::int64_t fraction = micros % 1'000'000;
  // Division rounds toward zero, so a time before 1970 leaves a negative fraction: -1 microsecond
  // gives second 0 and fraction -1, turned here into second -1 and fraction 999999, which reads
  // 23:59:59.999999.
  if (fraction < 0) {
    fraction += 1'000'000;
    --second;
  }
  // Lines often share a second, so the calendar work is done only when it changes. The text ends
  // in the dot, ready for the digits.
  if (second != second_) {
    const std::time_t as_time = static_cast<std::time_t>(second);
    std::tm parts{};
    gmtime_r(&as_time, &parts);
    char text[40];
    const int n =
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.", parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    second_text_.assign(text, static_cast<std::size_t>(n));
    second_ = second;
  }
  char digits[6];
  // Filled from the right so that leading zeros stay: 4205 becomes "004205".
  for (int i = 5; i >= 0; --i, fraction /= 10) digits[i] = static_cast<char>('0' + fraction % 10);
  out.push_back('"');
  out += second_text_;
  out.append(digits, sizeof digits);
  out.append("Z\"");
}

// Leaves the object open after a comma, so the caller must add a member and the closing brace or
// the line is not valid JSON.
void LineWriter::open(std::string& out, WallTime t) {
  out.append("{\"t\":");
  append_time(out, t);
  out.push_back(',');
}

void LineWriter::start(std::string& out, WallTime t, const RunStart& run) {
  open(out, t);
  out.append("\"start\":{\"version\":");
  append_text(out, run.version);
  out.append(",\"transport\":");
  append_text(out, run.transport);
  out.append(",\"url\":");
  append_text(out, run.url);
  out.append("}}\n");
}

void LineWriter::attempt(std::string& out, WallTime t) {
  open(out, t);
  out.append("\"attempt\":true}\n");
}

void LineWriter::connected(std::string& out, WallTime t, bool open_now) {
  open(out, t);
  out.append(open_now ? "\"connected\":true}\n" : "\"connected\":false}\n");
}

// The message is stored as a JSON string, not as a nested object, so text that is not valid JSON
// still gives a valid line.
void LineWriter::message(std::string& out, WallTime t, std::string_view text) {
  open(out, t);
  out.append("\"msg\":");
  append_text(out, text);
  out.append("}\n");
}

void LineWriter::binary(std::string& out, WallTime t) {
  open(out, t);
  out.append("\"binary\":true}\n");
}

void LineWriter::close(std::string& out, WallTime t, std::string_view text) {
  open(out, t);
  out.append("\"close\":");
  append_text(out, text);
  out.append("}\n");
}

void LineWriter::ended(std::string& out, WallTime t, const AttemptEnd& why, std::int64_t retry_ms) {
  open(out, t);
  out.append("\"ended\":{\"kind\":\"");
  // The kind needs no escaping, being one of the fixed words above; the text beside it does.
  out.append(kind_name(why.kind));
  out.append("\",\"text\":");
  append_text(out, why.text);
  out.append(",\"retry_ms\":");
  // A negative delay is written as 0.
  out.append(std::to_string(retry_ms < 0 ? 0 : retry_ms));
  out.append("}}\n");
}

// Holds three times: the line's own and both ends of the gap. When they lie in different seconds
// each replaces the kept text, which costs a new formatting but changes no output.
void LineWriter::gap(std::string& out, WallTime t, std::uint64_t dropped, WallTime from,
                     WallTime to) {
  open(out, t);
  out.append("\"gap\":{\"dropped\":");
  out.append(std::to_string(dropped));
  out.append(",\"from\":");
  append_time(out, from);
  out.append(",\"to\":");
  append_time(out, to);
  out.append("}}\n");
}

}  // namespace tapewatch::record
