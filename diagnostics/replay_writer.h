// The replay history's file writer: one producer thread serialises commands
// into a bounded lock-free byte ring; one worker thread turns them into the
// segment text file, the checkpoint file, sidecars, removals, hash lines and
// arbitrary jobs. The producer never blocks and never allocates the ring anew.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qarn::diagnostics {

// The 64-bit hash printed into checkpoint and hash lines; incremental form.
class ReplayHash {
public:
    void update(const void *data, std::uint64_t size);
    std::uint64_t finish() const;

private:
    std::uint64_t acc_ = 0x9E3779B185EBCA87ull;
    std::uint64_t total_ = 0;
    std::uint8_t pending_[8] = {};
    std::uint32_t pending_count_ = 0;
};

std::uint64_t replay_hash(const void *data, std::uint64_t size);
// 32-bit FNV-1a of the bytes (the hash leaf's qhash_fnv1a32).
std::uint32_t replay_fnv1a(const void *data, std::uint64_t size);

class ReplayWriter {
public:
    enum class Format : std::uint32_t { hash64 = 0, rotated = 1, hash32 = 2 };

    // Copy list: `source` is a file path. Write list: `source` holds the bytes.
    struct Sidecar {
        std::string source;
        std::string target;
    };

    // One input of a hash line; an unchanged part repeats the last hash
    // computed for its index in this segment.
    struct Part {
        const void *data = nullptr;
        std::uint64_t size = 0;
        bool unchanged = false;
    };

    static constexpr std::uint64_t header_bytes = 136;
    static constexpr std::uint64_t min_capacity = 137;
    static constexpr std::uint64_t max_capacity = 33554432;
    static constexpr std::uint32_t max_parts = 12;

    // Capacity 0 takes the format's default; otherwise 137..33,554,432.
    static std::unique_ptr<ReplayWriter> create_with_capacity(Format format, std::uint64_t capacity);
    static std::unique_ptr<ReplayWriter> create(Format format);

    ReplayWriter(const ReplayWriter &) = delete;
    ReplayWriter &operator=(const ReplayWriter &) = delete;
    ~ReplayWriter();

    bool begin(const std::string &path, const std::string &header, const std::vector<Sidecar> &copies,
               const std::vector<Sidecar> &writes);
    bool line(std::string_view text);
    bool frame(std::uint64_t frame, const Part *parts, std::uint32_t count);
    bool snapshot(const void *data, std::uint64_t size, char kind);
    bool snapshot_raw(const void *data, std::uint64_t size);
    bool remove(const std::string &path);
    bool end();
    // On success the job is moved out and runs later on the worker; on
    // refusal the caller keeps it. `extra` is what the job holds in bytes.
    bool post(std::function<void()> &job, std::uint64_t extra);

    void drain();
    int status() const;         // 0 running, 1 behind, 2 rejected, 3 failed
    const char *error() const;  // null while running
    std::uint64_t free_bytes() const;
    std::uint64_t capacity() const;
    const char *shutdown();

    struct Impl;

private:
    explicit ReplayWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace qarn::diagnostics
