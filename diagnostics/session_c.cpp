#include "diagnostics/session_c.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>

#include "diagnostics/session.h"
#include "platform/plat_utf8.h"

using qarn::diagnostics::DiagnosticSession;
using qarn::diagnostics::ReplayWriter;
namespace fs = std::filesystem;

struct qarn_diag_session {
    std::unique_ptr<DiagnosticSession> session;
    std::string last_exception;
    std::string error_buffer;
};

namespace {

// The final text of destroy, kept per thread so it outlives the handle.
thread_local std::string t_last;

// Valid UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const char *s) { return plat_utf8_valid(s, std::strlen(s)); }

fs::path from_utf8(const char *s) {
    if (!valid_utf8(s)) throw std::runtime_error("invalid UTF-8 text");
    return fs::path(s);
}

std::string slashes(std::string s) {
    for (char &c : s)
        if (c == '\\') c = '/';
    return s;
}

// The boundary rule: an exception stops the session and is remembered.
template <typename F>
int guarded(qarn_diag_session *h, F fn) {
    try {
        return fn() ? 1 : 0;
    } catch (const std::exception &e) {
        try {
            h->last_exception = e.what();
        } catch (...) {
        }
        h->session->stop(h->last_exception);
    } catch (...) {
        try {
            h->last_exception = "diagnostics session failure";
        } catch (...) {
        }
        h->session->stop(h->last_exception);
    }
    return 0;
}

std::vector<ReplayWriter::Sidecar> sidecars(const QarnReplaySidecar *list, uint64_t count) {
    std::vector<ReplayWriter::Sidecar> out;
    for (uint64_t i = 0; i < count; ++i) {
        if (!list[i].source || !*list[i].source || !list[i].suffix) continue;
        out.push_back(ReplayWriter::Sidecar{list[i].source, list[i].suffix});
    }
    return out;
}

bool copy_out(const std::string &text, char *buffer, uint64_t size) {
    if (text.size() >= size) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

extern "C" {

void qarn_diag_session_streaming_profile(qarn_diag_session_options *o, const char *folder, const char *name) {
    if (!o) return;
    o->folder = folder;
    o->name = name;
    o->extension = ".replay";
    o->number_width = 6;
    o->first_segment = 1;
    o->segment_frames = 600;
    o->segment_limit = 360;
    o->queue_bytes = 16777216;
    o->history_bytes = 268435456;
    o->segment_checkpoint_bytes = 16777216;
    o->stop_when_full = 1;
}

qarn_diag_session *qarn_diag_session_create(const qarn_diag_session_options *o) {
    auto *h = new (std::nothrow) qarn_diag_session;
    if (!h) return nullptr;
    try {
        DiagnosticSession::Options opt;
        opt.queue_bytes = 33554432;
        if (o) {
            opt.folder = o->folder ? from_utf8(o->folder) : fs::path();
            opt.name = o->name ? o->name : "";
            opt.extension = o->extension ? o->extension : ".replay";
            opt.number_width = o->number_width;
            opt.first_segment = o->first_segment;
            opt.segment_frames = o->segment_frames;
            opt.segment_limit = o->segment_limit;
            opt.queue_bytes = o->queue_bytes;
            opt.history_bytes = o->history_bytes;
            opt.segment_checkpoint_bytes = o->segment_checkpoint_bytes;
            opt.stop_when_full = o->stop_when_full == 1 ? 1 : 0;
        }
        h->session = std::make_unique<DiagnosticSession>(std::move(opt));
    } catch (...) {
        delete h;
        return nullptr;
    }
    return h;
}

const char *qarn_diag_session_destroy(qarn_diag_session *h) {
    if (!h) return nullptr;
    bool have = false;
    std::string text;
    try {
        const char *r = h->session->shutdown(std::string());
        if (r) {
            text = r;
            have = true;
        } else if (!h->last_exception.empty()) {
            text = h->last_exception;
            have = true;
        } else if (h->session->status() != 0 && h->session->status() != 1 && h->session->error()) {
            text = h->session->error();
            have = true;
        }
    } catch (...) {
        text = "diagnostics session shutdown failed";
        have = true;
    }
    try {
        t_last = text;
    } catch (...) {
        t_last.clear();
    }
    delete h;
    return have ? t_last.c_str() : nullptr;
}

int qarn_diag_session_begin(qarn_diag_session *h, const char *header, const QarnReplaySidecar *copies,
                            uint64_t copy_count, const QarnReplaySidecar *writes, uint64_t write_count) {
    if (!h || !header || (copy_count && !copies) || (write_count && !writes)) return 0;
    return guarded(h, [&] {
        std::string text = header;
        return h->session->begin_segment([&text](std::uint32_t) { return text; }, sidecars(copies, copy_count),
                                         sidecars(writes, write_count));
    });
}

int qarn_diag_session_line(qarn_diag_session *h, const char *text) {
    if (!h || !text) return 0;
    return guarded(h, [&] { return h->session->line(text); });
}

int qarn_diag_session_frame(qarn_diag_session *h, uint64_t frame, const qarn_diag_part *parts, uint32_t count) {
    if (!h || count > ReplayWriter::max_parts || (!parts && count)) return 0;
    return guarded(h, [&] {
        ReplayWriter::Part p[ReplayWriter::max_parts];
        for (uint32_t i = 0; i < count; ++i) p[i] = ReplayWriter::Part{parts[i].data, parts[i].size, parts[i].unchanged != 0};
        return h->session->frame(frame, p, count);
    });
}

int qarn_diag_session_snapshot(qarn_diag_session *h, const void *data, uint64_t size, int kind) {
    if (!h) return 0;
    return guarded(h, [&] { return h->session->snapshot(data, size, static_cast<char>(kind)); });
}

int qarn_diag_session_snapshot_raw(qarn_diag_session *h, const void *data, uint64_t size) {
    if (!h) return 0;
    return guarded(h, [&] { return h->session->snapshot_raw(data, size); });
}

int qarn_diag_session_end(qarn_diag_session *h) {
    if (!h) return 0;
    return guarded(h, [&] { return h->session->end(); });
}

int qarn_diag_session_ready(qarn_diag_session *h) {
    if (!h) return 0;
    return guarded(h, [&] { return h->session->ready(); });
}

void qarn_diag_session_completed_frame(qarn_diag_session *h) {
    if (h) h->session->completed_frame();
}

int qarn_diag_session_needs_segment(qarn_diag_session *h, uint64_t epoch, uint64_t checkpoint_bytes) {
    return h && h->session->needs_segment(epoch, checkpoint_bytes) ? 1 : 0;
}

void qarn_diag_session_accept_epoch(qarn_diag_session *h, uint64_t epoch) {
    if (h) h->session->accept_epoch(epoch);
}

int qarn_diag_session_recording(qarn_diag_session *h) {
    return h && h->last_exception.empty() && h->session->recording() ? 1 : 0;
}

int qarn_diag_session_segment_open(qarn_diag_session *h) { return h && h->session->segment_open() ? 1 : 0; }

uint32_t qarn_diag_session_segment(qarn_diag_session *h) { return h ? h->session->segment() : 0; }

uint32_t qarn_diag_session_next_segment(qarn_diag_session *h) { return h ? h->session->segment() + 1 : 0; }

uint32_t qarn_diag_session_oldest_segment(qarn_diag_session *h) { return h ? h->session->oldest_segment() : 0; }

uint64_t qarn_diag_session_gaps(qarn_diag_session *h) { return h ? h->session->gaps() : 0; }

int qarn_diag_session_segment_path(qarn_diag_session *h, char *buffer, uint64_t size) {
    if (!h || !buffer || size == 0) return 0;
    try {
        return copy_out(slashes(h->session->segment_path()), buffer, size) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

const char *qarn_diag_session_error(qarn_diag_session *h) {
    if (!h) return "no diagnostics session";
    if (!h->last_exception.empty()) return h->last_exception.c_str();
    if (h->session->recording()) return nullptr;
    try {
        const char *e = h->session->error();
        h->error_buffer = e ? e : "recording stopped";
    } catch (...) {
        return "recording stopped";
    }
    return h->error_buffer.c_str();
}

void qarn_diag_session_stop(qarn_diag_session *h, const char *reason) {
    if (h) h->session->stop(reason ? reason : "stopped");
}

int qarn_diag_session_report(qarn_diag_session *h, const void *state, uint64_t state_size, const uint32_t *pixels,
                             uint32_t width, uint32_t height, const char *text, char *buffer, uint64_t size) {
    if (!h) return 0;
    if (state_size && !state) return 0;
    return guarded(h, [&] {
        const auto *bytes = static_cast<const std::uint8_t *>(state);
        DiagnosticSession::Bytes copy(bytes, bytes + state_size);
        fs::path p = h->session->report(std::move(copy), pixels, static_cast<std::uint64_t>(width) * height, width,
                                        height, text ? text : "");
        if (p.empty()) return false;
        if (!buffer) return true;
        return copy_out(slashes(p.string()), buffer, size);
    });
}

int qarn_diag_getenv(const char *name, char *buffer, uint64_t size) {
    if (!name || !buffer || size == 0 || !valid_utf8(name)) return 0;
    const char *v = std::getenv(name);
    if (!v || !*v) return 0;
    const std::size_t n = std::strlen(v);
    if (!valid_utf8(v) || n >= size) return 0;
    std::memcpy(buffer, v, n + 1);
    return 1;
}

int qarn_diag_prepare_folder(const char *folder, char *buffer, uint64_t size) {
    if (!folder || !*folder) return 0;
    try {
        fs::path p = from_utf8(folder);
        std::error_code created, typed, made_absolute;
        fs::create_directories(p, created);
        if (!fs::is_directory(p, typed)) return 0;
        fs::path full = fs::absolute(p, made_absolute).lexically_normal();
        if (created || typed || made_absolute) return 0;
        std::error_code ec;
        const fs::path probe = full / (".qarn-diag-probe-" + std::to_string(static_cast<long>(getpid())));
        {
            std::ofstream f(probe, std::ios::binary);
            if (!f) return 0;
        }
        fs::remove(probe, ec);
        std::string text = slashes(full.string());
        while (text.size() >= 2 && text.back() == '/' && text[text.size() - 2] != ':') text.pop_back();
        if (!buffer) return 0;
        return copy_out(text, buffer, size) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
