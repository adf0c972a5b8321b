// The bug report: one stored-only ZIP archive with the note, the machine
// state, a screenshot, the session log and the newest replay segments,
// built on the writer's thread and renamed into place when complete.
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "diagnostics/session_impl.h"
#include "net/services/qhash_crc32.h"

namespace qarn::diagnostics {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t k_member_max = 134217728;

// The ZIP CRC-32 of a member.
std::uint32_t crc32(const std::uint8_t *data, std::size_t size) { return qhash_crc32(data, size); }

void le16(std::string &out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void le32(std::string &out, std::uint32_t v) {
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}

class Zip {
public:
    explicit Zip(std::ofstream &out) : out_(out) {}

    void put(std::string_view name, const std::uint8_t *data, std::size_t size) {
        if (size > k_member_max || name.size() > 65535 || count_ >= 65535 ||
            static_cast<std::uint64_t>(offset_) + 30 + name.size() + size > 0xFFFFFFFFull)
            throw std::runtime_error("diagnostic entry too large");
        const std::uint32_t crc = crc32(data, size);
        std::string local;
        le32(local, 0x04034B50u);
        le16(local, 20);
        le16(local, 0);
        le16(local, 0);
        le16(local, 0);
        le16(local, 0);
        le32(local, crc);
        le32(local, static_cast<std::uint32_t>(size));
        le32(local, static_cast<std::uint32_t>(size));
        le16(local, static_cast<std::uint32_t>(name.size()));
        le16(local, 0);
        local.append(name);
        out_.write(local.data(), static_cast<std::streamsize>(local.size()));
        out_.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
        if (!out_) throw std::runtime_error("diagnostic ZIP write failed");
        le32(directory_, 0x02014B50u);
        le16(directory_, 20);
        le16(directory_, 20);
        le16(directory_, 0);
        le16(directory_, 0);
        le16(directory_, 0);
        le16(directory_, 0);
        le32(directory_, crc);
        le32(directory_, static_cast<std::uint32_t>(size));
        le32(directory_, static_cast<std::uint32_t>(size));
        le16(directory_, static_cast<std::uint32_t>(name.size()));
        le16(directory_, 0);
        le16(directory_, 0);
        le16(directory_, 0);
        le16(directory_, 0);
        le32(directory_, 0);
        le32(directory_, offset_);
        directory_.append(name);
        offset_ += static_cast<std::uint32_t>(30 + name.size() + size);
        ++count_;
    }

    void put(std::string_view name, const std::vector<std::uint8_t> &data) { put(name, data.data(), data.size()); }

    void finish() {
        std::string end;
        le32(end, 0x06054B50u);
        le16(end, 0);
        le16(end, 0);
        le16(end, count_);
        le16(end, count_);
        le32(end, static_cast<std::uint32_t>(directory_.size()));
        le32(end, offset_);
        le16(end, 0);
        out_.write(directory_.data(), static_cast<std::streamsize>(directory_.size()));
        out_.write(end.data(), static_cast<std::streamsize>(end.size()));
        out_.close();
        if (!out_) throw std::runtime_error("diagnostic ZIP finalization failed");
    }

private:
    std::ofstream &out_;
    std::string directory_;
    std::uint32_t offset_ = 0;
    std::uint32_t count_ = 0;
};

std::vector<std::uint8_t> read(const fs::path &path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("diagnostics report input unavailable");
    const std::streamoff size = in.tellg();
    if (size < 0) throw std::runtime_error("diagnostics report read failed");
    if (static_cast<std::uint64_t>(size) > k_member_max) throw std::runtime_error("diagnostics report input too large");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char *>(bytes.data()), size);
    if (!in || in.gcount() != size) throw std::runtime_error("diagnostics report read failed");
    return bytes;
}

bool is_link(const fs::path &p) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
}

struct ReportTask {
    DiagnosticSession::Impl *session;
    fs::path archive;
    std::vector<std::uint8_t> state;
    std::vector<std::uint8_t> screenshot;
    std::string note;
    std::vector<fs::path> history;

    void run() const {
        const fs::path partial = detail::utf8(archive) + ".partial";
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot create diagnostic report");
        try {
            Zip zip(out);
            zip.put("report.txt", reinterpret_cast<const std::uint8_t *>(note.data()), note.size());
            if (!state.empty()) zip.put("current.state", state);
            if (!screenshot.empty()) zip.put("screenshot.ppm", screenshot);
            if (!session->log_path.empty()) {
                if (is_link(session->log_path)) throw std::runtime_error("diagnostic log is a symlink");
                zip.put("session.log", read(session->log_path));
            }
            for (const fs::path &h : history) {
                if (is_link(h)) throw std::runtime_error("diagnostic history is a symlink");
                zip.put("replays/" + detail::utf8(h.filename()), read(h));
            }
            zip.finish();
            fs::rename(partial, archive);
            detail::prune_flat(session->options.folder, "bug-report-", ".zip", 2);
            session->set_message("Saved bug report: " + detail::utf8(archive.filename()));
        } catch (...) {
            if (out.is_open()) out.close();
            std::error_code ec;
            fs::remove(partial, ec);
            throw;
        }
    }
};

}  // namespace

fs::path DiagnosticSession::report(Bytes state, const std::uint32_t *pixels, std::uint64_t count,
                                   std::uint32_t width, std::uint32_t height, const std::string &note) {
    Impl &m = *impl_;
    try {
        auto task = std::make_shared<ReportTask>();
        if (width >= 1 && width <= 4096 && height >= 1 && height <= 4096 && pixels &&
            count == static_cast<std::uint64_t>(width) * height) {
            std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
            task->screenshot.reserve(head.size() + 3 * count);
            task->screenshot.assign(head.begin(), head.end());
            for (std::uint64_t i = 0; i < count; ++i) {
                task->screenshot.push_back(static_cast<std::uint8_t>(pixels[i] >> 16));
                task->screenshot.push_back(static_cast<std::uint8_t>(pixels[i] >> 8));
                task->screenshot.push_back(static_cast<std::uint8_t>(pixels[i]));
            }
        }
        const std::uint64_t n = ++m.report_count;
        task->session = &m;
        task->archive = m.options.folder / ("bug-report-" + m.options.name + "-" + detail::number(n, 12) + ".zip");
        const std::size_t kept = m.entries.size();
        const std::size_t first = kept > m.options.report_segments ? kept - m.options.report_segments : 0;
        for (std::size_t i = first; i < kept; ++i) {
            task->history.push_back(m.entries[i].path);
            if (!m.options.managed_folder) task->history.emplace_back(detail::utf8(m.entries[i].path) + ".state");
        }
        task->note = note;
        const std::uint64_t cost = state.size() + note.size() + task->screenshot.size() + 4096;
        task->state = std::move(state);
        const fs::path archive = task->archive;
        if (!m.post([task] { task->run(); }, cost, true)) return fs::path();
        return archive;
    } catch (const std::exception &e) {
        stop(e.what());
        return fs::path();
    }
}

}  // namespace qarn::diagnostics
