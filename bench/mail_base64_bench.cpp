// Base64 encoding of a 100 MB e-mail attachment in the pieces the SMTP
// client sends (76-character lines with CRLF). Target: under 0.5 s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "net/MailMessage.h"

namespace {

constexpr size_t kAttachmentBytes = 100u * 1000 * 1000;
constexpr size_t kChunkBytes = aurivo::kBase64LineBytes * 4096;  // as the SMTP client reads

void AttachmentBase64(benchmark::State& state) {
  std::vector<uint8_t> bytes(kAttachmentBytes);
  std::mt19937 random(3);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  std::string encoded;
  encoded.reserve(kChunkBytes * 4 / 3 + kChunkBytes / 20);
  for (auto _ : state) {
    size_t characters = 0;
    for (size_t at = 0; at < bytes.size(); at += kChunkBytes) {
      encoded.clear();
      aurivo::AppendBase64Lines(std::span(bytes).subspan(at, std::min(kChunkBytes, bytes.size() - at)), &encoded);
      characters += encoded.size();
    }
    benchmark::DoNotOptimize(characters);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kAttachmentBytes));
}
BENCHMARK(AttachmentBase64)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
