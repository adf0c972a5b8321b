// The Memory Card Manager's logic: drafts copied from the card service after
// every command, the actions behind the window's buttons, the confirmations
// and the unsaved-changes guard, the opening sequence and shutdown. Every
// action that can fail ends in `notice`; nothing here writes a file itself.
#include <cstring>
#include <stdexcept>
#include <utility>

#include "launcher/screens/card_manager.h"
#include "platform/plat_utf8.h"

namespace cardview {

std::string utf8_bytes(const std::filesystem::path &path) {
    const std::string &bytes = path.native();
    if (!plat_utf8_valid(bytes.data(), bytes.size())) throw std::runtime_error("The path is not valid UTF-8.");
    return bytes;
}

}  // namespace cardview

namespace card_manager_ui {

std::array<cardview::View, 2> cards;
const QarnLauncherCCardApi *api = nullptr;
void *service = nullptr;
bool open = false, details = false, exit_ready = false;
int32_t details_slot = 0;
std::string notice;
PendingPick picker;
Guard guard;
SavePrompt save_prompt;
DeletePrompt delete_prompt;
bool session_failed = false;

namespace {

bool valid_slot(int card) { return card == 0 || card == 1; }

cardview::View &draft(int card) { return cards[card == 1 ? 1 : 0]; }

uint64_t current(int card) { return draft(card).revision; }

std::string text(const char *s) { return s ? s : ""; }

void rebuild(cardview::View &v, const QarnLauncherCCardView &in) {
    v.path = in.path ? Path(in.path) : Path();
    v.read_only = !in.writable;
    v.message = text(in.message);
    v.loaded = in.loaded != 0;
    v.dirty = in.dirty != 0;
    v.writable = in.writable != 0;
    v.revision = in.revision;
    v.card.free_blocks = in.free_blocks;
    v.card.valid = in.valid != 0;
    v.card.structure_ok = in.structure_ok != 0;
    for (int i = 0; i < 15; ++i) v.card.block_used[i] = (in.used_blocks >> i) & 1u;
    v.card.errors.clear();
    if (in.error && *in.error) v.card.errors.emplace_back(in.error);
    v.card.saves.clear();
    for (uint64_t i = 0; in.saves && i < in.save_count; ++i) {
        const QarnLauncherCCardSave &s = in.saves[i];
        cardview::Save out;
        out.name = text(s.name);
        out.title = text(s.title);
        out.region = text(s.region);
        out.game_id = text(s.game_id);
        out.raw_title = text(s.raw_title);
        out.size = s.size;
        out.blocks.assign(s.block_count, 0);
        const uint32_t frames = s.icon_frame_count < 3 ? s.icon_frame_count : 3;
        for (uint32_t f = 0; f < frames; ++f) {
            std::array<uint8_t, 1024> px;
            std::memcpy(px.data(), s.icon_frames[f], px.size());
            out.icon_frames.push_back(px);
        }
        v.card.saves.push_back(std::move(out));
    }
    if (v.selected >= static_cast<int32_t>(v.card.saves.size())) v.selected = -1;
}

void refresh_views() {
    for (int slot = 0; slot < 2; ++slot) {
        const QarnLauncherCCardView *view = api->get_view(service, slot);
        if (view) rebuild(cards[slot], *view);
    }
}

// Runs `fn`; an exception's message goes to `notice`.
template <class F>
void noting(F &&fn) {
    try {
        fn();
    } catch (const std::exception &e) {
        notice = e.what();
    }
}

std::string saved_text(int card) {
    return "Memory Card " + std::to_string(card + 1) + " saved. Backups verified.";
}

bool valid_selection(const cardview::View &v) {
    return v.selected >= 0 && v.selected < static_cast<int32_t>(v.card.saves.size());
}

const char *kCopied = "Save copied to the other card draft. Use Save Card to write it.";

void run_copy(int card, uint64_t index, int other, uint64_t rev) {
    noting([&] {
        command(QARN_CARD_COPY, card, index, other, Path(), false, rev);
        notice = kCopied;
    });
}

}  // namespace

void command(QarnCardOp op, int card, uint64_t index, int other, const Path &path, bool confirmed,
             uint64_t revision) {
    if (!api || !service) throw std::runtime_error("No card service");
    const std::string p = cardview::utf8_bytes(path);
    QarnLauncherCCardRequest r{};
    r.op = op;
    r.card = card;
    r.other_card = other;
    r.confirmed = confirmed ? 1 : 0;
    r.index = index;
    r.revision = revision == kCurrent ? current(card) : revision;
    r.path = p.c_str();
    char error[1024] = {};
    if (!api->run_command(service, &r, error, sizeof error)) {
        error[sizeof error - 1] = '\0';
        throw std::runtime_error(error);
    }
    refresh_views();
}

bool save_now(int card, const Path &target) {
    try {
        command(target.empty() ? QARN_CARD_SAVE : QARN_CARD_SAVE_AS, card, 0, 0, target, true, kCurrent);
        notice = saved_text(card);
        return true;
    } catch (const std::exception &e) {
        notice = e.what();
        return false;
    }
}

void continue_guard() {
    const int32_t kind = guard.kind;
    if (kind == 3 || kind == 4) {
        for (int slot = 0; slot < 2; ++slot) {
            if (cards[slot].dirty) {
                guard.card = slot;
                return;
            }
        }
        open = false;
        details = false;
        guard.kind = 0;
        exit_ready = kind == 4;
        return;
    }
    if (kind != 1 && kind != 2) return;
    const int slot = guard.card;
    const Path path = guard.path;
    std::function<void()> after = guard.after;
    try {
        command(QARN_CARD_OPEN, slot, 0, 0, path, false, kCurrent);
    } catch (const std::exception &e) {
        notice = e.what();
        if (!draft(slot).loaded) {
            draft(slot).message = e.what();
            draft(slot).path = path;
        }
        // A failed open drops the pending action: the unsaved-changes
        // dialog never asks about a slot that has nothing to save.
        guard = Guard{};
        return;
    }
    guard = Guard{};
    draft(slot).selected = -1;
    if (after) after();
}

void request_open(int card, std::function<void()> after) {
    if (!valid_slot(card)) return;
    pick(cardpicker::Kind::Open, draft(card).path, [card, after = std::move(after)](const Path &chosen) {
        guard = Guard{1, card, chosen, after, false};
        if (!draft(card).dirty) continue_guard();
    });
}

void request_refresh(int card) {
    if (!valid_slot(card)) return;
    guard = Guard{2, card, draft(card).path, {}, false};
    if (!draft(card).dirty) continue_guard();
}

void request_import(int card) {
    if (!valid_slot(card)) return;
    pick(cardpicker::Kind::Import, draft(card).path.parent_path(), [card](const Path &file) {
        command(QARN_CARD_IMPORT, card, 0, 0, file, false, kCurrent);
        notice = "Save imported into the draft. Use Save Card to write changes.";
    });
}

void request_save(int card, bool as) {
    if (!valid_slot(card)) return;
    if (!as) {
        save_prompt = SavePrompt{true, false, card, current(card), Path()};
        return;
    }
    pick(cardpicker::Kind::SaveAs, draft(card).path, [card](const Path &file) {
        save_prompt = SavePrompt{true, false, card, current(card), file};
    });
}

void request_export(int card) {
    if (!valid_slot(card) || !valid_selection(draft(card))) return;
    const cardview::View kept = draft(card);
    const uint64_t index = static_cast<uint64_t>(kept.selected);
    const Path suggested = kept.path.parent_path() / (kept.card.saves[index].name + ".mcs");
    pick(cardpicker::Kind::Export, suggested, [card, index, rev = kept.revision](const Path &file) {
        command(QARN_CARD_EXPORT, card, index, 0, file, false, rev);
        notice = "MCS exported. No card changed and no backup created.";
    });
}

void copy_selected(int card) {
    if (!valid_slot(card) || !valid_selection(draft(card))) return;
    const int other = 1 - card;
    const uint64_t index = static_cast<uint64_t>(draft(card).selected);
    const uint64_t rev = current(card);
    if (draft(other).loaded) return run_copy(card, index, other, rev);
    request_open(other, [card, index, other, rev] { run_copy(card, index, other, rev); });
}

void drop_copy(int from, uint64_t index, int to, uint64_t revision) { run_copy(from, index, to, revision); }

void request_delete(int card) {
    if (!valid_slot(card) || !valid_selection(draft(card))) return;
    const cardview::Save &s = draft(card).card.saves[draft(card).selected];
    delete_prompt = DeletePrompt{true, false, card, static_cast<uint64_t>(draft(card).selected), current(card),
                                 s.name, s.title};
}

void confirm_delete() {
    const DeletePrompt p = delete_prompt;
    delete_prompt = DeletePrompt{};
    if (p.revision != current(p.card)) {
        notice = "Save selection changed; select it again";
        return;
    }
    noting([&] {
        command(QARN_CARD_REMOVE, p.card, p.index, 0, Path(), true, p.revision);
        notice = "Save removed from the draft. Use Save Card to write changes.";
    });
}

void confirm_save() {
    const SavePrompt p = save_prompt;
    save_prompt.requested = false;
    if (p.revision == current(p.card))
        save_now(p.card, p.path);
    else
        notice = "Draft changed after confirmation was opened; review and save again.";
}

void guard_discard() {
    noting([] {
        command(QARN_CARD_DISCARD, guard.card, 0, 0, Path(), true, kCurrent);
        draft(guard.card).selected = -1;
        continue_guard();
    });
}

void guard_save() {
    if (save_now(guard.card, Path())) continue_guard();
}

void guard_save_as() {
    const int card = guard.card;
    pick(cardpicker::Kind::SaveAs, draft(card).path, [card](const Path &file) {
        command(file.empty() ? QARN_CARD_SAVE : QARN_CARD_SAVE_AS, card, 0, 0, file, true, kCurrent);
        notice = saved_text(card);
        continue_guard();
    });
}

void guard_keep() { guard.kind = 0; }

void set_backup_folder(int index, const Path &folder) {
    noting([&] {
        command(index == 0 ? QARN_CARD_BACKUP_PRIMARY : QARN_CARD_BACKUP_SECONDARY, 0, 0, 0, folder, false,
                kCurrent);
    });
}

void request_close() {
    guard = Guard{3, 0, Path(), {}, false};
    continue_guard();
}

bool any_dirty() { return cards[0].dirty || cards[1].dirty; }

void arm_exit_guard() {
    guard = Guard{4, 0, Path(), {}, false};
    open = true;
    continue_guard();
}

void open_manager(const LauncherModel *m) {
    const QarnLauncherCCardApi *table = m && m->game ? m->game->card_api : nullptr;
    if (open || !table || table->version != 1 || m->cards_locked) return;
    notice.clear();
    exit_ready = false;
    details = false;
    shutdown();
    api = table;
    service = api->open_session ? api->open_session() : nullptr;
    if (!service) {
        api = nullptr;
        session_failed = true;
        notice = "Cannot create card service";
        return;
    }
    session_failed = false;
    for (int slot = 0; slot < 2; ++slot) {
        const Path path(m->settings.memcard_path[slot]);
        try {
            command(QARN_CARD_OPEN, slot, 0, 0, path, false, kCurrent);
            cards[slot].selected = -1;
        } catch (const std::exception &e) {
            notice = e.what();
            if (!cards[slot].loaded) {
                cards[slot].message = e.what();
                cards[slot].path = path;
            }
        }
    }
    open = true;
}

void pick(cardpicker::Kind kind, const Path &start, std::function<void(const Path &)> done) {
    if (picker.pending) throw std::runtime_error("A file selection is already pending");
    picker = PendingPick{true, kind, start, std::move(done)};
}

void shutdown() {
    // An embedded pick of the browser answers into this state: cancelled.
    if (qui::g_picker.open && qui::g_picker.embedded) qui::builtin_picker_finish(nullptr);
    if (api && service && api->close_session) api->close_session(service);
    service = nullptr;
    api = nullptr;
    cards = {};
    notice.clear();
    details = open = exit_ready = false;
    details_slot = 0;
    picker = PendingPick{};
    guard = Guard{};
    save_prompt = SavePrompt{};
    delete_prompt = DeletePrompt{};
}

}  // namespace card_manager_ui
