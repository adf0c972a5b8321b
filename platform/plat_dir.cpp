// Folder listing over opendir/readdir; see plat_dir.h.
#include "platform/plat_dir.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>

namespace {

struct DirCloser {
  DIR *dir;
  ~DirCloser() { closedir(dir); }
};

bool dot_entry(const char *name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

bool plat_dir_names(const char *dir, std::vector<std::string> &names, std::error_code &ec) {
  names.clear();
  DIR *d = opendir(dir);
  if (!d) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  const DirCloser closer{d};
  for (;;) {
    errno = 0;
    const dirent *entry = readdir(d);
    if (!entry) break;
    if (!dot_entry(entry->d_name)) names.emplace_back(entry->d_name);
  }
  if (errno != 0) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  ec.clear();
  return true;
}
