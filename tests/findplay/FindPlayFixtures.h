// Shared by the Find & Play tests: a private home for the program's folders,
// generated recordings (WAV, GSM in WAV, MP3 through the real lame), a
// scripted stand-in for the window's dialogs and a small tmpfs that fills up.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "codecs/GsmWav.h"
#include "codecs/WavWriter.h"
#include "findplay/ActionUi.h"
#include "platform/Folders.h"
#include "support/PcmFixtures.h"
#include "support/TempDir.h"

namespace aurivo::test {

// Points the XDG folders, the registries and TMPDIR into a temporary folder
// for the life of the object.
class PrivateHome {
public:
  PrivateHome() {
    Set("XDG_DATA_HOME", dir_.File("data"));
    Set("XDG_CONFIG_HOME", dir_.File("config"));
    Set("AURIVO_MACHINE_REGISTRY", dir_.File("machine-registry.txt"));
    Set("TMPDIR", dir_.File("tmp"));
    (void)CreateFolderPath(dir_.File("tmp"));
    (void)CreateFolderPath(dir_.File("data"));
  }
  ~PrivateHome() {
    for (const auto& [name, value] : saved_) {
      if (value.second) setenv(name.c_str(), value.first.c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  [[nodiscard]] const TempDir& Dir() const { return dir_; }
  [[nodiscard]] std::string File(const std::string& name) const { return dir_.File(name); }

private:
  void Set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.push_back({name, {old ? old : "", old != nullptr}});
    setenv(name.c_str(), value.c_str(), 1);
  }
  TempDir dir_;
  std::vector<std::pair<std::string, std::pair<std::string, bool>>> saved_;
};

inline std::vector<float> Tone(int64_t frames, int channels, int rate) {
  std::vector<float> block(size_t(frames) * size_t(channels));
  for (int64_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      block[size_t(i) * size_t(channels) + size_t(c)] =
          static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * (330 + 110 * c) * double(i) / rate));
  return block;
}

// A 16-bit PCM WAV of `frames` frames.
inline bool WriteWav(const std::string& path, int64_t frames, int rate = 44100, int channels = 2) {
  LSoundSinkRef sink = CreateWavWriter(path, LWaveFormat::Pcm(uint32_t(rate), uint16_t(channels), 16));
  const std::vector<float> tone = Tone(frames, channels, rate);
  for (int64_t done = 0; done < frames; done += 65536)
    sink->Write(tone.data() + size_t(done) * size_t(channels), int32_t(std::min<int64_t>(65536, frames - done)));
  return !sink->Failed();
}

// GSM 6.10 in WAV (8000 Hz mono); its length is a whole number of 320-sample blocks.
inline bool WriteGsmWav(const std::string& path, int64_t frames) {
  LSoundSinkRef sink = CreateGsmWavWriter(path, 8000);
  const std::vector<float> tone = Tone(frames, 1, 8000);
  sink->Write(tone.data(), int32_t(frames));
  return !sink->Failed();
}

// An MP3 made by the real lame from a WAV of `seconds` (CBR 128, 44.1 kHz stereo).
inline bool WriteMp3(const std::string& path, double seconds) {
  const std::string wav = path + ".source.wav";
  if (!WriteWav(wav, int64_t(seconds * 44100))) return false;
  const int status = RunCommand("lame --quiet --noreplaygain -b 128 '" + wav + "' '" + path + "'");
  unlink(wav.c_str());
  return status == 0;
}

// The window's dialogs, scripted: messages are recorded, questions answered
// from the fields, and the progress window cancels after `cancelAfter` asks.
class ScriptedUi final : public LFileActionUi {
public:
  void ShowMessage(const LActionMessage& message) override { messages.push_back(message); }
  LRepeatableAnswer AskOverwriteSaved() override {
    ++savedQuestions;
    return savedAnswer;
  }
  LRepeatableAnswer AskOverwriteBackup(const std::string& target) override {
    backupQuestions.push_back(target);
    return backupAnswer;
  }
  bool AskOverwriteRenamed() override {
    ++renameQuestions;
    return renameAnswer;
  }
  void BeginProgress(std::string_view title) override { titles.emplace_back(title); }
  void SetProgress(double fraction) override { lastFraction = fraction; }
  void SetStatus(std::string_view text) override { statuses.emplace_back(text); }
  bool CancelRequested() override { return cancelAfter >= 0 && ++cancelAsks > cancelAfter; }

  std::vector<LActionMessage> messages;
  std::vector<std::string> titles, statuses, backupQuestions;
  LRepeatableAnswer savedAnswer{LAnswer::kYes, false};
  LRepeatableAnswer backupAnswer{LAnswer::kYes, false};
  bool renameAnswer = true;
  int savedQuestions = 0, renameQuestions = 0;
  int cancelAfter = -1, cancelAsks = 0;
  double lastFraction = 0;
};

// A tmpfs of `kib` KiB mounted on `path` (root only); unmounted on destruction.
class SmallTmpfs {
public:
  SmallTmpfs(const std::string& path, int kib) : path_(path) {
    if (geteuid() != 0 || !CreateFolderPath(path)) return;
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + std::to_string(kib) + "k").c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  [[nodiscard]] bool Mounted() const { return mounted_; }
  // Fills the file system up to the last `leaveBytes` bytes.
  void Fill(const std::string& name, int64_t leaveBytes = 0) const {
    RunCommand("head -c " + std::to_string(FreeBytes(path_) - leaveBytes) + " /dev/zero > '" + path_ + "/" + name +
               "' 2>/dev/null");
  }

private:
  std::string path_;
  bool mounted_ = false;
};

}  // namespace aurivo::test
