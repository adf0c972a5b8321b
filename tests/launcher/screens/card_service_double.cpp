// The test card service and the card image generator (see the header).
#include "tests/launcher/screens/card_service_double.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "launcher/consoles/memcard_format.h"

namespace cardtest {

namespace {

// A block is 64 frames. Block 0 holds the header in frame 0 and the directory in frames 1 to 15;
// entry e describes data block e.
constexpr size_t kFrame = 128, kBlock = 8192;
// The open callback receives no context argument, so it finds the service here. The other
// callbacks get it back as their session pointer. One instance at a time can be served.
CardService *g_service = nullptr;

// Stores the XOR of the first 127 bytes in the last one. It has to run after every change to a
// frame, or the checksum no longer matches.
void seal(uint8_t *frame) {
    uint8_t x = 0;
    for (size_t i = 0; i + 1 < kFrame; ++i) x ^= frame[i];
    frame[kFrame - 1] = x;
}

// The top byte is widened before the shift, because shifting a promoted int of 0x80 or more by 24
// would overflow it.
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Points into the image's own storage, so it is valid only while the vector is not resized or
// replaced.
uint8_t *entry(std::vector<uint8_t> &img, int e) { return img.data() + e * kFrame; }
const uint8_t *entry(const std::vector<uint8_t> &img, int e) { return img.data() + e * kFrame; }

// The title frame and icon frames of one generated save's first block.
void fill_save_block(uint8_t *block, const GenSave &s, int total_blocks) {
    // The zeros do real work: they terminate a short title, make palette colour 0 transparent and
    // leave unlit pixels at 0.
    std::memset(block, 0, kBlock);
    block[0] = 'S';
    // One to three frames give 0x11 to 0x13, the range build_view accepts; with 0 frames the view
    // shows no icon.
    block[1] = 'C';
    block[2] = uint8_t(0x10 + s.frames);
    block[3] = uint8_t(total_blocks);
    size_t at = 4;
    for (char c : s.title) {  // full-width Shift-JIS for letters and digits, else ASCII
        // The title field covers bytes 4 to 67. Stopping while two bytes are still needed keeps a
        // double-byte character from being split: 32 full-width characters fit.
        if (at + 2 > 68) break;
        if (c >= 'A' && c <= 'Z') {
            block[at++] = 0x82;
            block[at++] = uint8_t(0x60 + (c - 'A'));
        } else if (c >= '0' && c <= '9') {
            block[at++] = 0x82;
            block[at++] = uint8_t(0x4F + (c - '0'));
        } else if (c == ' ') {
            block[at++] = 0x81;
            block[at++] = 0x40;
        } else {
            block[at++] = uint8_t(c);
        }
    }
    for (int i = 1; i < 16; ++i) {  // palette: colour 0 transparent
        const uint16_t r = uint16_t((i * 2 + s.shade) & 31), g = uint16_t((31 - i * 2) & 31), b = uint16_t(i & 31);
        // Five bits per channel, red lowest. For i = 1 and shade 0, r = 2, g = 29 and b = 1 give
        // 0x07A2. Blue equals i, so none of colours 1 to 15 is the all-zero word that means
        // transparent. The table ends at 0x80, where the first icon frame begins.
        put16(block + 0x60 + i * 2, uint16_t(r | g << 5 | b << 10));
    }
    for (int f = 0; f < s.frames; ++f)
        for (int px = 0; px < 128; ++px) {  // a diagonal band that moves with the frame
            // px counts bytes, each holding two pixels with the left one in the low half. Byte 9
            // covers pixels 18 and 19, so x0 = 2 and y = 1; in frame 0 both lie in the band and
            // the byte is 0x11.
            const int x0 = (px * 2) % 16, y = (px * 2) / 16;
            const uint8_t lo = uint8_t(((x0 + y + f * 4) % 16 < 6) ? (1 + f) : 0);
            const uint8_t hi = uint8_t(((x0 + 1 + y + f * 4) % 16 < 6) ? (1 + f) : 0);
            block[kFrame * (1 + f) + px] = uint8_t(lo | hi << 4);
        }
}

// Builds a directory entry from scratch. The name is cut to 20 characters plus terminator, and the
// seal comes last because it covers the other fields.
void dir_frame(uint8_t *e, uint8_t state, uint32_t size, uint16_t next, const std::string &name) {
    std::memset(e, 0, kFrame);
    e[0] = state;
    put32(e + 4, size);
    put16(e + 8, next);
    std::snprintf(reinterpret_cast<char *>(e + 0x0A), 21, "%s", name.c_str());
    seal(e);
}

// Reverses the title encoding of fill_save_block and also knows lower-case letters: 0x82 0x62 is
// 0x8262, two past 0x8260, so 'C'. Other pairs become '?', and a lead byte with no partner before
// the limit is dropped.
std::string sjis_to_utf8(const uint8_t *p, size_t n) {
    std::string out;
    for (size_t i = 0; i < n && p[i]; ++i) {
        const uint8_t c = p[i];
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        if (i + 1 >= n) break;
        const uint16_t w = uint16_t(c << 8 | p[++i]);
        if (w == 0x8140) out += ' ';
        else if (w >= 0x824F && w <= 0x8258) out += char('0' + (w - 0x824F));
        else if (w >= 0x8260 && w <= 0x8279) out += char('A' + (w - 0x8260));
        else if (w >= 0x8281 && w <= 0x829A) out += char('a' + (w - 0x8281));
        else out += '?';
    }
    return out;
}

std::string raw_text(const uint8_t *p, size_t n) {
    size_t len = 0;
    while (len < n && p[len]) ++len;
    return std::string(reinterpret_cast<const char *>(p), len);
}

}  // namespace

// Lays the saves out one after another from entry 1. Their block counts must add up to 15 at most,
// since the directory has no more entries.
std::vector<uint8_t> make_card(const std::vector<GenSave> &saves) {
    std::vector<uint8_t> img(kMemcardImageSize);
    memcard_format_image(img.data());
    int next = 1;
    for (const GenSave &s : saves) {
        for (int b = 0; b < s.blocks; ++b) {
            const int e = next + b;
            // First, middle and last blocks are 0x51, 0x52 and 0x53. A save of one block is just
            // 0x51, one of two blocks has no middle.
            const uint8_t state = s.blocks == 1 ? 0x51 : b == 0 ? 0x51 : b + 1 == s.blocks ? 0x53 : 0x52;
            // Links count from 0 while entries count from 1. A three-block save at entry 1
            // therefore has the links 1, 2 and 0xFFFF, the last marking the end.
            const uint16_t link = b + 1 == s.blocks ? 0xFFFF : uint16_t(e);  // next entry is e+1, index e
            dir_frame(entry(img, e), state, b == 0 ? uint32_t(s.blocks * kBlock) : 0, link, b == 0 ? s.name : "");
            // Later blocks are filled with 0x40 + b, so a copy that mixes up their order can be
            // told from a correct one.
            uint8_t *block = img.data() + e * kBlock;
            if (b == 0)
                fill_save_block(block, s, s.blocks);
            else
                std::memset(block, uint8_t(0x40 + b), kBlock);
        }
        next += s.blocks;
    }
    return img;
}

// Takes the save from a card that holds nothing else, so its blocks lie together from block 1 on.
// The result is one directory frame and the blocks: 8320 bytes for a single block.
std::vector<uint8_t> make_mcs(const GenSave &s) {
    const std::vector<uint8_t> card = make_card({s});
    std::vector<uint8_t> out(kFrame + s.blocks * kBlock);
    std::memcpy(out.data(), entry(card, 1), kFrame);
    // A longer save's first entry links to a neighbour on the card, which a single-save file does
    // not have. The link is ended and the frame sealed again.
    put16(out.data() + 8, 0xFFFF);
    seal(out.data());
    std::memcpy(out.data() + kFrame, card.data() + kBlock, s.blocks * kBlock);
    return out;
}

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

// A file that cannot be opened gives an empty vector; callers notice it by their size checks.
std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Registers this instance for api_open and fills the function table the screens call through. The
// object must outlive their sessions, because those hold its address.
CardService::CardService() {
    g_service = this;
    table_.version = 1;
    table_.open_session = api_open;
    table_.close_session = api_close;
    table_.get_view = api_view;
    table_.run_command = api_run;
    table_.get_backup_folder = api_backup;
}

CardService::~CardService() { g_service = nullptr; }

// The attempt is logged even when it is made to fail, but only a successful one counts as open.
// Drafts start afresh with each session, while the log and the backup folders carry over.
void *CardService::api_open() {
    g_service->log.push_back("open_session");
    if (g_service->fail_open) return nullptr;
    ++g_service->sessions_open;
    g_service->drafts_ = {};
    return g_service;
}

void CardService::api_close(void *session) {
    auto *s = static_cast<CardService *>(session);
    s->log.push_back("close_session");
    --s->sessions_open;
}

// The view points into the draft's own strings and vectors. It holds until the next view of the
// same card or a new session; the other card has its own draft and is not disturbed.
const QarnLauncherCCardView *CardService::api_view(void *session, int32_t card) {
    auto *s = static_cast<CardService *>(session);
    s->log.push_back("get_view " + std::to_string(card));
    if (card < 0 || card > 1 || s->null_view[card]) return nullptr;
    s->build_view(s->drafts_[card]);
    return &s->drafts_[card].view;
}

// Logs the request before deciding its outcome, so refused commands are recorded too. An entry in
// fail_op replaces the command, which then does not run; its text becomes the error. An empty text
// means success, here and in run().
int32_t CardService::api_run(void *session, const QarnLauncherCCardRequest *r, char *error, uint64_t size) {
    auto *s = static_cast<CardService *>(session);
    char line[700];
    std::snprintf(line, sizeof line, "run_command %d card=%d other=%d index=%llu rev=%llu confirmed=%d path=%s", r->op,
                  r->card, r->other_card, (unsigned long long)r->index, (unsigned long long)r->revision, r->confirmed,
                  r->path ? r->path : "(null)");
    s->log.push_back(line);
    std::string why;
    auto f = s->fail_op.find(r->op);
    if (f != s->fail_op.end())
        why = f->second;
    else
        why = s->run(*r);
    if (why.empty()) return 1;
    // A long message is cut to the caller's buffer and still terminated.
    std::snprintf(error, size, "%s", why.c_str());
    return 0;
}

const char *CardService::api_backup(void *session, int32_t index) {
    auto *s = static_cast<CardService *>(session);
    s->log.push_back("get_backup_folder " + std::to_string(index));
    if (index < 0 || index > 1) return nullptr;
    return s->backup_[index].c_str();
}

// Follows the link chain of every first-block entry. The order of the result is what a request's
// index refers to, so views and commands must both use this function. A save with a broken chain
// is still listed with the part that could be followed, while structure_ok turns false.
std::vector<CardService::Save> CardService::saves_of(const Draft &d, bool *structure_ok) const {
    std::vector<Save> out;
    *structure_ok = d.image.size() == kMemcardImageSize;
    if (!*structure_ok) return out;
    std::array<int, 16> owner{};
    for (int e = 1; e <= 15; ++e) {
        if (entry(d.image, e)[0] != 0x51) continue;
        Save s;
        s.first = e;
        int at = e;
        for (int guard = 0; guard < 15; ++guard) {
            // Catches loops and shared blocks: if entry 1 links to entry 2 and that one back to
            // entry 1, the third step finds entry 1 already owned.
            if (owner[at]) {
                *structure_ok = false;
                break;
            }
            owner[at] = e;
            s.chain.push_back(at);
            const uint16_t next = le16(entry(d.image, at) + 8);
            if (next == 0xFFFF) break;
            // Valid links are 0 to 14, for entries 1 to 15; anything else would lead outside the
            // directory.
            if (next > 14) {
                *structure_ok = false;
                break;
            }
            at = next + 1;
        }
        out.push_back(s);
    }
    return out;
}

void CardService::build_view(Draft &d) {
    bool ok = false;
    const std::vector<Save> saves = d.loaded ? saves_of(d, &ok) : std::vector<Save>{};
    // Both vectors get their final size before any c_str() is stored. Growing them later could
    // move the strings and leave the view with dangling pointers.
    d.saves.assign(saves.size(), QarnLauncherCCardSave{});
    d.texts.assign(saves.size(), {});
    uint16_t used = 0;
    for (int e = 1; e <= 15 && d.loaded; ++e) {
        const uint8_t st = entry(d.image, e)[0];
        // Entry e sets bit e - 1, so entries 1 and 3 give 0b101. This goes by state and not by
        // chain, so a block that belongs to no listed save still counts as used.
        if (st == 0x51 || st == 0x52 || st == 0x53) used = uint16_t(used | 1u << (e - 1));
    }
    for (size_t i = 0; i < saves.size(); ++i) {
        const uint8_t *dir = entry(d.image, saves[i].first);
        const uint8_t *block = d.image.data() + saves[i].first * kBlock;
        std::array<std::string, 5> &t = d.texts[i];
        t[0] = raw_text(dir + 0x0A, 20);
        t[1] = sjis_to_utf8(block + 4, 64);
        // The name splits by position: two characters of region, the next ten as game id. The
        // length check keeps substr from throwing on a shorter name.
        t[2] = t[0].substr(0, 2);
        t[3] = t[0].size() > 2 ? t[0].substr(2, 10) : "";
        t[4] = raw_text(block + 4, 64);
        QarnLauncherCCardSave &s = d.saves[i];
        s.name = t[0].c_str();
        s.title = t[1].c_str();
        s.region = t[2].c_str();
        s.game_id = t[3].c_str();
        s.raw_title = t[4].c_str();
        s.size = le32(dir + 4);
        s.block_count = uint32_t(saves[i].chain.size());
        const uint32_t frames = block[2] >= 0x11 && block[2] <= 0x13 ? block[2] - 0x10u : 0;
        s.icon_frame_count = frames;
        for (uint32_t f = 0; f < frames; ++f)
            for (int px = 0; px < 256; ++px) {
                // Even pixels take the low half of a byte, odd ones the high half: pixel 5 is the
                // high half of byte 2.
                const uint8_t nib = uint8_t((block[kFrame * (1 + f) + px / 2] >> ((px & 1) * 4)) & 15);
                const uint16_t c = le16(block + 0x60 + nib * 2);
                uint8_t *o = s.icon_frames[f] + px * 4;
                // Five bits become eight by shifting, so full intensity is 248. Only the all-zero
                // colour word is transparent.
                o[0] = uint8_t((c & 31) << 3);
                o[1] = uint8_t(((c >> 5) & 31) << 3);
                o[2] = uint8_t(((c >> 10) & 31) << 3);
                o[3] = c == 0 ? 0 : 255;
            }
    }
    QarnLauncherCCardView &v = d.view;
    v = QarnLauncherCCardView{};
    v.path = d.path.empty() ? nullptr : d.path.c_str();
    v.message = d.message.c_str();
    v.error = d.error.c_str();
    v.loaded = d.loaded;
    v.valid = d.loaded && ok && d.image[0] == 'M' && d.image[1] == 'C';
    v.structure_ok = d.loaded && ok;
    v.writable = d.writable;
    // Compares whole images instead of keeping a flag, so a draft that is back to the bytes on
    // disk is clean again.
    v.dirty = d.loaded && d.image != d.disk;
    v.used_blocks = used;
    int n = 0;
    for (int i = 0; i < 15; ++i) n += (used >> i) & 1;
    v.free_blocks = d.loaded ? 15 - n : 0;
    v.revision = d.revision;
    v.save_count = d.saves.size();
    v.saves = d.saves.empty() ? nullptr : d.saves.data();
}

// Copies a save (its directory frame and `count` blocks) into free blocks.
std::string CardService::place(Draft &to, const uint8_t *dir_frame_in, const uint8_t *blocks, int count) {
    // All the free entries are gathered before anything is written, so a card with too little room
    // stays unchanged. They need not be adjacent.
    std::vector<int> free;
    for (int e = 1; e <= 15 && int(free.size()) < count; ++e)
        if (entry(to.image, e)[0] == 0xA0) free.push_back(e);
    if (int(free.size()) < count) return "Not enough free blocks on the destination card.";
    for (int b = 0; b < count; ++b) {
        uint8_t *e = entry(to.image, free[b]);
        std::memcpy(e, dir_frame_in, kFrame);
        e[0] = count == 1 || b == 0 ? 0x51 : b + 1 == count ? 0x53 : 0x52;
        // The copied frame is that of the first block; size and name belong there only and are
        // cleared in the others.
        if (b > 0) {
            std::memset(e + 4, 0, 4);
            std::memset(e + 0x0A, 0, 21);
        }
        // With entries 3 and 7 free, entry 3 links to 6, the zero-based index of entry 7, and
        // entry 7 gets the end mark.
        put16(e + 8, b + 1 == count ? 0xFFFF : uint16_t(free[b + 1] - 1));
        seal(e);
        std::memcpy(to.image.data() + free[b] * kBlock, blocks + b * kBlock, kBlock);
    }
    ++to.revision;
    return "";
}

// Copies the file on disk, not the draft, into both folders, so the state about to be replaced is
// what is kept. A path with no file yet has nothing to back up and succeeds. The revision in the
// name keeps backups from different revisions apart.
std::string CardService::write_backups(const Draft &d) {
    if (backup_[0].empty() || backup_[1].empty()) return "Choose both backup folders before saving.";
    std::error_code ec;
    if (!std::filesystem::exists(d.path, ec)) return "";
    const std::string name = std::filesystem::path(d.path).filename().string();
    for (const std::string &folder : backup_) {
        const std::string to = folder + "/" + name + "." + std::to_string(d.revision) + ".bak";
        if (!std::filesystem::copy_file(d.path, to, std::filesystem::copy_options::overwrite_existing, ec))
            return "Could not write the backup in " + folder + ".";
    }
    return "";
}

std::string CardService::run(const QarnLauncherCCardRequest &r) {
    if (r.card < 0 || r.card > 1) return "No such card slot.";
    Draft &d = drafts_[r.card];
    const std::string path = r.path ? r.path : "";
    // Copy, remove and export name a save by its index, which may mean another save once the draft
    // has changed. They refuse a request made against an older revision; the commands without an
    // index do not look at this.
    const bool stale = r.revision != d.revision;
    bool ok = false;
    switch (r.op) {
        case QARN_CARD_OPEN: {
            if (path.empty()) return "No card file is set for this slot.";
            std::vector<uint8_t> bytes = read_file(path);
            // The size is tested first, so an empty result from a failed read never reaches
            // bytes[0]. A card already loaded in the slot stays as it was.
            if (bytes.size() != kMemcardImageSize || bytes[0] != 'M' || bytes[1] != 'C') {
                const std::string why = "Not a memory card image: " + path;
                if (!d.loaded) {  // an empty slot says why in its view
                    d.message = why;
                    d.path = path;
                }
                return why;
            }
            d.path = path;
            // Draft and disk copy start out equal, so a freshly opened card is not dirty.
            d.image = d.disk = bytes;
            d.loaded = true;
            d.writable = access(path.c_str(), W_OK) == 0;
            d.message.clear();
            ++d.revision;
            return "";
        }
        case QARN_CARD_DISCARD:
            if (!r.confirmed) return "Discarding needs a confirmation.";
            d.image = d.disk;
            // The revision goes up even though the content goes back, so indices taken from the
            // discarded draft are refused.
            ++d.revision;
            return "";
        case QARN_CARD_COPY: {
            if (stale) return "The draft changed; select the save again.";
            if (r.other_card < 0 || r.other_card > 1 || !drafts_[r.other_card].loaded)
                return "The destination card is not open.";
            const std::vector<Save> saves = saves_of(d, &ok);
            if (!ok || r.index >= saves.size()) return "No such save.";
            // The blocks are gathered in chain order into a buffer of their own, so a scattered
            // save arrives in sequence and source and destination may be the same card. Only the
            // destination's revision rises, in place().
            std::vector<uint8_t> blocks;
            for (int e : saves[r.index].chain)
                blocks.insert(blocks.end(), d.image.begin() + e * kBlock, d.image.begin() + (e + 1) * kBlock);
            const std::vector<uint8_t> frame(entry(d.image, saves[r.index].first),
                                             entry(d.image, saves[r.index].first) + kFrame);
            return place(drafts_[r.other_card], frame.data(), blocks.data(), int(saves[r.index].chain.size()));
        }
        case QARN_CARD_REMOVE: {
            if (stale) return "The draft changed; select the save again.";
            if (!r.confirmed) return "Removing needs a confirmation.";
            const std::vector<Save> saves = saves_of(d, &ok);
            if (!ok || r.index >= saves.size()) return "No such save.";
            // Frees the directory entries only; the data blocks keep their bytes until another
            // save is placed there.
            for (int e : saves[r.index].chain) dir_frame(entry(d.image, e), 0xA0, 0, 0xFFFF, "");
            ++d.revision;
            return "";
        }
        case QARN_CARD_IMPORT: {
            if (!d.loaded) return "No card is open in this slot.";
            const std::vector<uint8_t> bytes = read_file(path);
            // Accepts one frame plus whole blocks: 8320 bytes for one block, 16512 for two. A save
            // larger than the free space is turned down later by place().
            if (bytes.size() < kFrame + kBlock || (bytes.size() - kFrame) % kBlock != 0 || bytes[0] != 0x51)
                return "Not a single-save file: " + path;
            return place(d, bytes.data(), bytes.data() + kFrame, int((bytes.size() - kFrame) / kBlock));
        }
        case QARN_CARD_EXPORT: {
            if (stale) return "The draft changed; select the save again.";
            const std::vector<Save> saves = saves_of(d, &ok);
            if (!ok || r.index >= saves.size()) return "No such save.";
            std::vector<uint8_t> out(entry(d.image, saves[r.index].first),
                                     entry(d.image, saves[r.index].first) + kFrame);
            // As in make_mcs, the link into the card is ended and the frame sealed again; the
            // order of the blocks in the file replaces the chain.
            put16(out.data() + 8, 0xFFFF);
            seal(out.data());
            for (int e : saves[r.index].chain)
                out.insert(out.end(), d.image.begin() + e * kBlock, d.image.begin() + (e + 1) * kBlock);
            return write_file(path, out) ? "" : "Could not write " + path;
        }
        case QARN_CARD_SAVE:
        case QARN_CARD_SAVE_AS: {
            if (!r.confirmed) return "Saving needs a confirmation.";
            if (!d.loaded) return "No card is open in this slot.";
            const std::string target = r.op == QARN_CARD_SAVE ? d.path : path;
            std::error_code ec;
            if (r.op == QARN_CARD_SAVE_AS && std::filesystem::exists(target, ec))
                return "The Save As target already exists.";
            if (r.op == QARN_CARD_SAVE && !d.writable) return "The card file is read-only.";
            // The backups come after all the refusals and before the write, so a failed backup
            // leaves the target untouched. For Save As it is the card's former file that gets
            // backed up.
            const std::string b = write_backups(d);
            if (!b.empty()) return b;
            if (!write_file(target, d.image)) return "Could not write " + target;
            // After Save As the draft belongs to the new file, and a plain save goes there from
            // then on. Updating the disk copy is what makes the view clean.
            d.path = target;
            d.disk = d.image;
            d.writable = true;
            ++d.revision;
            return "";
        }
        case QARN_CARD_BACKUP_PRIMARY:
        case QARN_CARD_BACKUP_SECONDARY: {
            std::error_code ec;
            if (!std::filesystem::is_directory(path, ec)) return "Not a folder: " + path;
            // The offset from the primary code is the slot, 0 or 1, which relies on the two codes
            // being consecutive. Saving needs both to be set.
            backup_[r.op - QARN_CARD_BACKUP_PRIMARY] = path;
            return "";
        }
        default: return "Unknown card command.";
    }
}

}  // namespace cardtest
