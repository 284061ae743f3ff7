// A command target that records what the command line asked of it, one
// text per call, for tests of the command line and of second starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace aurivo::test {

class RecordingTarget : public LCommandTarget {
public:
  explicit RecordingTarget(bool recording = false) : recording_(recording) {}

  bool IsRecordingModeOn() const override { return recording_; }
  void ToggleRecordingMode() override {
    recording_ = !recording_;
    Record(recording_ ? "toggle on" : "toggle off");
  }
  void SetMicrophoneMixing(bool on) override { Record(on ? "mic on" : "mic off"); }
  void OpenAddress(const std::string& address) override { Record("open " + address); }
  void CloseNow() override { Record("close"); }
  void Raise() override { Record("raise"); }
  void DispatchFor(int32_t ms) override { Record("dispatch " + std::to_string(ms)); }
  void Log(const std::string& text) override { Record("log " + text); }

  std::vector<std::string> calls;

protected:
  virtual void Record(const std::string& call) { calls.push_back(call); }

private:
  bool recording_;
};

class RecordingUrlListener : public LUrlListener {
public:
  explicit RecordingUrlListener(bool takes = true) : takes_(takes) {}
  bool OnUrl(const std::string& url) override {
    urls.push_back(url);
    return takes_;
  }
  std::vector<std::string> urls;

private:
  bool takes_;
};

}  // namespace aurivo::test
