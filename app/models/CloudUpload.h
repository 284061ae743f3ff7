// Uploading recordings to a cloud storage from the Find & Play window,
// without a toolkit: the hand-over of browser redirects, the upload dialog's
// model and the run over the selected recordings.
//
// The window supplies an LCloudUploadUi; LCloudUploadRun::Run works through
// the steps on the progress window's worker thread, calling the Ui for
// everything the user sees (the Ui brings each call to its own thread and
// waits for it where it must answer).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"
#include "app/core/Notify.h"
#include "app/core/SettingsStore.h"
#include "net/CloudProvider.h"

namespace aurivo {

class LRedirectListeners;

namespace cloud_text {
inline constexpr std::string_view kAuthorizingTitle = "%s 승인 중";
inline constexpr std::string_view kConnecting = "%s로 연결 중";
inline constexpr std::string_view kConnected = "성공적으로 연결됨";
inline constexpr std::string_view kDialogTitle = "%s: 다른 이름으로 파일 저장";
inline constexpr std::string_view kDialogHeading = "파일 업로드";
inline constexpr std::string_view kDialogPrompt = "업로드하고자하는 파일 이름을 지정하세요.";
inline constexpr std::string_view kFileNameLabel = "파일 이름:";
inline constexpr std::string_view kFileTypeLabel = "저장 형식:";
inline constexpr std::string_view kUploadButton = "업로드";
inline constexpr std::string_view kInvalidName = "저장하시는 파일의 올바른 이름을 입력하세요.";
inline constexpr std::string_view kInvalidNameCaption = "유효한 파일 이름이 제공되지 않았습니다.";
inline constexpr std::string_view kUploadingTitle = "%s로 업로드";
inline constexpr std::string_view kUploadFailed = "%s로의 업로드가 성공적으로 완료되지 않았습니다.";
inline constexpr std::string_view kUploadFailedCaption = "업로드 실패";
}  // namespace cloud_text

// `pattern` with its one "%s" replaced by `name`.
[[nodiscard]] std::string CloudText(std::string_view pattern, std::string_view name);

// Hands "orvel.aurivo:" addresses from the program's URL dispatcher to the
// waiting sign-ins. Add it to the dispatcher once, on the user-interface thread.
class LCloudUrlListener final : public LUrlListener {
public:
  explicit LCloudUrlListener(LRedirectListeners& redirects);
  LCloudUrlListener();  // the shared set
  bool OnUrl(const std::string& url) override;

private:
  LRedirectListeners& redirects_;
};

// A file type of the upload dialog's "저장 형식:" list.
struct LCloudFileType {
  std::string label;      // "WAV 파일 (*.wav)"
  std::string extension;  // ".wav"
};

// The upload dialog: the storage's folders and files, the proposed name and
// the type list. The window shows it and, on "업로드", calls Accept.
class LCloudUploadDialogModel {
public:
  LCloudUploadDialogModel(LCloudProvider& provider, const LSettingsStore& store, std::string recordingPath);

  [[nodiscard]] std::string Title() const;
  [[nodiscard]] const std::vector<LCloudFileType>& Types() const { return types_; }
  // The remembered type ("Cloud"/"FileFormat", the type's extension), else
  // the recording's own, else the first.
  [[nodiscard]] size_t InitialType() const;
  // The recording's file name.
  [[nodiscard]] std::string ProposedName() const;

  // Browsing: the folder shown and its entries. Open lists a folder through
  // the provider (network; a result of LCloudProvider::List).
  [[nodiscard]] int Open(const LCloudFolder& folder, LCloudProgress& progress);
  [[nodiscard]] const LCloudFolder& Folder() const { return folder_; }
  [[nodiscard]] const std::vector<LCloudEntry>& Entries() const { return entries_; }

  // Checks `name` and, when it is valid, fixes the request (cloud path,
  // folder id, the type's extension appended when needed, an existing
  // file's revision) and remembers the type. False with the message and
  // its caption for an invalid name.
  [[nodiscard]] bool Accept(std::string_view name, size_t type, std::string* message, std::string* caption);
  [[nodiscard]] const LCloudUploadRequest& Request() const { return request_; }

private:
  LCloudProvider& provider_;
  const LSettingsStore& store_;
  std::string recordingPath_;
  std::vector<LCloudFileType> types_;
  LCloudFolder folder_;
  std::vector<LCloudEntry> entries_;
  LCloudUploadRequest request_;
};

// True for a name the storages and removable media all accept: not empty,
// not "." or "..", no control characters and none of \ / : * ? " < > |, no
// trailing blank or dot, at most 255 bytes.
[[nodiscard]] bool IsValidCloudFileName(std::string_view name);
// The cloud path of `name` in `folder`: folder, "/", name, every backslash a slash.
[[nodiscard]] std::string CloudPath(std::string_view folder, std::string_view name);

// The window's side of an upload run.
class LCloudUploadUi {
public:
  // Opens (or retitles) the progress window; it stays until EndProgress.
  virtual LCloudProgress& BeginProgress(const std::string& title) = 0;
  virtual void EndProgress() = 0;
  // Brings the Find & Play window to the front.
  virtual void RaiseFindPlay() = 0;
  // Shows the upload dialog; false when the user cancelled it. On true the
  // model's Accept has taken the name.
  virtual bool ChooseDestination(LCloudUploadDialogModel& model) = 0;
  // A message box.
  virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;

protected:
  ~LCloudUploadUi() = default;
};

class LCloudUploadRun {
public:
  // `parent` receives the completion notification (40859) when every
  // upload succeeded; null sends none.
  LCloudUploadRun(LCloudProvider& provider, const LSettingsStore& store, LNotifyTarget* parent);

  // Signs in and uploads each recording. kCloudDone when every file went
  // up, kCloudCancelled when the user cancelled (the sign-in, a dialog or an
  // upload), kCloudFailed when the sign-in or any upload failed.
  [[nodiscard]] int Run(const std::vector<std::string>& recordings, LCloudUploadUi& ui);
  // The files uploaded so far (their cloud paths).
  [[nodiscard]] const std::vector<std::string>& Uploaded() const { return uploaded_; }

private:
  LCloudProvider& provider_;
  const LSettingsStore& store_;
  LNotifyTarget* parent_;
  std::vector<std::string> uploaded_;
};

}  // namespace aurivo
