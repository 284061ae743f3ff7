// Inputs and outputs of the audio commands: which reader opens a file, how
// a file that cannot be read is reported, and outputs written under a
// temporary name so that a failure never leaves a partial file behind.
#pragma once

#include <string>

#include "engine/SoundSource.h"

namespace aurivo::tool {

// Opens an input with the reader the program would use: by extension as
// recordings are opened (".wav", ".mp3", ".gsm"), any other file as the
// backup opens it (AIFF/AIFC for ".aif…", FLAC for ".flac", else MP3).
// `backup` takes the backup's choice for every file.
LSoundSourceRef OpenInput(const std::string& path, bool backup);

// Prints why `path` cannot be read (one line) and returns kExitFailed.
int CannotRead(const std::string& path, const LSoundSource& source);

// Warns (one line) when reading `source` met damaged MP3 frames, which it
// delivered as silence.
void ReportDamage(const std::string& path, const LSoundSource& source);

// True when the file name ends in `extension` (".wav"), in any case.
[[nodiscard]] bool HasExtension(const std::string& path, const std::string& extension);

// An output file made under a temporary name in its folder (the folder of
// the file a symbolic link leads to) and renamed into place once complete.
// Until Commit() the target stays as it was; a discarded output removes its
// temporary file. A target that exists but is no regular file (/dev/null, a
// pipe) is written directly: renaming over it would replace the device.
class LOutputFile {
public:
  LOutputFile() = default;
  LOutputFile(const LOutputFile&) = delete;
  LOutputFile& operator=(const LOutputFile&) = delete;
  ~LOutputFile() { Discard(); }

  // Refuses a target that is the input itself (by device and inode, so also
  // through a link or another spelling): kExitUsage. kExitFailed when no
  // temporary name is free. Each refusal prints one line.
  [[nodiscard]] int Prepare(const std::string& input, const std::string& target);
  // Where the writer writes: the temporary name, or the target itself.
  [[nodiscard]] const std::string& WritePath() const { return path_; }
  [[nodiscard]] bool Temporary() const { return temporary_; }

  // Moves the finished file into place; kExitFailed (one line printed, the
  // temporary file removed) when it cannot.
  [[nodiscard]] int Commit();
  // Removes the temporary file (unless committed) and prints that `target`
  // was not written, with `why`; returns kExitFailed.
  int Fail(const std::string& why);
  void Discard();

private:
  std::string target_;  // as given
  std::string path_;    // WritePath(); empty once committed or discarded
  bool temporary_ = false;
  bool targetExisted_ = false;
};

// True when the WAV file at `path` has its final header (a writer that was
// cut short leaves the provisional sizes).
[[nodiscard]] bool IsFinishedWav(const std::string& path);

}  // namespace aurivo::tool
