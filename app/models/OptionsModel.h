// What the "Aurivo 옵션" dialog shows and saves, without the widgets: the
// values read from the settings, the microphone list, the enabling rule and
// the checks run on OK, in the order the user meets them.
//
// User-interface thread only (the capture list is read from the sound
// server). Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/SettingsKeys.h"
#include "app/core/SettingsStore.h"
#include "engine/SoundDevice.h"

namespace aurivo {

// Control identifiers of the page; the window uses them as object names.
namespace options_control {
inline constexpr int kRecordingGroup = 102;
inline constexpr int kFolderEdit = 105;
inline constexpr int kFolderLabel = 106;
inline constexpr int kFolderBrowse = 107;
inline constexpr int kFormatList = 110;
inline constexpr int kFormatLabel = 111;
inline constexpr int kEncoderSettings = 115;
inline constexpr int kLogvaultCheck = 118;
inline constexpr int kServerEdit = 119;
inline constexpr int kServerLabel = 120;
inline constexpr int kCodeEdit = 121;
inline constexpr int kCodeLabel = 122;
inline constexpr int kLogvaultLink = 123;
inline constexpr int kDeviceGroup = 125;
inline constexpr int kMicrophoneList = 127;
inline constexpr int kMicrophoneLabel = 128;
}  // namespace options_control

// Items of the format list; the position is what "RecordingFormat" stores.
using settings::kRecordingFormatMp3;
using settings::kRecordingFormatWav;

// The page's texts that the checks show.
namespace options_text {
inline constexpr std::string_view kInvalidEntryTitle = "잘못된 항목";
inline constexpr std::string_view kServerMissing = "Logvault 서버 세부 정보를 입력하십시오.";
inline constexpr std::string_view kCodeMissing = "Logvault 액세스 코드 세부 정보를 입력하십시오.";
inline constexpr std::string_view kInvalidFolderTitle = "잘못된 폴더";
inline constexpr std::string_view kAskCreateFolder =
    "귀하가 선택한 기본 레코딩 폴더는 %s 존재하지 않습니다. 지금 만들시겠습니까?";
inline constexpr std::string_view kCreateButton = "제작";
inline constexpr std::string_view kCancelButton = "취소";
inline constexpr std::string_view kCannotCreateTitle = "폴더를 만들 수 없습니다.";
inline constexpr std::string_view kCannotCreate = "폴더 %s 만들 수 없습니다.";
}  // namespace options_text

// Longest text the settings read back whole (UTF-16 units): the Logvault
// edits hold no more, so what OK saves is what the next start reads.
inline constexpr int kOptionsTextLimit = static_cast<int>(kSettingsReadUnits) - 1;

// Everything the user can change on the page.
struct LOptionsValues {
  std::string recordingsFolder;
  int32_t recordingFormat = kRecordingFormatWav;
  bool recordToLogvault = false;
  std::string logvaultServer;
  std::string logvaultCode;
  int32_t microphone = 0;  // position in LOptionsModel::Microphones()

  bool operator==(const LOptionsValues&) const = default;
};

// One entry of the microphone list.
struct LMicrophoneEntry {
  std::string name;           // display name: shown, and saved as the choice
  int32_t captureIndex = 0;   // its index in the capture list
};

// Which controls take input. With the Logvault recorder chosen the server
// and the access code apply; otherwise the folder and the format do.
struct LOptionsEnabling {
  bool folderAndFormat = true;  // 105, 107, 110, 115
  bool logvault = false;        // 119, 121
};
[[nodiscard]] constexpr LOptionsEnabling OptionsEnabling(bool recordToLogvault) {
  return {!recordToLogvault, recordToLogvault};
}

// How the checks talk to the user; the window answers with message boxes.
class LOptionsPrompts {
public:
  virtual ~LOptionsPrompts() = default;
  // Shows `text` under `title`; then the focus goes to control `control`
  // (0: stays where it is).
  virtual void Tell(int control, std::string_view title, std::string_view text) = 0;
  // Asks with two buttons; true when `yes` was chosen.
  virtual bool Ask(std::string_view title, std::string_view text, std::string_view yes, std::string_view no) = 0;
};

class LOptionsModel {
public:
  LOptionsModel(const LSettingsStore& store, LCaptureDevice& capture);

  // Reads the settings and the capture list. The default recordings folder
  // is created when no other is stored.
  [[nodiscard]] LOptionsValues Load();

  // The capture list without the streaming entry: the stream source is
  // never the microphone.
  [[nodiscard]] const std::vector<LMicrophoneEntry>& Microphones() const { return microphones_; }
  // The selection record of a list position: its capture index, the family
  // its index falls in, and the channel value stored with the old choice.
  [[nodiscard]] LSoundDeviceSpec MicrophoneSpec(int32_t position) const;

  // The OK checks, then the save. Any failed check keeps every setting as it
  // was and returns false. A missing folder is created (one level) when the
  // user agrees.
  [[nodiscard]] bool ValidateAndSave(const LOptionsValues& values, LOptionsPrompts& prompts) const;

private:
  void Save(const LOptionsValues& values) const;

  const LSettingsStore& store_;
  LCaptureDevice& capture_;
  std::vector<LMicrophoneEntry> microphones_;
  int32_t plainInputs_ = 0;     // capture indices 1 … plainInputs_ are plain inputs
  int32_t storedChannel_ = 0;   // the companion value of the stored choice, kept
};

// Replaces the first "%s" of `pattern` with `value`.
[[nodiscard]] std::string FillIn(std::string_view pattern, std::string_view value);

// True when `path` names a folder (through symbolic links).
[[nodiscard]] bool FolderExists(const std::string& path);
// Creates `path` when its parent folder exists: one level, never more.
[[nodiscard]] bool CreateOneFolder(const std::string& path);

}  // namespace aurivo
