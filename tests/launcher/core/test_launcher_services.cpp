// The launcher's small services: command-line launch options, the assets
// folder lookup, the mod text-option path registry and its setter, the mod
// listing rules, the translation hook, the game version and boot timing.
#include "launcher/core/launcher_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/scratch_dir.h"

namespace {

// The parser edits argc and argv in place and returns the launcher choice: 0 without a switch, 1
// for --launcher, 2 for the two switches that skip it. When several are given the last one wins,
// and everything from "--" on is left for the program.
TEST(LauncherCli, ParseRemovesLauncherSwitchesBeforeTheEndMarker) {
    struct Case {
        std::vector<const char *> args;
        int choice;
        std::vector<std::string> kept;
    } cases[] = {
        {{"prog", "--launcher", "rom.nes", "--skip-launcher"}, 2, {"prog", "rom.nes"}},
        {{"prog", "--", "--launcher"}, 0, {"prog", "--", "--launcher"}},
        {{"prog", "--no-launcher", "--launcher"}, 1, {"prog"}},
        {{"prog", "a", "--no-launcher", "--", "--skip-launcher", "b"}, 2, {"prog", "a", "--", "--skip-launcher", "b"}},
        {{"prog"}, 0, {"prog"}},
    };
    for (const Case &c : cases) {
        // Each case gets its own pointer array because the parser closes the gaps in it. The casts
        // are there because argv takes non-const pointers.
        std::vector<char *> argv;
        for (const char *a : c.args) argv.push_back(const_cast<char *>(a));
        // The array ends in null as a real argv does. The check after the loop makes sure that
        // this still holds at the new, smaller argc.
        argv.push_back(nullptr);
        int argc = static_cast<int>(c.args.size());
        EXPECT_EQ(qarn_launcher_parse_cli_args(&argc, argv.data()), c.choice);
        // Stops on a wrong count, since the loop below uses argc to index the kept list.
        ASSERT_EQ(argc, static_cast<int>(c.kept.size()));
        for (int i = 0; i < argc; ++i) EXPECT_EQ(argv[i], c.kept[i]);
        EXPECT_EQ(argv[argc], nullptr);
    }
    // Refusals change nothing.
    char *with_null[] = {const_cast<char *>("prog"), nullptr, const_cast<char *>("--launcher"), nullptr};
    // The count says three but the second pointer is null. The call refuses the whole array and
    // returns 0, although a valid --launcher stands behind the gap.
    int argc = 3;
    EXPECT_EQ(qarn_launcher_parse_cli_args(&argc, with_null), 0);
    EXPECT_EQ(argc, 3);
    EXPECT_STREQ(with_null[2], "--launcher");
    int zero = 0;
    EXPECT_EQ(qarn_launcher_parse_cli_args(&zero, with_null), 0);
    EXPECT_EQ(qarn_launcher_parse_cli_args(nullptr, with_null), 0);
    EXPECT_EQ(qarn_launcher_parse_cli_args(&argc, nullptr), 0);
}

// An explicit choice beats the saved setting: 1 shows the launcher and 2 skips it either way. Only
// choice 0 follows the setting. The six rows cover every combination.
TEST(LauncherCli, SkipRule) {
    struct Case {
        int choice, setting;
        bool skip;
    } cases[] = {{1, 1, false}, {0, 1, true}, {2, 0, true}, {0, 0, false}, {1, 0, false}, {2, 1, true}};
    for (const Case &c : cases) EXPECT_EQ(qarn_launcher_cli_should_skip(c.choice, c.setting), c.skip) << c.choice << c.setting;
}

TEST(LauncherGameVersion, KeepsAtMost127Bytes) {
    // Expects the state before any version is set, so no earlier test in the same process may
    // leave one behind.
    EXPECT_STREQ(qarn_launcher_get_game_version(), "");
    // A longer version is cut and not refused: 200 characters come back as 127.
    qarn_launcher_set_game_version(std::string(200, 'v').c_str());
    EXPECT_EQ(std::strlen(qarn_launcher_get_game_version()), 127u);
    // Null clears the version, and the getter still returns an empty string that can be printed
    // without a check.
    qarn_launcher_set_game_version(nullptr);
    EXPECT_STREQ(qarn_launcher_get_game_version(), "");
    // The language reads "en" and a text comes back unchanged. A null text becomes an empty
    // string.
    EXPECT_STREQ(launcher_i18n_language(), "en");
    EXPECT_STREQ(launcher_i18n_text("Play"), "Play");
    EXPECT_STREQ(launcher_i18n_text(nullptr), "");
}

// The resolver strips separators from the end of the base, then returns its assets subfolder if
// there is one and otherwise the base itself.
TEST(LauncherAssetsDir, ResolvesTheAssetsSubfolderOrTheBase) {
    ScratchDir with("assets-with"), without("assets-without");
    // The first three rows need this folder, so the test stops if it cannot be made.
    ASSERT_EQ(mkdir((with / "assets").c_str(), 0700), 0);
    char out[4096];
    // A run of slashes and backslashes at the end is removed as a whole, so "//\\" in the source
    // resolves like no separator at all. The root "/" stays as it is and must not shrink to an
    // empty path.
    struct Case {
        std::string base;
        std::string expect;
    } cases[] = {
        {with.path + "/", with.path + "/assets"},
        {with.path + "//\\", with.path + "/assets"},
        {with.path, with.path + "/assets"},
        {without.path + "/", without.path},
        {"/", "/"},
    };
    for (const Case &c : cases) {
        // The return value is the text length without the terminator, so 0 can stand for failure.
        EXPECT_EQ(launcher_assets_dir_resolve(c.base.c_str(), out, sizeof out), c.expect.size()) << c.base;
        EXPECT_EQ(out, c.expect);
    }
    // The cached result again; a short buffer gives 0 and an empty text.
    const std::string base = with.path + "/";
    // The buffer starts with a text in it, to show that a failed call empties it and does not
    // leave old content for the caller.
    char small[8] = "junk";
    EXPECT_EQ(launcher_assets_dir_resolve(base.c_str(), small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
    // "/assets" adds 7 characters and the terminator one more, so a buffer of the base length plus
    // 8 is the smallest that works. One byte less gives 0.
    EXPECT_EQ(launcher_assets_dir_resolve(base.c_str(), out, with.path.size() + 8), with.path.size() + 7);
    EXPECT_EQ(launcher_assets_dir_resolve(base.c_str(), out, with.path.size() + 7), 0u);
    // Limits.
    EXPECT_EQ(launcher_assets_dir_resolve(std::string(4096, 'a').c_str(), out, sizeof out), 0u);
    // 4095 characters and the terminator fill the 4096-byte buffer exactly, so this is the longest
    // base accepted here.
    EXPECT_EQ(launcher_assets_dir_resolve(std::string(4095, 'a').c_str(), out, sizeof out), 4095u);
    EXPECT_EQ(launcher_assets_dir_resolve("", out, sizeof out), 0u);
    EXPECT_EQ(launcher_assets_dir_resolve(nullptr, out, sizeof out), 0u);
    // A null buffer gives 0 even though a size is passed with it.
    EXPECT_EQ(launcher_assets_dir_resolve(base.c_str(), nullptr, 10), 0u);
}

// Makes a descriptor with a label and numbered patterns, "*.p0", "*.p1" and so on. The loop writes
// at most eight of them, but pattern_count takes the number as given.
QarnLauncherCModTextPath text_path(const char *label, int count) {
    QarnLauncherCModTextPath d{};
    std::snprintf(d.label, sizeof d.label, "%s", label);
    d.pattern_count = count;
    for (int i = 0; i < count && i < 8; ++i) std::snprintf(d.patterns[i], sizeof d.patterns[i], "*.p%d", i);
    return d;
}

// Entries are found by provider, package, feature and option together. A descriptor is checked
// before it is stored, and a refused one returns 0.
TEST(LauncherModTextPath, RegistrationRules) {
    QarnLauncherCModProvider a{}, b{};
    const QarnLauncherCModTextPath ok = text_path("Images", 2);
    // The two lengths sit on either side of the limit: 95 characters are accepted as an id and 96
    // are refused.
    const std::string id95(95, 'i'), id96(96, 'i');
    QarnLauncherCModTextPath bad_count = text_path("x", 0);
    bad_count.pattern_count = 9;
    // The count stays 2 while the second pattern is emptied, since every counted pattern must have
    // a text.
    QarnLauncherCModTextPath empty_pattern = text_path("x", 2);
    empty_pattern.patterns[1][0] = '\0';
    // Filling the label to its last byte leaves no room for a terminator. Such a label must be
    // refused, because reading it as a string would run past the field.
    QarnLauncherCModTextPath open_label = text_path("x", 1);
    std::memset(open_label.label, 'L', sizeof open_label.label);
    QarnLauncherCModTextPath open_pattern = text_path("x", 1);
    std::memset(open_pattern.patterns[0], 'p', sizeof open_pattern.patterns[0]);
    // The accepted rows stay registered after the loop. The lookups below use the "feat" entry and
    // the package-level entry, so those two rows must stay.
    struct Case {
        const char *name;
        const QarnLauncherCModProvider *provider;
        const char *package, *feature, *option;
        const QarnLauncherCModTextPath *desc;
        int result;
    } cases[] = {
        {"accepted", &a, "pkg", "feat", "opt", &ok, 1},
        {"package-level", &a, "pkg", nullptr, "opt", &ok, 1},
        {"95-character id", &a, id95.c_str(), "", "opt", &ok, 1},
        {"96-character id", &a, id96.c_str(), "", "opt", &ok, 0},
        {"96-character option", &a, "pkg", "", id96.c_str(), &ok, 0},
        {"null provider", nullptr, "pkg", "", "opt", &ok, 0},
        {"empty package", &a, "", "", "opt", &ok, 0},
        {"null option", &a, "pkg", "", nullptr, &ok, 0},
        {"count 9", &a, "pkg", "", "opt", &bad_count, 0},
        {"empty pattern", &a, "pkg", "", "opt", &empty_pattern, 0},
        {"label not terminated", &a, "pkg", "", "opt", &open_label, 0},
        {"pattern not terminated", &a, "pkg", "", "opt", &open_pattern, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qarn_launcher_register_mod_text_path_v1(c.provider, c.package, c.feature, c.option, c.desc), c.result)
            << c.name;
    // A descriptor without patterns is valid, unlike one with an empty pattern inside its count.
    const QarnLauncherCModTextPath zero_count = text_path("Zero", 0);
    EXPECT_EQ(qarn_launcher_register_mod_text_path_v1(&a, "pkg", "", "zero", &zero_count), 1);
    QarnLauncherCModTextPath got;
    // The fill pattern makes sure that the values read afterwards were written by the lookup and
    // were not there before.
    std::memset(&got, 0x55, sizeof got);
    EXPECT_EQ(qarn_launcher_get_mod_text_path_v1(&a, "pkg", "feat", "opt", &got), 1);
    EXPECT_STREQ(got.label, "Images");
    EXPECT_EQ(got.pattern_count, 2);
    EXPECT_STREQ(got.patterns[1], "*.p1");
    std::memset(&got, 0x55, sizeof got);
    // Providers a and b have the same content, so this miss shows that they are told apart by
    // address. A miss also clears the label and count, so old data is not mistaken for a result.
    EXPECT_EQ(qarn_launcher_get_mod_text_path_v1(&b, "pkg", "feat", "opt", &got), 0);
    EXPECT_EQ(got.label[0], '\0');
    EXPECT_EQ(got.pattern_count, 0);
    // Null feature and empty feature name the same entry; removal.
    EXPECT_EQ(qarn_launcher_get_mod_text_path_v1(&a, "pkg", "", "opt", nullptr), 1);
    // Registering a null descriptor removes the entry.
    EXPECT_EQ(qarn_launcher_register_mod_text_path_v1(&a, "pkg", nullptr, "opt", nullptr), 1);
    EXPECT_EQ(qarn_launcher_get_mod_text_path_v1(&a, "pkg", "", "opt", nullptr), 0);
    // Removing an entry that is already gone still returns 1, so a caller can repeat it without
    // harm.
    EXPECT_EQ(qarn_launcher_register_mod_text_path_v1(&a, "pkg", nullptr, "opt", nullptr), 1);
    // Drops all that is left for this provider, including the "feat" entry. As entries go by
    // address, they should not outlive the local provider they belong to.
    qarn_launcher_unregister_mod_text_paths(&a);
    EXPECT_EQ(qarn_launcher_get_mod_text_path_v1(&a, "pkg", "feat", "opt", nullptr), 0);
}

// The cap counts distinct entries, so a full registry refuses a new option but still takes a new
// descriptor for a known one.
TEST(LauncherModTextPath, AtMost128EntriesButReplacingStillWorks) {
    QarnLauncherCModProvider p{};
    const QarnLauncherCModTextPath first = text_path("first", 1), second = text_path("second", 3);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(qarn_launcher_register_mod_text_path_v1(&p, "pkg", "", std::to_string(i).c_str(), &first), 1) << i;
    EXPECT_EQ(qarn_launcher_register_mod_text_path_v1(&p, "pkg", "", "128", &first), 0);
    // Option "5" exists already, so its descriptor is replaced and no further place is needed.
    EXPECT_EQ(qarn_launcher_register_mod_text_path_v1(&p, "pkg", "", "5", &second), 1);
    QarnLauncherCModTextPath got{};
    EXPECT_EQ(qarn_launcher_get_mod_text_path_v1(&p, "pkg", "", "5", &got), 1);
    EXPECT_STREQ(got.label, "second");
    qarn_launcher_unregister_mod_text_paths(&p);
    // The option refused a moment ago now fits, which shows that unregistering gives the places
    // back.
    EXPECT_EQ(qarn_launcher_register_mod_text_path_v1(&p, "pkg", "", "128", &first), 1);
    qarn_launcher_unregister_mod_text_paths(&p);
}

// A provider that records the option writes it is asked for.
struct OptionLog {
    // Holds one line per call in the order received. The "pkg" or "feat" at the start tells which
    // of the two callbacks was used.
    std::vector<std::string> calls;
    // Both callbacks return this, so a test can play a provider that refuses a value by setting it
    // to 0.
    int answer = 1;
};
// Global because the callbacks ignore their context pointer. A test using it has to reset it
// first.
OptionLog g_options;
int set_option(void *, const char *pkg, const char *opt, const char *value) {
    g_options.calls.push_back(std::string("pkg ") + pkg + " " + opt + "=" + value);
    return g_options.answer;
}
int feature_set_option(void *, const char *pkg, const char *feat, const char *opt, const char *value) {
    g_options.calls.push_back(std::string("feat ") + pkg + "/" + feat + " " + opt + "=" + value);
    return g_options.answer;
}

// Checks which provider callback a new path goes to, and that the setter stops bad values before
// the provider sees them.
TEST(LauncherModTextPath, SetterRoutesThroughTheProvider) {
    QarnLauncherCModProvider p{};
    p.set_option = set_option;
    p.feature_set_option = feature_set_option;
    g_options = OptionLog{};
    // A feature name leads to feature_set_option, and the empty name in the next call leads to
    // set_option.
    EXPECT_EQ(launcher_mod_text_path_set(&p, "pkg", "feat", "img", "/a/b.png"), 1);
    EXPECT_EQ(launcher_mod_text_path_set(&p, "pkg", "", "img", "/c.png"), 1);
    // A path of 128 characters is refused and not shortened, since a cut path would name another
    // file. 127 is the longest that passes.
    EXPECT_EQ(launcher_mod_text_path_set(&p, "pkg", "", "img", std::string(128, 'x').c_str()), 0);
    EXPECT_EQ(launcher_mod_text_path_set(&p, "pkg", "", "img", std::string(127, 'x').c_str()), 1);
    // A null feature is refused here, although registration treats null and empty as the same.
    EXPECT_EQ(launcher_mod_text_path_set(&p, "pkg", nullptr, "img", "/c.png"), 0);
    EXPECT_EQ(launcher_mod_text_path_set(nullptr, "pkg", "", "img", "/c.png"), 0);
    // From here the provider refuses. The call still reaches it, and its 0 becomes the result of
    // the setter.
    g_options.answer = 0;
    EXPECT_EQ(launcher_mod_text_path_set(&p, "pkg", "", "img", "/d.png"), 0);
    // Only four calls are logged. The too long path, the null feature and the null provider were
    // turned down before any callback ran.
    const std::vector<std::string> expect = {"feat pkg/feat img=/a/b.png", "pkg pkg img=/c.png",
                                             "pkg pkg img=" + std::string(127, 'x'), "pkg pkg img=/d.png"};
    EXPECT_EQ(g_options.calls, expect);
    // Without callbacks there is nowhere to store the value, so the setter returns 0 and calls
    // nothing.
    QarnLauncherCModProvider none{};
    EXPECT_EQ(launcher_mod_text_path_set(&none, "pkg", "f", "img", "/c.png"), 0);
}

// A provider over a fixed list of features.
std::vector<QarnLauncherCModFeature> g_features;
int feature_count(void *) { return static_cast<int>(g_features.size()); }
int feature_get(void *, int i, QarnLauncherCModFeature *f) {
    // An index outside the list returns 0 and leaves the output as it was.
    if (i < 0 || i >= static_cast<int>(g_features.size())) return 0;
    *f = g_features[static_cast<size_t>(i)];
    return 1;
}
QarnLauncherCModFeature feature(const char *pkg, uint32_t hidden, uint32_t enabled) {
    QarnLauncherCModFeature f{};
    std::snprintf(f.package_id, sizeof f.package_id, "%s", pkg);
    f.hidden = hidden;
    f.enabled = enabled;
    return f;
}

// The two providers share one feature list and differ only in conceal_hidden, so any difference in
// the results comes from that flag.
TEST(LauncherModVisibility, ListingRules) {
    QarnLauncherCModProvider conceal{}, show{};
    conceal.conceal_hidden = 1;
    conceal.feature_count = show.feature_count = feature_count;
    conceal.feature_get = show.feature_get = feature_get;
    // A hidden feature that is enabled is still listed unless the provider conceals hidden ones.
    // Hidden and disabled is not listed either way. The zad.runtime.settings package is left out
    // of every listing but does not count as concealed. A null provider lists like one without the
    // flag.
    struct Case {
        QarnLauncherCModFeature f;
        bool listed_conceal, listed_show, listed_null, concealed;
    } cases[] = {
        {feature("pkg", 0, 0), true, true, true, false},
        {feature("pkg", 1, 1), false, true, true, true},
        {feature("pkg", 1, 0), false, false, false, true},
        {feature("zad.runtime.settings", 0, 1), false, false, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(launcher_mod_feature_listed(&conceal, &c.f), c.listed_conceal);
        EXPECT_EQ(launcher_mod_feature_listed(&show, &c.f), c.listed_show);
        EXPECT_EQ(launcher_mod_feature_listed(nullptr, &c.f), c.listed_null);
        EXPECT_EQ(launcher_mod_feature_concealed(&conceal, &c.f), c.concealed);
        EXPECT_FALSE(launcher_mod_feature_concealed(&show, &c.f));
    }
    EXPECT_FALSE(launcher_mod_feature_listed(&show, nullptr));
    g_features = {feature("a", 1, 1), feature("a", 1, 0), feature("b", 0, 0), feature("b", 1, 1),
                  feature("zad.runtime.settings", 0, 1)};
    // With concealment only the visible feature of "b" counts. Without it the two enabled hidden
    // ones count as well, which gives 3. The disabled hidden one and the runtime settings are left
    // out of both.
    EXPECT_EQ(launcher_mod_listed_feature_count(&conceal), 1);
    EXPECT_EQ(launcher_mod_listed_feature_count(&show), 3);
    EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);
    // Package "a" has nothing but hidden features and disappears, while "b" keeps one visible
    // feature and stays. A package with no features at all, "none", has nothing concealed and is
    // listed.
    EXPECT_FALSE(launcher_mod_package_listed(&conceal, "a"));
    EXPECT_TRUE(launcher_mod_package_listed(&conceal, "b"));
    EXPECT_TRUE(launcher_mod_package_listed(&conceal, "none"));
    EXPECT_TRUE(launcher_mod_package_listed(&show, "a"));
    EXPECT_TRUE(launcher_mod_package_listed(nullptr, "a"));
    EXPECT_TRUE(launcher_mod_package_listed(&conceal, nullptr));
    // The flag is set but there are no callbacks to list features with, so no package can be found
    // concealed and the count is 0.
    QarnLauncherCModProvider no_slots{};
    no_slots.conceal_hidden = 1;
    EXPECT_TRUE(launcher_mod_package_listed(&no_slots, "a"));
    EXPECT_EQ(launcher_mod_listed_feature_count(&no_slots), 0);
}

// Boot timing decides once per process, so each case is a child process.
TEST(LauncherBootTiming, VariablesAndFormat) {
    // Null stands for an unset variable. A non-empty ZAD variable decides alone, so "0" turns
    // timing off even with VIZ at "1". If it is unset or empty, VIZ decides, where "0" and empty
    // mean off and other texts such as "yes" mean on.
    struct Case {
        const char *zad, *viz;
        bool on;
    } cases[] = {{nullptr, nullptr, false}, {nullptr, "0", false}, {nullptr, "1", true}, {"", "yes", true},
                 {"0", "1", false}, {"1", nullptr, true}, {nullptr, "", false}};
    for (const Case &c : cases) {
        ScratchDir dir("boot-timing");
        const ChildExit r = run_timed(
            [&]() {
                // Null has to unset the variable and not just skip it, because the child would
                // otherwise inherit a value from the environment of the test run.
                c.zad ? setenv("ZAD_LAUNCHER_BOOT_TIMING", c.zad, 1) : unsetenv("ZAD_LAUNCHER_BOOT_TIMING");
                c.viz ? setenv("VIZ_BOOT_TIMING", c.viz, 1) : unsetenv("VIZ_BOOT_TIMING");
                // The first mark reads the variables and fixes the decision for the rest of the
                // process, so both must be set before it.
                launcher_boot_timing_mark("first");
                // A null label is printed as "?", and so is the empty one further down.
                launcher_boot_timing_mark(nullptr);
                // Decided already: changing the variables no longer matters.
                setenv("VIZ_BOOT_TIMING", c.on ? "0" : "1", 1);
                setenv("ZAD_LAUNCHER_BOOT_TIMING", c.on ? "0" : "1", 1);
                launcher_boot_timing_mark("");
                return 0;
            },
            dir / "out", dir / "err", 20);
        // The marks are written to stderr, which the child has redirected to this file.
        const std::string err = slurp(dir / "err");
        SCOPED_TRACE(err);
        if (!c.on) {
            EXPECT_EQ(err, "");
            continue;
        }
        std::vector<std::string> lines;
        // Takes only lines that end in a newline. An unfinished last line would be missing from
        // the count checked below.
        for (size_t at = 0, nl; (nl = err.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(err.substr(at, nl - at));
        ASSERT_EQ(lines.size(), 3u);
        const char *labels[] = {"first", "?", "?"};
        for (size_t i = 0; i < 3; ++i) {
            // Starting at -1 makes a value that was never read fail the checks for zero or more.
            double step = -1, total = -1;
            char label[32] = {};
            // The width of 31 leaves room for the terminator in the 32-byte label. A space in the
            // format matches any amount of white space, so this call cannot check the column
            // layout.
            ASSERT_EQ(std::sscanf(lines[i].c_str(), "[boot-timing] +%lf ms  total %lf ms  %31s", &step, &total, label), 3)
                << lines[i];
            EXPECT_STREQ(label, labels[i]);
            EXPECT_GE(step, 0);
            // The total runs from the start and the step from the mark before, so the total cannot
            // be the smaller one.
            EXPECT_GE(total, step);
            // The text before the number is 15 characters long, so " ms  total " has to begin at
            // position 22, which means the first number fills exactly 7 columns.
            EXPECT_EQ(lines[i].find(" ms  total "), std::string("[boot-timing] +").size() + 7)
                << "width of the first field";
        }
    }
}

}  // namespace
