// A PS1 memory-card service for the card manager's tests (version 1 of the
// service table): two drafts over real card images (128 KiB, directory in
// block 0, saves chained through its entries), single saves as ".mcs"
// files (the directory frame, then the save's blocks), a revision per
// draft bumped on every change and stale revisions refused, backups of the
// card file copied into the two backup folders before a write, a Save As
// that never replaces a file. Every call is logged; any call can be made to
// fail. One instance at a time (the table's functions find it through a
// global); the session handle is the instance.
//
// The card image generator writes cards with saves of one to three blocks
// and one to three icon frames, starting from the blank-card writer's
// image.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "launcher/core/qarn_launcher_c.h"

namespace cardtest {

struct GenSave {
    std::string name;   // the PS1 file name, such as "BASLUS-00001VORLEN"
    std::string title;  // ASCII; stored as full-width Shift-JIS
    int blocks = 1;     // 1..3
    int frames = 1;     // 1..3
    uint8_t shade = 0;  // varies the icon colours
};
// A card image with the saves in directory order (blocks taken in order).
std::vector<uint8_t> make_card(const std::vector<GenSave> &saves);
// A single-save file of one generated save.
std::vector<uint8_t> make_mcs(const GenSave &save);
// Writes bytes to a file; false on failure.
bool write_file(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> read_file(const std::string &path);

class CardService {
public:
    CardService();
    ~CardService();
    CardService(const CardService &) = delete;
    CardService &operator=(const CardService &) = delete;

    const QarnLauncherCCardApi *table() const { return &table_; }

    // Each call of the table, in order ("open_session", "close_session",
    // "get_view 0", "run_command 2 card=0 other=1 index=3 rev=5 confirmed=0
    // path=...", "get_backup_folder 1").
    std::vector<std::string> log;
    // Failures to inject: open_session answers null; run_command of an op
    // fails with the text; get_view of a slot answers null.
    bool fail_open = false;
    std::map<int, std::string> fail_op;
    std::array<bool, 2> null_view{};
    int sessions_open = 0;

    // Test access to the drafts.
    const std::vector<uint8_t> &image(int card) const { return drafts_[card].image; }
    uint64_t revision(int card) const { return drafts_[card].revision; }
    const std::string &backup(int i) const { return backup_[i]; }
    // Backup folders set up front, as codes 8 and 9 set them.
    void set_backups(const char *primary, const char *secondary) {
        backup_[0] = primary ? primary : "";
        backup_[1] = secondary ? secondary : "";
    }

private:
    struct Draft {
        std::string path, message, error;
        std::vector<uint8_t> image, disk;
        bool loaded = false, writable = false;
        uint64_t revision = 0;
        // The view's storage, rebuilt by get_view.
        QarnLauncherCCardView view{};
        std::vector<QarnLauncherCCardSave> saves;
        std::vector<std::array<std::string, 5>> texts;
    };
    struct Save {
        int first = 0;           // directory entry 1..15
        std::vector<int> chain;  // entries in chain order
    };

    static void *api_open();
    static void api_close(void *session);
    static const QarnLauncherCCardView *api_view(void *session, int32_t card);
    static int32_t api_run(void *session, const QarnLauncherCCardRequest *r, char *error, uint64_t size);
    static const char *api_backup(void *session, int32_t index);

    std::string run(const QarnLauncherCCardRequest &r);  // empty on success, else the refusal
    std::vector<Save> saves_of(const Draft &d, bool *structure_ok) const;
    std::string place(Draft &to, const uint8_t *dir_frame, const uint8_t *blocks, int count);
    std::string write_backups(const Draft &d);
    void build_view(Draft &d);

    QarnLauncherCCardApi table_{};
    std::array<Draft, 2> drafts_;
    std::array<std::string, 2> backup_;
};

}  // namespace cardtest
