/*
 * Reads file facts with statx, asking for the birth time as well, and lists the regular files of a
 * folder. The birth time is used only when statx sets it in the mask and it is not 0; otherwise
 * the modification time stands in.
 */
#include "platform/FileFacts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace aurivo {

int64_t ChooseCreationTime(bool haveBirthTime, int64_t birthSeconds, int64_t modifiedSeconds) {
  // Some file systems report a birth time of 0 when they keep none.
  return haveBirthTime && birthSeconds != 0 ? birthSeconds : modifiedSeconds;
}

bool ReadFileFacts(const std::string& path, LFileFacts* facts) {
  struct statx info {};
  // AT_STATX_SYNC_AS_STAT gives the same freshness as stat; without AT_SYMLINK_NOFOLLOW, links are
  // followed.
  if (statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) return false;
  facts->size = info.stx_size;
  // Example: 2 s and 5 ns give 2000000005 ns.
  facts->modifiedNs = int64_t(info.stx_mtime.tv_sec) * 1000000000 + info.stx_mtime.tv_nsec;
  facts->created = ChooseCreationTime((info.stx_mask & STATX_BTIME) != 0, info.stx_btime.tv_sec, info.stx_mtime.tv_sec);
  facts->regular = S_ISREG(info.stx_mode);
  return true;
}

bool ListFolderFiles(const std::string& folder, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  const int dirFd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool regular = entry->d_type == DT_REG;
    // readdir's type is used as given unless it is unknown or a link. fstatat, relative to the
    // open folder, then follows the link, so a link to a regular file is listed and a dangling one
    // is not.
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat info {};
      regular = fstatat(dirFd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
    }
    if (regular) names->push_back(name);
  }
  closedir(dir);
  // Sorting gives byte order whatever order readdir returns the entries in.
  std::sort(names->begin(), names->end());
  return true;
}

bool IsExistingFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace aurivo
