// aurivo-tool info, decode, convert and levels, run as real processes on
// files written by our writer, with sox reading our output as the oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/OpenRecording.h"
#include "codecs/WavReader.h"
#include "codecs/WavWriter.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

struct Result {
  int status;
  std::string out;
  std::string err;
};

Result Tool(const std::string& args) {
  Result result;
  result.status = test::RunCommand(std::string(AURIVO_TOOL_PATH) + " " + args + " 2>/dev/null", &result.out);
  return result;
}

// The tool with its standard error kept; `limitKiB` > 0 caps the size of any
// file it writes (a full disk, without needing one): writes beyond it fail.
Result ToolWithErrors(const test::TempDir& dir, const std::string& args, int limitKiB = 0) {
  const std::string errors = dir.File("stderr.txt");
  std::string command = std::string(AURIVO_TOOL_PATH) + " " + args + " 2>'" + errors + "'";
  if (limitKiB > 0)  // bash counts in KiB; an ignored SIGXFSZ stays ignored across exec
    command = "bash -c \"ulimit -f " + std::to_string(limitKiB) + "; trap '' XFSZ; exec " + command + "\"";
  Result result;
  result.status = test::RunCommand(command, &result.out);
  result.err = test::ReadFileText(errors);
  test::RunCommand("rm -f '" + errors + "'");
  return result;
}

// One line, from the tool.
void ExpectOneLine(const std::string& err, const std::string& context) {
  EXPECT_EQ(err.rfind("aurivo-tool: ", 0), 0u) << context << ": " << err;
  EXPECT_EQ(test::CountOccurrences(err, "\n"), 1u) << context << ": " << err;
}

// The names in a folder, in order.
std::string Listing(const std::string& folder) {
  std::string out;
  test::RunCommand("ls -A '" + folder + "'", &out);
  return out;
}

std::map<std::string, std::string> KeyValues(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// A stereo 16-bit file: a 1 kHz sine at half scale on the left, silence on the right.
void WriteTone(const std::string& path, int frames, int rate = 44100) {
  LSoundSinkRef sink = CreateWavWriter(path, LWaveFormat::Pcm(rate, 2, 16));
  std::vector<float> block(size_t(frames) * 2, 0.0f);
  for (int i = 0; i < frames; ++i) block[2 * i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * i / rate));
  for (int at = 0; at < frames; at += 8192) sink->Write(block.data() + 2 * at, std::min(8192, frames - at));
}

class AudioCommands : public testing::Test {
protected:
  test::TempDir dir_;
};

TEST_F(AudioCommands, InfoPrintsKeysAndExitStatus) {
  const std::string wav = dir_.File("tone.wav");
  WriteTone(wav, 22050 + 17);
  const Result ok = Tool("info " + wav);
  EXPECT_EQ(ok.status, 0);
  const auto values = KeyValues(ok.out);
  EXPECT_EQ(values.at("reader"), "wav-pcm16");
  EXPECT_EQ(values.at("rate"), "44100");
  EXPECT_EQ(values.at("channels"), "2");
  EXPECT_EQ(values.at("frames"), "22067");
  EXPECT_EQ(values.at("duration"), "0:00:00.500");
  EXPECT_EQ(values.at("flags"), "0");

  struct Row {
    std::string args;
    int status;
    std::string flags;
  };
  ASSERT_EQ(test::RunCommand("printf 'not audio at all' > " + dir_.File("tone.ogg")), 0);
  const Row failures[] = {{"info " + dir_.File("missing.wav"), 1, "4"},
                          {"info " + dir_.File("tone.ogg"), 1, "3"},
                          {"info " + dir_.File("missing.ogg"), 1, "4"},
                          {"info", 2, ""},
                          {"info a b", 2, ""},
                          {"frobnicate", 2, ""}};
  for (const Row& row : failures) {
    const Result r = Tool(row.args);
    EXPECT_EQ(r.status, row.status) << row.args;
    if (!row.flags.empty()) {
      EXPECT_EQ(KeyValues(r.out)["flags"], row.flags) << row.args;
    }
  }
}

// Every file that cannot be read says why on one line, the info keys still
// printed for scripts.
TEST_F(AudioCommands, UnreadableInputsSayWhy) {
  ASSERT_EQ(test::RunCommand("mkdir " + dir_.File("folder.wav") + " && printf 'RIFF' > " + dir_.File("short.wav")), 0);
  struct Row {
    std::string file;
    std::string flags;
    std::string reason;
  };
  const Row rows[] = {{dir_.File("missing.wav"), "4", "No such file"},
                      {dir_.File("folder.wav"), "4", "Is a directory"},
                      {dir_.Path(), "4", "Is a directory"},
                      {dir_.File("short.wav"), "3", "not a recognised audio file"}};
  for (const Row& row : rows) {
    for (const std::string command : {"info", "levels", "decode"}) {
      SCOPED_TRACE(command + " " + row.file);
      const Result r =
          ToolWithErrors(dir_, command + " '" + row.file + "'" + (command == "decode" ? " " + dir_.File("o.wav") : ""));
      EXPECT_EQ(r.status, 1);
      ExpectOneLine(r.err, row.file);
      EXPECT_NE(r.err.find(row.reason), std::string::npos) << r.err;
      if (command == "info") {
        EXPECT_EQ(KeyValues(r.out)["flags"], row.flags);
      }
    }
  }
  EXPECT_FALSE(test::RunCommand("test -e " + dir_.File("o.wav")) == 0);
}

// A recording cut short (a crash) keeps the sizes its writer puts while
// recording; info says so, and reads the frames on disk.
TEST_F(AudioCommands, InfoTellsAnOpenEndedWav) {
  const std::string finished = dir_.File("finished.wav");
  WriteTone(finished, 1000);
  const std::string growing = dir_.File("growing.wav");
  LSoundSinkRef writer = CreateWavWriter(growing, LWaveFormat::Pcm(44100, 2, 16));
  std::vector<float> block(2 * 700, 0.25f);
  writer->Write(block.data(), 700);  // still open: the header has the provisional sizes
  // Only the RIFF size left at 0xFFFFFFFF, the data size stated.
  const std::string riffOnly = dir_.File("riff-only.wav");
  ASSERT_EQ(test::RunCommand("cp " + finished + " " + riffOnly + " && printf '\\377\\377\\377\\377' | dd of=" + riffOnly +
                             " bs=1 seek=4 conv=notrunc 2>/dev/null"),
            0);
  struct Row {
    std::string file;
    std::string openEnded;
    std::string frames;
  };
  const Row rows[] = {{finished, "0", "1000"}, {growing, "1", "700"}, {riffOnly, "1", "1000"}};
  for (const Row& row : rows) {
    const Result r = Tool("info " + row.file);
    EXPECT_EQ(r.status, 0) << row.file;
    const auto values = KeyValues(r.out);
    EXPECT_EQ(values.count("open-ended") ? values.at("open-ended") : "(none)", row.openEnded) << row.file;
    EXPECT_EQ(values.at("frames"), row.frames) << row.file;
  }
  writer.Release();
  EXPECT_EQ(KeyValues(Tool("info " + growing).out)["open-ended"], "0");
}

// Files the program reads are read by the tool, however the program reaches
// them: FLAC, AIFF and AIFC through the backup's readers, with no option.
TEST_F(AudioCommands, ReadsFlacAiffAndAifcLikeTheProgram) {
  if (!test::HaveProgram("sox")) GTEST_SKIP() << "sox not installed";
  const std::string wav = dir_.File("tone.wav");
  WriteTone(wav, 5000, 22050);
  LSoundSourceRef original = OpenWavSource(wav);
  std::vector<float> expected(10000);
  original->Read(expected.data(), 5000);
  struct Row {
    const char* name;
    const char* soxType;
    const char* reader;
  };
  const Row rows[] = {{"tone.flac", "flac", "flac"}, {"tone.aiff", "aiff", "aiff"},
                      {"tone.aif", "aiff", "aiff"},   {"tone.aifc", "aifc", "aiff"},
                      {"TONE.FLAC", "flac", "flac"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = dir_.File(row.name);
    ASSERT_EQ(test::RunCommand(std::string("sox ") + wav + " -t " + row.soxType + " " + file), 0);
    for (const std::string options : {"", "--backup "}) {
      const Result info = Tool("info " + options + file);
      EXPECT_EQ(info.status, 0) << options;
      const auto values = KeyValues(info.out);
      EXPECT_EQ(values.at("reader"), row.reader);
      EXPECT_EQ(values.at("frames"), "5000");
      EXPECT_EQ(values.at("rate"), "22050");
    }
    EXPECT_EQ(Tool("levels " + file).status, 0);
    const std::string decoded = dir_.File("decoded.wav");
    ASSERT_EQ(Tool("decode " + file + " " + decoded).status, 0);
    LSoundSourceRef back = OpenWavSource(decoded);
    ASSERT_EQ(back->End(), 5000);
    std::vector<float> got(10000);
    back->Read(got.data(), 5000);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], expected[i], 1e-4) << i;  // 1/32767 vs 1/32768 scales
    const std::string converted = dir_.File("converted.wav");
    ASSERT_EQ(Tool("convert --format pcm16 " + file + " " + converted).status, 0);
    EXPECT_EQ(OpenWavSource(converted)->End(), 5000);
  }
}

// Inputs the readers used to take for audio: a PCM record of 0 bits, an
// ".mp3" without a whole frame. Each is refused with one line, and no
// output is made.
TEST_F(AudioCommands, RefusesInputsThatHoldNoAudio) {
  struct Row {
    const char* name;
    std::string bytes;
  };
  // RIFF, fmt (PCM, stereo, 8000 Hz, block align 4, 0 bits), 16 data bytes.
  std::string zeroBits = std::string("RIFF\x34\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x40\x1f\0\0\0\x7d\0\0\x04\0\0\0", 36) +
                         std::string("data\x10\0\0\0", 8) + std::string(16, 'Z');
  const Row rows[] = {{"zero-bits.wav", zeroBits},
                      {"header-only.mp3", std::string("\xFF\xFB\x90\x64", 4)},
                      {"junk.mp3", std::string(100, 'x')}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = dir_.File(row.name);
    {
      std::ofstream(file, std::ios::binary) << row.bytes;
    }
    const std::string out = dir_.File("out.wav");
    const Result r = ToolWithErrors(dir_, "decode " + file + " " + out);
    EXPECT_EQ(r.status, 1);
    ExpectOneLine(r.err, row.name);
    EXPECT_NE(test::RunCommand("test -e " + out), 0);
    EXPECT_EQ(Tool("info " + file).status, 1);
  }
}

// An output never replaces its own input, however it is named, and never
// appears half written: a failed write leaves the target as it was and no
// temporary file behind.
TEST_F(AudioCommands, OutputsNeverDestroyTheInputNorLeavePartialFiles) {
  ASSERT_EQ(test::RunCommand("mkdir " + dir_.File("d")), 0);
  const std::string input = dir_.File("d/in.wav");
  WriteTone(input, 44100);
  const std::string original = test::ReadFileText(input);
  ASSERT_EQ(test::RunCommand("cd " + dir_.Path() + " && ln -s d/in.wav link.wav && ln d/in.wav hard.wav"), 0);
  const std::string sameFile[] = {input, dir_.File("link.wav"), dir_.File("hard.wav"), dir_.File("d/../d/in.wav"),
                                  dir_.File("./d//in.wav")};
  for (const std::string& out : sameFile) {
    for (const std::string command : {"decode " + input + " ", "convert --format pcm8 " + input + " ",
                                      "decode " + dir_.File("link.wav") + " ", "gsm-decode " + input + " "}) {
      SCOPED_TRACE(command + out);
      const Result r = ToolWithErrors(dir_, command + out);
      EXPECT_EQ(r.status, 2);
      ExpectOneLine(r.err, out);
      EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
      EXPECT_EQ(test::ReadFileText(input), original);
    }
  }

  // 200 KiB of room: each output is larger (a second of stereo float or 24-bit).
  const std::string kept = dir_.File("kept.wav");
  WriteTone(kept, 100);
  const std::string keptBytes = test::ReadFileText(kept);
  const std::string before = Listing(dir_.Path());
  struct Row {
    std::string command;
    std::string target;
    bool existed;
  };
  const Row rows[] = {{"decode " + input + " " + dir_.File("new.wav"), dir_.File("new.wav"), false},
                      {"convert --format pcm24 " + input + " " + kept, kept, true},
                      {"convert --format float --rate 48000 " + input + " " + dir_.File("new.wav"), dir_.File("new.wav"),
                       false},
                      {"gsm-decode " + input + " " + dir_.File("new.f32"), dir_.File("new.f32"), false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const Result r = ToolWithErrors(dir_, row.command, 200);
    EXPECT_EQ(r.status, 1);
    ExpectOneLine(r.err, row.command);
    if (row.existed) {
      EXPECT_EQ(test::ReadFileText(row.target), keptBytes);
    } else {
      EXPECT_NE(test::RunCommand("test -e " + row.target), 0);
    }
    EXPECT_EQ(Listing(dir_.Path()), before);  // no temporary file left
  }
  // With room, the same commands replace the target whole.
  ASSERT_EQ(Tool("convert --format pcm24 " + input + " " + kept).status, 0);
  EXPECT_EQ(OpenWavSource(kept)->End(), 44100);
  // Through a link, the file it leads to is replaced and the link stays.
  ASSERT_EQ(test::RunCommand("cd " + dir_.Path() + " && ln -s kept.wav via-link.wav"), 0);
  ASSERT_EQ(Tool("decode " + input + " " + dir_.File("via-link.wav")).status, 0);
  EXPECT_EQ(test::RunCommand("test -L " + dir_.File("via-link.wav")), 0);
  EXPECT_EQ(WavReaderName(*OpenWavSource(kept)), "wav-float32");
  // A device is written, never replaced (a WAV writer cannot cut a device
  // to its header, so there only the raw output goes through).
  EXPECT_EQ(Tool("gsm-decode " + input + " /dev/null").status, 0);
  (void)Tool("decode " + input + " /dev/null");
  EXPECT_EQ(test::RunCommand("test -c /dev/null"), 0);
}

TEST_F(AudioCommands, LevelsPrintsOneLinePerBlock) {
  const std::string wav = dir_.File("tone.wav");
  WriteTone(wav, 8192 * 2 + 4410);  // the partial last block holds whole cycles
  const Result r = Tool("levels " + wav);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "block=0 peak=6,-127 rms=5,-127\n"
            "block=1 peak=6,-127 rms=5,-127\n"
            "block=2 peak=6,-127 rms=5,-127\n");
}

TEST_F(AudioCommands, DecodeWritesFloatWithTheSameSamples) {
  const std::string wav = dir_.File("tone.wav"), out = dir_.File("out.wav");
  WriteTone(wav, 3000, 8000);
  ASSERT_EQ(Tool("decode " + wav + " " + out).status, 0);
  LSoundSourceRef a = OpenWavSource(wav), b = OpenWavSource(out);
  EXPECT_EQ(WavReaderName(*b), "wav-float32");
  ASSERT_EQ(b->End(), 3000);
  std::vector<float> x(6000), y(6000);
  a->Read(x.data(), 3000);
  b->Read(y.data(), 3000);
  EXPECT_EQ(x, y);
  EXPECT_EQ(Tool("decode " + dir_.File("missing.wav") + " " + out).status, 1);
  EXPECT_EQ(Tool("decode " + wav + " " + dir_.File("no/such/folder/out.wav")).status, 1);
}

TEST_F(AudioCommands, ConvertChangesFormatRateAndChannels) {
  if (!test::HaveProgram("soxi")) GTEST_SKIP() << "soxi not installed";
  const std::string wav = dir_.File("tone.wav");
  WriteTone(wav, 44100);
  struct Row {
    std::string options;
    std::string rate, channels, bits, encoding;
  };
  const Row rows[] = {{"--format pcm8", "44100", "2", "8", "Unsigned"},
                      {"--format pcm24 --rate 22050 --channels 1", "22050", "1", "24", "Signed"},
                      {"--format pcm32 --rate 48000", "48000", "2", "32", "Signed"},
                      {"--format float --rate 8000 --channels 1", "8000", "1", "32", "Floating"}};
  for (const Row& row : rows) {
    const std::string out = dir_.File("converted.wav");
    ASSERT_EQ(Tool("convert " + row.options + " " + wav + " " + out).status, 0) << row.options;
    std::string rate, channels, bits, encoding, samples;
    test::RunCommand("soxi -r " + out, &rate);
    test::RunCommand("soxi -c " + out, &channels);
    test::RunCommand("soxi -b " + out, &bits);
    test::RunCommand("soxi -e " + out, &encoding);
    test::RunCommand("soxi -s " + out, &samples);
    EXPECT_EQ(rate, row.rate + "\n") << row.options;
    EXPECT_EQ(channels, row.channels + "\n") << row.options;
    EXPECT_EQ(bits, row.bits + "\n") << row.options;
    EXPECT_EQ(encoding.rfind(row.encoding, 0), 0u) << row.options << ": " << encoding;
    EXPECT_EQ(samples, row.rate + "\n") << row.options;  // one second of audio
  }
  const char* usageErrors[] = {"convert " , "convert --format mp4 a b", "convert --format pcm16 --rate 0 a b",
                               "convert --format pcm16 --channels 9 a b", "convert --format pcm16 --bogus a b"};
  for (const char* args : usageErrors) EXPECT_EQ(Tool(std::string(args)).status, 2) << args;
}

// The output's name says what it holds: a WAV format goes to ".wav", MP3 to
// ".mp3"; anything else is refused before any work.
TEST_F(AudioCommands, ConvertRefusesAnOutputNamedForAnotherFormat) {
  const std::string wav = dir_.File("tone.wav");
  WriteTone(wav, 1000);
  struct Row {
    const char* options;
    const char* output;
    int status;
  };
  const Row rows[] = {{"--format mp3", "out.wav", 2},    {"--format mp3", "out", 2},
                      {"--format pcm16", "out.mp3", 2},  {"--format gsm --rate 8000 --channels 1", "out.gsm", 2},
                      {"--format ulaw", "out.wav.txt", 2}, {"--format pcm16", "OUT.WAV", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.options) + " " + row.output);
    const Result r = ToolWithErrors(dir_, std::string("convert ") + row.options + " " + wav + " " + dir_.File(row.output));
    EXPECT_EQ(r.status, row.status);
    if (row.status != 0) {
      ExpectOneLine(r.err, row.output);
      EXPECT_NE(test::RunCommand("test -e " + dir_.File(row.output)), 0);
    }
  }
}

}  // namespace
}  // namespace aurivo
