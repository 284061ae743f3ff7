// The private sound server the device tests run against.
#include <gtest/gtest.h>

#include <string>

#include "support/PulseServer.h"

namespace aurivo::test {

TEST(PulseServerFixture, StartsWithNullSinkAndMicAndRestartsAfterKill) {
  PulseServer server;
  if (!server.Running()) GTEST_SKIP() << "pulseaudio cannot start here";
  std::string info;
  ASSERT_EQ(server.Pactl("info", &info), 0);
  EXPECT_NE(info.find("Default Sink: speakers"), std::string::npos) << info;
  EXPECT_NE(info.find("Default Source: mic"), std::string::npos) << info;

  const auto path = server.WriteWav("tone.wav", MakeTone(4410, 2, 44100, 1000, 0.5), 2, 44100);
  EXPECT_TRUE(server.Play(path));

  server.Kill();
  EXPECT_FALSE(server.Running());
  EXPECT_NE(server.Pactl("info >/dev/null 2>&1"), 0);
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(server.Pactl("info >/dev/null 2>&1"), 0);
}

}  // namespace aurivo::test
