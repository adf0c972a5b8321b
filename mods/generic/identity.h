// The identity of the mod set in effect: one SHA-256 over a stream of framed
// texts (identity_text) covering the target, every active package with its
// version and the whole content of its folder, every enabled feature, every
// option value in effect and the content of every chosen resource. Folder
// content is walked without following links, bounded (4,096 entries, depth
// 16, 256 MiB) and listed in byte order of the relative paths, so the order
// the file system lists a folder in never changes the identity.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/generic/runtime.h"

namespace QarnMod {

// The text of every refusal of the content walk.
inline constexpr const char *kContentRefused =
    "Active mod contents are linked, unsupported, unreadable or exceed package limits";

// Appends the content of a regular file (T("file"), T(digest)) or of a
// folder tree (T("directory"), T(file count), then T(relative path),
// T(digest) per file) to `stream`; true. False with kContentRefused or one
// of sha256_file's texts in `error` (when not null) for an empty path, a
// link, a missing path, anything but a file or folder, a file-system root,
// a tree past its limits or holding a link or special file, or any error of
// the walk; the stream then holds a partial append.
bool identity_content(const std::filesystem::path &path, std::vector<std::uint8_t> &stream, std::string *error);

// Computes the active-set identity of `runtime` into `identity`, settling
// the selection of every package it walks (entries created, the default
// state written into features not chosen explicitly). True; false with the
// content walk's text in `error`. Throws on allocation failure and on a
// chosen resource path that is not valid UTF-8.
bool active_set_identity(Runtime &runtime, std::array<std::uint8_t, 32> &identity, std::string *error);

} // namespace QarnMod
