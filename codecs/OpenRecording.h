// The choice of reader for a recording file.
#pragma once

#include <string>
#include <string_view>

#include "engine/SoundSource.h"

namespace aurivo {

// Opens a recording by its extension (lower-cased, compared whole): ".wav",
// ".mp3", ".gsm". Any other extension gives the shared silent source, which
// callers treat as a file that cannot be read.
LSoundSourceRef OpenRecording(const std::string& path);

// Opens a file for the backup by substrings of its lower-cased path, tested
// in order: ".wav", ".gsm", ".aif", ".flac", otherwise MP3.
LSoundSourceRef OpenBackupSource(const std::string& path);

// Names the decoder behind a source from the openers above ("wav-pcm16",
// "wav-ima-adpcm", "wav-ms-adpcm", "wav-gsm", "mp3", "gsm", "flac", "aiff",
// ...); "none" for the shared silent source.
std::string ReaderName(const LSoundSource& source);

// Explains a source flag code in a few words ("cannot open the file", ...).
std::string_view SourceFlagText(uint8_t flags);

}  // namespace aurivo
