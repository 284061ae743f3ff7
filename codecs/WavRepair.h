// Repairing a WAV recording whose writer never finished it (the program
// was killed, or the power went): such a file still has the header written
// at the start of the recording, whose sizes say "still being written"
// (data size 0xFFFFFF01 or more, RIFF size 0xFFFFFFFF). Our reader follows
// it to the end of the file, but other players take those sizes at their
// word and show a length of hours.
//
// The repair states what is on disk: data size = the bytes after the data
// chunk header, rounded down to whole blocks (the block alignment of the
// format); RIFF size to match; and, for a file with a "fact" chunk, the
// frames those blocks hold (GSM 06.10: 320 per 65-byte block; IMA and
// Microsoft ADPCM: their samples per block; PCM, float, A-law, µ-law: one
// frame per block). The file then ends as a finished recording does: after
// the last whole block, plus the pad byte when the data size is odd; a block
// on disk only in part (the write the crash interrupted) cannot be played
// and goes. The audio before it is not touched. A complete file, or anything
// that is not a WAV file with a usable format, is left as it is.
//
// Run it only on files that nothing is writing.
#pragma once

#include <cstdint>
#include <string>

namespace aurivo {

enum class LWavRepairResult : uint8_t {
  kRepaired,  // the header now states the whole blocks on disk
  kComplete,  // its header states its sizes already: left as it was
  kNotWav,    // not a RIFF/WAVE file with a fmt and a data chunk and a block size: left as it was
  kFailed,    // could not be read or written
};

[[nodiscard]] LWavRepairResult RepairOpenEndedWav(const std::string& path);

}  // namespace aurivo
