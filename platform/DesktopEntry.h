// The program's place on the desktop: the application entry (which also
// claims the "orvel.aurivo" URL scheme, so browsers hand redirects to us),
// its icon, and the scheme's default-handler line. Per user, under the XDG
// data and config homes; nothing starts with the session (no autostart).
#pragma once

#include <string>

namespace aurivo {

inline constexpr const char* kDesktopEntryName = "aurivo.desktop";
inline constexpr const char* kUrlSchemeMime = "x-scheme-handler/orvel.aurivo";

// Where the pieces go: <data home>/applications/aurivo.desktop,
// <data home>/icons/hicolor/scalable/apps/aurivo.svg, <config home>/mimeapps.list.
struct LDesktopPaths {
  std::string entry;
  std::string icon;
  std::string mimeApps;
};
[[nodiscard]] LDesktopPaths DesktopPaths();

// The entry's text for a program at `programPath`.
[[nodiscard]] std::string DesktopEntryText(const std::string& programPath);
// The program's icon as SVG.
[[nodiscard]] const char* ProgramIconSvg();

// Writes the entry (for `programPath`), the icon and the scheme's default
// handler, keeping every other line of mimeapps.list. True when all were written.
[[nodiscard]] bool InstallDesktopEntry(const std::string& programPath);
// Removes the entry, the icon and our handler line. True when none is left.
[[nodiscard]] bool UninstallDesktopEntry();

}  // namespace aurivo
