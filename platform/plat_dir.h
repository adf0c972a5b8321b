// Listing a folder's entry names over opendir/readdir. The standard
// library's folder iterators build each entry's path inside functions that
// may not throw, so a failed allocation there ends the program; here it
// reaches the caller as std::bad_alloc, with the folder closed.
#pragma once
#include <string>
#include <system_error>
#include <vector>

// Replaces `names` with the entry names of the folder `dir` (without "." and
// ".."), in the order the file system lists them. Returns true; false with
// the system's error in `ec` when the folder cannot be opened or read.
// Throws std::bad_alloc when memory runs out.
bool plat_dir_names(const char *dir, std::vector<std::string> &names, std::error_code &ec);
