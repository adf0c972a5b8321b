// Cover art internals shared with the tests and fuzz targets: the picture
// check over bytes in memory, the curl fetcher's URL rule, and the curl path
// override.
#pragma once

#include <cstddef>
#include <cstdint>

// launcher_cover_check_file's rules over size bytes (the size limits
// included). 1 with the picture's size, or 0 (outputs 0).
int launcher_cover_check_bytes(const std::uint8_t *data, std::size_t size, int *width, int *height);

// 1 when url passes the curl fetcher's rule ("https://" and 1..439 of the
// allowed characters); else 0.
int launcher_cover_url_safe(const char *url);

// Replaces the curl path (tests); null goes back to the configured one.
void launcher_cover_set_tool_path(const char *path);
