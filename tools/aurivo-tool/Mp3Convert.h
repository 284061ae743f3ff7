// convert --format mp3: a recording to MP3 through the encoder component.
#pragma once

#include <string>
#include <vector>

namespace aurivo::tool {

// True when the convert arguments ask for "--format mp3".
[[nodiscard]] bool WantsMp3(const std::vector<std::string>& arguments);
// convert --format mp3 [--cbr KBPS | --vbr Q] [--rate HZ] [--channels N] IN OUT.mp3,
// with the stored MP3 settings where no option says otherwise.
int RunConvertMp3(const std::vector<std::string>& arguments);

}  // namespace aurivo::tool
