// The Memory Card Manager: the launcher's copies of the two PS1 card drafts
// that the game's card service keeps, the commands that change them, the
// save and delete confirmations, the unsaved-changes guard, the pending file
// request and the manager window. One process-wide state, main thread only.
// The launcher tracks no changes of its own: `dirty` and `revision` are what
// the service last reported. Slot 0 is Memory Card 1, slot 1 Memory Card 2.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/core/qarn_launcher_c.h"
#include "launcher/screens/launcher_pick.h"

namespace cardview {

struct Save {
    std::string name, title, region, game_id, raw_title;
    uint64_t size = 0;
    std::vector<int32_t> blocks;  // one entry per block of the save
    std::vector<std::array<uint8_t, 1024>> icon_frames;
};

struct Card {
    std::vector<Save> saves;
    std::vector<std::string> errors;
    std::array<bool, 15> block_used{};  // block 1 first
    int32_t free_blocks = 0;
    bool valid = false, structure_ok = false;
};

struct View {
    std::filesystem::path path;
    bool read_only = false;
    Card card;
    std::string message;  // why the card is unavailable
    int32_t selected = -1;
    uint64_t revision = 0;
    bool loaded = false, dirty = false, writable = false;
};

// The path's bytes as UTF-8; throws std::runtime_error when they are not
// well-formed UTF-8.
std::string utf8_bytes(const std::filesystem::path &path);

}  // namespace cardview

namespace cardpicker {

enum class Kind : int32_t { Open = 0, SaveAs = 1, Export = 2, Import = 3 };

struct Request {
    Kind kind;
    const std::filesystem::path &path;  // where to start
};

struct Result {
    std::filesystem::path path;  // empty when none was chosen
    std::string error;           // empty unless the dialog failed
};

// What the dialog is asked to show.
struct Filter {
    std::string label;
    std::vector<std::string> patterns;
};
struct Dialog {
    Kind kind = Kind::Open;
    std::string title;
    std::vector<Filter> filters;  // the first one selected
    std::string default_ext;      // added to a save name without an extension
    std::string folder;           // initial folder; empty: the system's choice
    std::string file;             // pre-filled file name or path; may be empty
    bool save = false;            // a save dialog (else open)
    bool must_exist = false;      // open: the file must exist
    bool overwrite_prompt = false;  // save: ask before replacing a file
};

// Shows the dialog: nonzero with *chosen filled when the player chose a file.
using DialogFn = std::function<int(const Dialog &dialog, std::string *chosen)>;
// The failure code of the last dialog that answered 0; 0 means cancelled.
using ErrorFn = std::function<uint32_t()>;

// The dialog record for a request (title, filters, folder and file name).
Dialog dialog_for(const Request &request);
// Shows the dialog for the request with `dialog` (default: the desktop
// dialog layer) and asks `error` (default: that layer's code) after a 0.
// A nonzero code (the desktop tool failed or is missing) gives "The file
// dialog failed (code N). No card was changed." in `error`.
Result choose(const Request &request, const DialogFn &dialog = {}, const ErrorFn &error = {});

// The desktop layer's dialog and its error source: 1 for a desktop tool
// that failed or is missing, 0 after a cancel or a choice.
int desktop_dialog(const Dialog &dialog, std::string *chosen);
uint32_t desktop_dialog_error();

}  // namespace cardpicker

namespace card_manager_ui {

using Path = std::filesystem::path;

struct PendingPick {
    bool pending = false;
    cardpicker::Kind kind = cardpicker::Kind::Open;
    Path path;
    std::function<void(const Path &)> done;
};

// Kinds: 0 none, 1 open a chosen card into `card`, 2 re-read `card` from
// `path`, 3 close the window, 4 close the launcher.
struct Guard {
    int32_t kind = 0;
    int32_t card = 0;
    Path path;
    std::function<void()> after;
    bool popup_shown = false;
};

struct SavePrompt {
    bool requested = false, popup_shown = false;
    int32_t card = 0;
    uint64_t revision = 0;
    Path path;  // empty: save in place
};

struct DeletePrompt {
    bool requested = false, popup_shown = false;
    int32_t card = 0;
    uint64_t index = 0, revision = 0;
    std::string name, title;
};

constexpr uint64_t kCurrent = ~uint64_t{0};  // "the slot's current revision"

extern std::array<cardview::View, 2> cards;
extern const QarnLauncherCCardApi *api;
extern void *service;
extern bool open, details, exit_ready;
extern int32_t details_slot;
extern std::string notice;
extern PendingPick picker;
extern Guard guard;
extern SavePrompt save_prompt;
extern DeletePrompt delete_prompt;
// No session could be opened at the last opening (shown under the button).
extern bool session_failed;

// Runs one service command and refreshes both drafts. Throws
// std::runtime_error: "No card service" without a session, the service's
// message when it refuses, the UTF-8 check's message for a bad path.
void command(QarnCardOp op, int card, uint64_t index, int other, const Path &path, bool confirmed,
             uint64_t revision);
// Writes the draft in place (empty target) or to a new file; true on
// success, else false with the reason in `notice`.
bool save_now(int card, const Path &target);
// Carries out or holds back the guard's pending action.
void continue_guard();
void request_open(int card, std::function<void()> after);
void request_refresh(int card);
void request_import(int card);
void request_save(int card, bool as);
void request_export(int card);
void copy_selected(int card);
// A delivered drag payload: copy save `index` of `from` into `to`.
void drop_copy(int from, uint64_t index, int to, uint64_t revision);
void request_delete(int card);
// The confirmed removal and save, and the four unsaved-changes choices.
void confirm_delete();
void confirm_save();
void guard_discard();
void guard_save();
void guard_save_as();
void guard_keep();
// Sets the primary (0) or secondary (1) backup folder.
void set_backup_folder(int index, const Path &folder);
// The window's close button: guard kind 3.
void request_close();
// True when either draft has unsaved changes.
bool any_dirty();
// The launcher's close while a draft is dirty: guard kind 4, window shown.
void arm_exit_guard();
// The saves panel button's opening sequence over the model's card paths.
void open_manager(const LauncherModel *model);

// Records a file request; throws "A file selection is already pending".
void pick(cardpicker::Kind kind, const Path &start, std::function<void(const Path &)> done);
// The frame loop's step after presenting: runs the pending request with
// `dialog` and `error` (defaults: the desktop layer). Without a desktop
// tool, or when it cannot run, the default path hands the same request to
// the built-in browser drawn inside the manager window instead.
void run_pending_pick(LauncherModel *model, const cardpicker::DialogFn &dialog = {},
                      const cardpicker::ErrorFn &error = {});

// Closes the session and resets all state.
void shutdown();

// The window (nothing while `open` is false) and one pane.
void draw(LauncherModel *model);
void pane(int slot, float width, float height);
// The text, or its longest prefix at a character boundary followed by
// "..." that fits `width` pixels ("..." when nothing fits).
std::string fit(const std::string &text, float width);
// The icon frame shown at `seconds` for a save with `frames` frames (0 for
// none): every 0.32 s with exactly two frames, else every 0.22 s.
size_t icon_frame(size_t frames, double seconds);

}  // namespace card_manager_ui

namespace qui {

// The built-in browser inside the manager window: hands the request to the
// browser as an embedded pick, and draws it in a modal inside the current
// popup; the draw returns false when no embedded pick is open.
void card_embedded_pick_open(LauncherModel *model, PickRequest request);
bool card_embedded_pick_draw(LauncherModel *model);

}  // namespace qui
