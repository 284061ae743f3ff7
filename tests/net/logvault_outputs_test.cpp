// The program's output factory: files as before, and a Logvault stream (with
// its text and its fallback file in the recordings folder) when the setting
// asks for one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/core/SettingsKeys.h"
#include "codecs/WavReader.h"
#include "net/LogvaultOutputs.h"
#include "net/LogvaultPeer.h"
#include "net/LogvaultSink.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

// tm_mon counts from zero and tm_year from 1900, so month 2 appears as 03 in the expected names.
// Hour, minute and second give the hhmmss part, for example At(14, 22, 33) gives 142233.
std::tm At(int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

class LogvaultOutputsTest : public ::testing::Test {
protected:
  // Config and data folders both point at the temporary folder, and the recordings folder setting
  // points inside it. As a result, every file the outputs make lands under dir.
  LogvaultOutputsTest() {
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
    EXPECT_TRUE(Set(store, settings::kRecordingsFolder, folder));
  }
  test::TempDir dir;
  std::string folder = dir.File("recordings");
  LSettingsStore store;
};

TEST_F(LogvaultOutputsTest, FilesWhileTheSettingIsOff) {
  // With the Logvault setting never turned on, Prepare chooses a WAV file. Open then names that
  // file after the given time, inside the recordings folder, and reports the path through text.
  LLogvaultOutputs outputs(store, dir.File("WavCodec.wff"));
  const LOutputFormat format = outputs.Prepare();
  EXPECT_EQ(outputs.Kind(), LOutputKind::kWav);
  std::string text;
  LSoundSinkRef sink = outputs.Open(At(14, 22, 33), text);
  EXPECT_FALSE(sink->Failed());
  EXPECT_EQ(sink->SampleRate(), format.sampleRate);
  EXPECT_EQ(text, folder + "/2024-03-05 142233.wav");
}

TEST_F(LogvaultOutputsTest, ALogvaultStreamWithItsFallbackInTheRecordingsFolder) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not available";
  // The port is one a peer held and gave up when it was destroyed, so nothing listens there and
  // connecting to it is refused.
  const uint16_t closed = [] {
    test::LogvaultPeer gone;
    return static_cast<uint16_t>(gone.Port());
  }();
  const std::string servers = "127.0.0.1:" + std::to_string(closed);
  ASSERT_TRUE(Set(store, settings::kRecordToLogvault, true));
  ASSERT_TRUE(Set(store, settings::kLogvaultServer, servers));
  ASSERT_TRUE(Set(store, settings::kLogvaultCode, "code"));
  std::vector<std::string> lines;
  std::mutex lock;
  // The log callback can run on the sink's worker thread, which is why lines is guarded by a
  // mutex.
  LLogvaultOutputs outputs(store, dir.File("WavCodec.wff"), [&](std::string_view line, bool) {
    std::lock_guard guard(lock);
    lines.emplace_back(line);
  });
  // In Logvault mode the prepared format is 8000 Hz mono.
  const LOutputFormat format = outputs.Prepare();
  EXPECT_EQ(outputs.Kind(), LOutputKind::kLogvault);
  EXPECT_EQ(format.sampleRate, 8000);
  EXPECT_EQ(format.channels, 1);

  std::string text;
  // Open still returns a usable sink, and its text names the server list instead of a file path.
  LSoundSinkRef sink = outputs.Open(At(9, 8, 7), text);
  EXPECT_FALSE(sink->Failed());  // no longer a failed output
  EXPECT_EQ(text, "Logvault 서버: " + servers);
  EXPECT_EQ(sink->SampleRate(), 8000);
  EXPECT_EQ(sink->Channels(), 1);

  // The server refuses: the stream goes to a file named as files are.
  const std::vector<float> audio(4000, 0.25f);
  sink->Write(audio.data(), static_cast<int32_t>(audio.size()));
  // Releasing the sink ends the stream. Because the connection was refused, all 4000 samples go to
  // a WAV file named just like the file output's, and the last log line reports that path.
  sink.Release();
  const std::string file = folder + "/2024-03-05 090807.wav";
  LSoundSourceRef source = OpenWavSource(file);
  ASSERT_TRUE(source->Usable()) << file;
  EXPECT_EQ(source->End(), 4000);
  std::lock_guard guard(lock);
  EXPECT_EQ(lines.back(), std::string(logvault_text::kFallback) + file);
}

}  // namespace
}  // namespace aurivo
