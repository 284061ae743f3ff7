/*
 * Builds, installs and removes the per-user desktop entry, its icon and the URL scheme's
 * default-handler line. DesktopPaths gives the three targets. Install reads the current
 * mimeapps.list, where a missing file counts as empty, then writes the entry, the icon and the
 * rewritten list in that order, stopping at the first write that fails. Uninstall removes the
 * entry and the icon, and rewrites mimeapps.list only when it could be read. RewriteMimeApps is
 * one line filter used in both directions, so the same rule decides which handler lines are ours.
 */
#include "platform/DesktopEntry.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Process.h"

namespace aurivo {
namespace {

// Compared with whole lines, so a header with trailing spaces or in another case counts as a
// different section.
constexpr const char* kDefaultsSection = "[Default Applications]";

// Desktop entry Exec values quote arguments with double quotes and escape
// `"`, `` ` ``, `$` and `\` inside them (Desktop Entry Specification, "The Exec key").
std::string QuoteExecArgument(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // A backslash goes before each reserved character, so a path my"app becomes "my\"app" inside
    // the quotes.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  // When the file cannot be opened, *text is left untouched; install relies on this to start from
  // an empty list.
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

bool WriteText(const std::string& path, const std::string& text) {
  // Missing parent folders are created first, since a fresh account may have no applications or
  // icons folder.
  return CreateFolderPath(ParentFolder(path)) && ReplaceFileContents(path, text);
}

// Counts as success when the file is gone afterwards, whether it was removed now or never existed.
bool RemoveIfPresent(const std::string& path) { return std::remove(path.c_str()) == 0 || !PathExists(path); }

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops each newline and still yields a last line that has none; an empty text gives no
  // lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// rfind at position 0 tests only for the prefix: the scheme's MIME type followed by '='.
bool IsHandlerLine(const std::string& line) { return line.rfind(std::string(kUrlSchemeMime) + "=", 0) == 0; }

// mimeapps.list without handler lines that name our entry; when `add`, our
// line becomes the scheme's default (replacing another default), in a
// defaults section made when missing. Every other line stays.
std::string RewriteMimeApps(const std::string& text, bool add) {
  const std::string ourLine = std::string(kUrlSchemeMime) + "=" + kDesktopEntryName;
  std::string out;
  // On removal placed starts true, so no line is ever added; on add it turns true once our line is
  // written.
  bool placed = !add;
  bool inDefaults = false;
  for (const std::string& line : SplitLines(text)) {
    if (!line.empty() && line[0] == '[') {
      // Each section header switches the state; only the exact defaults header turns it on.
      inDefaults = line == kDefaultsSection;
      out += line + "\n";
      // Our line goes straight after the first defaults header, ahead of that section's other
      // lines.
      if (inDefaults && !placed) {
        out += ourLine + "\n";
        placed = true;
      }
      continue;
    }
    // Any line that mentions the entry's name counts as ours, not only one whose value is exactly
    // that name.
    const bool ours = line.find(kDesktopEntryName) != std::string::npos;
    // Handler lines naming our entry are dropped in any section. On add, another program's handler
    // line in the defaults section is dropped too. Example: "[Default Applications]" followed by
    // "x-scheme-handler/orvel.aurivo=other.desktop" becomes that header followed only by our line.
    if (IsHandlerLine(line) && (ours || (add && inDefaults))) continue;
    out += line + "\n";
  }
  // With no defaults section in the text, including an empty text, one holding our line is
  // appended at the end.
  if (!placed) out += std::string(kDefaultsSection) + "\n" + ourLine + "\n";
  return out;
}

}  // namespace

LDesktopPaths DesktopPaths() {
  const std::string data = DataHomeFolder();
  // The icon's file name matches the entry's Icon=aurivo, in the hicolor scalable folder.
  return {data + "/applications/" + kDesktopEntryName, data + "/icons/hicolor/scalable/apps/aurivo.svg",
          ConfigHomeFolder() + "/mimeapps.list"};
}

std::string DesktopEntryText(const std::string& programPath) {
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.5\n";
  text += "Name=Aurivo\n";
  text += "GenericName=Streaming Audio Recorder\n";
  text += "GenericName[ko]=오디오 스트림 녹화기\n";
  text += "Comment=Records every audio stream the computer plays into its own file\n";
  text += "Comment[ko]=컴퓨터에서 재생되는 오디오 스트림을 각각의 파일로 녹음합니다\n";
  // %u is the field code through which a launcher hands one URL, such as a scheme redirect, to the
  // program.
  text += "Exec=" + QuoteExecArgument(programPath) + " %u\n";
  text += "Icon=aurivo\n";
  text += "Terminal=false\n";
  text += "Categories=AudioVideo;Audio;Recorder;\n";
  // Listing the scheme's MIME type is what lets this entry be chosen as that scheme's handler.
  text += std::string("MimeType=") + kUrlSchemeMime + ";\n";
  text += "StartupNotify=true\n";
  return text;
}

const char* ProgramIconSvg() {
  // A rounded tile with a sound wave and a recording dot; flat colours that
  // read at 16 px as well as 256 px.
  return R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#3d7be0"/>
      <stop offset="1" stop-color="#1f4fa8"/>
    </linearGradient>
  </defs>
  <rect x="12" y="12" width="232" height="232" rx="52" fill="url(#tile)"/>
  <g fill="none" stroke="#ffffff" stroke-width="14" stroke-linecap="round">
    <path d="M52 128h14M82 100v56M110 72v112M138 96v64M166 116v24"/>
  </g>
  <circle cx="196" cy="176" r="30" fill="#e5484d" stroke="#ffffff" stroke-width="8"/>
</svg>
)svg";
}

bool InstallDesktopEntry(const std::string& programPath) {
  const LDesktopPaths paths = DesktopPaths();
  std::string mimeApps;
  // The result is ignored: a missing file leaves mimeApps empty, and the rewrite then yields only
  // a defaults section with our line.
  ReadText(paths.mimeApps, &mimeApps);
  // && stops at the first failed write, so a failed entry write leaves the icon and mimeapps.list
  // as they were.
  return WriteText(paths.entry, DesktopEntryText(programPath)) && WriteText(paths.icon, ProgramIconSvg()) &&
         WriteText(paths.mimeApps, RewriteMimeApps(mimeApps, true));
}

bool UninstallDesktopEntry() {
  const LDesktopPaths paths = DesktopPaths();
  // Each removal runs even when an earlier one failed; clean is combined after the call so it is
  // never skipped.
  bool clean = RemoveIfPresent(paths.entry);
  clean = RemoveIfPresent(paths.icon) && clean;
  std::string mimeApps;
  // When mimeapps.list cannot be read, it is not written at all.
  if (ReadText(paths.mimeApps, &mimeApps)) clean = WriteText(paths.mimeApps, RewriteMimeApps(mimeApps, false)) && clean;
  return clean;
}

}  // namespace aurivo
