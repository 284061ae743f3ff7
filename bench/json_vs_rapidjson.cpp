// Times LJsonValue::Parse against RapidJSON's DOM parser on one generated
// ~20 MB document: nested objects and arrays, strings with \u escapes and
// surrogate pairs, integers, negative and real numbers with exponents.
// RapidJSON is only the yardstick here; the program never links it.
// Prints the best of several runs of each and the speed ratio.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include <rapidjson/document.h>

#include "net/JsonValue.h"

namespace {

// Appends records until the document reaches targetBytes, so it ends at the first record boundary
// past the target.
std::string MakeDocument(size_t targetBytes) {
  // A fixed seed makes every run parse the same document.
  std::mt19937_64 random(20240611);
  std::string out = "{\"records\":[";
  // Entries are JSON source text, escapes included, with the backslashes doubled for C++.
  static const char* const kWords[] = {"녹음", "stream", "\\u00e9t\\u00e9", "\\uD83C\\uDFB5 live",
                                       "line\\nbreak", "quote\\\"d", "\\uD55C\\uAD6D\\uC5B4", "path\\/to"};
  for (size_t record = 0; out.size() < targetBytes; ++record) {
    if (record) out += ',';
    out += "{\"id\":" + std::to_string(record);
    out += ",\"title\":\"" + std::string(kWords[random() % 8]) + " " + std::to_string(random() % 100000) + "\"";
    out += ",\"emoji\":\"\\uD83D\\uDE00\\uD83C\\uDF99 " + std::string(kWords[random() % 8]) + "\"";
    char number[64];
    // %.17g keeps every digit a double needs to read back exactly.
    std::snprintf(number, sizeof number, "%.17g", std::uniform_real_distribution<double>(-1e6, 1e6)(random));
    out += ",\"gain\":" + std::string(number);
    // Values below 1e-30 with an exponent.
    std::snprintf(number, sizeof number, "%.6e", std::uniform_real_distribution<double>(0, 1)(random) * 1e-30);
    out += ",\"tiny\":" + std::string(number);
    out += ",\"offset\":-" + std::to_string(random() % 1000000);
    // mt19937_64 yields 64-bit values, so sizes go beyond the signed 64-bit range.
    out += ",\"size\":" + std::to_string(random());
    out += ",\"flags\":{\"shared\":" + std::string(random() % 2 ? "true" : "false") + ",\"deleted\":null";
    out += ",\"meta\":{\"rate\":44100,\"channels\":2,\"codec\":\"mp3\",\"levels\":[";
    // Eight numbers such as -37.5, each from -100 to 99 with .5 appended.
    for (int i = 0; i < 8; ++i) out += (i ? "," : "") + std::to_string(static_cast<int>(random() % 200) - 100) + ".5";
    // The three closing braces end meta, flags and the record.
    out += "],\"tags\":[\"a\",\"b\\tc\",\"" + std::string(kWords[random() % 8]) + "\"]}}}";
  }
  out += "]}";
  return out;
}

// Returns the fastest of runs wall times; any failed parse ends the whole program with status 1.
template <class Parse>
double BestSeconds(int runs, Parse&& parse) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!parse()) {
      std::fprintf(stderr, "json_vs_rapidjson: a parse failed\n");
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  // 20 << 20 is 20,971,520 bytes.
  const std::string document = MakeDocument(20u << 20);
  const double megabytes = static_cast<double>(document.size()) / (1 << 20);
  constexpr int kRuns = 5;
  size_t ourRecords = 0;
  size_t theirRecords = 0;
  const double ours = BestSeconds(kRuns, [&] {
    aurivo::LJsonValue value;
    if (value.Parse(std::string_view(document)) != aurivo::kJsonOk) return false;
    // Counting the records keeps the parse from being skipped and gives the cross-check below.
    ourRecords = value.Member("records")->Elements().size();
    return true;
  });
  const double theirs = BestSeconds(kRuns, [&] {
    rapidjson::Document value;
    value.Parse(document.data(), document.size());
    if (value.HasParseError()) return false;
    theirRecords = value["records"].Size();
    return true;
  });
  // Our tree frees node by node; how much of our time that takes.
  double freeing = 1e9;
  // Parses outside the clock and times only the destruction of the tree.
  for (int i = 0; i < kRuns; ++i) {
    auto value = std::make_unique<aurivo::LJsonValue>();
    if (value->Parse(std::string_view(document)) != aurivo::kJsonOk) return 1;
    const auto start = std::chrono::steady_clock::now();
    value.reset();
    freeing = std::min(freeing, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // Both parsers must see the same number of records, or the timings are not compared.
  if (ourRecords != theirRecords) {
    std::fprintf(stderr, "json_vs_rapidjson: %zu records against %zu\n", ourRecords, theirRecords);
    return 1;
  }
  std::printf("JSON parse of %.1f MB (%zu records), best of %d\n", megabytes, ourRecords, kRuns);
  std::printf("  ours       %8.1f ms  %7.1f MB/s  (freeing the tree: %.1f ms)\n", ours * 1e3, megabytes / ours,
              freeing * 1e3);
  std::printf("  RapidJSON  %8.1f ms  %7.1f MB/s\n", theirs * 1e3, megabytes / theirs);
  // Above 1 means ours took less time.
  std::printf("  speed ratio (ours / RapidJSON): %.2f\n", theirs / ours);
  return 0;
}
