// Times the recordings search over one folder: the first search (every
// recording opened; the files themselves already in the page cache), then
// searches after a filter change with the lengths cached, as the window
// searches on every change of a filter.
// Usage: search_timing FOLDER [RUNS]
// Prints "first_ms N rows R" and "filter_change_ms BEST MEDIAN files_opened F".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "findplay/RecordingSearch.h"

namespace {

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: search_timing FOLDER [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  aurivo::LRecordingLengthCache cache;
  auto start = std::chrono::steady_clock::now();
  const aurivo::LSearchResult first = aurivo::SearchRecordings(argv[1], {}, aurivo::kColumnName, true, &cache);
  const double firstMs = Ms(std::chrono::steady_clock::now() - start);
  std::printf("first_ms %.1f rows %zu opened %zu\n", firstMs, first.rows.size(), first.filesOpened);

  // Alternate filters so that each search differs from the one before.
  std::vector<double> times;
  size_t opened = 0;
  for (int i = 0; i < runs; ++i) {
    aurivo::LRecordingFilter filter;
    filter.useText = true;
    filter.textColumn = i % 2 ? aurivo::kColumnFormat : aurivo::kColumnName;
    filter.text = i % 2 ? "mp3" : "rec";
    filter.durationMode = aurivo::kDurationAtLeast;
    filter.durationLimit = 60 + i;
    start = std::chrono::steady_clock::now();
    const aurivo::LSearchResult again =
        aurivo::SearchRecordings(argv[1], filter, i % aurivo::kRecordingColumnCount, i % 2 == 0, &cache);
    times.push_back(Ms(std::chrono::steady_clock::now() - start));
    opened += again.filesOpened;
  }
  std::sort(times.begin(), times.end());
  std::printf("filter_change_ms %.2f %.2f opened %zu\n", times.front(), times[times.size() / 2], opened);
  return 0;
}
