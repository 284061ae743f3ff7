// What a disc burn takes along: the list file (one full path per line, each
// ended by "\r\n", UTF-8) and the disc's "index.html" page, which links
// every recording by its file name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "findplay/ActionUi.h"

namespace aurivo {

struct LIndexRow {
  std::string fileName;  // the link target, percent-encoded in the page
  std::string duration;  // empty on the backup path
};

// The page's text.
[[nodiscard]] std::string IndexPage(const std::vector<LIndexRow>& rows);
// A file name as a URL path segment (RFC 3986 unreserved bytes kept).
[[nodiscard]] std::string PercentEncodeName(const std::string& name);
// "H:MM:SS.mmm" for the burn path's duration cell.
[[nodiscard]] std::string IndexDurationText(int64_t ms);
// The list file's text for `paths`.
[[nodiscard]] std::string ListFileText(const std::vector<std::string>& paths);

struct LBurnFiles {
  std::string listPath;   // "temp.txt" in the temporary folder
  std::string indexPath;  // "index.html" in the recordings folder
  std::vector<std::string> listed;  // the list's lines, the index last
};
// Writes the burn's list and page for the selection (in the list's order):
// the list holds every selected file that exists, the page one row per such
// file from the last selected to the first, with its duration. False when a
// file cannot be written.
[[nodiscard]] bool WriteBurnFiles(const std::vector<std::string>& selection, const std::string& recordingsFolder,
                                  LBurnFiles* files);

// Burn (1007, 1012) after the disc-type question: writes the files and
// starts the burner with `discType` ("audio" or "data").
LActionResult BurnRecordings(const std::vector<std::string>& selection, const std::string& recordingsFolder,
                             const std::string& discType, LFileActionUi& ui);

}  // namespace aurivo
