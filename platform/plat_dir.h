// Listing a folder's entry names and removing a folder tree, for code that
// must survive a failed allocation. The standard library's folder iterators
// (and remove_all, built on them) make each entry's path inside functions
// that may not throw, so a failed allocation there ends the program; here it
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

// Removes `path` and, when it is a folder, everything under it, without
// following links (a link is removed, not its target). Returns true; false
// with the first system error in `ec` (what could be removed is gone).
// Allocates nothing through operator new, so it can clean up after a failed
// allocation.
bool plat_remove_tree(const char *path, std::error_code &ec);
