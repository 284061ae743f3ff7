// The program's help: one page on the maker's site, opened by the help
// buttons of the options dialog and of both encoder dialogs.
#pragma once

namespace aurivo {

// The help topic "general".
inline constexpr char kHelpPage[] = "https://www.orvelsoftware.com/aurivo/help/general";

}  // namespace aurivo
