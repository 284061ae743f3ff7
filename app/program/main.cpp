// Entry of the aurivo program. The window and the recording session arrive
// with their own subsystems; until then the program reports what it is.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("aurivo %s\n", AURIVO_VERSION);
      return 0;
    }
  }
  std::printf("aurivo %s: streaming audio recorder\n", AURIVO_VERSION);
  std::printf("The recording window is not part of this build yet; use aurivo-tool.\n");
  return 0;
}
