/*
 * Supplies the simulated market's sector names, distinct tickers and company names, the last two
 * drawn at random from letters and word tables. The draws use the caller's generator, so an equal
 * generator state gives equal names, and a change in the number of draws here shifts everything
 * the caller draws afterwards.
 */
#include "scanner-sim/market/names.hpp"

#include <array>
#include <stdexcept>
#include <unordered_set>

namespace tapewatch::sim {

namespace {

// A sector's position here is also its index into kSectorWords, so both tables must change
// together.
constexpr std::array<std::string_view, 12> kSectors{"Technology",
                                                    "Healthcare",
                                                    "Financial Services",
                                                    "Energy",
                                                    "Consumer Cyclical",
                                                    "Consumer Defensive",
                                                    "Industrials",
                                                    "Utilities",
                                                    "Real Estate",
                                                    "Basic Materials",
                                                    "Communication Services",
                                                    "Biotechnology"};

// Words a company in each sector tends to carry, in the order of kSectors.
constexpr std::array<std::array<std::string_view, 3>, 12> kSectorWords{{
    {"Technologies", "Systems", "Software"},
    {"Health", "Medical", "Care"},
    {"Financial", "Capital", "Bancorp"},
    {"Energy", "Petroleum", "Resources"},
    {"Brands", "Retail", "Motors"},
    {"Foods", "Consumer", "Beverages"},
    {"Industries", "Manufacturing", "Aerospace"},
    {"Power", "Utilities", "Water"},
    {"Realty", "Properties", "REIT"},
    {"Mining", "Materials", "Chemicals"},
    {"Media", "Communications", "Networks"},
    {"Therapeutics", "Biosciences", "Pharma"},
}};

// Root, middle and ending join without a gap: "Xen", "ar" and "dex" make "Xenardex".
constexpr std::array<std::string_view, 20> kRoots{"Al",  "Bri",  "Cor", "Dyn", "El",  "Fen", "Gal",
                                                  "Hel", "Ion",  "Kel", "Lum", "Mer", "Nov", "Or",
                                                  "Pax", "Quan", "Sol", "Ver", "Xen", "Zen"};
constexpr std::array<std::string_view, 10> kMiddles{"a",  "e",  "i",  "o",  "ar",
                                                    "en", "is", "on", "ex", "ia"};
constexpr std::array<std::string_view, 10> kEndings{"tek", "gen", "ra",  "via", "lix",
                                                    "nor", "tra", "dex", "sys", "vance"};
// Each suffix brings its own leading space, so the empty one leaves no trailing blank.
constexpr std::array<std::string_view, 5> kForms{"", " Inc.", " Corp.", " Holdings", " Group"};

// The table must not be empty, since the modulo would then divide by zero.
template <typename Array>
std::string_view pick(const Array& choices, std::mt19937_64& rng) {
  return choices[rng() % choices.size()];
}

// Ticker lengths weighted like a real listing: few 1- and 2-letter symbols.
std::size_t ticker_length(std::mt19937_64& rng) {
  // The bounds add up: lengths 1 to 5 get 1, 5, 30, 54 and 10 percent, so a roll of 35 gives 3
  // letters and 36 gives 4.
  const auto roll = rng() % 100;
  if (roll < 1) return 1;
  if (roll < 6) return 2;
  if (roll < 36) return 3;
  if (roll < 90) return 4;
  return 5;
}

}  // namespace

std::span<const std::string_view> sector_names() { return kSectors; }

std::vector<std::string> make_tickers(std::size_t count, std::mt19937_64& rng) {
  // 26 + 26^2 + ... + 26^5 tickers exist; stay far below so random draws still hit free ones.
  constexpr std::size_t kMaxTickers = 1'000'000;
  if (count > kMaxTickers)
    throw std::invalid_argument("too many symbols for 1 to 5 letter tickers");
  std::unordered_set<std::string> seen;
  std::vector<std::string> tickers;
  tickers.reserve(count);
  // Duplicates are drawn again, so the number of draws varies. Lengths 1 to 4 offer only 475,254
  // tickers together; larger counts depend on the rarer 5-letter draws and take more retries.
  while (tickers.size() < count) {
    std::string ticker(ticker_length(rng), 'A');
    for (char& letter : ticker) letter = static_cast<char>('A' + rng() % 26);
    // The set keeps its own copy, so the string can be moved into the list, which preserves
    // drawing order.
    if (seen.insert(ticker).second) tickers.push_back(std::move(ticker));
  }
  return tickers;
}

// One draw per statement fixes the order in which the parts use the generator; within a single
// expression it could depend on the compiler.
std::string make_company_name(std::size_t sector, std::mt19937_64& rng) {
  std::string name{pick(kRoots, rng)};
  name += pick(kMiddles, rng);
  name += pick(kEndings, rng);
  name += ' ';
  // A sector beyond the table wraps round: 14 uses the words of 2.
  name += pick(kSectorWords[sector % kSectorWords.size()], rng);
  name += pick(kForms, rng);
  return name;
}

}  // namespace tapewatch::sim
