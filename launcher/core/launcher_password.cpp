// The password row: record format, parsing, commit and reload. The commit
// builds the whole new file in memory (the old bytes, zero padding to the
// required size, the record at its offset) and hands it to the atomic store.
#include "launcher/core/launcher_password.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_text.h"
#include "platform/qarn_atomic_file.h"

namespace {

// Moves the player's password between the panel's text and one of two stores; the save-file record
// wins when both paths are set. A commit writes through the atomic store and ends in a reload even
// when nothing was written, so password_text shows what is on disk, not what was typed. The reload
// empties password_text first, and its helpers fill it only after a successful read. Both
// directions take the position from record_offset, which keeps them on the same bytes.
const char kMagic[8] = {'V', 'L', 'X', 'P', 'A', 'S', 'S', '\0'};
constexpr uint8_t kVersion = 1;

bool named(const char *path) { return path && *path; }

int64_t record_offset(const QarnLauncherCGameConfig *g) {
    return g->password_record_offset < 0 ? 0 : g->password_record_offset;
}

int64_t save_size(const QarnLauncherCGameConfig *g) {
    return g->password_save_size <= 0 ? 2048 : g->password_save_size;
}

// The current bytes of the save file: empty when it does not exist; false
// when it exists but cannot be read whole.
bool read_existing(const char *path, std::vector<uint8_t> &bytes) {
    // Opening the file once as a test tells a missing file, which a commit may create, from one
    // that exists but cannot be opened. Treating the second as empty would replace its contents
    // with zeros and a record.
    std::FILE *probe = lm_fopen_utf8(path, "rb");
    if (!probe) return errno == ENOENT;
    std::fclose(probe);
    uint8_t *data = nullptr;
    uint64_t size = 0;
    if (!lm_read_whole_file(path, &data, &size)) return false;
    bytes.assign(data, data + size);
    std::free(data);
    return true;
}

void commit_record(const QarnLauncherCGameConfig *g, const char *text) {
    uint8_t digits[12];
    if (!text || !*text || !lm_password_parse(text, digits)) return;
    const int64_t offset = record_offset(g), size = save_size(g);
    // The record's last byte is at offset + 21. With size 2048, offset 0 ends inside and gives
    // 2048, while offset 2040 ends at 2061 and gives 2062. A longer file keeps its length, since
    // the resize only grows.
    const int64_t required = offset + 21 < size ? size : offset + (int64_t)kPasswordRecordSize;
    std::vector<uint8_t> bytes;
    if (!read_existing(g->password_save_file, bytes)) return;
    if ((int64_t)bytes.size() < required) bytes.resize(std::size_t(required), 0);
    lm_password_record(digits, bytes.data() + offset);
    qarn_atomic_file_store(g->password_save_file, bytes.data(), bytes.size());
}

// Unlike the record, this text is not parsed; a null text stores a lone line feed, which reloads
// as empty.
void commit_text(const QarnLauncherCGameConfig *g, const char *text) {
    std::string line = text ? text : "";
    line += '\n';
    qarn_atomic_file_store(g->password_file, line.data(), line.size());
}

void reload_record(LauncherModel *m, const QarnLauncherCGameConfig *g) {
    std::FILE *f = lm_fopen_utf8(g->password_save_file, "rb");
    if (!f) return;
    uint8_t record[kPasswordRecordSize];
    const bool got = fseeko(f, (off_t)record_offset(g), SEEK_SET) == 0 &&
                     std::fread(record, 1, sizeof record, f) == sizeof record;
    std::fclose(f);
    uint8_t d[12];
    if (!got || !lm_password_record_read(record, d)) return;
    std::snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3],
                  d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
}

void reload_text(LauncherModel *m, const QarnLauncherCGameConfig *g) {
    std::FILE *f = lm_fopen_utf8(g->password_file, "rb");
    if (!f) return;
    char head[127];
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    lm_password_first_line(head, n, m->password_text);
}

}  // namespace

// Each step keeps only the low byte: for a first digit 1, 90 x 33 = 2970 becomes 154, and xor 1
// gives 155. As 33 is odd, no step merges two values, so changing a single digit always changes
// the result.
uint8_t lm_password_checksum(const uint8_t digits[12]) {
    uint8_t c = 0x5A;
    for (int i = 0; i < 12; ++i) c = uint8_t((c * 33) ^ digits[i]);
    return c;
}

bool lm_password_parse(const char *text, uint8_t digits[12]) {
    if (!text) return false;
    int count = 0;
    for (const char *p = text; *p; ++p) {
        if (*p == '-' || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') continue;
        // Testing the count before the store keeps a thirteenth digit out of the array. Digits
        // read before a failure stay written, so the array counts only on true.
        if (*p < '1' || *p > '8' || count == 12) return false;
        digits[count++] = uint8_t(*p - '0');
    }
    return count == 12;
}

void lm_password_record(const uint8_t digits[12], uint8_t out[kPasswordRecordSize]) {
    std::memcpy(out, kMagic, sizeof kMagic);
    out[8] = kVersion;
    std::memcpy(out + 9, digits, 12);
    out[21] = lm_password_checksum(digits);
}

bool lm_password_record_read(const uint8_t record[kPasswordRecordSize], uint8_t digits[12]) {
    if (std::memcmp(record, kMagic, sizeof kMagic) != 0 || record[8] != kVersion) return false;
    for (int i = 0; i < 12; ++i)
        if (record[9 + i] < 1 || record[9 + i] > 8) return false;
    // Bytes 9 to 20 hold the digits. They are copied out only after every check, so a refused
    // record leaves the caller's array untouched.
    if (lm_password_checksum(record + 9) != record[21]) return false;
    std::memcpy(digits, record + 9, 12);
    return true;
}

void lm_password_first_line(const char *data, std::size_t size, char out[128]) {
    std::size_t n = 0;
    while (n < size && n < 127 && data[n] != '\n' && data[n] != '\0') ++n;
    // For "1234", CR, LF the scan stops with n = 5, and the loop below drops the CR to give 4.
    std::memcpy(out, data, n);
    while (n > 0 && (data[n - 1] == '\r' || data[n - 1] == '\n')) --n;
    out[n] = '\0';
}

void launcher_model_password_commit(LauncherModel *m, const char *text) {
    if (!m) return;
    const QarnLauncherCGameConfig *g = m->game;
    if (g && named(g->password_save_file))
        commit_record(g, text);
    else if (g && named(g->password_file))
        commit_text(g, text);
    launcher_model_password_reload(m);
}

void launcher_model_password_reload(LauncherModel *m) {
    if (!m) return;
    m->password_text[0] = '\0';
    const QarnLauncherCGameConfig *g = m->game;
    if (!g) return;
    if (named(g->password_save_file))
        reload_record(m, g);
    else if (named(g->password_file))
        reload_text(m, g);
}
