/*
 * Supplies the pieces of a cloud upload that need no window. LCloudUploadRun::Run signs in through
 * the provider and then, for each recording, builds a fresh LCloudUploadDialogModel, has the Ui
 * show it, and uploads the request that the model's Accept filled in. The model remembers the
 * chosen type in the settings store and reads it back as the next initial type. LCloudUrlListener
 * only forwards redirect addresses to the shared LRedirectListeners.
 */
#include "app/models/CloudUpload.h"

#include "app/core/NotifyCodes.h"
#include "app/core/SettingsKeys.h"
#include "net/CloudRedirect.h"

namespace aurivo {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // ASCII letters only: bytes of UTF-8 characters pass through unchanged, so names compare
  // case-blind for A-Z alone.
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

std::string ExtensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  // The extension keeps its dot and is lowercased: "take.b.WAV" gives ".wav". A leading dot
  // (".wav" alone) or no dot gives empty.
  if (dot == std::string_view::npos || dot == 0) return {};
  return Lower(name.substr(dot));
}

std::string FileNameOf(std::string_view path) {
  // Only '/' separates, so a name with backslashes is taken whole.
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::string CloudText(std::string_view pattern, std::string_view name) {
  std::string text(pattern);
  // Only the first "%s" is replaced, and the inserted name is not scanned again; a pattern without
  // one comes back unchanged.
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name);
  return text;
}

LCloudUrlListener::LCloudUrlListener(LRedirectListeners& redirects) : redirects_(redirects) {}
LCloudUrlListener::LCloudUrlListener() : redirects_(LRedirectListeners::Shared()) {}

// The result is whatever HandOver reports for the address.
bool LCloudUrlListener::OnUrl(const std::string& url) { return redirects_.HandOver(url); }

bool IsValidCloudFileName(std::string_view name) {
  // The length limit counts bytes, not characters, so a UTF-8 name reaches it sooner than its
  // character count suggests.
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  if (name.back() == ' ' || name.back() == '.') return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::string CloudPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // One trailing slash is dropped before joining, so "" and "/" both give "/name" and "/Music/"
  // gives "/Music/name".
  if (path.ends_with('/')) path.pop_back();
  path += "/";
  path += name;
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

LCloudUploadDialogModel::LCloudUploadDialogModel(LCloudProvider& provider, const LSettingsStore& store,
                                                 std::string recordingPath)
    : provider_(provider),
      store_(store),
      recordingPath_(std::move(recordingPath)),
      types_{{"WAV 파일 (*.wav)", ".wav"}, {"MP3 파일 (*.mp3)", ".mp3"}},
      folder_{"", provider.Kind() == LCloudKind::kGoogleDrive ? "root" : ""} {}

std::string LCloudUploadDialogModel::Title() const { return CloudText(cloud_text::kDialogTitle, provider_.Name()); }

size_t LCloudUploadDialogModel::InitialType() const {
  const std::string remembered = Lower(Get(store_, settings::kCloudFileFormat));
  const std::string own = ExtensionOf(FileNameOf(recordingPath_));
  // The remembered type is tried before the recording's own extension; an empty or unlisted one
  // (say ".flac") falls through, and index 0 is the last resort.
  for (const std::string& wanted : {remembered, own}) {
    for (size_t i = 0; i < types_.size(); ++i)
      if (!wanted.empty() && types_[i].extension == wanted) return i;
  }
  return 0;
}

std::string LCloudUploadDialogModel::ProposedName() const { return FileNameOf(recordingPath_); }

int LCloudUploadDialogModel::Open(const LCloudFolder& folder, LCloudProgress& progress) {
  std::vector<LCloudEntry> entries;
  const int result = provider_.List(folder, &entries, progress);
  // On a failed listing the previous folder and its entries stay, so the dialog keeps showing what
  // it showed.
  if (result != kCloudDone) return result;
  folder_ = folder;
  entries_ = std::move(entries);
  return kCloudDone;
}

bool LCloudUploadDialogModel::Accept(std::string_view name, size_t type, std::string* message, std::string* caption) {
  // The out-parameters are written only here and must not be null when the name may be invalid.
  if (!IsValidCloudFileName(name) || type >= types_.size()) {
    *message = std::string(cloud_text::kInvalidName);
    *caption = std::string(cloud_text::kInvalidNameCaption);
    return false;
  }
  std::string fileName(name);
  const std::string extension = ExtensionOf(fileName);
  bool offered = false;
  // The type's extension is appended only when the name ends in none of the offered ones: with
  // type 0, "take" becomes "take.wav", "take.txt" becomes "take.txt.wav", and "take.mp3" stays as
  // it is, though ".wav" is what gets remembered.
  for (const LCloudFileType& t : types_) offered = offered || t.extension == extension;
  if (!offered) fileName += types_[type].extension;
  Set(store_, settings::kCloudFileFormat, types_[type].extension);

  // Reset on each Accept so nothing carries over from an earlier name.
  request_ = {};
  request_.localPath = recordingPath_;
  request_.cloudPath = CloudPath(folder_.path, fileName);
  request_.folderId = folder_.id;
  // A file of that name in the folder is replaced rather than doubled:
  // Dropbox updates its revision, Drive replaces it by id, OneDrive overwrites.
  for (const LCloudEntry& entry : entries_) {
    // Matching uses the entries of the last successful Open; folders are skipped, and when several
    // files match, the last one sets the request.
    if (entry.folder || Lower(entry.name) != Lower(fileName)) continue;
    switch (provider_.Kind()) {
      case LCloudKind::kDropbox: request_.revision = entry.revision; break;
      case LCloudKind::kGoogleDrive: request_.revision = entry.id; break;
      case LCloudKind::kOneDrive: request_.overwrite = true; break;
    }
  }
  return true;
}

LCloudUploadRun::LCloudUploadRun(LCloudProvider& provider, const LSettingsStore& store, LNotifyTarget* parent)
    : provider_(provider), store_(store), parent_(parent) {}

int LCloudUploadRun::Run(const std::vector<std::string>& recordings, LCloudUploadUi& ui) {
  uploaded_.clear();
  // No recordings means no sign-in and no completion message.
  if (recordings.empty()) return kCloudDone;
  const std::string name(provider_.Name());
  LCloudProgress& signIn = ui.BeginProgress(CloudText(cloud_text::kAuthorizingTitle, name));
  signIn.SetText(CloudText(cloud_text::kConnecting, name), false);
  const int authorized = provider_.Authorize(signIn);
  if (authorized != kCloudDone) {
    ui.EndProgress();
    // The sign-in's own result is passed on, whether cancelled or failed.
    return authorized;
  }
  signIn.SetText(std::string(cloud_text::kConnected), false);
  ui.EndProgress();
  ui.RaiseFindPlay();

  bool failed = false;
  for (const std::string& recording : recordings) {
    // Each recording gets a new model, so every dialog starts at the root again and rereads the
    // remembered type.
    LCloudUploadDialogModel model(provider_, store_, recording);
    if (!ui.ChooseDestination(model)) return kCloudCancelled;
    LCloudProgress& progress = ui.BeginProgress(CloudText(cloud_text::kUploadingTitle, name));
    const int result = provider_.Upload(model.Request(), progress);
    ui.EndProgress();
    // A cancelled upload ends the whole run; a failed one is reported and the run goes on with the
    // next recording.
    if (result == kCloudCancelled) return kCloudCancelled;
    if (result != kCloudDone) {
      failed = true;
      ui.ShowMessage(CloudText(cloud_text::kUploadFailed, name), std::string(cloud_text::kUploadFailedCaption));
      continue;
    }
    uploaded_.push_back(model.Request().cloudPath);
  }
  // Uploaded() still lists the files that went up when the run ends failed or cancelled.
  if (failed) return kCloudFailed;
  if (parent_) (void)parent_->PostMessage(SessionMessage(SessionCode::UploadDone));
  return kCloudDone;
}

}  // namespace aurivo
