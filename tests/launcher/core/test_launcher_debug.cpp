// The script driver under a private X server (Mesa's GL 3.3 core): each
// command's effect on the model and on SDL's event queue, its messages, the
// netplay handler's answers and the resume across launcher phases, PNG
// captures read back from real GL, and whole launcher sessions through the
// entry with the scripted frame loop (backend_double) drawing a known
// pattern, with and without a real background job. Every case runs in a
// child process (SDL, GL and the driver's state are per process).
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/launcher_debug.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_prep_job.h"
#include "tests/child_process.h"
#include "tests/host/xvfb_display.h"
#include "tests/launcher/core/backend_double.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

// The struct is value-initialised, so every field not set here is zero or null. Tests that need a
// save path, a mod provider or a config path add it themselves.
QarnLauncherCGameConfig nes_game() {
    QarnLauncherCGameConfig g{};
    g.title = "Script Test";
    g.console_name = "NES";
    g.platform_id = "nes";
    g.players = 2;
    return g;
}

// --- The mod provider double: feature i is ("pkg", "feat<i>"); options
// are refused when their value is "bad"; resource imports block until
// released. ---
std::string g_option_seen;
std::string g_import_seen;
// Atomic because the frame loop or the end of a session sets it while the job's thread polls it in
// resource_import.
std::atomic<bool> g_import_release{false};
std::atomic<int> g_import_started{0};

// Indices 0 to 9 exist and anything else returns 0. After mod-select:12 there is therefore no
// feature to resolve, which is how a test checks that a following mod-option does not reach
// feature_set_option.
int feature_get(void *, int index, QarnLauncherCModFeature *f) {
    if (index < 0 || index > 9) return 0;
    *f = QarnLauncherCModFeature{};
    std::snprintf(f->package_id, sizeof f->package_id, "pkg");
    std::snprintf(f->id, sizeof f->id, "feat%d", index);
    return 1;
}
int feature_set_option(void *, const char *package, const char *feature, const char *option, const char *value) {
    // Recorded before the verdict, so refused options show up in the list too. A call appears as
    // "pkg|feat2|speed|bad;" with the names exactly as the driver passed them.
    g_option_seen += std::string(package) + "|" + feature + "|" + option + "|" + value + ";";
    return std::strcmp(value, "bad") != 0;
}
int resource_import(void *, const char *package, const char *feature, const char *resource, const char *file,
                    const char *source, QarnLauncherCModProgressFn, void *, char *, int) {
    ++g_import_started;
    while (!g_import_release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Goes to the child's stdout after the release, so this line in the output proves that the
    // import got past the wait and shows which arguments it received.
    std::printf("import=%s|%s|%s|%s|%s\n", package, feature, resource, file, source);
    return 1;
}
QarnLauncherCModProvider provider_double() {
    QarnLauncherCModProvider p{};
    p.feature_get = feature_get;
    p.feature_set_option = feature_set_option;
    p.feature_resource_import = resource_import;
    return p;
}

// --- The netplay handler double: answers from a list (then 1); "play"
// sets the model's ACTION to play. ---
std::vector<int> g_answers;
std::string g_netplay_seen;
// The return value tells the driver what to do with the command: 1 is done, 0 is not yet and the
// same command comes again on the next step, and a negative value refuses it and ends the script.
// Each call is logged first, so a retried command appears once per try, as in "a;a;b;".
int netplay_double(LauncherModel *m, const char *command) {
    g_netplay_seen += std::string(command) + ";";
    // The ACTION is set whatever answer is returned below. With an empty answer list "play" counts
    // as done and leaves the model asking to play.
    if (std::strcmp(command, "play") == 0) m->action = LAUNCHER_ACTION_PLAY;
    if (g_answers.empty()) return 1;
    const int r = g_answers.front();
    g_answers.erase(g_answers.begin());
    return r;
}

// stderr without the platform layer's "[launcher] ..." lines.
std::string driver_lines(const std::string &err) {
    std::string out;
    size_t at = 0;
    while (at < err.size()) {
        size_t end = err.find('\n', at);
        // The newline belongs to its line, and a last line without one runs to the end of the
        // text, so at moves forward on each pass and the loop ends.
        end = end == std::string::npos ? err.size() : end + 1;
        // The 11 is the length of the "[launcher] " prefix. A shorter line cannot equal it and is
        // kept.
        if (err.compare(at, 11, "[launcher] ") != 0) out += err.substr(at, end - at);
        at = end;
    }
    return out;
}

// Fixture for the driver cases. The body of a case runs in a child process, so what it changes in
// globals or captured variables stays there. Results come back as printed text and an exit code,
// and the assertions run in the parent.
class LauncherDebugX : public XvfbSuite {
 protected:
    // The child's out.txt and err.txt live here next to the files a test makes, so a check of the
    // whole directory has to expect both names.
    ScratchDir dir{"launcher-debug"};
    template <typename F>
    ChildExit child(F fn, int seconds = 60) {
        // Both streams go to files that are read after the child has ended. Tests that call
        // child() in a loop compare the whole output of each run, so a run must not see the text
        // of the one before.
        ChildExit r = run_timed(fn, dir / "out.txt", dir / "err.txt", seconds);
        r.out = slurp(dir / "out.txt");
        r.err = slurp(dir / "err.txt");
        return r;
    }
};

// A hidden window and a NES model, for the cases that step the driver
// directly.
struct Session {
    LauncherPlatform p{};
    // The model is initialised from this struct, so a test sets its extra fields, such as the
    // provider or the save path, before open().
    QarnLauncherCGameConfig game = nes_game();
    LauncherModel m{};
    bool open(int w = 640, int h = 480) {
        // Has to come before the open call, which creates the window.
        launcher_platform_set_hidden_window(1);
        if (!launcher_platform_open(&p, "script", w, h)) return false;
        reset_model();
        return true;
    }
    // Starts the model over while the platform and the driver's script state stay as they are. The
    // resume test depends on this to imitate a new launcher phase within one process.
    void reset_model() { launcher_model_init(&m, nullptr, &game, nullptr); }
};

// SDL's queue as text, without pumping (only what was pushed); window ids
// equal to the launcher window's read "W".
std::string drain_events(uint32_t window) {
    std::string out;
    SDL_Event e;
    // SDL_GETEVENT removes each event it returns, so the queue is empty afterwards and the next
    // command starts clean. SDL_PeepEvents does not pump, so no fresh window system events get
    // mixed in.
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
        char line[160] = "";
        // The extra test for a non-zero id keeps an event that belongs to no window readable as
        // "0", even if the window lookup itself had returned 0.
        auto win = [&](uint32_t id) { return id == window && id ? std::string("W") : std::to_string(id); };
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            std::snprintf(line, sizeof line, "%s w=%s sym=%d scan=%d state=%d;", e.type == SDL_KEYDOWN ? "kdown" : "kup",
                          win(e.key.windowID).c_str(), e.key.keysym.sym, e.key.keysym.scancode, e.key.state);
            break;
        case SDL_TEXTINPUT:
            std::snprintf(line, sizeof line, "text w=%s '%s';", win(e.text.windowID).c_str(), e.text.text);
            break;
        case SDL_MOUSEMOTION:
            std::snprintf(line, sizeof line, "motion w=%s %d,%d rel=%d,%d state=%u;", win(e.motion.windowID).c_str(),
                          e.motion.x, e.motion.y, e.motion.xrel, e.motion.yrel, e.motion.state);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            std::snprintf(line, sizeof line, "%s w=%s b=%d state=%d clicks=%d %d,%d;",
                          e.type == SDL_MOUSEBUTTONDOWN ? "mdown" : "mup", win(e.button.windowID).c_str(),
                          e.button.button, e.button.state, e.button.clicks, e.button.x, e.button.y);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            std::snprintf(line, sizeof line, "%s %d b=%d state=%d;", e.type == SDL_CONTROLLERBUTTONDOWN ? "cdown" : "cup",
                          e.cbutton.which, e.cbutton.button, e.cbutton.state);
            break;
        case SDL_CONTROLLERAXISMOTION:
            std::snprintf(line, sizeof line, "caxis %d a=%d v=%d;", e.caxis.which, e.caxis.axis, e.caxis.value);
            break;
        // Skips the append below: an event of another type is taken off the queue but leaves no
        // trace in the text.
        default: continue;
        }
        out += line;
    }
    return out;
}

TEST_F(LauncherDebugX, EventsPostedForTheLauncherWindow) {
    struct Case {
        // An empty events string means the command must post nothing, as for a button, axis value
        // or coordinate pair that is out of range or incomplete. The 40-digit text is expected
        // back as 31 characters, since SDL's text event holds 32 bytes including the terminator.
        const char *command, *events;
    } cases[] = {
        {"key:escape", "kdown w=W sym=27 scan=41 state=1;kup w=W sym=27 scan=41 state=0;"},
        {"key:Return", "kdown w=W sym=13 scan=40 state=1;kup w=W sym=13 scan=40 state=0;"},
        {"key:nosuchkey", ""},
        {"text:0123456789012345678901234567890123456789", "text w=W '0123456789012345678901234567890';"},
        {"text:h\xC3\xA9llo", "text w=W 'h\xC3\xA9llo';"},
        {"click:100.7,50.2",
         "motion w=W 100,50 rel=0,0 state=0;mdown w=W b=1 state=1 clicks=1 100,50;mup w=W b=1 state=0 clicks=0 100,50;"},
        {"click:20,30,3",
         "motion w=W 20,30 rel=0,0 state=0;mdown w=W b=3 state=1 clicks=1 20,30;mup w=W b=3 state=0 clicks=0 20,30;"},
        {"click:100,50,6", ""},
        {"click:100", ""},
        {"padbutton:31", "cdown 42 b=31 state=0;cup 42 b=31 state=0;"},
        {"padbutton:x", "cdown 42 b=0 state=0;cup 42 b=0 state=0;"},
        {"padbutton:32", ""},
        {"padaxis:2,-32768", "caxis 42 a=2 v=-32768;"},
        {"padaxis:2,40000", ""},
        {"padaxis:2", ""},
    };
    const ChildExit r = child([&]() {
        // Exit code 10 means that the window could not be opened, which sets it apart from a
        // failing expectation in the parent.
        Session s;
        if (!s.open()) return 10;
        const uint32_t id = SDL_GetWindowID(s.p.window);
        for (const Case &c : cases) {
            launcher_debug_init_script(c.command);
            // Opening the window leaves events of its own. Pumping first brings them into the
            // queue so that the flush can drop them; otherwise they could be drained as if the
            // command had posted them.
            SDL_PumpEvents();
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            // One step is enough, as each script here holds a single command and its events are
            // posted within that step.
            launcher_debug_step(&s.p, &s.m);
            std::printf("%s => %s\n", c.command, drain_events(id).c_str());
        }
        // synth_key without a platform: window id 0.
        synth_key(nullptr, SDLK_a);
        std::printf("bare => %s\n", drain_events(id).c_str());
        launcher_platform_close(&s.p);
        return 0;
    });
    ASSERT_EQ(r.code, 0) << r.err;
    // The search text runs from the command to the newline, so an extra event before or after the
    // expected ones fails the case, and "click:100" cannot match the line of "click:100,50,6".
    for (const Case &c : cases)
        EXPECT_NE(r.out.find(std::string(c.command) + " => " + c.events + "\n"), std::string::npos)
            << c.command << "\n" << r.out;
    EXPECT_NE(r.out.find("bare => kdown w=0 sym=97 scan=4 state=1;kup w=0 sym=97 scan=4 state=0;\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("[dbg] unknown key: nosuchkey\n"), std::string::npos) << r.err;
}

TEST_F(LauncherDebugX, SizeResizesTheWindowAndRefreshesTheMetrics) {
    const ChildExit r = child([&]() {
        Session s;
        if (!s.open()) return 10;
        // The three sizes run in order on the same window. The zero width and the missing height
        // must be refused, so both later lines still show the 500x300 that the first command set.
        for (const char *cmd : {"size:500x300", "size:0x200", "size:700"}) {
            launcher_debug_init_script(cmd);
            launcher_debug_step(&s.p, &s.m);
            int w = 0, h = 0;
            SDL_GetWindowSize(s.p.window, &w, &h);
            std::printf("%s => %dx%d logical=%dx%d drawable=%dx%d\n", cmd, w, h, s.p.logical_w, s.p.logical_h,
                        s.p.drawable_w, s.p.drawable_h);
        }
        launcher_platform_close(&s.p);
        return 0;
    });
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "size:500x300 => 500x300 logical=500x300 drawable=500x300\n"
              "size:0x200 => 500x300 logical=500x300 drawable=500x300\n"
              "size:700 => 500x300 logical=500x300 drawable=500x300\n");
}

// One command on a fresh model; the fields it changes.
TEST_F(LauncherDebugX, ModelCommands) {
    const std::string save = dir / "game.sav";
    struct Case {
        const char *command;
        // Runs in the child on the model after the step. It turns the fields of interest into
        // text, which the parent compares with want.
        std::function<std::string(const LauncherModel &)> read;
        const char *want;
    } cases[] = {
        {"view:settings", [](const LauncherModel &m) { return std::to_string(m.view); }, "1"},
        {"view:netplay", [](const LauncherModel &m) { return std::to_string(m.view) + "/" + std::to_string(m.lobby_list_requested); },
         "3/0"},
        {"view:nowhere", [](const LauncherModel &m) { return std::to_string(m.view); }, "3"},
        {"mod-select:3", [](const LauncherModel &m) { return std::to_string(m.mod_feature_selected); }, "3"},
        {"mod-select:abc", [](const LauncherModel &m) { return std::to_string(m.mod_feature_selected); }, "0"},
        {"player:9", [](const LauncherModel &m) { return std::to_string(m.config_player); }, "7"},
        {"player:-1", [](const LauncherModel &m) { return std::to_string(m.config_player); }, "0"},
        {"player:3", [](const LauncherModel &m) { return std::to_string(m.config_player); }, "3"},
        {"tab:2", [](const LauncherModel &m) { return std::to_string(m.player_tab); }, "2"},
        {"start:0", [](const LauncherModel &m) { return std::to_string(m.start_selected); }, "-1"},
        {"disc:2", [](const LauncherModel &m) { return std::to_string(m.disc_index); }, "2"},
        {"disc:5", [](const LauncherModel &m) { return std::to_string(m.disc_index); }, "0"},
        {"cardtab:1", [](const LauncherModel &m) { return std::to_string(m.card_tab); }, "1"},
        {"capbtn:2",
         [](const LauncherModel &m) {
             // The digits are active, index, pad and alternate slot. For capbtn:2 they read 1, 2,
             // 0, 0: a keyboard capture of entry 2 in the main slot.
             return std::to_string(m.capture_active) + std::to_string(m.capture_index) + std::to_string(m.capture_pad) +
                    std::to_string(m.capture_alt_slot);
         },
         "1200"},
        {"cappad:3,1",
         [](const LauncherModel &m) {
             // Same digit order. In cappad:3,1 the 3 becomes the index and the 1 the alternate
             // slot, while the pad flag is set by the command itself, giving 1311.
             return std::to_string(m.capture_active) + std::to_string(m.capture_index) + std::to_string(m.capture_pad) +
                    std::to_string(m.capture_alt_slot);
         },
         "1311"},
        {"cappad:3",
         [](const LauncherModel &m) {
             // Without a second number the alternate slot falls back to 0, giving 1310.
             return std::to_string(m.capture_active) + std::to_string(m.capture_index) + std::to_string(m.capture_pad) +
                    std::to_string(m.capture_alt_slot);
         },
         "1310"},
        {"cappad:",
         [](const LauncherModel &m) {
             // With no number at all no capture begins, so all three digits stay 0.
             return std::to_string(m.capture_active) + std::to_string(m.capture_index) + std::to_string(m.capture_pad);
         },
         "000"},
        {"caphk:4", [](const LauncherModel &m) { return std::to_string(m.hotkey_capture) + std::to_string(m.hotkey_index); },
         "14"},
        {"capassist:1,1",
         [](const LauncherModel &m) {
             // Assist capture has its own active flag but shares the index and pad fields with the
             // button captures. With one number instead of two, as in the next case, the flag
             // stays 0.
             return std::to_string(m.assist_capture) + std::to_string(m.capture_index) + std::to_string(m.capture_pad);
         },
         "111"},
        {"capassist:1", [](const LauncherModel &m) { return std::to_string(m.assist_capture); }, "0"},
        {"import-save:/nonexistent/x.sav", [](const LauncherModel &m) { return std::string(m.save_status[0] ? "status" : "none"); },
         "status"},
    };
    const ChildExit r = child([&]() {
        Session s;
        s.game.native_save_path = save.c_str();
        if (!s.open()) return 10;
        for (const Case &c : cases) {
            s.reset_model();
            // The fields start at values that differ from most expected results, so that a command
            // which does nothing is noticed. View 3 shows that view:nowhere changes nothing, the
            // lobby flag of 1 must be cleared by view:netplay, and the 9 must become 0 for
            // mod-select:abc.
            s.m.view = LAUNCHER_VIEW_NETPLAY;
            s.m.lobby_list_requested = 1;
            s.m.mod_feature_selected = 9;
            s.m.start_selected = 3;
            // Makes 2 the last valid disc index: disc:2 is taken, while disc:5 is out of range and
            // leaves the index at 0.
            s.m.disc_count = 3;
            s.m.disc_index = 0;
            s.m.assist_count = 2;
            launcher_debug_init_script(c.command);
            launcher_debug_step(&s.p, &s.m);
            std::printf("%s => %s\n", c.command, c.read(s.m).c_str());
        }
        launcher_platform_close(&s.p);
        return 0;
    });
    ASSERT_EQ(r.code, 0) << r.err;
    for (const Case &c : cases)
        EXPECT_NE(r.out.find(std::string(c.command) + " => " + c.want + "\n"), std::string::npos) << c.command << "\n" << r.out;
}

// Steps a script on the session's model n times; prints the view and the
// ACTION after each.
void steps(Session &s, int n) {
    // Runs all n steps even after an ACTION is set, so a pattern such as [1:2][1:2] also shows
    // that a step past the end changes nothing more.
    for (int i = 0; i < n; ++i) {
        launcher_debug_step(&s.p, &s.m);
        std::printf("[%d:%d]", s.m.view, s.m.action);
    }
    std::printf("\n");
}

TEST_F(LauncherDebugX, MessagesModsAndTheEnd) {
    const ChildExit r = child([&]() {
        Session s;
        const QarnLauncherCModProvider provider = provider_double();
        // Set before open() because the model is initialised from game there.
        s.game.mod_provider = &provider;
        if (!s.open()) return 10;
        // Longer than the driver keeps of an option name. Both the provider call and the rejection
        // message are expected to hold the first 95 characters.
        const std::string long_option(100, 'o');
        const std::string script = "bogus;key:nosuch;view:settings;mod-select:2;mod-option:speed:fast;mod-option:speed:bad;"
                                   "mod-option:" + long_option + ":bad;mod-select:12;mod-option:speed:fast";
        launcher_debug_init_script(script.c_str());
        // Nine commands take one step each, the tenth step finds the script at its end and sets
        // the close ACTION, and the eleventh changes nothing. The view turns to 1 on the third
        // step, so the output is two times [0:0], seven times [1:0] and two times [1:2].
        steps(s, 11);
        std::printf("options=%s active=%d\n", g_option_seen.c_str(), launcher_debug_active());
        // A step after the close does nothing.
        s.m.action = 0;
        steps(s, 1);
        // wait-ready stays due while the job runs.
        s.reset_model();
        launcher_debug_init_script("wait-ready;view:credits");
        // Stands in for a running job without starting a thread. Both steps leave wait-ready due;
        // once the flag is cleared the first step completes it and the second one switches to view
        // 6, giving [0:0][6:0].
        s.m.setup_job_running = 1;
        steps(s, 2);
        s.m.setup_job_running = 0;
        steps(s, 2);
        // resource-import queues the import of the selected feature.
        s.reset_model();
        std::snprintf(s.m.rom_path, sizeof s.m.rom_path, "/roms/game.nes");
        launcher_debug_init_script("mod-select:4;resource-import:disc:/pick/file.bin");
        steps(s, 2);
        // The step fills in the job and marks the model busy, but the thread has not been started,
        // which pending=1 shows. No frame loop runs here that would start it.
        const LauncherPrepJob *job = lm_prep_job();
        std::printf("job=%d %s|%s|%s|%s pending=%d\n", s.m.setup_job_running, job->package_id, job->feature_id,
                    job->resource_id, job->resource_file, job->pending_start);
        launcher_platform_close(&s.p);
        return 0;
    });
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("[0:0][0:0][1:0][1:0][1:0][1:0][1:0][1:0][1:0][1:2][1:2]\n"),
              std::string::npos)
        << r.out;
    // Three records for four mod-option commands: the last one follows mod-select:12, an index for
    // which the provider has no feature.
    EXPECT_NE(r.out.find("options=pkg|feat2|speed|fast;pkg|feat2|speed|bad;pkg|feat2|" + std::string(95, 'o') +
                         "|bad; active=0\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("active=0\n[1:0]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[0:0][0:0]\n[0:0][6:0]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("job=1 pkg|feat4|disc|/pick/file.bin pending=1\n"), std::string::npos) << r.out;
    const std::string err = driver_lines(r.err);
    // Cuts the text where the second script is announced, so the comparison covers the messages of
    // the first script alone. It also shows that the mod-option for the missing feature prints
    // nothing.
    EXPECT_EQ(err.substr(0, err.find("[dbg] script: 2 commands")),
              "[dbg] script: 9 commands\n"
              "[dbg] unknown command: bogus\n"
              "[dbg] unknown key: nosuch\n"
              "Launcher script: mod option rejected: speed\n"
              "Launcher script: mod option rejected: " + std::string(95, 'o') + "\n");
}

TEST_F(LauncherDebugX, NetplayHandlerAnswers) {
    struct Case {
        const char *what;
        bool handler;
        // Consumed one per handler call. In the second case the 0 keeps "a" due, so it is asked
        // again on step 2, "b" follows on step 3 and the view changes on step 4, one step later
        // than in the first case.
        std::vector<int> answers;
        const char *views;  // after each of four steps
        const char *seen;
        // A refusal and a missing handler end alike: the close ACTION is set on the first step,
        // the remaining commands are dropped and the message names the command.
        bool refused;
    } cases[] = {
        {"done", true, {1, 1}, "[0:0][0:0][1:0][1:2]", "a;b;", false},
        {"not yet, then done", true, {0, 1, 1}, "[0:0][0:0][0:0][1:0]", "a;a;b;", false},
        {"refused", true, {-1}, "[0:2][0:2][0:2][0:2]", "a;", true},
        {"no handler", false, {}, "[0:2][0:2][0:2][0:2]", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new child per case, so the driver's script state and the list of seen commands start
        // empty each time.
        const ChildExit r = child([&]() {
            Session s;
            if (!s.open()) return 10;
            g_answers = c.answers;
            launcher_debug_set_netplay_handler(c.handler ? netplay_double : nullptr);
            launcher_debug_init_script("netplay:a;netplay:b;view:settings");
            steps(s, 4);
            std::printf("seen=%s\n", g_netplay_seen.c_str());
            launcher_platform_close(&s.p);
            return 0;
        });
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.views) + "\nseen=" + c.seen + "\n");
        // The text after the prefix, never the whole command.
        EXPECT_EQ(r.err.find("[dbg] netplay command refused: a\n") != std::string::npos, c.refused) << r.err;
        EXPECT_EQ(r.err.find("refused: netplay:"), std::string::npos) << r.err;
    }
}

// PLAY during a script skips a due wait-start and resumes the script in the
// next launcher phase; without PLAY the next phase reloads VIZ_SCRIPT.
TEST_F(LauncherDebugX, PlayResumesTheScriptInTheNextPhase) {
    const ChildExit r = child([&]() {
        Session s;
        if (!s.open()) return 10;
        // launcher_debug_init reads the script from this variable, unlike
        // launcher_debug_init_script, which takes it as an argument.
        setenv("VIZ_SCRIPT", "netplay:play;netplay:wait-start;view:settings", 1);
        launcher_debug_set_netplay_handler(netplay_double);
        launcher_debug_init();
        steps(s, 3);  // play sets the ACTION; the next steps only skip and mark
        // A different script before the second init makes the two outcomes distinguishable: view 1
        // comes from the rest of the old script, view 6 would mean that the variable had been read
        // again.
        setenv("VIZ_SCRIPT", "view:credits", 1);
        s.reset_model();
        launcher_debug_init();  // resumes
        steps(s, 2);
        // Only "play" may be listed: wait-start was skipped by the steps after PLAY and must not
        // reach the handler, neither then nor after the resume.
        std::printf("seen=%s\n", g_netplay_seen.c_str());
        s.reset_model();
        // The resumed script ended with a close, not with PLAY, so nothing is carried over and
        // view:credits is loaded, giving [6:0][6:2].
        launcher_debug_init();  // no resume: reloads
        steps(s, 2);
        launcher_platform_close(&s.p);
        return 0;
    });
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "[0:1][0:1][0:1]\n[1:0][1:2]\nseen=play;\n[6:0][6:2]\n");
}

// The PNG's header fields: width, height, bit depth, colour type.
std::string png_header(const std::string &bytes) {
    // 33 bytes are the 8-byte signature and the complete IHDR chunk: 4 for the length, 4 for the
    // type, 13 of data and 4 for the checksum. The reads up to offset 25 below rely on this check.
    if (bytes.size() < 33 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return "not a PNG";
    auto be32 = [&](size_t at) {
        // The cast to uint8_t comes first because char may be signed; a byte of 0x80 or more would
        // otherwise spread its sign into the higher bits.
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
               (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    return std::to_string(be32(16)) + "x" + std::to_string(be32(20)) + " depth=" + std::to_string(uint8_t(bytes[24])) +
           " type=" + std::to_string(uint8_t(bytes[25]));
}

std::string pixel(const unsigned char *rgba, int w, int x, int y) {
    // Four bytes per pixel, rows from the top. The alpha byte is left out of the text.
    const unsigned char *p = rgba + (size_t(y) * size_t(w) + size_t(x)) * 4;
    char t[16];
    std::snprintf(t, sizeof t, "%02x%02x%02x", p[0], p[1], p[2]);
    return t;
}

// Reads a PNG back: header, size and the pixels at (x, y) for each point.
std::string read_png(const std::string &path, std::vector<std::pair<int, int>> points) {
    // The header is taken from the raw bytes, since the decoder hands out RGBA whatever the file's
    // own colour type is.
    std::string out = png_header(slurp(path));
    int w = 0, h = 0;
    unsigned char *rgba = launcher_image_load_rgba(path.c_str(), &w, &h);
    if (!rgba) return out + " undecodable";
    // Negative coordinates count from the right or bottom edge: with a width of 1200, x = -1 reads
    // column 1199.
    for (auto [x, y] : points) out += " " + pixel(rgba, w, x < 0 ? w + x : x, y < 0 ? h + y : y);
    launcher_image_free(rgba);
    return out;
}

TEST_F(LauncherDebugX, CaptureOfTheBackBuffer) {
    const std::string shot = dir / "shot.png", missing = dir / "missing/shot.png", folder = dir / "folder";
    const std::string replaced = dir / "old.png";
    // A directory at the target path makes the final write fail even though the parent directory
    // exists, a different failure from the missing parent.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    spit(replaced, "old");
    const ChildExit r = child([&]() {
        Session s;
        if (!s.open(1200, 800)) return 10;
        std::printf("drawable=%dx%d\n", s.p.drawable_w, s.p.drawable_h);
        // Blue with a white top row band and a red bottom row.
        glViewport(0, 0, s.p.drawable_w, s.p.drawable_h);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        // GL counts rows from the bottom, so y = height - 2 selects the two top rows of the
        // picture and y = 0 below selects the last one. A capture that forgot to flip the rows
        // would swap white and red.
        glScissor(0, s.p.drawable_h - 2, s.p.drawable_w, 2);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glScissor(0, 0, s.p.drawable_w, 1);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Drawn last, so the green column covers the ends of the white and red rows too. It would
        // show a picture cut short or shifted on the right.
        glScissor(s.p.drawable_w - 1, 0, 1, s.p.drawable_h);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        std::printf("ok=%d\n", launcher_capture_png(shot.c_str(), s.p.drawable_w, s.p.drawable_h));
        // A 4x4 capture reads the lower left corner of the buffer: three blue rows with the red
        // one at the bottom, so the PNG has blue at (0, 0) and red at (0, 3).
        std::printf("replaced=%d\n", launcher_capture_png(replaced.c_str(), 4, 4));
        std::printf("missing=%d\n", launcher_capture_png(missing.c_str(), 16, 16));
        std::printf("folder=%d\n", launcher_capture_png(folder.c_str(), 16, 16));
        // A zero or negative size is refused before anything is reported: the expected messages
        // hold no line for these two calls, and the good shot.png stays as it was.
        std::printf("empty=%d %d\n", launcher_capture_png(shot.c_str(), 0, 10), launcher_capture_png(shot.c_str(), 10, -1));
        launcher_platform_close(&s.p);
        return 0;
    });
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_NE(r.out.find("drawable=1200x800\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ok=1\nreplaced=1\nmissing=0\nfolder=0\nempty=0 0\n"), std::string::npos) << r.out;
    EXPECT_EQ(driver_lines(r.err), "[dbg] shot -> " + shot + " (1200x800)\n[dbg] shot -> " + replaced + " (4x4)\n[dbg] shot FAILED -> " +
                         missing + "\n[dbg] shot FAILED -> " + folder + "\n");
    // Top row white, then blue, the bottom row red, the right column green.
    EXPECT_EQ(read_png(shot, {{0, 0}, {600, 1}, {600, 2}, {600, 400}, {600, -1}, {-1, 400}}),
              "1200x800 depth=8 type=2 ffffff ffffff 0000ff 0000ff ff0000 00ff00");
    EXPECT_EQ(read_png(replaced, {{0, 0}, {0, 3}}), "4x4 depth=8 type=2 0000ff ff0000");
    // A failed capture must not create the parent directory, nor put anything inside the folder
    // that has the target's name.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    // Nothing but the files the test made and the two shots.
    std::vector<std::string> names;
    // The exact list also rules out temporary files left behind by either the successful or the
    // failed captures.
    for (const auto &e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"err.txt", "folder", "old.png", "out.txt", "shot.png"}));
}

// --- Whole sessions through the entry with the scripted frame loop ---

struct Frame {
    // One line as printed by the scripted frame loop: frame number, view, job flag, ACTION and
    // drawable size.
    int frame, view, job, action, w, h;
};

std::vector<Frame> frames_of(const std::string &out) {
    std::vector<Frame> v;
    size_t at = 0;
    while ((at = out.find("frame=", at)) != std::string::npos) {
        Frame f{};
        // All six values must be read. Other text that happens to contain "frame=" gives fewer and
        // is passed over.
        if (std::sscanf(out.c_str() + at, "frame=%d view=%d job=%d action=%d size=%dx%d", &f.frame, &f.view, &f.job,
                        &f.action, &f.w, &f.h) == 6)
            v.push_back(f);
        // Steps off the match just handled, as the next find would return the same position again.
        ++at;
    }
    return v;
}

struct SessionRun {
    ChildExit exit;
    std::vector<Frame> frames;
    // Stays 99 when the child ended without printing a result, so a crash or timeout is not
    // mistaken for a session result.
    unsigned result = 99;
};

class LauncherScriptSession : public LauncherDebugX {
 protected:
    // Runs one launcher session with VIZ_SCRIPT in a child; the frame loop
    // releases the blocked import at release_frame.
    SessionRun run(const std::string &script, bool hidden, const QarnLauncherCModProvider *provider = nullptr,
                   int release_frame = -1) {
        const std::string config = dir / "config.ini", rom = dir / "game.nes";
        spit(rom, "NES\x1a");
        SessionRun s;
        s.exit = child([&]() {
            // Files with relative names land in the scratch directory and not where the tests were
            // started.
            if (chdir(dir.path.c_str()) != 0) return 4;
            setenv("VIZ_SCRIPT", script.c_str(), 1);
            // The variable is removed explicitly for the shown case, since the child inherits the
            // environment of the test run.
            hidden ? setenv("VIZ_TEST_HIDDEN", "1", 1) : unsetenv("VIZ_TEST_HIDDEN");
            // Static storage lets the callback below read it without a capture. With the default
            // of -1 no frame matches and the import stays blocked for the whole session.
            static int release_at;
            release_at = release_frame;
            g_backend_script = BackendScript{};
            g_backend_script.frames = true;
            g_backend_script.on_frame = [](LauncherModel *, int frame) {
                if (frame == release_at) g_import_release = true;
            };
            QarnLauncherCGameConfig game = nes_game();
            game.config_path = config.c_str();
            game.game_holds_bindings = 1;
            game.mod_provider = provider;
            QarnLauncherCSettings settings{};
            char out[512];
            const unsigned result = qarn_launcher_run_window("Script", &settings, &game, nullptr, rom.c_str(), out,
                                                             sizeof out);
            std::printf("result=%u\n", result);
            // A session may return while its import is still blocked. Releasing it here lets the
            // job's thread leave its polling loop.
            g_import_release = true;
            return 0;
        });
        s.frames = frames_of(s.exit.out);
        const size_t at = s.exit.out.find("result=");
        // The 7 is the length of "result=".
        if (at != std::string::npos) s.result = unsigned(std::atoi(s.exit.out.c_str() + at + 7));
        return s;
    }
};

// view:settings, wait:2, shot: the shot holds the fourth frame after the
// switch at the drawable size, top row first; the session closes one frame
// later. Once with the window shown, once hidden.
TEST_F(LauncherScriptSession, ShotOnTheFourthFrameAfterTheSwitch) {
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        const std::string shot = dir / (hidden ? "hidden.png" : "shown.png");
        const SessionRun s = run("view:settings;wait:2;shot:" + shot, hidden);
        ASSERT_EQ(s.exit.code, 0) << s.exit.err;
        EXPECT_EQ(s.result, 1u);
        // Frame 0 already has the new view, the wait passes, the shot is taken on frame 4 and the
        // end of the script closes the session on frame 5, which makes six frames.
        ASSERT_EQ(s.frames.size(), 6u) << s.exit.out;
        const Frame &sw = s.frames[0], &last = s.frames.back();
        EXPECT_EQ(sw.view, 1);
        EXPECT_EQ(last.frame, sw.frame + 5);
        EXPECT_EQ(last.action, LAUNCHER_ACTION_CLOSE);
        EXPECT_EQ(s.frames[4].action, 0);
        // The size comes from the frame report, so the test does not depend on the window size the
        // launcher picks.
        const int w = s.frames[4].w, h = s.frames[4].h;
        EXPECT_NE(s.exit.err.find("[dbg] script: 3 commands\n"), std::string::npos) << s.exit.err;
        EXPECT_NE(s.exit.err.find("[dbg] shot -> " + shot + " (" + std::to_string(w) + "x" + std::to_string(h) + ")\n"),
                  std::string::npos)
            << s.exit.err;
        // Frame 4 in view 1: (4, 16, 5a) below a white band of kFramePatternBand rows.
        EXPECT_EQ(read_png(shot, {{0, 0}, {w / 2, kFramePatternBand - 1}, {w / 2, kFramePatternBand}, {-1, -1}}),
                  std::to_string(w) + "x" + std::to_string(h) + " depth=8 type=2 ffffff ffffff 04105a 04105a");
    }
}

// While the background job runs, window-level commands run at once and
// others stay due; the job here is a real mod-content import on its thread.
TEST_F(LauncherScriptSession, BackgroundJobHoldsModelCommands) {
    const QarnLauncherCModProvider provider = provider_double();
    const std::string a = dir / "a.png", b = dir / "b.png";
    const SessionRun s =
        run("mod-select:1;resource-import:res:/picked/file.bin;shot:" + a + ";view:mods;shot:" + b, true, &provider, 8);
    ASSERT_EQ(s.exit.code, 0) << s.exit.err;
    EXPECT_EQ(s.result, 1u);
    ASSERT_GE(s.frames.size(), 10u) << s.exit.out;
    // Frame 0 runs mod-select and frame 1 queues the import, so the job flag is up from the second
    // frame on.
    EXPECT_EQ(s.frames[1].job, 1);
    bool switched = false;
    int switch_frame = -1;
    for (const Frame &f : s.frames) {
        if (f.job) {
            // view:mods is a model command and has to wait: no frame with the job flag may show
            // view 4.
            EXPECT_NE(f.view, 4) << "frame " << f.frame;
        }
        if (!switched && f.view == 4) switched = true, switch_frame = f.frame;
    }
    ASSERT_TRUE(switched) << s.exit.out;
    // The release happens on frame 8, but the thread notices it some time later, so the switch has
    // a lower bound and no exact frame. The shot and the close then follow one frame each.
    EXPECT_GE(switch_frame, 8);
    EXPECT_EQ(s.frames.back().frame, switch_frame + 2);
    EXPECT_EQ(s.frames.back().action, LAUNCHER_ACTION_CLOSE);
    // The shot during the job was taken on frame 2, the next one after the switch.
    EXPECT_EQ(read_png(a, {{0, 100}}).substr(read_png(a, {{0, 100}}).size() - 6), "02005a");
    // The second shot comes one frame after the switch, in view 4. For a switch on frame 9 the
    // pixel would be 0a405a; the modulo keeps the frame number within one byte.
    char want_b[8];
    std::snprintf(want_b, sizeof want_b, "%02x405a", (switch_frame + 1) % 256);
    EXPECT_EQ(read_png(b, {{0, 100}}).substr(read_png(b, {{0, 100}}).size() - 6), want_b);
    EXPECT_NE(s.exit.out.find("import=pkg|feat1|res|/picked/file.bin|" + (dir / "game.nes") + "\n"), std::string::npos)
        << s.exit.out;
}

// A true pending step ends the loop while the job still runs: "quit", and
// the end of the script.
TEST_F(LauncherScriptSession, PendingStepEndsTheLoop) {
    const QarnLauncherCModProvider provider = provider_double();
    // With the tail, frame 0 starts the import, frame 1 posts the text and frame 2 quits, so there
    // are three frames and view:mods is not reached. Without it, the end of the script is found on
    // frame 1, so there are two.
    for (const char *tail : {";text:x;quit;view:mods", ""}) {
        SCOPED_TRACE(tail);
        const SessionRun s = run(std::string("resource-import:res:/f.bin") + tail, true, &provider, -1);
        ASSERT_EQ(s.exit.code, 0) << s.exit.err;
        EXPECT_EQ(s.result, 1u);
        ASSERT_EQ(s.frames.size(), *tail ? 3u : 2u) << s.exit.out;
        for (const Frame &f : s.frames) EXPECT_EQ(f.view, 0);
        EXPECT_EQ(s.frames.back().job, 1);
        // The loop ends through the pending step's return value, not through the model: the ACTION
        // is still 0, yet the session returns the same result as a normal close.
        EXPECT_EQ(s.frames.back().action, 0);
    }
}

}  // namespace
