/*
 * Builds the two files a disc burn needs and then starts the burner. WriteBurnFiles keeps only the
 * selected paths that exist. It writes index.html into the recordings folder, with one row per
 * kept file in reverse order and a measured duration for each. It then writes the list file
 * temp.txt in the temporary folder, naming the kept files followed by the page. The page must be
 * written before the list, because the list names it. BurnRecordings runs WriteBurnFiles and hands
 * the list's path and the disc type to LaunchCompanion.
 */
#include "findplay/DiscLists.h"

#include <cstdio>

#include "findplay/Companions.h"
#include "findplay/FileActions.h"
#include "findplay/RecordingSearch.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/Utf8.h"

#ifndef AURIVO_VERSION
// Used when the build defines no version. It is joined to the page footer by string-literal
// concatenation, so any definition must be a string literal.
#define AURIVO_VERSION "0"
#endif

namespace aurivo {

namespace {

constexpr const char* kProductTitle = "Aurivo 오디오 스트림 녹화기";

// Replaces the five characters that are special in HTML, so a name or duration cannot open a tag
// or end an attribute. UTF-8 continuation bytes are never equal to these ASCII values, so
// multibyte names pass through unchanged.
std::string Escape(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Adds a separator only when the folder lacks a trailing '/'. An empty folder gives "/name".
std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace

std::string PercentEncodeName(const std::string& name) { return PercentEncode(name, false); }

// Hours are not wrapped at 24, and %.2 precision zero-pads minutes and seconds to two digits.
// Example: 3723004 ms gives 1 hour, 3723004/60000 = 62 % 60 = 2 minutes, 3723 % 60 = 3 seconds and
// 4 ms, so "1:02:03.004".
std::string IndexDurationText(int64_t ms) {
  // A negative length prints as "0:00:00.000".
  if (ms < 0) ms = 0;
  char text[64];
  std::snprintf(text, sizeof text, "%ld:%.2ld:%.2d.%.3d", long(ms / 3600000), long(ms / 60000 % 60),
                int(ms / 1000 % 60), int(ms % 1000));
  return text;
}

// Every path is followed by "\r\n", the last one too. An empty list gives an empty text.
std::string ListFileText(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) text += path + "\r\n";
  return text;
}

std::string IndexPage(const std::vector<LIndexRow>& rows) {
  std::string page =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + std::string(kProductTitle) +
      "</title>\n</head>\n<body style=\"font-family: sans-serif\">\n"
      "<h1 style=\"background-color: #426792; color: #ffffff; padding: 8px\">" +
      std::string(kProductTitle) +
      "</h1>\n<table align=\"center\" cellpadding=\"4\" cellspacing=\"0\">\n"
      "<tr><th style=\"background-color: #426792; color: #ffffff\">Recording</th>"
      "<th style=\"background-color: #426792; color: #ffffff\">Duration</th></tr>\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    // Stripes start with the tinted colour on the first row (index 0).
    const char* background = i % 2 == 0 ? "#eef2fe" : "#ffffff";
    // The href is the bare percent-encoded file name, so browsers resolve it relative to the
    // page's own folder. The visible text is the escaped recording name.
    page += "<tr style=\"background-color: " + std::string(background) + "\"><td><a href=\"" +
            PercentEncodeName(rows[i].fileName) + "\">" + Escape(RecordingName(rows[i].fileName)) + "</a></td><td>" +
            Escape(rows[i].duration) + "</td></tr>\n";
  }
  page += "</table>\n<p align=\"center\">Aurivo " AURIVO_VERSION "</p>\n</body>\n</html>\n";
  return page;
}

// Selected paths that do not exist are dropped without a message.
bool WriteBurnFiles(const std::vector<std::string>& selection, const std::string& recordingsFolder,
                    LBurnFiles* files) {
  files->listPath = Join(TempFolder(), "temp.txt");
  files->indexPath = Join(recordingsFolder, "index.html");
  files->listed.clear();
  for (const std::string& path : selection)
    if (IsExistingFile(path)) files->listed.push_back(path);
  std::vector<LIndexRow> rows;
  // Walking the list backwards puts the last selected recording at the top of the page.
  for (auto path = files->listed.rbegin(); path != files->listed.rend(); ++path)
    rows.push_back({FileNameOf(*path), IndexDurationText(RecordingLengthMs(*path))});
  // If the page cannot be written, the function stops here. The list file is then untouched, and
  // files->listed holds only the recordings.
  if (!ReplaceFileContents(files->indexPath, IndexPage(rows))) return false;
  // The page is appended last, so it is the list file's final line.
  files->listed.push_back(files->indexPath);
  return ReplaceFileContents(files->listPath, ListFileText(files->listed));
}

LActionResult BurnRecordings(const std::vector<std::string>& selection, const std::string& recordingsFolder,
                             const std::string& discType, LFileActionUi& ui) {
  LBurnFiles files;
  if (!WriteBurnFiles(selection, recordingsFolder, &files)) return LActionResult::kFailed;
  // Only kStarted counts as done. A write failure and every other launch result become kFailed.
  return LaunchCompanion(BurnCall(discType, files.listPath), &ui) == LLaunchResult::kStarted ? LActionResult::kDone
                                                                                            : LActionResult::kFailed;
}

}  // namespace aurivo
