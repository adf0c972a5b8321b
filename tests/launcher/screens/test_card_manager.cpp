// The card manager's logic over the test card service and card images made
// by the blank-card writer and the generator: the opening's call sequence,
// failed and null answers, copies into an empty slot, the save and delete
// confirmations against stale revisions, the unsaved-changes guard for the
// window and the launcher close, backups, shutdown; the pending file
// request with an injected dialog and error code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/consoles/memcard_format.h"
#include "launcher/screens/card_manager.h"
#include "launcher/screens/launcher_screens.h"
#include "tests/launcher/screens/card_service_double.h"
#include "tests/scratch_dir.h"

namespace {

namespace ui = card_manager_ui;
using cardpicker::Dialog;
using cardpicker::Kind;
using cardtest::GenSave;

// The numbers after the title start with the block count and the icon frame count: the second save
// takes 3 blocks and has 2 frames. Together the two saves fill 1 + 3 = 4 of a card's 15 blocks,
// and tests below depend on these sums and on the order of the two entries.
const std::vector<GenSave> kTwoSaves = {{"BASLUS-00001VORLEN", "VORLEN ONE", 1, 1, 0},
                                        {"BASLUS-00002VORLEN", "VORLEN TWO", 3, 2, 4}};

// The manager keeps its state in the card_manager_ui namespace, not in an object, so it outlives a
// test. The fixture therefore shuts it down on both sides of each test and gives every test its
// own service, model and scratch folder.
struct CardManager : ::testing::Test {
    ScratchDir dir{"cards"};
    cardtest::CardService svc;
    QarnLauncherCGameConfig game{};
    LauncherModel model{};
    // The injected dialog: answers from `answers` ("" = cancel) and records
    // what it was asked.
    std::deque<std::string> answers;
    // Each dialog the manager raised, in order, so a test can check the title, folder and file it
    // was asked for as well as how many dialogs were shown.
    std::vector<Dialog> asked;
    // Error code reported after a dialog that returned no file: 0 means the user cancelled,
    // another value means the dialog itself failed and ends in a notice.
    uint32_t code = 0;

    void SetUp() override {
        // Clears what an earlier test may have left in the namespace before the new table and
        // model are put in place.
        ui::shutdown();
        game.title = "Cards";
        game.card_api = svc.table();
        launcher_model_init(&model, nullptr, &game, nullptr);
    }
    // Runs while svc and dir still exist. The session is closed through svc's table, so it must
    // not wait until the fixture's members are destroyed.
    void TearDown() override { ui::shutdown(); }

    std::string card(const char *name, const std::vector<GenSave> &saves) {
        const std::string p = dir / name;
        // EXPECT and not ASSERT, because gtest's fatal assertions can only return from a void
        // function and this one returns the path.
        EXPECT_TRUE(cardtest::write_file(p, cardtest::make_card(saves)));
        return p;
    }
    void set_paths(const std::string &a, const std::string &b) {
        // The 512 limit includes the terminator, so a longer path would be cut short here without
        // an error.
        std::snprintf(model.settings.memcard_path[0], 512, "%s", a.c_str());
        std::snprintf(model.settings.memcard_path[1], 512, "%s", b.c_str());
    }
    // Common start for most of the tests: slot 0 holds the two saves, slot 1 is a blank card with
    // 15 free blocks, and both drafts are clean.
    void open_two() {
        set_paths(card("one.mcd", kTwoSaves), card("two.mcd", {}));
        ui::open_manager(&model);
        // A fatal assertion in a helper leaves only the helper; the calling test still runs on
        // with the manager closed.
        ASSERT_TRUE(ui::open);
        // Drops the opening's own calls, so later counts cover just what the test does. Without
        // this, a count of "run_command 0" would include the two opens made here.
        svc.log.clear();
    }
    // The folders have to exist before they are set, since set_backup_folder refuses a missing
    // one. A test that saves must call this first, or the save is refused.
    void backups() {
        std::filesystem::create_directory(dir / "b1");
        std::filesystem::create_directory(dir / "b2");
        ui::set_backup_folder(0, dir / "b1");
        ui::set_backup_folder(1, dir / "b2");
    }
    // The frame loop's step after presenting, with the injected dialog.
    void after_present() {
        ui::run_pending_pick(
            &model,
            [this](const Dialog &d, std::string *chosen) {
                // Recorded before the answer is looked up, so a cancelled or failed dialog is
                // counted too.
                asked.push_back(d);
                // Each dialog uses up one answer. With none queued the answer is empty, which
                // gives return value 0, and the manager then reads `code` to tell a cancel from a
                // failure.
                const std::string a = answers.empty() ? "" : answers.front();
                if (!answers.empty()) answers.pop_front();
                *chosen = a;
                return a.empty() ? 0 : 1;
            },
            [this] { return code; });
    }
    size_t count(const std::string &prefix) const {
        size_t n = 0;
        // rfind with position 0 can only match at the start of the line, so this is a starts-with
        // test whose bool result adds 0 or 1. A longer prefix narrows the count: "run_command 0"
        // takes opens of both slots, "run_command 0 card=0" those of slot 0.
        for (const std::string &l : svc.log) n += l.rfind(prefix, 0) == 0;
        return n;
    }
    // A change that makes slot 0 dirty: remove save 0 through the prompt.
    void dirty0() {
        // request_delete works on the slot's current selection, so it has to be set first.
        // Afterwards slot 0 holds one save fewer, and the former save 1 has become index 0.
        ui::cards[0].selected = 0;
        ui::request_delete(0);
        ui::confirm_delete();
        ASSERT_TRUE(ui::cards[0].dirty) << ui::notice;
    }
};

// Opens the manager twice and compares the second opening's calls with the full expected list.
// After each open command the views of both slots are fetched, not just the one that changed.
TEST_F(CardManager, OpeningCallSequenceAndDrafts) {
    const std::string a = card("one.mcd", kTwoSaves);
    const std::string b = dir / "blank.mcd";
    ASSERT_EQ(qarnui_memcard_format_file(b.c_str()), 0);
    set_paths(a, b);
    ui::open_manager(&model);
    ui::open = false;  // closed by its button; the next opening shuts the session first
    ui::open_manager(&model);
    const std::vector<std::string> expect = {
        "open_session",
        "run_command 0 card=0 other=0 index=0 rev=0 confirmed=0 path=" + a,
        "get_view 0",
        "get_view 1",
        "run_command 0 card=1 other=0 index=0 rev=0 confirmed=0 path=" + b,
        "get_view 0",
        "get_view 1",
    };
    // The first opening logged the same seven calls as `expect`, so the second one starts at entry
    // 7, with the close of the old session in front.
    std::vector<std::string> second(svc.log.begin() + 7, svc.log.end());
    EXPECT_EQ(second.front(), "close_session");
    // With the close removed, the rest must equal the sequence of an opening from scratch.
    second.erase(second.begin());
    EXPECT_EQ(second, expect);
    // Two sessions were opened and one was closed, so a single one may remain.
    EXPECT_EQ(svc.sessions_open, 1);
    ASSERT_TRUE(ui::open);
    const cardview::View &v = ui::cards[0];
    EXPECT_TRUE(v.loaded && v.card.valid && v.card.structure_ok && v.writable && !v.dirty);
    EXPECT_EQ(v.path, a);
    ASSERT_EQ(v.card.saves.size(), 2u);
    EXPECT_EQ(v.card.saves[1].title, "VORLEN TWO");
    EXPECT_EQ(v.card.saves[1].game_id, "SLUS-00002");
    EXPECT_EQ(v.card.saves[1].region, "BA");
    EXPECT_EQ(v.card.saves[1].blocks.size(), 3u);
    EXPECT_EQ(v.card.saves[1].icon_frames.size(), 2u);
    // 15 blocks less the 1 + 3 used by the two saves leaves 11.
    EXPECT_EQ(v.card.free_blocks, 11);
    // Block indices count from 0, so four used blocks are 0 to 3 and index 4 is the first free
    // one.
    EXPECT_TRUE(v.card.block_used[3] && !v.card.block_used[4]);
    EXPECT_EQ(ui::cards[1].card.free_blocks, 15);
    // -1 stands for no selection; opening a card does not select a save.
    EXPECT_EQ(v.selected, -1);
}

TEST_F(CardManager, OpeningFailuresAndRefusals) {
    // No session: the manager stays closed with the reason kept for the button.
    svc.fail_open = true;
    set_paths(card("one.mcd", kTwoSaves), card("two.mcd", {}));
    ui::open_manager(&model);
    EXPECT_FALSE(ui::open);
    EXPECT_EQ(ui::notice, "Cannot create card service");
    // Kept apart from the notice so that a failed session can be told from a failed card: further
    // down, a bad card image sets the notice but leaves this flag false.
    EXPECT_TRUE(ui::session_failed);
    EXPECT_EQ(count("run_command"), 0u);
    // A failed Memory Card 1 does not stop Memory Card 2.
    svc.fail_open = false;
    const std::string bad = dir / "bad.mcd";
    // Three bytes cannot be a card image, so the service answers the open command with an error
    // while the session itself stays usable.
    cardtest::write_file(bad, {1, 2, 3});
    set_paths(bad, card("two.mcd", kTwoSaves));
    ui::open_manager(&model);
    ASSERT_TRUE(ui::open);
    EXPECT_FALSE(ui::session_failed);
    EXPECT_EQ(ui::notice, "Not a memory card image: " + bad);
    // The slot has no loaded card to show, so its pane carries the error as well, together with
    // the path that failed.
    EXPECT_EQ(ui::cards[0].message, ui::notice);
    EXPECT_EQ(ui::cards[0].path, bad);
    EXPECT_TRUE(ui::cards[1].loaded);
    // The game runs, or the table is not version 1: nothing opens.
    ui::shutdown();
    model.cards_locked = 1;
    ui::open_manager(&model);
    EXPECT_FALSE(ui::open);
    model.cards_locked = 0;
    // A copy, so that the service's own table keeps its version. It lives only as long as this
    // test body, which is why card_api is pointed back at svc.table() further down.
    QarnLauncherCCardApi v2 = *svc.table();
    v2.version = 2;
    game.card_api = &v2;
    ui::open_manager(&model);
    EXPECT_FALSE(ui::open);
    // A path that is not UTF-8 never reaches the service.
    game.card_api = svc.table();
    ui::open_manager(&model);
    ASSERT_TRUE(ui::open);
    svc.log.clear();
    // The byte C3 opens a two-byte UTF-8 sequence, but "(" is not a continuation byte, so the path
    // is invalid. The error is thrown before the service is called, which the empty log confirms.
    EXPECT_THROW(ui::command(QARN_CARD_OPEN, 0, 0, 0, std::string("/cards/\xC3("), false, ui::kCurrent),
                 std::runtime_error);
    EXPECT_EQ(count("run_command"), 0u);
    ui::shutdown();
    // Without a session a command throws.
    EXPECT_THROW(ui::command(QARN_CARD_OPEN, 0, 0, 0, bad, false, ui::kCurrent), std::runtime_error);
    // EXPECT_THROW checks just the type, so the call is made again to compare the text.
    try {
        ui::command(QARN_CARD_OPEN, 0, 0, 0, bad, false, ui::kCurrent);
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "No card service");
    }
}

// Covers how drafts are refreshed after a command: a null view must not wipe the old draft, and a
// selection survives only while its index still exists in the new list.
TEST_F(CardManager, NullViewAndShortenedList) {
    open_two();
    // A null view leaves that draft exactly as it was after a successful command.
    const cardview::View before = ui::cards[1];
    svc.null_view[1] = true;
    // Deleting the last of two saves leaves index 1 past the end of the list, which forces the
    // selection to be dropped.
    ui::cards[0].selected = 1;
    ui::request_delete(0);
    ui::confirm_delete();
    EXPECT_EQ(ui::cards[0].card.saves.size(), 1u);
    EXPECT_EQ(ui::cards[1].revision, before.revision);
    EXPECT_EQ(ui::cards[1].card.free_blocks, before.card.free_blocks);
    svc.null_view[1] = false;
    // Selection 1 no longer exists after the removal: dropped. Selection 0 kept over a refresh.
    EXPECT_EQ(ui::cards[0].selected, -1);
    ui::guard_discard();  // the guard's card is 0: discards slot 0's draft
    EXPECT_EQ(ui::cards[0].card.saves.size(), 2u);
    ui::cards[0].selected = 0;
    // The arguments after the command are the source slot, the save's index and the target slot:
    // save 1 of slot 0 goes to slot 1. Slot 0 itself does not change, yet its view is fetched
    // again, so its selection has to survive that.
    ui::command(QARN_CARD_COPY, 0, 1, 1, {}, false, ui::kCurrent);
    EXPECT_EQ(ui::cards[0].selected, 0) << "a selection that still exists is kept";
    ui::cards[0].selected = 1;
    // The file is changed behind the manager's back. Slot 0 is clean at this point, so the refresh
    // reads it at once without a question and finds one save where index 1 was selected.
    cardtest::write_file(ui::cards[0].path.native(), cardtest::make_card({kTwoSaves[0]}));
    ui::request_refresh(0);
    EXPECT_EQ(ui::cards[0].card.saves.size(), 1u);
    EXPECT_EQ(ui::cards[0].selected, -1);
}

TEST_F(CardManager, CopyIntoAnEmptySlotAsksForACardFirst) {
    // An empty path sends no open command for that slot, so it starts without a card.
    set_paths(card("one.mcd", kTwoSaves), "");
    ui::open_manager(&model);
    ASSERT_FALSE(ui::cards[1].loaded);
    ui::cards[0].selected = 1;
    // The target has no card, so the copy is put off: the manager asks for a file, opens it in
    // slot 1 and then copies. A cancel drops the copy as well, and the user has to start it again.
    ui::copy_selected(0);
    ASSERT_TRUE(ui::picker.pending);
    EXPECT_EQ(ui::picker.kind, Kind::Open);
    svc.log.clear();
    const std::string before = ui::notice;
    after_present();  // cancelled
    EXPECT_EQ(count("run_command"), 0u);
    EXPECT_EQ(ui::notice, before);
    ui::copy_selected(0);
    answers.push_back(card("two.mcd", {}));
    after_present();
    EXPECT_EQ(count("run_command 0 card=1"), 1u);
    EXPECT_EQ(count("run_command 2 card=0 other=1 index=1"), 1u);
    EXPECT_EQ(ui::notice, "Save copied to the other card draft. Use Save Card to write it.");
    ASSERT_EQ(ui::cards[1].card.saves.size(), 1u);
    // Selection 1 was the three-block save, so this shows that the selected save was copied and
    // not the first one.
    EXPECT_EQ(ui::cards[1].card.saves[0].blocks.size(), 3u);
    EXPECT_TRUE(ui::cards[1].dirty);
    // Now loaded: the next copy runs at once; a save dropped on its own pane copies within it.
    ui::drop_copy(1, 0, 1, ui::cards[1].revision);
    EXPECT_EQ(ui::cards[1].card.saves.size(), 2u);
    // A stale drag payload is the service's refusal, shown unchanged.
    ui::drop_copy(0, 0, 1, 12345);
    EXPECT_EQ(ui::notice, "The draft changed; select the save again.");
}

// Both prompts remember the draft's revision from the moment they were requested. If the draft has
// moved on when the user confirms, the prompt is closed and nothing is sent, because an index or a
// reviewed state may by then mean something else.
TEST_F(CardManager, StaleDeleteAndSaveAfterTheDraftChanged) {
    open_two();
    ui::cards[0].selected = 0;
    ui::request_delete(0);
    ASSERT_TRUE(ui::delete_prompt.requested);
    EXPECT_EQ(ui::delete_prompt.title, "VORLEN ONE");
    ui::command(QARN_CARD_COPY, 0, 1, 1, {}, false, ui::kCurrent);  // slot 0 unchanged: revision stays
    // The import goes into slot 0 and raises its revision while the delete prompt is open. The
    // lambda is called on the spot to write the single-save file and hand over its path.
    ui::command(QARN_CARD_IMPORT, 0, 0, 0, [&] {
        const std::string p = dir / "in.mcs";
        cardtest::write_file(p, cardtest::make_mcs({"BESLES-00003VORLEN", "IMPORTED", 2, 3, 1}));
        return p;
    }(), false, ui::kCurrent);
    svc.log.clear();
    ui::confirm_delete();
    EXPECT_EQ(ui::notice, "Save selection changed; select it again");
    EXPECT_FALSE(ui::delete_prompt.requested);
    // The manager refuses by itself: no delete command reached the service. The list therefore
    // keeps its two saves plus the imported one.
    EXPECT_EQ(count("run_command 3"), 0u);
    EXPECT_EQ(ui::cards[0].card.saves.size(), 3u);
    // The save prompt is opened first and the delete confirmed after it, so this time it is the
    // delete that makes the save prompt stale.
    ui::request_save(0, false);
    ui::cards[0].selected = 0;
    ui::request_delete(0);
    ui::confirm_delete();
    ui::confirm_save();
    EXPECT_EQ(ui::notice, "Draft changed after confirmation was opened; review and save again.");
    EXPECT_FALSE(ui::save_prompt.requested);
    EXPECT_EQ(count("run_command 6"), 0u);
}

TEST_F(CardManager, SaveWritesTheFileWithBackups) {
    open_two();
    // Read before the draft changes, since the backups must hold the file as it was before the
    // save and not the new content.
    const std::vector<uint8_t> disk = cardtest::read_file(ui::cards[0].path.native());
    dirty0();
    ui::request_save(0, false);
    ui::confirm_save();
    EXPECT_EQ(ui::notice, "Choose both backup folders before saving.");
    backups();
    // The table is a C interface: the service is passed as the first argument and the folder comes
    // back as a C string. Folder index 1 is the second one set, b2.
    EXPECT_EQ(std::string(svc.table()->get_backup_folder(&svc, 1)), dir / "b2");
    // The refused attempt left the draft dirty, so the same save is requested again now that the
    // folders are set.
    ui::request_save(0, false);
    ui::confirm_save();
    EXPECT_EQ(ui::notice, "Memory Card 1 saved. Backups verified.");
    EXPECT_FALSE(ui::cards[0].dirty);
    EXPECT_EQ(cardtest::read_file(ui::cards[0].path.native()), svc.image(0));
    EXPECT_EQ(ui::cards[0].card.saves.size(), 1u);
    for (const char *b : {"b1", "b2"}) {
        // Exactly one file per folder, with the old bytes: the save made one backup in each place.
        int n = 0;
        for (const auto &e : std::filesystem::directory_iterator(dir / b)) {
            EXPECT_EQ(cardtest::read_file(e.path()), disk);
            ++n;
        }
        EXPECT_EQ(n, 1) << b;
    }
    // Save As never replaces a file; to a new name it writes and moves the draft there.
    ui::request_save(0, true);
    answers.push_back(dir / "two.mcd");
    after_present();
    ui::confirm_save();
    EXPECT_EQ(ui::notice, "The Save As target already exists.");
    ui::request_save(0, true);
    answers.push_back(dir / "copy.mcd");
    after_present();
    EXPECT_EQ(asked.back().title, "Save Card As");
    ui::confirm_save();
    EXPECT_EQ(ui::cards[0].path, dir / "copy.mcd");
    EXPECT_EQ(cardtest::read_file(dir / "copy.mcd"), svc.image(0));
    // A folder that is not there is refused and said.
    ui::set_backup_folder(0, dir / "missing");
    EXPECT_EQ(ui::notice, "Not a folder: " + dir / "missing");
}

// The guard holds a close back and goes through the dirty cards one at a time. Discard moves on to
// the next dirty card, keep abandons the close, and a save goes on once it succeeds. Kind 3 is the
// window's close and kind 4 the launcher's.
TEST_F(CardManager, CloseGuardAsksAboutEachDirtyCard) {
    open_two();
    ui::request_close();  // nothing dirty: closes at once
    EXPECT_FALSE(ui::open);
    EXPECT_FALSE(ui::exit_ready);
    EXPECT_EQ(ui::guard.kind, 0);
    // Setting the flag is enough to bring the window back: closing it kept the session and both
    // drafts, so no card is opened again.
    ui::open = true;
    dirty0();
    // After dirty0 the remaining save of slot 0 is at index 0. Copying it to slot 1 makes that
    // draft dirty too, so the guard has two cards to ask about.
    ui::command(QARN_CARD_COPY, 0, 0, 1, {}, false, ui::kCurrent);
    ASSERT_TRUE(ui::cards[1].dirty);
    ui::request_close();
    EXPECT_TRUE(ui::open);
    EXPECT_EQ(ui::guard.kind, 3);
    EXPECT_EQ(ui::guard.card, 0);
    ui::guard_discard();
    EXPECT_EQ(ui::guard.card, 1);
    EXPECT_TRUE(ui::open);
    // Keeping card 1 cancels the close as a whole, but the discard already done for card 0 is not
    // undone.
    ui::guard_keep();
    EXPECT_EQ(ui::guard.kind, 0);
    EXPECT_TRUE(ui::open);
    EXPECT_TRUE(ui::cards[1].dirty);
    // The launcher's close: held while a draft is dirty, then allowed.
    ui::open = false;
    // The window is closed here but slot 1 is still dirty. The hold reopens the window so that the
    // question can be seen.
    EXPECT_TRUE(qui::card_manager_hold_close());
    EXPECT_TRUE(ui::open);
    EXPECT_EQ(ui::guard.kind, 4);
    EXPECT_EQ(ui::guard.card, 1);
    backups();
    // Saves from within the guard without the separate save prompt. Slot 1 was the last dirty
    // card, so the held close then completes and a further hold returns false.
    ui::guard_save();
    EXPECT_EQ(ui::notice, "Memory Card 2 saved. Backups verified.");
    EXPECT_FALSE(ui::open);
    EXPECT_TRUE(qui::card_manager_exit_ready());
    EXPECT_FALSE(qui::card_manager_hold_close());
}

// Takes a guarded refresh through a cancelled, a refused and a successful Save As. The pending
// refresh must survive the first two and run once after the third.
TEST_F(CardManager, SaveAsAndContinueAndRefreshOfADirtySlot) {
    open_two();
    backups();
    dirty0();
    ui::request_refresh(0);  // dirty: asks first
    EXPECT_EQ(ui::guard.kind, 2);
    EXPECT_EQ(count("run_command 0"), 0u);
    ui::notice.clear();
    ui::guard_save_as();
    after_present();  // cancelled: the guard stays, no notice
    EXPECT_EQ(ui::guard.kind, 2);
    EXPECT_EQ(ui::notice, "");
    ui::guard_save_as();
    answers.push_back(dir / "two.mcd");  // exists: refused, the guard stays
    after_present();
    EXPECT_EQ(ui::notice, "The Save As target already exists.");
    EXPECT_EQ(ui::guard.kind, 2);
    ui::guard_save_as();
    answers.push_back(dir / "kept.mcd");
    after_present();
    EXPECT_EQ(ui::guard.kind, 0);
    // The refused target and the accepted one each reached the service; the cancelled dialog sent
    // nothing.
    EXPECT_EQ(count("run_command 7"), 2u);
    EXPECT_EQ(count("run_command 0 card=0"), 1u) << "the re-read ran after the save";
    // The re-read went to the slot's original file, which the Save As left alone.
    EXPECT_EQ(ui::cards[0].path, dir / "one.mcd");
    // The removal went to kept.mcd, so re-reading one.mcd brings both saves back.
    EXPECT_EQ(ui::cards[0].card.saves.size(), 2u);
    EXPECT_EQ(cardtest::read_file(dir / "kept.mcd").size(), kMemcardImageSize);
    // Refresh of a dirty slot, then Discard re-reads the file.
    dirty0();
    ui::request_refresh(0);
    // The refresh is still waiting for the guard's answer, so the draft with one save stays on
    // show until the discard.
    EXPECT_EQ(ui::cards[0].card.saves.size(), 1u);
    ui::guard_discard();
    EXPECT_EQ(ui::guard.kind, 0);
    EXPECT_FALSE(ui::cards[0].dirty);
    EXPECT_EQ(ui::cards[0].card.saves.size(), 2u);
}

TEST_F(CardManager, FailedGuardedOpenDropsThePendingAction) {
    open_two();
    dirty0();
    const std::string bad = dir / "bad.mcd";
    cardtest::write_file(bad, {0});
    // The callback is meant to run after a successful open. Had it run here, its text would be in
    // the notice in place of the error checked below.
    ui::request_open(0, [] { ui::notice = "after ran"; });
    answers.push_back(bad);
    after_present();
    EXPECT_EQ(ui::guard.kind, 1);  // dirty: asks first
    ui::guard_discard();
    EXPECT_EQ(ui::guard.kind, 0) << "no unsaved-changes question about a slot with nothing to save";
    EXPECT_EQ(ui::notice, "Not a memory card image: " + bad);
    EXPECT_TRUE(ui::cards[0].message.empty()) << "a loaded card keeps its pane";
}

TEST_F(CardManager, PickerRequestsAndDialogs) {
    open_two();
    ui::cards[0].selected = 1;
    // Leaves an export request pending on purpose; one request can wait at a time, so the picks
    // that follow must throw and not replace it.
    ui::request_export(0);
    EXPECT_THROW(ui::pick(Kind::Open, {}, [](const ui::Path &) {}), std::runtime_error);
    try {
        ui::pick(Kind::Open, {}, [](const ui::Path &) {});
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "A file selection is already pending");
    }
    // An injected failure code gives the notice; nothing else changes.
    code = 1234;
    // No answer is queued, so the dialog returns 0, and the non-zero code turns that into a
    // failure instead of a cancel. The request is used up either way.
    after_present();
    EXPECT_EQ(ui::notice, "The file dialog failed (code 1234). No card was changed.");
    EXPECT_FALSE(ui::picker.pending);
    code = 0;
    // One dialog was shown, the export's; the two refused picks never got that far.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Export PS1 save");
    EXPECT_EQ(asked[0].file, dir / "BASLUS-00002VORLEN.mcs");
    EXPECT_EQ(asked[0].folder, dir.path);
    EXPECT_TRUE(asked[0].save && asked[0].overwrite_prompt);
    ui::request_export(0);
    answers.push_back(dir / "out.mcs");
    after_present();
    EXPECT_EQ(ui::notice, "MCS exported. No card changed and no backup created.");
    const std::vector<uint8_t> mcs = cardtest::read_file(dir / "out.mcs");
    // A 128-byte header and the save's three blocks of 8192 bytes: 128 + 24576 = 24704 bytes.
    EXPECT_EQ(mcs.size(), 128u + 3 * 8192u);
    // Import of the exported save into card 2.
    ui::request_import(1);
    EXPECT_EQ(ui::picker.path, dir.path);
    answers.push_back(dir / "out.mcs");
    after_present();
    EXPECT_EQ(ui::notice, "Save imported into the draft. Use Save Card to write changes.");
    ASSERT_EQ(ui::cards[1].card.saves.size(), 1u);
    EXPECT_EQ(ui::cards[1].card.saves[0].title, "VORLEN TWO");
    // An empty callable, or one that throws, ends in the notice.
    ui::pick(Kind::Open, {}, {});
    answers.push_back(dir / "x");
    after_present();
    EXPECT_FALSE(ui::notice.empty());
    // An exception from the callback is caught by the pick step and its text becomes the notice,
    // so it does not escape into the frame loop.
    ui::pick(Kind::Open, {}, [](const ui::Path &) { throw std::runtime_error("boom"); });
    answers.push_back(dir / "x");
    after_present();
    EXPECT_EQ(ui::notice, "boom");
}

// Checks how the start path shapes the dialog: an existing folder gives just a folder, an existing
// file gives its folder and itself, and an empty or 32768-character path gives neither, so the
// dialog opens without a start place.
TEST(CardPicker, DialogRecordPerKindAndStart) {
    ScratchDir dir("pick");
    const std::string file = dir / "card.mcd";
    cardtest::write_file(file, {1});
    const std::filesystem::path folder(dir.path), none, long_path(std::string(32768, 'a'));
    struct Row {
        Kind kind;
        const std::filesystem::path *start;
        const char *title, *filter, *ext;
        bool save;
        std::string want_folder, want_file;
    } rows[] = {
        {Kind::Open, &folder, "Open Card", "PS1 memory cards", "mcd", false, dir.path, ""},
        {Kind::SaveAs, nullptr, "Save Card As", "PS1 memory cards", "mcd", true, dir.path, file},
        {Kind::Export, &none, "Export PS1 save", "PS1 single saves", "mcs", true, "", ""},
        {Kind::Import, &long_path, "Import PS1 save", "PS1 single saves", "mcs", false, "", ""},
    };
    const std::filesystem::path file_path(file);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.title);
        // A null start in the table stands for the existing card file, which is built after the
        // rows.
        const Dialog d = cardpicker::dialog_for({r.kind, r.start ? *r.start : file_path});
        EXPECT_EQ(d.title, r.title);
        ASSERT_EQ(d.filters.size(), 2u);
        EXPECT_EQ(d.filters[0].label, r.filter);
        EXPECT_EQ(d.filters[1].label, "All files");
        EXPECT_EQ(d.default_ext, r.ext);
        EXPECT_EQ(d.save, r.save);
        // The overwrite question goes with saving: on for Save As and Export, off for Open and
        // Import.
        EXPECT_EQ(d.overwrite_prompt, r.save);
        EXPECT_EQ(d.folder, r.want_folder);
        EXPECT_EQ(d.file, r.want_file);
    }
    EXPECT_EQ(cardpicker::dialog_for({Kind::Open, file_path}).filters[0].patterns,
              (std::vector<std::string>{"*.mcd", "*.mcr", "*.mc", "*.srm"}));
    // A cancel (code 0) gives no error.
    const cardpicker::Result r =
        cardpicker::choose({Kind::Open, file_path}, [](const Dialog &, std::string *) { return 0; },
                           [] { return uint32_t{0}; });
    EXPECT_TRUE(r.path.empty() && r.error.empty());
}

// Puts a dirty draft, the details view, a save prompt, a guard question and a pending pick in
// place at once. Shutdown must clear them without asking, and a second call must not close the
// session again.
TEST_F(CardManager, ShutdownClosesTheSessionOnceAndClearsAll) {
    open_two();
    dirty0();
    ui::details = true;
    ui::request_save(0, false);
    ui::request_refresh(0);
    ui::pick(Kind::Open, {}, [](const ui::Path &) {});
    ui::shutdown();
    ui::shutdown();
    EXPECT_EQ(count("close_session"), 1u);
    EXPECT_EQ(svc.sessions_open, 0);
    EXPECT_FALSE(ui::open || ui::details || ui::exit_ready || ui::picker.pending || ui::save_prompt.requested);
    EXPECT_EQ(ui::guard.kind, 0);
    EXPECT_TRUE(ui::notice.empty());
    EXPECT_FALSE(ui::cards[0].loaded);
    EXPECT_TRUE(ui::cards[0].card.saves.empty());
    EXPECT_EQ(ui::cards[0].selected, -1);
    EXPECT_EQ(ui::api, nullptr);
    EXPECT_EQ(ui::service, nullptr);
}

}  // namespace

namespace {

// The default dialog through the desktop layer, with a fake zenity (or no
// tool at all) on PATH.
struct CardPickerDesktop : CardManager {
    // Read when the fixture is built, before SetUp replaces PATH. getenv returns null for an unset
    // variable, which a std::string cannot be built from, hence the check.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::string argv_log = dir / "argv.bin";
    void SetUp() override {
        CardManager::SetUp();
        std::filesystem::create_directory(dir / "bin");
        // PATH is replaced and not extended, so a real dialog tool on the machine cannot be found
        // and open a window during the test.
        setenv("PATH", (dir / "bin").c_str(), 1);
        setenv("FAKE_DIALOG_LOG", argv_log.c_str(), 1);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so later tests would otherwise search the
        // scratch folder.
        setenv("PATH", old_path.c_str(), 1);
        CardManager::TearDown();
    }
    std::vector<std::string> argv() const {
        std::vector<std::string> out;
        const std::vector<uint8_t> raw = cardtest::read_file(argv_log);
        const std::string bytes(raw.begin(), raw.end());
        // The log holds each argument followed by a NUL, which cannot occur inside an argument, so
        // spaces and "|" in filters need no quoting. For "a\0b\0" the NULs are found at 1 and 3,
        // giving "a" and "b"; the search from 4 finds none and ends the loop.
        for (size_t at = 0, nul; (nul = bytes.find('\0', at)) != std::string::npos; at = nul + 1)
            out.push_back(bytes.substr(at, nul - at));
        return out;
    }
};

TEST_F(CardPickerDesktop, ZenityGetsEachKindsTitleFiltersStartAndOverwriteQuestion) {
    // The link's name is what the desktop layer looks for on PATH, and it also shows up as the
    // first logged argument.
    ASSERT_EQ(symlink(DIALOG_TOOLS "/fake_dialog", (dir / "bin/zenity").c_str()), 0);
    const std::string file = card("start.mcd", {});
    const std::string cards = "--file-filter=PS1 memory cards | *.mcd *.mcr *.mc *.srm";
    const std::string saves = "--file-filter=PS1 single saves | *.mcs";
    const std::string all = "--file-filter=All files | *";
    struct Row {
        Kind kind;
        // `answer` is what the fake tool prints and `delivered` what the callback must get. They
        // differ for Save As: "fresh" has no extension and becomes "fresh.mcd", while
        // "keep.name.bin" already has one and is left alone. An empty start gives no --filename,
        // and a folder start ends in a slash.
        std::string start, answer, delivered;
        std::vector<std::string> argv;
    } rows[] = {
        {Kind::Open, file, file, file,
         {"zenity", "--file-selection", "--title=Open Card", "--filename=" + file, cards, all}},
        {Kind::SaveAs, dir.path, dir / "fresh", dir / "fresh.mcd",
         {"zenity", "--file-selection", "--title=Save Card As", "--save", "--confirm-overwrite",
          "--filename=" + dir.path + "/", cards, all}},
        {Kind::Export, dir / "BASLUS.mcs", dir / "keep.name.bin", dir / "keep.name.bin",
         {"zenity", "--file-selection", "--title=Export PS1 save", "--save", "--confirm-overwrite",
          "--filename=" + dir / "BASLUS.mcs", saves, all}},
        {Kind::Import, "", dir / "in.mcs", dir / "in.mcs",
         {"zenity", "--file-selection", "--title=Import PS1 save", saves, all}},
    };
    setenv("FAKE_DIALOG_MODE", "path", 1);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.argv[2]);
        setenv("FAKE_DIALOG_ANSWER", r.answer.c_str(), 1);
        std::string got;
        ui::pick(r.kind, r.start, [&](const ui::Path &p) { got = p.native(); });
        // Without the two callables, the pick goes through the default dialog and so starts the
        // fake tool. The callback has run by the time this returns, so `got` can be checked at
        // once.
        ui::run_pending_pick(&model);
        EXPECT_EQ(argv(), r.argv);
        EXPECT_EQ(got, r.delivered);
    }
    // A cancel changes nothing and says nothing.
    setenv("FAKE_DIALOG_MODE", "cancel", 1);
    bool called = false;
    ui::notice = "earlier";
    ui::pick(Kind::Open, file, [&](const ui::Path &) { called = true; });
    ui::run_pending_pick(&model);
    EXPECT_FALSE(called);
    EXPECT_EQ(ui::notice, "earlier");
}

TEST_F(CardPickerDesktop, NoToolHandsTheRequestToTheBuiltInBrowser) {
    open_two();
    // Needed for the Save As further down, which is refused without both folders.
    backups();
    svc.log.clear();
    ui::notice.clear();
    // Slot 1 is clean, so the request goes straight to the file selection without a guard
    // question.
    ui::request_open(1, {});
    ui::run_pending_pick(&model);
    EXPECT_FALSE(ui::picker.pending);
    ASSERT_TRUE(qui::g_picker.open && qui::g_picker.embedded);
    EXPECT_STREQ(qui::g_picker.title, "Open Card");
    EXPECT_EQ(qui::g_picker.kind, 0);
    EXPECT_TRUE(ui::open) << "the manager stays open around the embedded pick";
    EXPECT_EQ(ui::notice, "") << "no dialog failure is reported when the browser serves the pick";
    qui::builtin_picker_finish(nullptr);  // cancel: nothing happens
    EXPECT_EQ(count("run_command"), 0u);
    // "Save As and Continue" of the close guard through the browser.
    dirty0();
    ui::request_close();
    ASSERT_EQ(ui::guard.kind, 3);
    ui::guard_save_as();
    ui::run_pending_pick(&model);
    ASSERT_TRUE(qui::g_picker.open && qui::g_picker.embedded);
    EXPECT_EQ(qui::g_picker.kind, 1);
    // Stands in for typing the target name in the browser's text field; the next call then accepts
    // it.
    std::snprintf(qui::g_picker.file_text, sizeof qui::g_picker.file_text, "%s", (dir / "as.mcd").c_str());
    ASSERT_TRUE(qui::builtin_picker_act(false));
    EXPECT_EQ(ui::notice, "Memory Card 1 saved. Backups verified.");
    EXPECT_EQ(cardtest::read_file(dir / "as.mcd"), svc.image(0));
    EXPECT_FALSE(ui::open) << "nothing else dirty: the guard closed the window";
    // A tool that cannot run is the same case; shutdown cancels a pick left open.
    ASSERT_EQ(symlink(DIALOG_TOOLS "/fake_dialog", (dir / "bin/zenity").c_str()), 0);
    // The tool is found but exits with an error. That counts neither as a cancel nor as a reported
    // failure: the notice stays as it was and the built-in browser takes over the pick.
    setenv("FAKE_DIALOG_MODE", "exit5", 1);
    ui::open = true;
    ui::request_open(1, {});
    ui::run_pending_pick(&model);
    EXPECT_EQ(ui::notice, "Memory Card 1 saved. Backups verified.");
    EXPECT_TRUE(qui::g_picker.open && qui::g_picker.embedded);
    ui::shutdown();
    EXPECT_FALSE(qui::g_picker.open);
}

}  // namespace
