// aurivo-tool: command-line companion for scripting and tests.
// Exit status: 0 success, 1 usable but failed, 2 usage error.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/RegistryFile.h"
#include "tools/aurivo-tool/Commands.h"

namespace {

// Prints the same text to the stream given: stderr when no command was given, stdout when help was
// asked for.
void PrintHelp(FILE* out) {
  std::fputs(
      "usage: aurivo-tool COMMAND [ARGS]\n"
      "commands:\n"
      "  info FILE                         print reader, rate, channels, frames, duration, flags\n"
      "                                    and for WAV files open-ended (1: its writer never finished it)\n"
      "  decode FILE OUT.wav               decode to 32-bit float WAV\n"
      "  convert --format F [--rate HZ] [--channels N] IN OUT.wav\n"
      "                                    F: pcm8 pcm16 pcm24 pcm32 float alaw ulaw ima msadpcm gsm\n"
      "  convert --format mp3 [--cbr KBPS | --vbr Q] [--rate HZ] [--channels N] IN OUT.mp3\n"
      "                                    through the MP3 encoder (stored MP3 settings otherwise)\n"
      "  levels FILE                       peak and rms dB per channel for each 8192-frame block\n"
      "  play [--speed PCT] [--start MS] [--volume DB] FILE\n"
      "                                    play on the default output; exit 0 once heard to the end\n"
      "  settings get|set|delete SECTION KEY [VALUE]\n"
      "  settings get-protected|set-protected SECTION KEY [VALUE]\n"
      "  json check FILE                   \"ok\" or the parse error with its line and column\n"
      "  json find FILE PATH               the raw value at PATH (a/b[0]/c); exit 1 when missing\n"
      "  search FOLDER [--text COLUMN=TEXT] [--from YYYY-MM-DD] [--to YYYY-MM-DD]\n"
      "         [--at-most H:MM:SS | --at-least H:MM:SS] [--sort COLUMN[:desc]]\n"
      "                                    the Find & Play list: six tab-separated columns per\n"
      "                                    row, then the status line\n"
      "  backup --format N --to FOLDER [--overwrite|--skip] FILE...\n"
      "                                    N: 0 copy, 1-3 MP3 64/128/320 kbit/s, 4 WAV PCM, 5 WAV GSM\n"
      "  http get URL [-o FILE]            the body to standard output or FILE (redirects followed)\n"
      "  http put URL FILE                 upload FILE; exit 0 done, 1 cancelled, 2 failed\n"
      "  cloud upload dropbox|drive|onedrive FILE [--folder F] [--overwrite]\n"
      "                                    upload with the tokens the program stored (no sign-in)\n"
      "  cloud list dropbox|drive|onedrive [FOLDER]\n"
      "                                    the folder's entries: kind, name, size, id\n"
      "files: WAV, MP3, raw GSM, FLAC, AIFF and AIFC are read; outputs are written\n"
      "under a temporary name and replace OUT only when complete\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  // The program name is dropped, so args holds only the command and its arguments.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    PrintHelp(stderr);
    // No command at all is a usage error, status 2.
    return 2;
  }
  // The name is copied before erase, because erase would invalidate a reference to the front
  // element. The remaining arguments go to the command unchanged.
  const std::string command = args.front();
  args.erase(args.begin());
  // Asking for help succeeds with status 0.
  if (command == "--help" || command == "-h" || command == "help") {
    PrintHelp(stdout);
    return 0;
  }
  // A linear search by name over the registered commands; the first match runs.
  for (const aurivo::tool::Command& c : aurivo::tool::Commands()) {
    if (command != c.name) continue;
    // The command's return value becomes the exit status.
    const int status = c.run(args);
    // The settings store sets a damaged file aside by itself; say where it went.
    for (const std::string& copy : aurivo::TakeSetAsideRegistryCopies())
      std::fprintf(stderr, "aurivo-tool: the settings file was damaged; it is kept as %s and the settings start afresh\n",
                   copy.c_str());
    // The notice about a damaged settings file goes only to stderr and leaves the command's status
    // as it was.
    return status;
  }
  // An unknown command is a usage error, status 2, like a missing one.
  std::fprintf(stderr, "aurivo-tool: unknown command '%s' (try --help)\n", command.c_str());
  return 2;
}
