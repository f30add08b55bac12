#include "replay/parse_line.hpp"

#include <simdjson.h>

#include <array>
#include <cstdio>

namespace tapewatch::replay {

namespace {

using simdjson::dom::element;
// A member looked up by name: an error, not an exception, when it is missing.
using Member = simdjson::simdjson_result<element>;

constexpr std::array<std::string_view, 10> kEndKinds{
    "bad_url",    "no_such_host", "refused",  "no_reply", "untrusted",
    "tls_failed", "key_refused",  "rejected", "closed",   "failed"};

bool digits(std::string_view text, std::size_t at, std::size_t count, unsigned& out) {
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

bool get_text(Member value, std::string& out) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return false;
  out.assign(text);
  return true;
}

bool get_true(element value) {
  bool flag = false;
  return value.get_bool().get(flag) == simdjson::SUCCESS && flag;
}

bool get_time(Member value, RecordedTime& out) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return false;
  const auto time = parse_recorded_time(text);
  if (time) out = *time;
  return time.has_value();
}

bool read_start(element value, RecordedStart& start) {
  simdjson::dom::object object;
  return value.get_object().get(object) == simdjson::SUCCESS &&
         get_text(object["version"], start.version) &&
         get_text(object["transport"], start.transport) && get_text(object["url"], start.url);
}

bool read_ended(element value, Event& event) {
  simdjson::dom::object object;
  std::string kind;
  if (value.get_object().get(object) != simdjson::SUCCESS || !get_text(object["kind"], kind) ||
      !get_text(object["text"], event.text) ||
      object["retry_ms"].get_int64().get(event.retry_ms) != simdjson::SUCCESS ||
      event.retry_ms < 0) {
    return false;
  }
  for (std::size_t i = 0; i < kEndKinds.size(); ++i) {
    if (kEndKinds[i] == kind) {
      event.end_kind = static_cast<AttemptEndKind>(i);
      return true;
    }
  }
  return false;
}

bool read_gap(element value, Event& event) {
  simdjson::dom::object object;
  RecordedTime from;
  RecordedTime to;
  return value.get_object().get(object) == simdjson::SUCCESS &&
         object["dropped"].get_uint64().get(event.dropped) == simdjson::SUCCESS &&
         get_time(object["from"], from) && get_time(object["to"], to);
}

bool read_kind(std::string_view key, element value, Event& event) {
  if (key == "msg") {
    event.kind = EventKind::message;
    return get_text(Member(element(value)), event.text);
  }
  if (key == "attempt") {
    event.kind = EventKind::attempt;
    return get_true(value);
  }
  if (key == "connected") {
    event.kind = EventKind::connected;
    return value.get_bool().get(event.open) == simdjson::SUCCESS;
  }
  if (key == "binary") {
    event.kind = EventKind::binary;
    return get_true(value);
  }
  if (key == "close") {
    event.kind = EventKind::close;
    return get_text(Member(element(value)), event.text);
  }
  if (key == "ended") {
    event.kind = EventKind::ended;
    return read_ended(value, event);
  }
  if (key == "start") {
    event.kind = EventKind::start;
    return read_start(value, event.start);
  }
  if (key == "gap") {
    event.kind = EventKind::gap;
    return read_gap(value, event);
  }
  return false;
}

}  // namespace

struct LineParser::Impl {
  simdjson::dom::parser parser;
  std::string padded;
};

LineParser::LineParser() : impl_(std::make_unique<Impl>()) {}
LineParser::~LineParser() = default;

bool LineParser::parse(std::string_view line, Event& event) {
  impl_->padded.reserve(line.size() + simdjson::SIMDJSON_PADDING);
  impl_->padded.assign(line);
  simdjson::dom::object object;
  if (impl_->parser.parse(impl_->padded.data(), impl_->padded.size(), false).get(object) !=
      simdjson::SUCCESS) {
    return false;
  }
  event.text.clear();
  std::size_t index = 0;
  for (auto member : object) {
    if (index == 0 && (member.key != "t" || !get_time(Member(element(member.value)), event.time)))
      return false;
    if (index == 1 && !read_kind(member.key, member.value, event)) return false;
    ++index;
  }
  return index == 2;
}

std::optional<RecordedTime> parse_recorded_time(std::string_view text) {
  // 2026-12-17T14:30:05.123456Z
  if (text.size() != 27 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || text[26] != 'Z') {
    return std::nullopt;
  }
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, micros = 0;
  if (!digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, day) ||
      !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute) || !digits(text, 17, 2, second) ||
      !digits(text, 20, 6, micros)) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)),
                                         std::chrono::month(month), std::chrono::day(day)};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second) + std::chrono::microseconds(micros);
}

std::string format_recorded_time(RecordedTime time) {
  const auto days = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date(days);
  const std::chrono::hh_mm_ss clock(time - days);
  char text[40];
  std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%06dZ", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

}  // namespace tapewatch::replay
