#include "diagnostics/replay_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "platform/qarn_file_open.h"
#include "platform/plat_crash.h"
#include "net/services/qhash_fnv1a.h"

namespace qarn::diagnostics {

namespace {

constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t P3 = 0x165667B19E3779F9ull;

inline std::uint64_t rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

inline std::uint64_t load_le64(const std::uint8_t *p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

inline std::uint64_t round(std::uint64_t acc, std::uint64_t w) { return rotl(acc + w * P2, 31) * P1; }

// The fixed record header; its 136 bytes are the unit of the ring's accounting.
struct RecordHeader {
    std::uint32_t kind;
    std::uint32_t count;
    std::uint64_t length;
    std::uint64_t frame;
    std::uint32_t snapshot_kind;
    std::uint32_t padding0;
    std::uint64_t sizes[12];
    std::uint32_t unchanged;
    std::uint32_t padding1;
};
static_assert(sizeof(RecordHeader) == ReplayWriter::header_bytes, "record header is 136 bytes");
static_assert(offsetof(RecordHeader, length) == 8 && offsetof(RecordHeader, frame) == 16 &&
                  offsetof(RecordHeader, snapshot_kind) == 24 && offsetof(RecordHeader, sizes) == 32 &&
                  offsetof(RecordHeader, unchanged) == 128,
              "record header layout");

enum Kind : std::uint32_t {
    k_begin = 1,
    k_snapshot = 2,
    k_line = 3,
    k_frame = 4,
    k_remove = 5,
    k_end = 6,
    k_snapshot_raw = 7,
    k_post = 8,
};

constexpr std::uint64_t stream_buffer_bytes = 65536;
constexpr std::int64_t flush_interval_ns = 99999999;

struct Span {
    const void *data;
    std::uint64_t size;
};

void put_u32(std::string &out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put_text(std::string &out, const std::string &s) {
    put_u32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}

// Reads the encoded description of a segment; false when it does not decode.
struct BeginPayload {
    std::string path;
    std::string header;
    std::vector<ReplayWriter::Sidecar> copies;
    std::vector<ReplayWriter::Sidecar> writes;
};

struct Reader {
    const std::uint8_t *p;
    std::uint64_t left;
    bool u32(std::uint32_t *v) {
        if (left < 4) return false;
        *v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
             static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        p += 4;
        left -= 4;
        return true;
    }
    bool text(std::string *s) {
        std::uint32_t n;
        if (!u32(&n) || left < n) return false;
        s->assign(reinterpret_cast<const char *>(p), n);
        p += n;
        left -= n;
        return true;
    }
};

bool decode_begin(const std::vector<std::uint8_t> &bytes, BeginPayload *out) {
    Reader r{bytes.data(), bytes.size()};
    std::uint32_t copies, writes;
    if (!r.text(&out->path) || !r.text(&out->header) || !r.u32(&copies) || !r.u32(&writes)) return false;
    for (std::uint32_t i = 0; i < copies + writes; ++i) {
        ReplayWriter::Sidecar s;
        if (!r.text(&s.source) || !r.text(&s.target)) return false;
        (i < copies ? out->copies : out->writes).push_back(std::move(s));
    }
    return r.left == 0;
}

long env_knob(const char *name) {
    const char *v = std::getenv(name);
    if (!v || !*v) return 0;
    char *end = nullptr;
    long n = std::strtol(v, &end, 10);
    return n > 0 ? n : 0;
}

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void ReplayHash::update(const void *data, std::uint64_t size) {
    const auto *p = static_cast<const std::uint8_t *>(data);
    total_ += size;
    while (size > 0) {
        if (pending_count_ == 0 && size >= 8) {
            acc_ = round(acc_, load_le64(p));
            p += 8;
            size -= 8;
            continue;
        }
        pending_[pending_count_++] = *p++;
        --size;
        if (pending_count_ == 8) {
            acc_ = round(acc_, load_le64(pending_));
            pending_count_ = 0;
        }
    }
}

std::uint64_t ReplayHash::finish() const {
    std::uint64_t h = (total_ * P1) ^ acc_;
    for (std::uint32_t i = 0; i < pending_count_; ++i) h = rotl(h ^ (pending_[i] * P3), 11) * P1;
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    h ^= h >> 32;
    return h;
}

std::uint64_t replay_hash(const void *data, std::uint64_t size) {
    ReplayHash h;
    h.update(data, size);
    return h.finish();
}

std::uint32_t replay_fnv1a(const void *data, std::uint64_t size) { return qhash_fnv1a32(data, size); }

struct ReplayWriter::Impl {
    Format format;
    std::uint64_t capacity;
    std::vector<std::uint8_t> ring;
    std::atomic<std::uint64_t> read_pos{0};
    std::atomic<std::uint64_t> published_pos{0};
    std::atomic<std::uint32_t> failure{0};
    std::uint64_t needed = 0;
    bool segment_open = false;
    std::atomic<bool> stopping{false};
    std::uint64_t write_pos = 0;
    std::thread worker;
    bool finished = false;

    // Worker-side state.
    FILE *text = nullptr;
    FILE *checkpoint = nullptr;
    std::vector<char> text_buffer;
    std::vector<char> checkpoint_buffer;
    std::uint64_t checkpoint_offset = 0;
    std::uint64_t hash_cache[12] = {};
    bool dirty = false;
    std::int64_t last_flush = 0;
    long delay_us = 0;
    long start_delay = 0;
    bool failed = false;

    Impl(Format f, std::uint64_t c) : format(f), capacity(c), ring(c, 0) {}

    // ---- producer ----
    std::uint64_t free_space() const {
        return (capacity + read_pos.load(std::memory_order_acquire) - write_pos - 1) % capacity;
    }

    bool reject() {
        std::uint32_t expected = 0;
        failure.compare_exchange_strong(expected, 2);
        return false;
    }

    void copy_in(const void *data, std::uint64_t size) {
        const auto *p = static_cast<const std::uint8_t *>(data);
        std::uint64_t first = std::min(size, capacity - write_pos);
        std::memcpy(ring.data() + write_pos, p, first);
        if (size > first) std::memcpy(ring.data(), p + first, size - first);
        write_pos = (write_pos + size) % capacity;
    }

    // Steps 3 to 7 of queueing: the room check, the copy and the publication.
    // `reserved` bytes follow the spans unwritten (the job's extra).
    bool push(RecordHeader &h, const Span *spans, int n, std::uint64_t reserved) {
        if (stopping.load(std::memory_order_acquire) || failure.load(std::memory_order_acquire) != 0) return false;
        std::uint64_t payload = reserved;
        for (int i = 0; i < n; ++i) {
            if (spans[i].size > 0 && !spans[i].data) return reject();
            payload += spans[i].size;
        }
        if (payload > capacity - 137) return reject();
        h.length = payload;
        const std::uint64_t cost = header_bytes + payload;
        if (free_space() < cost) {
            needed = cost;
            return false;
        }
        copy_in(&h, sizeof h);
        for (int i = 0; i < n; ++i) copy_in(spans[i].data, spans[i].size);
        write_pos = (write_pos + reserved) % capacity;
        needed = 0;
        published_pos.store(write_pos, std::memory_order_release);
        return true;
    }

    // ---- worker ----
    void copy_out(std::uint64_t pos, void *out, std::uint64_t size) const {
        auto *p = static_cast<std::uint8_t *>(out);
        pos %= capacity;
        std::uint64_t first = std::min(size, capacity - pos);
        std::memcpy(p, ring.data() + pos, first);
        if (size > first) std::memcpy(p + first, ring.data(), size - first);
    }

    // Calls fn with the one or two contiguous pieces of [pos, pos + size).
    template <typename F>
    bool pieces(std::uint64_t pos, std::uint64_t size, F fn) const {
        pos %= capacity;
        std::uint64_t first = std::min(size, capacity - pos);
        if (first > 0 && !fn(ring.data() + pos, first)) return false;
        if (size > first && !fn(ring.data(), size - first)) return false;
        return true;
    }

    bool write_ring(FILE *f, std::uint64_t pos, std::uint64_t size) const {
        return pieces(pos, size, [f](const std::uint8_t *p, std::uint64_t n) { return std::fwrite(p, 1, n, f) == n; });
    }

    std::uint64_t hash64_ring(std::uint64_t pos, std::uint64_t size) const {
        ReplayHash h;
        pieces(pos, size, [&h](const std::uint8_t *p, std::uint64_t n) {
            h.update(p, n);
            return true;
        });
        return h.finish();
    }

    std::uint32_t fnv_ring(std::uint64_t pos, std::uint64_t size) const {
        std::uint32_t h = QHASH_FNV32_BASIS;
        pieces(pos, size, [&h](const std::uint8_t *p, std::uint64_t n) {
            h = qhash_fnv1a32(p, n, h);
            return true;
        });
        return h;
    }

    void enter_failed() {
        std::uint32_t expected = 0;
        failure.compare_exchange_strong(expected, 3);
        failed = true;
    }

    bool close_file(FILE *&f) {
        if (!f) return true;
        bool ok = std::fclose(f) == 0;
        f = nullptr;
        return ok;
    }

    bool close_both() {
        bool a = close_file(checkpoint);
        bool b = close_file(text);
        return a && b;
    }

    bool flush_both() {
        bool ok = true;
        if (checkpoint && std::fflush(checkpoint) != 0) ok = false;
        if (text && std::fflush(text) != 0) ok = false;
        return ok;
    }

    FILE *open_with_buffer(const std::string &path, std::vector<char> &buffer) {
        FILE *f = std::fopen(path.c_str(), "wb");
        if (f) std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
        return f;
    }

    const char *checkpoint_suffix() const { return format == Format::hash64 ? ".state" : ".sav"; }

    bool copy_sidecar(const Sidecar &s) {
        if (s.source.empty()) return true;
        FILE *in = qarn_file_open_read(s.source.c_str(), "rb");
        if (!in) return errno == ENOENT;
        FILE *out = std::fopen(s.target.c_str(), "wb");
        if (!out) {
            std::fclose(in);
            return false;
        }
        char chunk[8192];
        bool ok = true;
        for (;;) {
            size_t n = std::fread(chunk, 1, sizeof chunk, in);
            if (n > 0 && std::fwrite(chunk, 1, n, out) != n) {
                ok = false;
                break;
            }
            if (n < sizeof chunk) {
                if (std::ferror(in)) ok = false;
                break;
            }
        }
        if (std::fclose(in) != 0) ok = false;
        if (std::fclose(out) != 0) ok = false;
        return ok;
    }

    bool write_sidecar(const Sidecar &s) {
        FILE *out = std::fopen(s.target.c_str(), "wb");
        if (!out) return false;
        bool ok = std::fwrite(s.source.data(), 1, s.source.size(), out) == s.source.size();
        if (std::fclose(out) != 0) ok = false;
        return ok;
    }

    // Keeps two older generations of a segment whose first line marks it as ours.
    bool rotate(const std::string &segment) {
        static const char *const suffixes[] = {"", ".sav", ".config.ini", ".mods.toml", ".mods.txt"};
        for (int g = 2; g >= 0; --g) {
            char name[1500];
            if (g > 0)
                std::snprintf(name, sizeof name, "%s.previous-%d", segment.c_str(), g);
            else
                std::snprintf(name, sizeof name, "%s", segment.c_str());
            FILE *f = qarn_file_open_read(name, "rb");
            if (!f) {
                if (errno == ENOENT) continue;
                return false;
            }
            char first[64] = {};
            if (!std::fgets(first, sizeof first, f) || std::strcmp(first, "REDUZURORIRER 1\n") != 0) {
                std::fclose(f);
                return false;
            }
            std::fclose(f);
            for (const char *suffix : suffixes) {
                char from[1500], to[1500];
                if (g == 2) {
                    std::snprintf(from, sizeof from, "%s.previous-2%s", segment.c_str(), suffix);
                    if (std::remove(from) != 0 && errno != ENOENT) return false;
                    continue;
                }
                if (g == 1) {
                    std::snprintf(from, sizeof from, "%s.previous-1%s", segment.c_str(), suffix);
                    std::snprintf(to, sizeof to, "%s.previous-2%s", segment.c_str(), suffix);
                } else {
                    std::snprintf(from, sizeof from, "%s%s", segment.c_str(), suffix);
                    std::snprintf(to, sizeof to, "%s.previous-1%s", segment.c_str(), suffix);
                }
                if (std::rename(from, to) != 0 && errno != ENOENT) return false;
            }
        }
        return true;
    }

    bool do_begin(std::uint64_t pos, std::uint64_t length) {
        if (!close_both()) return false;
        std::memset(hash_cache, 0, sizeof hash_cache);
        std::vector<std::uint8_t> bytes(length);
        copy_out(pos, bytes.data(), length);
        BeginPayload b;
        if (!decode_begin(bytes, &b)) return false;
        if (format == Format::rotated && !rotate(b.path)) return false;
        text = open_with_buffer(b.path, text_buffer);
        checkpoint = open_with_buffer(b.path + checkpoint_suffix(), checkpoint_buffer);
        if (!text || !checkpoint) return false;
        size_t header_len = strnlen(b.header.data(), b.header.size());
        if (std::fwrite(b.header.data(), 1, header_len, text) != header_len) return false;
        for (const Sidecar &s : b.copies)
            if (!copy_sidecar(s)) return false;
        for (const Sidecar &s : b.writes)
            if (!write_sidecar(s)) return false;
        checkpoint_offset = 0;
        return true;
    }

    bool do_snapshot(const RecordHeader &h, std::uint64_t pos) {
        if (!text || !checkpoint) return false;
        if (!write_ring(checkpoint, pos, h.length)) return false;
        int r;
        if (format == Format::hash64)
            r = std::fprintf(text, "S %llu %llu %016llx %c\n", static_cast<unsigned long long>(checkpoint_offset),
                             static_cast<unsigned long long>(h.length),
                             static_cast<unsigned long long>(hash64_ring(pos, h.length)),
                             static_cast<char>(h.snapshot_kind & 0xFF));
        else
            r = std::fprintf(text, "S %llu %llu %08x\n", static_cast<unsigned long long>(checkpoint_offset),
                             static_cast<unsigned long long>(h.length), fnv_ring(pos, h.length));
        checkpoint_offset += h.length;
        return r >= 0;
    }

    bool do_frame(const RecordHeader &h, std::uint64_t pos) {
        if (delay_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        if (!text) return false;
        if (std::fprintf(text, "H %llu", static_cast<unsigned long long>(h.frame)) < 0) return false;
        for (std::uint32_t i = 0; i < h.count && i < max_parts; ++i) {
            std::uint64_t value;
            if (h.unchanged & (1u << i)) {
                value = hash_cache[i];
            } else {
                value = format == Format::hash32 ? fnv_ring(pos, h.sizes[i]) : hash64_ring(pos, h.sizes[i]);
                hash_cache[i] = value;
                pos += h.sizes[i];
            }
            int r = format == Format::hash32
                        ? std::fprintf(text, " %08x", static_cast<unsigned>(value))
                        : std::fprintf(text, " %016llx", static_cast<unsigned long long>(value));
            if (r < 0) return false;
        }
        return std::fputc('\n', text) != EOF;
    }

    bool do_remove(std::uint64_t pos, std::uint64_t length) {
        std::string path(length, '\0');
        copy_out(pos, path.data(), length);
        return std::remove(path.c_str()) == 0 || errno == ENOENT;
    }

    std::function<void()> *job_at(std::uint64_t pos) const {
        std::function<void()> *job = nullptr;
        copy_out(pos, &job, sizeof job);
        return job;
    }

    bool do_post(std::uint64_t pos) {
        std::function<void()> *job = job_at(pos);
        bool ok = flush_both() && job && *job;
        if (ok) {
            try {
                (*job)();
            } catch (...) {
                ok = false;
            }
        }
        delete job;
        return ok;
    }

    bool perform(const RecordHeader &h, std::uint64_t pos) {
        switch (h.kind) {
            case k_begin: {
                bool ok = do_begin(pos, h.length);
                dirty = text != nullptr;
                return ok;
            }
            case k_snapshot: {
                bool ok = do_snapshot(h, pos);
                dirty = text != nullptr;
                return ok;
            }
            case k_line:
                if (!text) return false;
                dirty = true;
                return write_ring(text, pos, h.length);
            case k_frame:
                dirty = true;
                return do_frame(h, pos);
            case k_remove: {
                bool ok = do_remove(pos, h.length);
                dirty = text != nullptr;
                return ok;
            }
            case k_end:
                dirty = false;
                return close_both();
            case k_snapshot_raw: {
                if (!checkpoint) return false;
                bool ok = write_ring(checkpoint, pos, h.length);
                checkpoint_offset += h.length;
                dirty = text != nullptr;
                return ok;
            }
            case k_post: {
                bool ok = do_post(pos);
                dirty = text != nullptr;
                return ok;
            }
            default:
                return false;
        }
    }

    void maybe_flush() {
        if (!dirty || failed) return;
        std::int64_t t = now_ns();
        if (t - last_flush <= flush_interval_ns) return;
        if (!flush_both()) enter_failed();
        dirty = false;
        last_flush = t;
    }

    // Skips one record without performing it; a job is destroyed unrun.
    void discard(const RecordHeader &h, std::uint64_t pos) {
        if (h.kind == k_post) delete job_at(pos);
    }

    void run() {
        plat_signal_stack_enter();
        text_buffer.assign(stream_buffer_bytes, 0);
        checkpoint_buffer.assign(stream_buffer_bytes, 0);
        std::memset(hash_cache, 0, sizeof hash_cache);
        last_flush = now_ns();
        if (start_delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(start_delay));
        std::uint64_t rd = read_pos.load(std::memory_order_relaxed);
        for (;;) {
            std::uint64_t pub = published_pos.load(std::memory_order_acquire);
            if (rd == pub) {
                if (failed) break;
                if (stopping.load(std::memory_order_acquire) &&
                    published_pos.load(std::memory_order_acquire) == rd) {
                    if (!close_both()) enter_failed();
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                maybe_flush();
                continue;
            }
            RecordHeader h;
            copy_out(rd, &h, sizeof h);
            const std::uint64_t payload = (rd + header_bytes) % capacity;
            if (failed) {
                discard(h, payload);
            } else if (!perform(h, payload)) {
                enter_failed();
            }
            rd = (rd + header_bytes + h.length) % capacity;
            read_pos.store(rd, std::memory_order_release);
            maybe_flush();
        }
        close_both();
        plat_signal_stack_leave();
    }
};

ReplayWriter::ReplayWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ReplayWriter::~ReplayWriter() {
    if (impl_) shutdown();
}

std::unique_ptr<ReplayWriter> ReplayWriter::create_with_capacity(Format format, std::uint64_t capacity) {
    if (capacity == 0) capacity = format == Format::hash64 ? 33554432 : 16777216;
    if (capacity < min_capacity || capacity > max_capacity) return nullptr;
    std::unique_ptr<ReplayWriter> w;
    try {
        w.reset(new ReplayWriter(std::make_unique<Impl>(format, capacity)));
    } catch (...) {
        return nullptr;
    }
    try {
        Impl *impl = w->impl_.get();
        // The test knobs are read as the worker starts, on this thread, so
        // a caller that changes the environment afterwards races nothing.
        impl->delay_us = env_knob("QARN_DIAGNOSTICS_TEST_WRITER_DELAY_US");
        impl->start_delay = env_knob("QARN_DIAGNOSTICS_TEST_WRITER_START_DELAY_US");
        impl->worker = std::thread([impl] { impl->run(); });
    } catch (...) {
        w->shutdown();
        return nullptr;
    }
    return w;
}

std::unique_ptr<ReplayWriter> ReplayWriter::create(Format format) { return create_with_capacity(format, 0); }

bool ReplayWriter::begin(const std::string &path, const std::string &header, const std::vector<Sidecar> &copies,
                         const std::vector<Sidecar> &writes) {
    std::string payload;
    put_text(payload, path);
    put_text(payload, header);
    put_u32(payload, static_cast<std::uint32_t>(copies.size()));
    put_u32(payload, static_cast<std::uint32_t>(writes.size()));
    for (const auto *list : {&copies, &writes})
        for (const Sidecar &s : *list) {
            put_text(payload, s.source);
            put_text(payload, s.target);
        }
    RecordHeader h{};
    h.kind = k_begin;
    Span span{payload.data(), payload.size()};
    if (!impl_->push(h, &span, 1, 0)) return false;
    impl_->segment_open = true;
    return true;
}

bool ReplayWriter::line(std::string_view text) {
    if (!impl_->segment_open) return impl_->reject();
    RecordHeader h{};
    h.kind = k_line;
    Span span{text.data(), text.size()};
    return impl_->push(h, &span, 1, 0);
}

bool ReplayWriter::frame(std::uint64_t frame, const Part *parts, std::uint32_t count) {
    if (!impl_->segment_open) return impl_->reject();
    if (count > max_parts || (!parts && count != 0)) return impl_->reject();
    RecordHeader h{};
    h.kind = k_frame;
    h.count = count;
    h.frame = frame;
    Span spans[max_parts];
    int n = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (parts[i].unchanged) {
            h.unchanged |= 1u << i;
            continue;
        }
        h.sizes[i] = parts[i].size;
        spans[n++] = Span{parts[i].data, parts[i].size};
    }
    return impl_->push(h, spans, n, 0);
}

bool ReplayWriter::snapshot(const void *data, std::uint64_t size, char kind) {
    if (!impl_->segment_open) return impl_->reject();
    RecordHeader h{};
    h.kind = k_snapshot;
    h.snapshot_kind = static_cast<std::uint8_t>(kind);
    Span span{data, size};
    return impl_->push(h, &span, 1, 0);
}

bool ReplayWriter::snapshot_raw(const void *data, std::uint64_t size) {
    if (!impl_->segment_open) return impl_->reject();
    RecordHeader h{};
    h.kind = k_snapshot_raw;
    Span span{data, size};
    return impl_->push(h, &span, 1, 0);
}

bool ReplayWriter::remove(const std::string &path) {
    RecordHeader h{};
    h.kind = k_remove;
    Span span{path.data(), path.size()};
    return impl_->push(h, &span, 1, 0);
}

bool ReplayWriter::end() {
    if (!impl_->segment_open) return impl_->reject();
    RecordHeader h{};
    h.kind = k_end;
    if (!impl_->push(h, nullptr, 0, 0)) return false;
    impl_->segment_open = false;
    return true;
}

bool ReplayWriter::post(std::function<void()> &job, std::uint64_t extra) {
    Impl &m = *impl_;
    if (m.stopping.load(std::memory_order_acquire) || m.failure.load(std::memory_order_acquire) != 0) return false;
    if (!job || extra > m.capacity - 145) {
        m.needed = m.capacity;
        return false;
    }
    if (m.free_space() < header_bytes + 8 + extra) {
        m.needed = header_bytes + 8 + extra;
        return false;
    }
    auto *held = new std::function<void()>(std::move(job));
    RecordHeader h{};
    h.kind = k_post;
    Span span{&held, sizeof held};
    if (!m.push(h, &span, 1, extra)) {
        job = std::move(*held);
        delete held;
        return false;
    }
    return true;
}

void ReplayWriter::drain() {
    while (status() == 0 &&
           impl_->read_pos.load(std::memory_order_acquire) != impl_->published_pos.load(std::memory_order_acquire)) {
        if (!impl_->worker.joinable()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int ReplayWriter::status() const {
    std::uint32_t f = impl_->failure.load(std::memory_order_acquire);
    if (f == 2 || f == 3) return static_cast<int>(f);
    return impl_->free_space() < impl_->needed ? 1 : 0;
}

const char *ReplayWriter::error() const {
    switch (status()) {
        case 2:
            return "invalid or oversized replay write";
        case 3:
            return "replay file write failed";
        case 1:
            return "replay disk writer fell behind; bounded queue full";
        default:
            return nullptr;
    }
}

std::uint64_t ReplayWriter::free_bytes() const { return impl_->free_space(); }

std::uint64_t ReplayWriter::capacity() const { return impl_->capacity; }

const char *ReplayWriter::shutdown() {
    Impl &m = *impl_;
    auto text = [&m]() -> const char * {
        std::uint32_t f = m.failure.load(std::memory_order_acquire);
        return f == 2 ? "invalid or oversized replay write" : f == 3 ? "replay file write failed" : nullptr;
    };
    if (m.finished) return text();
    m.stopping.store(true, std::memory_order_release);
    if (m.worker.joinable()) m.worker.join();
    std::uint64_t rd = m.read_pos.load(std::memory_order_acquire);
    const std::uint64_t pub = m.published_pos.load(std::memory_order_acquire);
    while (rd != pub) {
        RecordHeader h;
        m.copy_out(rd, &h, sizeof h);
        m.discard(h, (rd + header_bytes) % m.capacity);
        rd = (rd + header_bytes + h.length) % m.capacity;
    }
    m.read_pos.store(rd, std::memory_order_release);
    m.finished = true;
    return text();
}

}  // namespace qarn::diagnostics
