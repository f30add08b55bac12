#include "ui/fit.hpp"

#include <optional>

#include "ui/format.hpp"

namespace tapewatch::ui {

namespace {

// Every text here is ASCII, so its size is its width.
bool fits(const std::string& text, std::size_t field) { return text.size() <= field; }

std::string no_room(std::size_t field) { return std::string(field, '#'); }

// `form` with its decimals, or fewer down to none: the first text that fits. Each
// is rounded from the value itself, so a carry (9999.995 to 10000.00) only makes
// that text longer.
std::optional<std::string> with_fewer_decimals(NumberForm form, std::size_t field) {
  for (; form.decimals >= 0; --form.decimals) {
    std::string text = form.text();
    if (fits(text, field)) return text;
  }
  return std::nullopt;
}

}  // namespace

std::string fit_price(double x, std::size_t field) {
  std::string text = fmt_price(x);
  if (fits(text, field)) return text;
  return with_fewer_decimals(price_form(x), field).value_or(no_room(field));
}

std::string fit_pct(double p, std::size_t field) {
  std::string text = fmt_pct(p);
  if (fits(text, field)) return text;
  return with_fewer_decimals(pct_form(p), field).value_or(no_room(field));
}

std::string fit_rvol(double r, std::size_t field) {
  std::string text = fmt_rvol(r);
  if (fits(text, field)) return text;
  return with_fewer_decimals(rvol_form(r), field).value_or(no_room(field));
}

std::string fit_volume(std::int64_t v, std::size_t field) {
  std::string text = fmt_volume(v);
  if (fits(text, field)) return text;
  if (v < 1'000'000) return no_room(field);  // a long plain integer: a negative count
  return with_fewer_decimals({static_cast<double>(v) / 1e9, 1, "", "B"}, field)
      .value_or(no_room(field));
}

std::string fit_dollars(double d, std::size_t field) {
  std::string text = fmt_dollars(d);
  if (fits(text, field)) return text;
  if (!(d >= 1'000'000.0)) return no_room(field);  // negative amounts read "$-..." in full
  return with_fewer_decimals({d / 1e9, 1, kDollarSign, "B"}, field).value_or(no_room(field));
}

std::string fit_count(std::uint32_t n, std::size_t field) {
  std::string text = std::to_string(n);
  if (fits(text, field)) return text;
  return fit_volume(n, field);
}

}  // namespace tapewatch::ui
