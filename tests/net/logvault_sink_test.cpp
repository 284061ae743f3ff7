// LLogvaultSink against a real Logvault peer (python3 on the loopback): the
// server list and its rotation, ports, the greeting, the answers, the name
// and frame messages, the GSM frames themselves, and the local file that
// takes the rest of a stream the server cannot have.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "codecs/Gsm610.h"
#include "codecs/WavReader.h"
#include "codecs/WavWriter.h"
#include "engine/WaveFormat.h"
#include "net/LogvaultPeer.h"
#include "net/LogvaultSink.h"
#include "platform/Socket.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

using test::LogvaultPeer;
using test::ParseLogvaultStream;

// The stream name every sink here is given. Its 17 characters are the 17 in the byte counts below.
constexpr const char* kName = "2024-03-05 142233";

// Collects the sink's log lines (they come from its worker thread too).
class LogLines {
public:
  // Error lines are stored with a leading "!" so a test can check both the text and that it was
  // reported as an error.
  LOutputLogFunction Function() {
    return [this](std::string_view line, bool error) {
      std::lock_guard guard(lock_);
      lines_.push_back((error ? "!" : "") + std::string(line));
    };
  }
  std::vector<std::string> Lines() const {
    std::lock_guard guard(lock_);
    return lines_;
  }
  bool Has(const std::string& line) const {
    // Copies the lines under the lock, then searches the copy, so the worker thread can keep
    // logging meanwhile.
    const auto lines = Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::string Text() const {
    std::string text;
    for (const auto& line : Lines()) text += line + "\n";
    return text;
  }

private:
  // Declared mutable so the const readers can lock it.
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

// A sink whose fallback file goes to a temporary folder.
struct SinkUnderTest {
  test::TempDir dir;
  LogLines log;
  int fallbacksOpened = 0;
  std::unique_ptr<LLogvaultSink> sink;

  SinkUnderTest(const std::string& servers, const std::string& code = "secret", const std::string& name = kName) {
    // The fallback factory counts how often it is called and returns the file's path through the
    // reference. It creates a 16-bit mono 8000 Hz WAV writer at that path.
    sink = std::make_unique<LLogvaultSink>(servers, code, name, log.Function(), [this](std::string& path) {
      ++fallbacksOpened;
      path = dir.File("fallback.wav");
      return CreateWavWriter(path, LWaveFormat::Pcm(8000, 1, 16));
    });
  }
  void Push(const std::vector<float>& samples, size_t from = 0, size_t count = SIZE_MAX) {
    // count is clamped to what remains after from, so the default SIZE_MAX means "to the end".
    // from must not exceed the vector's size.
    count = std::min(count, samples.size() - from);
    sink->Write(samples.data() + from, static_cast<int32_t>(count));
  }
  // Ends the stream as the session does: the sink goes.
  void End() { sink.reset(); }
  std::vector<float> Fallback() const {
    LSoundSourceRef source = OpenWavSource(dir.File("fallback.wav"));
    // A missing or unusable file reads as no samples, which ExpectSameAudio then reports as a size
    // mismatch.
    if (!source->Usable()) return {};
    std::vector<float> samples(static_cast<size_t>(source->End()));
    source->Read(samples.data(), static_cast<int32_t>(samples.size()));
    return samples;
  }
};

std::vector<float> Tone(size_t count, double frequency = 1000.0, double amplitude = 0.5, size_t phase = 0) {
  std::vector<float> samples(count);
  for (size_t i = 0; i < count; ++i)
    samples[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i + phase) / 8000.0));
  return samples;
}

// Seeded noise: every stretch of it is unlike every other.
std::vector<float> Noise(size_t count, uint32_t seed) {
  std::vector<float> samples(count);
  for (float& s : samples) {
    // A linear congruential step using the common 1664525 and 1013904223 constants.
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits of the seed lie in [0, 2^24). Subtracting 2^23 and dividing by 2^24 maps
    // them to [-0.5, 0.5).
    s = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / static_cast<float>(1 << 24);
  }
  return samples;
}

// The fallback file holds `expected` as 16-bit samples.
void ExpectSameAudio(const std::vector<float>& file, const float* expected, size_t count) {
  // The lengths must match exactly before any sample is compared.
  ASSERT_EQ(file.size(), count);
  size_t different = 0;
  // A difference of up to 1/16384 per sample is allowed, which leaves room for the rounding that
  // 16-bit storage adds.
  for (size_t i = 0; i < count; ++i) different += std::fabs(file[i] - expected[i]) > 1.0f / 16384;
  EXPECT_EQ(different, 0u);
}

double SnrDb(const std::vector<float>& reference, const std::vector<float>& test, size_t skip) {
  double signal = 0, noise = 0;
  // The first skip samples, where the codec is still settling, are left out, and only the length
  // both vectors share is compared.
  for (size_t i = skip; i < std::min(reference.size(), test.size()); ++i) {
    signal += double{reference[i]} * reference[i];
    noise += (double{reference[i]} - test[i]) * (double{reference[i]} - test[i]);
  }
  // The 1e-20 floor keeps an exact match from dividing by zero.
  return 10.0 * std::log10(signal / std::max(noise, 1e-20));
}

// The encoder input stage written out as a reference: offset compensation
// and pre-emphasis on samples scaled to 2^19, state carried across frames.
class ReferenceInputStage {
public:
  void Apply(const float* x, int16_t* out) {
    for (int k = 0; k < kGsmFrameSamples; ++k) {
      // Float input is scaled so that 1.0 becomes 2^19 = 524288.
      const int32_t c = static_cast<int32_t>(x[k] * 524288.0f);
      // a_ accumulates the sample differences in 1/1024 units, and e is a_ rounded back down.
      // Subtracting e lets a_ decay by about 1/1024 per sample, a high-pass that removes any
      // constant offset.
      a_ = a_ + (c - previousC_) * 1024;
      const int32_t e = (a_ + 512) >> 10;
      a_ -= e;
      previousC_ = c;
      // Subtracts 880/1024 (about 0.86) of the previous e, rounded. Then +16 and >>5 round the
      // result from 2^19 down to 2^14 full scale.
      out[k] = static_cast<int16_t>((e - ((previousE_ * 880 + 512) >> 10) + 16) >> 5);
      previousE_ = e;
    }
  }

private:
  // These values carry across Apply calls, so frames must be applied in stream order and from a
  // fresh object for each stream.
  int32_t a_ = 0, previousC_ = 0, previousE_ = 0;
};

class LogvaultSink : public ::testing::Test {
protected:
  void SetUp() override {
    // LogvaultPeer runs on python3, so without it every test in this fixture is skipped.
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not available";
  }
};

// --- the server list ---

TEST(LogvaultServerList, SplitsAtCommasWithQuotes) {
  const struct {
    const char* list;
    std::vector<std::string> items;
  } cases[] = {
      {"", {}},
      {" , ,", {}},
      {"a", {"a"}},
      {"a,b:5000", {"a", "b:5000"}},
      {" a , b ", {"a", "b"}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"\"[::1]:4080\"", {"[::1]:4080"}},
      {"\" padded \"", {" padded "}},
      {"a,,b,", {"a", "b"}},
      {"\"open", {"open"}},  // an unclosed quote runs to the end
  };
  // Quotes work much as in CSV: a comma inside quotes is kept and a doubled quote stands for one
  // quote. Spaces are trimmed outside quotes but kept inside them, and empty items are dropped.
  for (const auto& c : cases) EXPECT_EQ(SplitLogvaultServers(c.list), c.items) << c.list;
}

TEST(LogvaultGreetingBytes, CodeFieldHoldsAtMost63Bytes) {
  const struct {
    std::string code;
    size_t kept;
  } cases[] = {{"", 0}, {"secret", 6}, {std::string(63, 'x'), 63}, {std::string(64, 'y'), 63}, {std::string(200, 'z'), 63}};
  for (const auto& c : cases) {
    const auto greeting = LogvaultGreeting(c.code);
    // The first two bytes are fixed, the code starts at byte 2, and every byte after the kept code
    // is zero.
    EXPECT_EQ(greeting[0], 0x1B);
    EXPECT_EQ(greeting[1], 0x00);
    EXPECT_EQ(std::string(greeting.begin() + 2, greeting.begin() + 2 + static_cast<ptrdiff_t>(c.kept)),
              c.code.substr(0, c.kept));
    for (size_t i = 2 + c.kept; i < greeting.size(); ++i) EXPECT_EQ(greeting[i], 0) << i;
  }
}

// --- talking to a server ---

TEST_F(LogvaultSink, StreamsNameAndFramesThatDecodeToTheAudio) {
  LogvaultPeer peer;
  ASSERT_NE(peer.Port(), 0);
  // 16000 samples at 8000 Hz with 160 samples per frame make exactly 100 frames.
  const std::vector<float> audio = Tone(16000);  // 2 s, 100 frames
  SinkUnderTest t(peer.Address(), "secret");
  // Each 800-sample push holds five frames.
  for (size_t at = 0; at < audio.size(); at += 800) t.Push(audio, at, 800);
  // 2 + 17 bytes for the name plus 35 per frame means the sink is ended only after all 100 frames
  // have arrived.
  ASSERT_TRUE(LogvaultPeer::WaitUntil([&] { return peer.Received(1).size() >= 2 + 17 + 100 * 35; }));
  t.End();
  ASSERT_TRUE(LogvaultPeer::WaitUntil([&] { return peer.Closed(1); }));

  const auto greeting = peer.Greeting(1);
  ASSERT_EQ(greeting.size(), 66u);
  const auto expectedGreeting = LogvaultGreeting("secret");
  EXPECT_EQ(greeting, std::vector<uint8_t>(expectedGreeting.begin(), expectedGreeting.end()));
  const auto stream = ParseLogvaultStream(peer.Received(1));
  ASSERT_TRUE(stream.ok);
  EXPECT_EQ(stream.name, kName);
  ASSERT_EQ(stream.frames.size(), 100u);
  // A clean run logs nothing and never asks for a fallback file.
  EXPECT_TRUE(t.log.Lines().empty()) << t.log.Text();
  EXPECT_EQ(t.fallbacksOpened, 0);

  // Bit for bit the codec's frames of the written-out input stage.
  ReferenceInputStage stage;
  LGsmEncoder core;
  std::vector<float> decoded(audio.size());
  LGsmDecoder decoder;
  for (size_t f = 0; f < stream.frames.size(); ++f) {
    EXPECT_EQ(stream.frames[f][0] >> 4, 0xD) << f;
    int16_t preprocessed[kGsmFrameSamples];
    // The reference stage keeps state, so frames pass through it in order, as the sink sends them.
    stage.Apply(audio.data() + f * kGsmFrameSamples, preprocessed);
    LGsmFrameParams params;
    core.EncodeCore(preprocessed, params);
    uint8_t expected[kGsmFrameBytes];
    PackGsmFrame(params, expected);
    // ASSERT stops at the first frame that differs instead of reporting all 100.
    ASSERT_EQ(std::vector<uint8_t>(expected, expected + kGsmFrameBytes), stream.frames[f]) << "frame " << f;
    decoder.DecodeStandardFrame(stream.frames[f].data(), decoded.data() + f * kGsmFrameSamples);
  }
  // The first 800 samples (five frames) are skipped while the codec settles.
  EXPECT_GT(SnrDb(audio, decoded, 800), 30.0);  // a 1 kHz tone through GSM 06.10: about 36 dB
}

TEST_F(LogvaultSink, AThousandSamplesMakeSixFrames) {
  LogvaultPeer peer;
  ASSERT_NE(peer.Port(), 0);
  SinkUnderTest t(peer.Address());
  // Waiting for the connection first means the samples go to the server and not to a fallback
  // file.
  ASSERT_TRUE(LogvaultPeer::WaitUntil([&] { return peer.HasConnection(1); }));
  t.Push(Noise(1000, 5));
  t.End();  // at once: the rest of the ring is still delivered
  ASSERT_TRUE(LogvaultPeer::WaitUntil([&] { return peer.Closed(1); }));
  const auto stream = ParseLogvaultStream(peer.Received(1));
  ASSERT_TRUE(stream.ok);
  // 1000 samples make 6 whole frames (960 samples), and the 40 left over are too few for a frame.
  EXPECT_EQ(stream.frames.size(), 6u);  // the last 40 samples are not sent
  EXPECT_EQ(t.fallbacksOpened, 0) << t.log.Text();
}

TEST_F(LogvaultSink, PortsAndAddressForms) {
  LogvaultPeer v4;
  // This peer listens on IPv6, for the bracketed [::1] form.
  LogvaultPeer v6({"--ipv6"});
  ASSERT_NE(v4.Port(), 0);
  ASSERT_NE(v6.Port(), 0);
  const struct {
    std::string servers;
    LogvaultPeer* peer;
  } cases[] = {
      {v4.Address(), &v4},
      {"\"" + v4.Address() + "\"", &v4},
      {"[::1]:" + std::to_string(v6.Port()), &v6},
      {"localhost:" + std::to_string(v4.Port()), &v4},
  };
  int v4Connections = 0, v6Connections = 0;
  for (const auto& c : cases) {
    // n is the number of connections that case's peer should have seen by the end of this
    // iteration.
    const int n = c.peer == &v4 ? ++v4Connections : ++v6Connections;
    SinkUnderTest t(c.servers);
    // The sink is destroyed at the end of each iteration, closing its connection before the next
    // case starts.
    EXPECT_TRUE(LogvaultPeer::WaitUntil([&] { return c.peer->HasConnection(n); })) << c.servers;
  }

  // Without a port: 4080.
  LogvaultPeer fixed({"--port", "4080"});
  // The default-port case needs 4080 free; if the peer could not bind it, the rest is skipped.
  if (fixed.Port() == 0) GTEST_SKIP() << "port 4080 is taken on this machine";
  SinkUnderTest t("127.0.0.1");
  EXPECT_TRUE(LogvaultPeer::WaitUntil([&] { return fixed.HasConnection(1); }));
}

TEST_F(LogvaultSink, ConsecutiveRecordingsStartWithDifferentServers) {
  LogvaultPeer first;
  LogvaultPeer second;
  ASSERT_NE(first.Port(), 0);
  ASSERT_NE(second.Port(), 0);
  {
    // A one-item list brings the process-wide index back to the start.
    SinkUnderTest reset(first.Address());
    ASSERT_TRUE(LogvaultPeer::WaitUntil([&] { return first.HasConnection(1); }));
  }
  // NextServerIndex is the list position the next sink will start from.
  EXPECT_EQ(LLogvaultSink::NextServerIndex(), 0u);
  const std::string list = first.Address() + "," + second.Address();
  {
    // Starts at index 0, the first server, and moves the index on to 1.
    SinkUnderTest one(list);
    ASSERT_TRUE(LogvaultPeer::WaitUntil([&] { return first.HasConnection(2); }));
  }
  {
    // Starts at the second server and wraps the index back to 0.
    SinkUnderTest two(list);
    ASSERT_TRUE(LogvaultPeer::WaitUntil([&] { return second.HasConnection(1); }));
  }
  // The second sink connected without ever trying the first server.
  EXPECT_FALSE(first.HasConnection(3));
  EXPECT_EQ(LLogvaultSink::NextServerIndex(), 0u);

  // An unreachable first choice: logged, and the next one is tried.
  const std::string dead = "127.0.0.1:" + std::to_string([] {
    LogvaultPeer gone;
    return gone.Port();
  }());
  // The dead first entry is logged and the second server takes the stream.
  SinkUnderTest three(dead + "," + second.Address());
  ASSERT_TRUE(LogvaultPeer::WaitUntil([&] { return second.HasConnection(2); }));
  EXPECT_TRUE(three.log.Has(std::string(logvault_text::kCannotConnect) + dead)) << three.log.Text();
}

TEST_F(LogvaultSink, AccessCodeIsSentCutTo63Bytes) {
  LogvaultPeer peer;
  ASSERT_NE(peer.Port(), 0);
  const std::string code(100, 'k');
  SinkUnderTest t(peer.Address(), code);
  ASSERT_TRUE(LogvaultPeer::WaitUntil([&] { return peer.HasConnection(1); }));
  const auto greeting = peer.Greeting(1);
  ASSERT_EQ(greeting.size(), 66u);
  // Bytes 2 to 64 hold the cut code, and byte 65 stays zero.
  EXPECT_EQ(std::string(greeting.begin() + 2, greeting.begin() + 65), code.substr(0, 63));
  EXPECT_EQ(greeting[65], 0);
}

// Every answer but acceptance ends the connection before any audio; the
// stream then goes to the local file whole.
TEST_F(LogvaultSink, AnswersOtherThanAcceptance) {
  // Each answer is the hex the peer sends back. Only the one-byte answer followed by silence is
  // logged as an error line (with "!"); the others are logged as plain lines.
  const struct {
    const char* answer;
    std::string line;
  } cases[] = {
      {"3c03", std::string(logvault_text::kCodeRefused)},
      {"3d00", std::string(logvault_text::kInvalidAnswer)},
      {"3c07", std::string(logvault_text::kInvalidAnswer)},
      {"3c", "!" + std::string(logvault_text::kNoAnswer)},  // one byte, then silence
  };
  for (const auto& c : cases) {
    LogvaultPeer peer({"--answer", c.answer});
    ASSERT_NE(peer.Port(), 0);
    const std::vector<float> audio = Noise(3200, 9);
    SinkUnderTest t(peer.Address());
    t.Push(audio);
    // Finished becomes true once the sink has given up on the server, so the fallback is already
    // decided when End runs.
    ASSERT_TRUE(LogvaultPeer::WaitUntil([&] { return t.sink->Finished(); })) << c.answer;
    t.End();
    EXPECT_TRUE(t.log.Has(c.line)) << c.answer << "\n" << t.log.Text();
    ASSERT_TRUE(LogvaultPeer::WaitUntil([&] { return peer.Closed(1); })) << c.answer;
    // After the greeting the peer received nothing: no name and no frames.
    EXPECT_TRUE(peer.Received(1).empty()) << c.answer;  // no name, no audio
    // All 3200 samples, pushed before the refusal, reach the file.
    ExpectSameAudio(t.Fallback(), audio.data(), audio.size());
    EXPECT_TRUE(t.log.Has(std::string(logvault_text::kFallback) + t.dir.File("fallback.wav"))) << t.log.Text();
  }
}

// --- the local file for what the server cannot have ---

TEST_F(LogvaultSink, NoServerReachableSendsEverythingToTheFile) {
  const uint16_t closed = [] {
    LogvaultPeer gone;
    return static_cast<uint16_t>(gone.Port());
  }();
  // A refused port and an empty server list must behave the same way.
  for (const std::string& servers : {"127.0.0.1:" + std::to_string(closed), std::string()}) {
    const std::vector<float> audio = Noise(12000, 3);
    SinkUnderTest t(servers);
    t.Push(audio, 0, 4000);
    ASSERT_TRUE(LogvaultPeer::WaitUntil([&] { return t.sink->Finished(); }));
    t.Push(audio, 4000);  // after the failure: straight to the file
    // One fallback file takes both the pushes made before the failure and those made after it.
    EXPECT_EQ(t.fallbacksOpened, 1);
    t.End();
    ExpectSameAudio(t.Fallback(), audio.data(), audio.size());
    // An empty list names no server, so no connect-failure line is expected for it.
    if (!servers.empty()) {
      EXPECT_TRUE(t.log.Has(std::string(logvault_text::kCannotConnect) + servers)) << t.log.Text();
    }
    const auto lines = t.log.Lines();
    // Exactly one line starts with the fallback text, however many pushes went to the file.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find(logvault_text::kFallback) == 0; }),
              1);
  }
}

TEST_F(LogvaultSink, APeerThatClosesMidStreamLeavesTheRestToTheFile) {
  // The peer drops the connection after 5, matching the five frames in the first push.
  LogvaultPeer peer({"--close-after", "5"});
  ASSERT_NE(peer.Port(), 0);
  const std::vector<float> audio = Noise(8000, 21);
  SinkUnderTest t(peer.Address());
  t.Push(audio, 0, 800);  // five frames
  ASSERT_TRUE(LogvaultPeer::WaitUntil([&] { return peer.Closed(1); }));
  // Pushing 400 samples at a time with short pauses gives the worker time between pushes to notice
  // the broken connection.
  for (size_t at = 800; at < audio.size(); at += 400) {
    t.Push(audio, at, 400);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  t.End();
  const auto stream = ParseLogvaultStream(peer.Received(1));
  ASSERT_TRUE(stream.ok);
  EXPECT_EQ(stream.frames.size(), 5u);
  EXPECT_TRUE(t.log.Has("!" + std::string(logvault_text::kBroken))) << t.log.Text();
  // The file starts exactly at sample 800, right after the five delivered frames, so nothing is
  // lost or repeated.
  ExpectSameAudio(t.Fallback(), audio.data() + 800, audio.size() - 800);
}

TEST_F(LogvaultSink, ARingOverflowLeavesTheRestToTheFile) {
  LogvaultPeer peer;
  ASSERT_NE(peer.Port(), 0);
  // 1600 samples make ten frames, and kRingSamples + 6000 more is more than the ring can take in
  // one push.
  const std::vector<float> audio = Noise(1600 + LLogvaultSink::kRingSamples + 6000, 33);
  SinkUnderTest t(peer.Address());
  t.Push(audio, 0, 1600);  // ten frames go out
  // The byte count must be exact: no frames beyond the ten before the big push.
  ASSERT_TRUE(LogvaultPeer::WaitUntil([&] { return peer.Received(1).size() == 2 + 17 + 10 * 35; }));
  t.Push(audio, 1600);  // more than the ring holds at once
  t.Push(audio, 0, 160);  // later pushes follow into the file
  t.End();
  const auto stream = ParseLogvaultStream(peer.Received(1));
  ASSERT_TRUE(stream.ok);
  EXPECT_EQ(stream.frames.size(), 10u);
  std::vector<float> rest(audio.begin() + 1600, audio.end());
  rest.insert(rest.end(), audio.begin(), audio.begin() + 160);
  // The file holds everything after the first ten frames, followed by the later 160 samples.
  ExpectSameAudio(t.Fallback(), rest.data(), rest.size());
  EXPECT_TRUE(t.log.Has(std::string(logvault_text::kFallbackOverflow) + t.dir.File("fallback.wav"))) << t.log.Text();
  // The overflow line is the only line logged.
  EXPECT_EQ(t.log.Lines().size(), 1u) << t.log.Text();
}

TEST_F(LogvaultSink, AFallbackFileThatCannotBeMadeFailsTheSink) {
  LogLines log;
  // An empty server list and a factory that returns a null sink leave the audio with nowhere to
  // go.
  LLogvaultSink sink("", "", kName, log.Function(), [](std::string&) { return LSoundSinkRef(); });
  const std::vector<float> audio = Noise(1600, 1);
  // The test waits until the sink has given up on servers, so that Write meets the missing file.
  ASSERT_TRUE(LogvaultPeer::WaitUntil([&] { return sink.Finished(); }));
  sink.Write(audio.data(), 1600);
  EXPECT_TRUE(sink.Failed());
  // The failure is reported as an error line as well as through Failed.
  EXPECT_TRUE(log.Has("!" + std::string(logvault_text::kFallbackFailed))) << log.Text();
}

// --- the session's side ---

TEST_F(LogvaultSink, PushAllocatesNothing) {
  LogvaultPeer peer;
  ASSERT_NE(peer.Port(), 0);
  const std::vector<float> audio = Tone(8000);
  SinkUnderTest t(peer.Address());
  ASSERT_TRUE(LogvaultPeer::WaitUntil([&] { return peer.HasConnection(1); }));
  {
    // Only the pushes are counted, and they must not allocate.
    test::ScopedAllocationCounter counter;
    for (size_t at = 0; at < audio.size(); at += 400) t.Push(audio, at, 400);
    EXPECT_EQ(counter.Count(), 0u);
  }
  // The wait afterwards shows the pushed audio still reached the server: 8000 samples make 50
  // frames, so 2 + 17 + 50·35 bytes.
  ASSERT_TRUE(LogvaultPeer::WaitUntil([&] { return peer.Received(1).size() >= 2 + 17 + 50 * 35; }));
}

TEST_F(LogvaultSink, EndingWhileConnectingIsPromptAndKeepsTheAudio) {
  // A server whose queue is full never answers the connection: a
  // backlog-0 listener with one connection waiting.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // With a backlog of 0, the filler connection below takes the only queue place, so the sink's own
  // connection attempt is left waiting.
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t length = sizeof address;
  // getsockname reads back the port the kernel chose for the port-0 bind.
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string server = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  LSocket filler;
  LResolvedAddress resolved;
  ASSERT_EQ(Resolve(server, 1, &resolved, 1000), ResolveResult::Resolved);
  ASSERT_EQ(filler.Connect(resolved, 1000), SocketIo::Done);

  const std::vector<float> audio = Noise(4000, 77);
  SinkUnderTest t(server);
  t.Push(audio);
  const auto start = std::chrono::steady_clock::now();
  // Ending while the connection is still pending must not wait for that attempt to finish.
  t.End();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(ms, LLogvaultSink::kDrainLimitMs + 1000);  // not the 60 s connection limit
  // Every sample still ends up in the fallback file, though no connection was ever made.
  ExpectSameAudio(t.Fallback(), audio.data(), audio.size());
  close(listener);
}

}  // namespace
}  // namespace aurivo
