// The mods view and the pieces other screens embed: the option controls of
// a feature (every change goes to the game's mod provider at once), the
// "Files" block with its picking step and the missing-file prompt chain,
// folder URLs, the feature list order and the enable step. The pure text
// routines (binding tokens, file-type line, author scan, URL builder,
// integer snapping, search text) are declared here too so that tests and the
// fuzz target reach them. Main thread only; every function draws nothing or
// does nothing without a model or provider.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/core/qarn_launcher_c.h"
#include "launcher/screens/launcher_pick.h"

struct LauncherModel;
struct LauncherTheme;

namespace qui {

// --- Option controls (launcher_mod_options) ---

// Draws one option of a feature by its kind, sending a change to the
// provider as text; a refusal is noted in the model's mod status. A disabled
// option is drawn disabled and never reaches the provider.
void draw_mod_feature_option(LauncherModel *model, const QarnLauncherCModFeature &feature,
                             const QarnLauncherCModOption &option);
// The "Configuration" list of a feature: every option the provider returns,
// with a heading wherever the option group changes.
void draw_mod_feature_options(LauncherModel *model, const QarnLauncherCModFeature &feature);

// Checks the BIOS again when the game needs one and can verify it (mods can
// supply firmware).
void mod_refresh_bios(LauncherModel *model);

// An option's integer text parsed as signed 64-bit decimal, clamped to
// [min, max]; unparsable text or trailing characters give min (a max below
// min counts as min).
int64_t mod_integer_parse(const char *text, int64_t min, int64_t max);
// The value clamped to [min, max] and lowered to min plus a whole multiple
// of step (step < 1 counts as 1); defined for the whole signed range.
int64_t mod_integer_snap(int64_t value, int64_t min, int64_t max, int64_t step);
// The decimals a slider with display_scale shows: 1 for 2..19, 2 for
// 20..199, 3 for 200..1999, and so on.
int mod_slider_decimals(int64_t scale);

// A binding value split at commas into at most three slots; missing slots
// are "none".
void mod_binding_split(const char *value, std::string slots[3]);
// The slots joined by commas with trailing "none" slots dropped ("none" when
// all are), at most 127 characters.
std::string mod_binding_join(const std::string slots[3]);
// What a binding slot's button shows for its token: an SDL key name, a mouse
// button, "Wheel up"/"Wheel down", "Add..." for none, else the token.
std::string mod_binding_label(const std::string &token);
// Ends a listening binding capture whose widget was not drawn in the last
// frame or whose window lost keyboard focus. Called once a frame by the
// shell and by every binding widget.
void mod_binding_capture_expire();
// Whether the launcher window has keyboard focus (a test may install its
// own answer); the default asks SDL when its video is up, else true.
extern bool (*g_mod_window_focused)();

// --- Feature files (launcher_mod_resources) ---

using ModPickFileFn = void (*)(LauncherModel *model, const char *title, std::vector<std::string> patterns,
                               const char *filter_label, PickCallback callback);
using ModPickFolderFn = void (*)(LauncherModel *model, const char *title, PickCallback callback);
// The pickers every mods-view request goes through (ui_pick_file and
// ui_pick_folder unless a test scripts its own).
extern ModPickFileFn g_mod_pick_file;
extern ModPickFolderFn g_mod_pick_folder;

// A picking step's answer: the path (null when cancelled) and whether the
// provider accepted it by path.
using ModResourceDone = std::function<void(const char *path, bool accepted)>;

// True when the resource's kind is exactly "directory" or "folder".
bool mod_resource_is_directory(const QarnLauncherCModResource &resource);
// True when the resource is not "managed" and the provider can take it (by
// path, or by import when the resource asks for one).
bool mod_resource_pickable(const QarnLauncherCModProvider *provider, const QarnLauncherCModResource &resource);
// Opens the picker for the resource and stores the answer (by path, or as a
// queued import); `done`, when given, hears the outcome. Nothing for a
// resource that is not pickable.
void pick_mod_feature_resource(LauncherModel *model, const char *package_id, const char *feature_id,
                               const QarnLauncherCModResource &resource, ModResourceDone done);
// Asks for the first required, still empty, not managed resource at or
// after first_index; each accepted file asks for the next, a cancel notes
// "%s not selected. Select it under Files before PLAY.".
void prompt_missing_mod_resources(LauncherModel *model, const char *package_id, const char *feature_id,
                                  int first_index);
// The "Files" block of a feature's details (nothing when it has no files
// the provider can take).
void draw_mod_feature_resources(LauncherModel *model, const QarnLauncherCModFeature &feature);
// Comma-separated patterns split, empty entries dropped.
std::vector<std::string> mod_split_patterns(const char *patterns);
// The text after "File types: " for comma-separated patterns: ".nes, .zip"
// style, " (other filenames also shown)" after an open list, "Any file" when
// nothing is listed; at most 511 characters.
std::string mod_file_types_line(const char *patterns);

// The folder's file URL: true and url, or false and the error sentence
// ("No folder selected.", "Invalid folder path: ...", "The selected folder
// does not exist." or the system's message).
bool launcher_directory_url(const char *folder, std::string *url, std::string *error);
// The file URL of a path, as text over both separators: "file:///C:/x",
// "file://server/share", "file:///home/x", each other byte escaped.
std::string launcher_directory_path_url(const std::filesystem::path &path);
// The path's bytes as UTF-8 text (Linux paths are bytes already).
std::string launcher_directory_utf8_bytes(const std::filesystem::path &path);

// --- Feature list (launcher_mods_features) ---

// One row of a mod feature list: the provider's index and its record.
struct ModFeatureListItem {
    int32_t index;
    QarnLauncherCModFeature feature;
};
// The list order: "Advanced" after every other group, then by group, then
// "debug-server" last within its group, then by name, package id and id.
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b);
// True for the first feature of the same package as `feature` whose id is
// `id`, copied into out when given; false without the walk's slots.
bool diagnostic_sibling(const QarnLauncherCModProvider *provider, const QarnLauncherCModFeature &feature,
                        const char *id, QarnLauncherCModFeature *out);
// Turns one feature on or off; false (with the reason in the mod status)
// when a step fails. A feature switched on asks for its missing files.
bool change_mod_feature(LauncherModel *model, const QarnLauncherCModFeature &feature, bool enable);
// Switches off every enabled feature the list may touch; on a refusal the
// ones already switched off are switched on again, newest first. True when
// every call succeeded.
bool disable_all_mod_features(LauncherModel *model);
// The settings group ("Display", "General", "Runtime") of a settings
// package, null for any other package.
const char *launcher_settings_group(const char *package_id);
// The lowered search text of a feature: its texts joined by spaces, then
// " experimental" or " developer" by maturity.
std::string mod_feature_search_text(const QarnLauncherCModFeature &feature);
// True when search is empty or occurs, lowered, in the search text.
bool mod_feature_matches(const QarnLauncherCModFeature &feature, const char *search);

// One piece of an author line: plain text, or the name of links[link].
struct ModAuthorPiece {
    std::string text;
    int link;  // -1 plain
};
// The author text cut at the earliest link names (links with an empty name
// or url never match; on equal positions the earlier link wins).
std::vector<ModAuthorPiece> mod_author_pieces(const char *author, const QarnLauncherCModAuthorLink *links,
                                              int link_count);

// The features page of the mods view.
void draw_mod_features(LauncherModel *model, const LauncherTheme &theme);

// An install picker's answer: a picked package archive goes to the
// provider's install, and the outcome (or the provider's reason) becomes the
// mod status; a cancel (null) does nothing.
void mod_install_picked(LauncherModel *model, const char *path);
// "by: " and the author text, each link's name drawn as a web-only link.
void draw_linkified_mod_author(const char *author, const QarnLauncherCModAuthorLink *author_links,
                               uint32_t link_count, const LauncherTheme &theme);

// --- Installed packages (mods_packages) ---

// True for an empty search, else when the lowered search text occurs in the
// package's name, id, author and description joined by single spaces.
bool mod_text_matches(const char *search, const QarnLauncherCModPackage &package);
// One package-level option (a provider without feature slots): drawn as a
// feature's option, its choices from choice_get, its change sent to
// set_option; a refusal is noted in the mod status. The disabled flag is
// not applied.
void draw_mod_package_option(LauncherModel *model, const QarnLauncherCModPackage &package,
                             const QarnLauncherCModOption &option);
// The installed packages page: list, search, details, version rollback,
// removal and, in the package layout, the enable switch and options.
void draw_mod_packages(LauncherModel *model, const LauncherTheme &theme);

// --- Quick mods and settings-package groups (quick_mods) ---

// The "Quick Mods" heading and the provider's quick features with their
// switches; greyed and inert while changes are refused.
void draw_quick_mods(LauncherModel *model, const LauncherTheme &theme);
// The features of one settings package as collapsible groups with their
// options; a feature switched off greys its options.
void zad_package_group(LauncherModel *model, const char *package_id);

}  // namespace qui
