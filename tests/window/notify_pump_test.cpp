#include "app/window/NotifyPump.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace aurivo {
namespace {

class Recorder final : public LNotifyTarget {
public:
  using LNotifyTarget::LNotifyTarget;
  std::vector<uint64_t> words;

protected:
  void OnMessage(LNotifyMessage& message) override { words.push_back(message.word); }
};

// Messages posted from another thread arrive in the Qt loop in order, and a
// quit posted after them ends the loop with its code once they are delivered.
TEST(QtNotifyPump, DeliversInOrderThenEndsTheLoopWithTheQuitCode) {
  LNotifyQueue queue;
  LQtNotifyPump pump(queue);
  Recorder target(queue);
  std::thread poster([&] {
    for (uint64_t i = 0; i < 500; ++i) ASSERT_TRUE(target.PostMessage(1, i));
    queue.PostQuit(7);
  });
  QTimer::singleShot(20000, [] { QCoreApplication::exit(-1); });  // never hang the suite
  const int code = QCoreApplication::exec();
  poster.join();
  EXPECT_EQ(code, 7);
  ASSERT_EQ(target.words.size(), 500u);
  for (uint64_t i = 0; i < 500; ++i) EXPECT_EQ(target.words[i], i);
}

}  // namespace
}  // namespace aurivo
