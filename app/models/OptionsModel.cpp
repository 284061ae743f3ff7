#include "app/models/OptionsModel.h"

#include <filesystem>

#include "app/core/SettingsKeys.h"
#include "platform/Folders.h"

namespace aurivo {

LOptionsModel::LOptionsModel(const LSettingsStore& store, LCaptureDevice& capture)
    : store_(store), capture_(capture) {}

LOptionsValues LOptionsModel::Load() {
  LOptionsValues values;
  const int32_t format = Get(store_, settings::kRecordingFormat);
  // A value no item stands for shows the first item rather than none.
  values.recordingFormat = format == kRecordingFormatMp3 ? kRecordingFormatMp3 : kRecordingFormatWav;
  values.recordingsFolder = Get(store_, settings::kRecordingsFolder);
  values.recordToLogvault = Get(store_, settings::kRecordToLogvault);
  values.logvaultServer = Get(store_, settings::kLogvaultServer);
  values.logvaultCode = Get(store_, settings::kLogvaultCode);

  const std::vector<std::string> names = capture_.CaptureNames();
  const bool streamingListed = names.size() > 1 && names.back() == kStreamingEntryName;
  plainInputs_ = static_cast<int32_t>(names.size()) - 1 - (streamingListed ? 1 : 0);
  microphones_.clear();
  for (size_t i = 0; i < names.size(); ++i) {
    // An input that calls itself the stream source goes too: it is the
    // virtual device, never a microphone.
    if (names[i] == kStreamingEntryName) continue;
    microphones_.push_back({names[i], static_cast<int32_t>(i)});
  }

  const LSoundDeviceChoice choice = Get(store_, settings::kRecordInDevice);
  storedChannel_ = choice.channel;
  const LSoundDeviceSpec stored = capture_.SelectByName(choice.name, choice.channel);
  for (size_t position = 0; position < microphones_.size(); ++position)
    if (microphones_[position].captureIndex == stored.index) values.microphone = static_cast<int32_t>(position);
  return values;
}

LSoundDeviceSpec LOptionsModel::MicrophoneSpec(int32_t position) const {
  LSoundDeviceSpec spec{kDeviceKindPlain, 0, storedChannel_, 0};
  if (position < 0 || static_cast<size_t>(position) >= microphones_.size()) return spec;
  spec.index = microphones_[position].captureIndex;
  if (spec.index > plainInputs_) {
    spec.kind = kDeviceKindStreaming;
    spec.flag = 1;
  }
  return spec;
}

bool LOptionsModel::ValidateAndSave(const LOptionsValues& values, LOptionsPrompts& prompts) const {
  using namespace options_text;
  if (values.recordToLogvault) {
    if (values.logvaultServer.empty()) {
      prompts.Tell(options_control::kServerEdit, kInvalidEntryTitle, kServerMissing);
      return false;
    }
    if (values.logvaultCode.empty()) {
      prompts.Tell(options_control::kCodeEdit, kInvalidEntryTitle, kCodeMissing);
      return false;
    }
  }
  // The folder is saved whichever recorder is chosen, so it is checked
  // either way.
  const std::string& folder = values.recordingsFolder;
  if (!FolderExists(folder)) {
    if (!prompts.Ask(kInvalidFolderTitle, FillIn(kAskCreateFolder, folder), kCreateButton, kCancelButton))
      return false;
    if (!CreateOneFolder(folder)) {
      prompts.Tell(0, kCannotCreateTitle, FillIn(kCannotCreate, folder));
      return false;
    }
  }
  Save(values);
  return true;
}

void LOptionsModel::Save(const LOptionsValues& values) const {
  // A write the store cannot make is dropped, as everywhere: the store
  // reports nothing to the user.
  using namespace settings;
  Set(store_, kRecordingsFolder, values.recordingsFolder);
  Set(store_, kDefaultRecordFolder, values.recordingsFolder);
  // The name the user saw in the list, not a fresh look-up by index: a
  // device plugged in or out meanwhile would shift the indices.
  const bool listed = values.microphone >= 0 && static_cast<size_t>(values.microphone) < microphones_.size();
  const std::string name = listed ? microphones_[values.microphone].name : std::string(kDefaultInputName);
  Set(store_, kRecordInDevice, LSoundDeviceChoice{name, MicrophoneSpec(values.microphone).channel});
  Set(store_, kRecordingFormat, values.recordingFormat);
  Set(store_, kRecordToLogvault, values.recordToLogvault);
  Set(store_, kLogvaultServer, values.logvaultServer);
  Set(store_, kLogvaultCode, values.logvaultCode);
}

std::string FillIn(std::string_view pattern, std::string_view value) {
  std::string text(pattern);
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, value);
  return text;
}

bool FolderExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

bool CreateOneFolder(const std::string& path) {
  if (path.empty() || !FolderExists(ParentFolder(path))) return false;
  return CreateFolderPath(path);
}

}  // namespace aurivo
