// Parsing one JSON object of 1,000,000 keys (folder names and colours, as a large settings map)
// into json::Value, whose objects keep their keys in order and index them, beside
// nlohmann::json, whose objects are trees, from the same text in the same run. The two parse in
// turns, the first one changing each round, for 7 rounds after one of each not counted; each round
// prints both times and the load average, then the median of the rounds' ratios with their range
// (goal <= 2x).
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "processes.hpp"

namespace tovik {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 7;
constexpr int kKeys = 1000000;
constexpr std::string_view kBench = "json_bench";

std::string Text() {
  std::string text = "{";
  char colour[8];
  for (int i = 0; i < kKeys; ++i) {
    if (i > 0) text += ',';
    std::snprintf(colour, sizeof colour, "#%06x", (i * 2654435761u) & 0xffffff);
    text += "\"Folder " + std::to_string(i) + "\":\"" + colour + "\"";
  }
  text += '}';
  return text;
}

// Milliseconds to parse; the value is freed outside the timing.
template <typename Parse>
double Timed(Parse parse) {
  const auto start = Clock::now();
  auto value = parse();
  const double ms = bench::Millis(Clock::now() - start);
  if (value.size() != static_cast<size_t>(kKeys)) bench::Die(kBench, "the object lost keys");
  return ms;
}

int Run() {
  const std::string text = Text();
  auto ours = [&] {
    return Timed([&] {
      auto v = json::Parse(text);
      if (!v) bench::Die(kBench, v.error().Message());
      return std::move(*v);
    });
  };
  auto theirs = [&] { return Timed([&] { return nlohmann::json::parse(text); }); };
  std::printf("parsing an object of %d keys (%.1f MB):\n", kKeys, text.size() / 1e6);
  // A first parse of each, not counted, gets the memory both use from the system.
  ours();
  theirs();
  bench::RatioRounds rounds("json::Value", "nlohmann::json");
  rounds.InTurns(kRounds, ours, theirs);
  std::printf("  %s\n", rounds.Summary("goal <= 2").c_str());
  return 0;
}

}  // namespace
}  // namespace tovik

int main() { return tovik::bench::Main(tovik::Run); }
