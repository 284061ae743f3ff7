// aurivo-tool cloud upload dropbox|drive|onedrive FILE [--folder F] [--overwrite]
// aurivo-tool cloud list dropbox|drive|onedrive [FOLDER]
// Uses the tokens the program stored when it signed in (refreshing them as
// it would); it never opens a browser, so without tokens it fails. The
// uploaded file keeps its name. Exit 0 done, 1 cancelled, 2 failed (the
// message on standard error).
#include <cstdio>
#include <string>
#include <vector>

#include "net/CloudProvider.h"
#include "platform/Signals.h"
#include "tools/aurivo-tool/Commands.h"

namespace aurivo::tool {
namespace {

// Adapts the blocked termination signals to the provider's progress interface. Cancellation is
// polled from the signals' handle, and each provider message goes to standard error with the
// "aurivo-tool: cloud:" prefix.
class ToolProgress final : public LCloudProgress {
public:
  explicit ToolProgress(const LTerminationSignals& signals) : signals_(signals) {}
  [[nodiscard]] bool IsCancelled() override { return LCancel{signals_.Handle()}.Requested(); }
  void ShowMessage(const std::string& text) override { std::fprintf(stderr, "aurivo-tool: cloud: %s\n", text.c_str()); }

private:
  // Only a reference is held, so the LTerminationSignals must outlive this object; in Cloud both
  // are locals, and signals is declared first.
  const LTerminationSignals& signals_;
};

// The match is exact, so "Dropbox" is refused. On an unknown name *kind is left untouched and
// false is returned.
bool KindOf(const std::string& name, LCloudKind* kind) {
  if (name == "dropbox") *kind = LCloudKind::kDropbox;
  else if (name == "drive") *kind = LCloudKind::kGoogleDrive;
  else if (name == "onedrive") *kind = LCloudKind::kOneDrive;
  else return false;
  return true;
}

int Cloud(const std::vector<std::string>& args) {
  LCloudKind kind{};
  // Upload needs at least the subcommand, the provider and FILE. List allows at most one extra
  // argument, the folder. A bad provider name makes both flags false and prints the usage text.
  const bool upload = args.size() >= 3 && args[0] == "upload" && KindOf(args[1], &kind);
  const bool list = args.size() >= 2 && args.size() <= 3 && args[0] == "list" && KindOf(args[1], &kind);
  if (!upload && !list)
    return Fail(kExitUsage,
                "usage: cloud upload dropbox|drive|onedrive FILE [--folder F] [--overwrite] | "
                "cloud list dropbox|drive|onedrive [FOLDER]");
  LTerminationSignals signals;
  // Blocking has to succeed before any network work, because ToolProgress learns about
  // cancellation only through these signals.
  if (!signals.Block()) return Fail(2, "cannot watch for SIGINT");
  ToolProgress progress(signals);
  const LSettingsStore store;
  auto provider = MakeCloudProvider(kind, store);
  // With the browser disabled, Authorize can only use stored tokens. Any result other than
  // kCloudDone is returned unchanged as the exit status.
  provider->AllowBrowser(false);
  if (const int authorized = provider->Authorize(progress); authorized != kCloudDone) return authorized;

  std::string folder = "/";
  bool overwrite = false;
  // Options begin after FILE for upload (index 3) and after the provider for list (index 2). A
  // "--folder" with no value after it falls through to the unknown-option error.
  for (size_t i = upload ? 3 : 2; i < args.size(); ++i) {
    if (upload && args[i] == "--folder" && i + 1 < args.size()) folder = args[++i];
    else if (upload && args[i] == "--overwrite") overwrite = true;
    else if (list) folder = args[i];
    else return Fail(kExitUsage, "cloud: unknown option " + args[i]);
  }
  if (list) {
    std::vector<LCloudEntry> entries;
    const bool drive = kind == LCloudKind::kGoogleDrive;
    // Drive takes a folder id in the second field, with "/" turned into "root". The other
    // providers take the path in the first field. For example, "list drive" sends {"", "root"} and
    // "list dropbox /Music" sends {"/Music", ""}.
    const int result = provider->List({drive ? "" : folder, drive ? (folder == "/" ? "root" : folder) : ""}, &entries,
                                      progress);
    // The entries are printed whatever the result, as tab-separated kind, name, size and id, and
    // then the result becomes the exit status.
    for (const LCloudEntry& entry : entries)
      std::printf("%s\t%s\t%llu\t%s\n", entry.folder ? "folder" : "file", entry.name.c_str(),
                  static_cast<unsigned long long>(entry.size), entry.id.c_str());
    return result;
  }
  const std::string& file = args[2];
  const size_t slash = file.rfind('/');
  LCloudUploadRequest request;
  request.localPath = file;
  std::string base = folder;
  if (kind == LCloudKind::kGoogleDrive) {
    request.folderId = folder == "/" ? "root" : folder;  // Drive names folders by id
    base = "";
  }
  // This removes one trailing slash so that the join below never doubles it: folder "/" becomes
  // "/song.wav", and "/Music/" becomes "/Music/song.wav". On Drive, base is empty, so the path is
  // just "/song.wav".
  if (base.ends_with('/')) base.pop_back();
  // Only the part after the last '/' of the local path is kept, so "rec/a.wav" uploads as "a.wav".
  request.cloudPath = base + "/" + (slash == std::string::npos ? file : file.substr(slash + 1));
  request.overwrite = overwrite;
  const int result = provider->Upload(request, progress);
  // On success this prints the provider's web address when it has one, and otherwise the cloud
  // path that was requested.
  if (result == kCloudDone) std::printf("%s\n", provider->WebAddress().empty() ? request.cloudPath.c_str()
                                                                               : provider->WebAddress().c_str());
  return result;
}

LCommandRegistrar cloudReg("cloud", &Cloud);

}  // namespace
}  // namespace aurivo::tool
