// HMAC-SHA256 (RFC 2104, 64-byte blocks; a key over 64 bytes is hashed
// first) over the project's SHA-256. Pure function; no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

void qnet_hmac_sha256(const void* key, size_t key_len, const void* msg, size_t msg_len, uint8_t out[32]);
