/*
 * Opens inputs with the reader the program would choose, turns a failed open into one message, and
 * manages outputs written under a temporary name. LOutputFile is used in order: Prepare, then
 * writing to WritePath, then Commit or Fail. The destructor calls Discard, so an output that is
 * neither committed nor failed still has its temporary file removed. path_ and temporary_ carry
 * the state between calls: a temporary path is renamed onto the link-followed target at Commit,
 * while a direct path to a device or pipe is left as written.
 */
#include "tools/aurivo-tool/ToolFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "codecs/FileByteSource.h"
#include "codecs/Mp3Source.h"
#include "codecs/OpenRecording.h"
#include "codecs/WavReader.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "tools/aurivo-tool/Commands.h"

namespace aurivo::tool {

LSoundSourceRef OpenInput(const std::string& path, bool backup) {
  if (!backup) {
    // OpenRecording returns the shared silent source for an extension it does not handle. Only
    // that identity check sends such a file to the backup reader.
    LSoundSourceRef source = OpenRecording(path);
    if (source.Get() != LSilentSource::Shared()) return source;  // an extension recordings have
  }
  return OpenBackupSource(path);
}

int CannotRead(const std::string& path, const LSoundSource& source) {
  // Only a failed open is retried on the file system to obtain errno. If that open now succeeds,
  // error is 0 and the flag text is printed instead.
  if (source.Flags() == kSourceCannotOpen) {
    // The readers keep no reason; the file system has one.
    LFile file;
    const int error = file.Open(path, LFileMode::kRead) ? 0 : file.LastError();
    if (error != 0) return Fail(kExitFailed, "cannot open '" + path + "': " + std::strerror(error));
  }
  return Fail(kExitFailed, "cannot read '" + path + "': " + std::string(SourceFlagText(source.Flags())) + " (flags " +
                               std::to_string(source.Flags()) + ")");
}

void ReportDamage(const std::string& path, const LSoundSource& source) {
  const auto* mp3 = dynamic_cast<const LMp3Source*>(&source);
  // The cast fails for any wrapper, such as a speed chain, and then nothing is printed. Exactly 1
  // damaged frame is written without the plural "s".
  if (!mp3 || mp3->DamagedFrames() == 0) return;
  std::fprintf(stderr, "aurivo-tool: '%s' has %lld damaged MP3 frame%s, read as silence\n", path.c_str(),
               static_cast<long long>(mp3->DamagedFrames()), mp3->DamagedFrames() == 1 ? "" : "s");
}

bool HasExtension(const std::string& path, const std::string& extension) {
  // For example, "TAKE.WAV" matches ".wav". The lambda takes unsigned char so that tolower never
  // receives a negative value.
  if (path.size() < extension.size()) return false;
  const std::string tail = path.substr(path.size() - extension.size());
  return std::equal(tail.begin(), tail.end(), extension.begin(), extension.end(),
                    [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

int LOutputFile::Prepare(const std::string& input, const std::string& target) {
  // Discard first, so reusing the object drops an earlier temporary file. targetExisted_ is
  // recorded here for the wording of the message in Fail.
  Discard();
  target_ = target;
  targetExisted_ = PathExists(target);
  if (IsSameFile(input, target))
    return tool::Fail(kExitUsage, "'" + target + "' is the input file; write the output to another file");
  if (targetExisted_ && !IsExistingFile(target)) {
    // temporary_ stays false, so neither Commit nor Discard moves or removes this path.
    path_ = target;  // a device or a pipe; a folder fails when it is opened
    return kExitOk;
  }
  // A link stays a link: the file it leads to is replaced.
  const std::string destination = FollowLink(target);
  const size_t slash = destination.find_last_of('/');
  const std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
  // For example, "/music/take.wav" in process 4242 gives "/music/.take.wav.aurivo-tool-4242.tmp",
  // then "-1.tmp" up to "-99.tmp". The name sits in the destination's own folder, so Commit
  // renames within one folder.
  const std::string stem =
      ParentFolder(destination) + "/." + name + ".aurivo-tool-" + std::to_string(CurrentProcessId());
  for (int n = 0; n < 100; ++n) {
    const std::string candidate = stem + (n ? "-" + std::to_string(n) : "") + ".tmp";
    if (!PathExists(candidate)) {
      path_ = candidate;
      temporary_ = true;
      return kExitOk;
    }
  }
  return tool::Fail(kExitFailed, "no free temporary name next to '" + target + "'");
}

int LOutputFile::Commit() {
  int error = 0;
  // The link is followed again so that a symbolic link target keeps being a link. On failure, Fail
  // removes the temporary file and prints strerror.
  if (temporary_ && !MoveFileReplacing(path_, FollowLink(target_), &error))
    return Fail(std::string("cannot put it in place: ") + std::strerror(error));
  path_.clear();
  temporary_ = false;
  return kExitOk;
}

int LOutputFile::Fail(const std::string& why) {
  // This is read before Discard clears path_. A direct write may have changed the target partly,
  // so no claim about the target's state is added to the message.
  const bool direct = !path_.empty() && !temporary_;
  Discard();
  return tool::Fail(kExitFailed, "writing '" + target_ + "' failed (" + why + ")" +
                                     (direct                 ? std::string()
                                      : targetExisted_       ? "; the file was left as it was"
                                                             : "; no file was made"));
}

void LOutputFile::Discard() {
  // Only a temporary file is ever removed, and the result of the removal is ignored.
  if (temporary_) (void)RemoveFile(path_);
  path_.clear();
  temporary_ = false;
}

bool IsFinishedWav(const std::string& path) {
  std::unique_ptr<LByteSource> bytes;
  LWavLayout layout;
  // True only when the file opens, its header parses, and the sizes are final, not streaming
  // placeholders.
  return OpenFileByteSource(path, &bytes) && ParseWavHeader(*bytes, &layout) == kSourceOk && !layout.StreamingSizes();
}

}  // namespace aurivo::tool
