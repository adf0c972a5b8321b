// The launcher's view of a mod runtime: one table of function pointers and
// constants, and fixed-size records that the caller owns and a provider
// fills. Every text is NUL-terminated UTF-8, cut to its field's width less
// one byte. A call that returns 0 leaves its record untouched; a call that
// fills a record clears it to zero first.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QarnLauncherCModAuthorLink {
  char text[64]; // the part of the author text shown as a link
  char url[256];
} QarnLauncherCModAuthorLink;

typedef struct QarnLauncherCModPackage {
  char id[96];
  char version[32];
  char name[128];
  char author[96];
  QarnLauncherCModAuthorLink author_links[8];
  uint32_t author_link_count;
  char description[512];
  char license[64];
  char source_label[128]; // the project page's link text; empty: "Project page"
  char source_url[256];   // the project page
  char status[256]; // "Needs attention", "Enabled" or "Installed"
  uint32_t enabled;
  uint32_t option_count;
  uint32_t listed;
  uint32_t needs_attention;
} QarnLauncherCModPackage;

typedef struct QarnLauncherCModFeature {
  char id[96];
  char package_id[96];
  char package_version[32];
  char package_name[128];
  char name[128];
  char author[96];
  QarnLauncherCModAuthorLink author_links[8];
  uint32_t author_link_count;
  char description[512];
  char source_label[128];
  char source_url[256];
  char group[96];
  char status[256]; // "Needs attention", "Required by <name>", "Enabled" or "Disabled"
  uint32_t enabled;
  int32_t option_count;
  uint32_t needs_attention;
  uint32_t camera_controls;
  uint32_t hidden;           // never set by this game's provider
  uint32_t maturity;         // 0 normal, 1 experimental (the manifest's flag), 2 developer
  uint32_t quick;            // shown in Quick Mods
  uint32_t forces_vsync_off; // the feature needs VSync off while it is enabled
} QarnLauncherCModFeature;

enum {
  QARN_MOD_OPTION_BOOLEAN = 0,
  QARN_MOD_OPTION_CHOICE = 1,
  QARN_MOD_OPTION_INTEGER = 2,
  QARN_MOD_OPTION_TEXT = 3,    // a text or a file path
  QARN_MOD_OPTION_BINDING = 4  // one to three input tokens, comma-separated
};

typedef struct QarnLauncherCModOption {
  char id[96];
  char label[128];
  char description[512];
  char group[96];
  char value[128];
  char default_value[128];
  uint32_t kind; // QARN_MOD_OPTION_*
  uint8_t padding0[4];
  int64_t min;
  int64_t max;
  int64_t step;
  uint32_t choice_count;
  uint32_t disabled;     // shown, but cannot be changed
  uint32_t slider;       // an integer drawn as a slider
  uint32_t allow_wheel;  // a binding may take the mouse wheel
  int64_t display_scale; // above 1: a slider shows value / scale with decimals
} QarnLauncherCModOption;

typedef struct QarnLauncherCModChoice {
  char value[128];
  char label[128];
} QarnLauncherCModChoice;

typedef struct QarnLauncherCModVersion {
  char version[32];
  uint32_t selected;
  uint32_t inactive;
} QarnLauncherCModVersion;

typedef struct QarnLauncherCModDiagnostic {
  uint32_t severity;
  char scope[192];
  char text[512];
  char related_package[96];
  char related_feature[96];
} QarnLauncherCModDiagnostic;

typedef struct QarnLauncherCModResource {
  char id[96];
  char label[128];
  char description[512];
  char path[1024];
  char status[256];
  char patterns[128];     // file-dialog patterns, comma-separated
  char filter_label[128]; // file-dialog label
  uint32_t required;
  uint32_t verified;
  char kind[64];   // "" or "file", "directory" or "folder", "file-or-directory", "managed"
  uint32_t import; // the picked file is imported as managed content
} QarnLauncherCModResource;

// A package the provider found but could not load (a broken manifest, say),
// as the Mods view lists it: a title line and an optional detail line.
typedef struct QarnLauncherCModLoadFailure {
  char title[256];
  char detail[1024];
} QarnLauncherCModLoadFailure;

typedef int (*QarnLauncherCModProgressFn)(void *context, float fraction, const char *text);

// 36 pointer-sized slots. `user` is passed as the first argument of every
// function slot. Empty (null) slots are operations a provider does not offer.
typedef struct QarnLauncherCModProvider {
  void *user;
  int (*package_count)(void *user);
  int (*package_get)(void *user, int index, QarnLauncherCModPackage *record);
  int (*option_get)(void *user, const char *package_id, int index, QarnLauncherCModOption *record);
  int (*choice_get)(void *user, const char *package_id, const char *option_id, int index,
                    QarnLauncherCModChoice *record);
  int (*version_count)(void *user, const char *package_id);
  int (*version_get)(void *user, const char *package_id, int index, QarnLauncherCModVersion *record);
  int (*install)(void *user, const char *archive_path);
  int (*remove)(void *user, const char *package_id, const char *version);
  int (*enable)(void *user, const char *package_id, int on);
  int (*select)(void *user, const char *package_id, const char *version);
  int (*set_option)(void *user, const char *package_id, const char *option_id, const char *value);
  int (*commit)(void *user, const char *image_path);
  const char *(*error)(void *user);
  int (*feature_count)(void *user);
  int (*feature_get)(void *user, int index, QarnLauncherCModFeature *record);
  int (*feature_option_get)(void *user, const char *package_id, const char *feature_id, int index,
                            QarnLauncherCModOption *record);
  int (*feature_choice_get)(void *user, const char *package_id, const char *feature_id, const char *option_id,
                            int index, QarnLauncherCModChoice *record);
  int (*feature_enable)(void *user, const char *package_id, const char *feature_id, int on);
  int (*feature_set_option)(void *user, const char *package_id, const char *feature_id, const char *option_id,
                            const char *value);
  int (*diagnostic_count)(void *user, const char *package_id, const char *feature_id);
  int (*diagnostic_get)(void *user, const char *package_id, const char *feature_id, int index,
                        QarnLauncherCModDiagnostic *record);
  const char *package_extension;
  const char *package_filter;
  int (*commit_netplay)(void *user, const char *image_path);
  int (*feature_resource_count)(void *user, const char *package_id, const char *feature_id);
  int (*feature_resource_get)(void *user, const char *package_id, const char *feature_id, int index,
                              QarnLauncherCModResource *record);
  int (*feature_resource_set_path)(void *user, const char *package_id, const char *feature_id,
                                   const char *resource_id, const char *path);
  // Packages that could not be loaded: their count, and one by index into
  // a zeroed record (non-zero when filled). A provider whose catalog loads
  // all or nothing leaves both empty.
  int (*load_failure_count)(void *user);
  int (*load_failure_get)(void *user, int index, QarnLauncherCModLoadFailure *record);
  uint32_t conceal_hidden; // non-zero: the mods screens leave hidden features out
  uint32_t async_commit; // 0: the launcher calls commit on its own thread and waits
  int (*prepare)(void *user, const char *image_path, ...);
  uint64_t (*revision)(void *user);
  int (*feature_set_quick)(void *user, const char *package_id, const char *feature_id, int on);
  int (*commit_with_progress)(void *user, const char *image_path, QarnLauncherCModProgressFn progress,
                              void *context);
  // Imports a picked file as managed content: (user, package id, feature id,
  // resource id, resource file, source image, progress, context, error, 640)
  // -> non-zero on success. Called only by the launcher's import job.
  int (*feature_resource_import)(void *user, const char *package_id, const char *feature_id, const char *resource_id,
                                 const char *resource_file, const char *source_image,
                                 QarnLauncherCModProgressFn progress, void *context, char *error, int error_size);
} QarnLauncherCModProvider;

// The runtime's table once the catalog has been opened, else null.
const QarnLauncherCModProvider *nes_mod_runtime_launcher_provider_c(void);

#ifdef __cplusplus
} // extern "C"

static_assert(sizeof(void *) == 8, "the provider table is laid out for 64-bit pointers");
static_assert(sizeof(QarnLauncherCModAuthorLink) == 320, "author link layout");
static_assert(sizeof(QarnLauncherCModPackage) == 4148, "package record layout");
static_assert(offsetof(QarnLauncherCModPackage, author_links) == 352 &&
                  offsetof(QarnLauncherCModPackage, author_link_count) == 2912 &&
                  offsetof(QarnLauncherCModPackage, description) == 2916 &&
                  offsetof(QarnLauncherCModPackage, source_label) == 3492 &&
                  offsetof(QarnLauncherCModPackage, source_url) == 3620 &&
                  offsetof(QarnLauncherCModPackage, status) == 3876 &&
                  offsetof(QarnLauncherCModPackage, enabled) == 4132 &&
                  offsetof(QarnLauncherCModPackage, needs_attention) == 4144,
              "package record layout");
static_assert(sizeof(QarnLauncherCModFeature) == 4420, "feature record layout");
static_assert(offsetof(QarnLauncherCModFeature, author_links) == 576 &&
                  offsetof(QarnLauncherCModFeature, description) == 3140 &&
                  offsetof(QarnLauncherCModFeature, source_label) == 3652 &&
                  offsetof(QarnLauncherCModFeature, source_url) == 3780 &&
                  offsetof(QarnLauncherCModFeature, group) == 4036 &&
                  offsetof(QarnLauncherCModFeature, status) == 4132 &&
                  offsetof(QarnLauncherCModFeature, enabled) == 4388 &&
                  offsetof(QarnLauncherCModFeature, hidden) == 4404 &&
                  offsetof(QarnLauncherCModFeature, maturity) == 4408 &&
                  offsetof(QarnLauncherCModFeature, quick) == 4412 &&
                  offsetof(QarnLauncherCModFeature, forces_vsync_off) == 4416,
              "feature record layout");
static_assert(sizeof(QarnLauncherCModResource) == 2348, "resource record layout");
static_assert(offsetof(QarnLauncherCModResource, path) == 736 &&
                  offsetof(QarnLauncherCModResource, status) == 1760 &&
                  offsetof(QarnLauncherCModResource, required) == 2272 &&
                  offsetof(QarnLauncherCModResource, kind) == 2280 &&
                  offsetof(QarnLauncherCModResource, import) == 2344,
              "resource record layout");
static_assert(sizeof(QarnLauncherCModOption) == 1144, "option record layout");
static_assert(offsetof(QarnLauncherCModOption, kind) == 1088 && offsetof(QarnLauncherCModOption, min) == 1096 &&
                  offsetof(QarnLauncherCModOption, choice_count) == 1120 &&
                  offsetof(QarnLauncherCModOption, disabled) == 1124 &&
                  offsetof(QarnLauncherCModOption, slider) == 1128 &&
                  offsetof(QarnLauncherCModOption, allow_wheel) == 1132 &&
                  offsetof(QarnLauncherCModOption, display_scale) == 1136,
              "option record layout");
static_assert(sizeof(QarnLauncherCModChoice) == 256, "choice record layout");
static_assert(sizeof(QarnLauncherCModVersion) == 40, "version record layout");
static_assert(sizeof(QarnLauncherCModDiagnostic) == 900, "diagnostic record layout");
static_assert(offsetof(QarnLauncherCModDiagnostic, scope) == 4 &&
                  offsetof(QarnLauncherCModDiagnostic, related_feature) == 804,
              "diagnostic record layout");
static_assert(sizeof(QarnLauncherCModProvider) == 36 * 8, "provider table: 36 slots");
static_assert(offsetof(QarnLauncherCModProvider, package_extension) == 22 * 8 &&
                  offsetof(QarnLauncherCModProvider, commit_netplay) == 24 * 8 &&
                  offsetof(QarnLauncherCModProvider, feature_resource_set_path) == 27 * 8 &&
                  offsetof(QarnLauncherCModProvider, conceal_hidden) == 30 * 8 &&
                  offsetof(QarnLauncherCModProvider, async_commit) == 30 * 8 + 4 &&
                  offsetof(QarnLauncherCModProvider, prepare) == 31 * 8 &&
                  offsetof(QarnLauncherCModProvider, feature_set_quick) == 33 * 8 &&
                  offsetof(QarnLauncherCModProvider, commit_with_progress) == 34 * 8 &&
                  offsetof(QarnLauncherCModProvider, feature_resource_import) == 35 * 8,
              "provider table slot order");
static_assert(sizeof(QarnLauncherCModLoadFailure) == 1280 &&
                  offsetof(QarnLauncherCModProvider, load_failure_count) == 28 * 8 &&
                  offsetof(QarnLauncherCModProvider, load_failure_get) == 29 * 8,
              "load-failure slots");
#endif
