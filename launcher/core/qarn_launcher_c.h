/* The launcher's records, shared with C code of the family's games: the
 * game's description of itself (QarnLauncherCGameConfig), the settings the
 * game and the launcher trade (QarnLauncherCSettings), the match the launcher
 * arranged (QarnLauncherCNetplayLaunch), the start-from entries and the
 * netplay callback table. Plain records of fixed layout: no owned memory,
 * texts are terminated fixed arrays (settings, launch) or borrowed pointers
 * (description), copied whole with a byte copy. The layouts are checked at
 * the end of this file; a changed field breaks the build, not a peer.
 * Records reached only by pointer and specified elsewhere are declared
 * incomplete here and completed by the code that fills them. */
#ifndef QARN_LAUNCHER_C_H
#define QARN_LAUNCHER_C_H

#include <stddef.h>
#include <stdint.h>

#include "mods/runtime/qarn_launcher_mod_provider.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the launcher entry. */
enum {
  QARN_LAUNCHER_PLAY = 0,
  QARN_LAUNCHER_CLOSED = 1,
  QARN_LAUNCHER_FAILURE = 2,
  QARN_LAUNCHER_RESTART = 3,
  QARN_LAUNCHER_QUIT = 4
};

/* One arranged match as this player must run it; zeroed before it is
 * filled and copied whole. valid 0 is no match. */
typedef struct QarnLauncherCNetplayLaunch {
  int32_t valid;
  int32_t local_slot;       /* this player's seat (0 for a host who spectates) */
  int32_t input_player;
  char bind[64];            /* local address:port to bind */
  char peer[64];            /* the peer's address:port */
  uint32_t session_id;
  int32_t input_delay;      /* frames, 2..20 */
  int32_t input_prediction; /* 0 automatic, else 2..16 */
  int32_t seats;
  int32_t slots;            /* players in the match */
  uint32_t occupied_mask;   /* bit per seat */
  int32_t relay;            /* inputs go through the lobby server's relay */
  int32_t force_turn;
  int32_t rollback;         /* 1 rollback, 0 delay-based lockstep */
  int32_t reserved0;        /* written 0 by every filler */
  int32_t spectator;
  int32_t spectator_wire_slot;
  int32_t reserved1;        /* written 0 by every filler */
  int32_t host_spectates;
  int32_t seat_table_valid;
  int32_t seat_table[8];    /* lobby slot on each seat, -1 empty */
  int32_t plan_tail;        /* last word of the seat plan (-1) */
  int32_t session_variant;
  int32_t host_carries;
  int32_t ice;
} QarnLauncherCNetplayLaunch;

/* One save state or replay a game may start from. */
typedef struct LauncherStartEntry {
  int32_t kind;          /* 1 save-state slot, 2 file to replay */
  int32_t slot;          /* 0..11, -1 for a replay */
  int32_t disc;
  int32_t codegen_match; /* 0 unknown, 1 same translated code, 2 other code */
  int32_t from_power_on;
  int32_t frames;
  int64_t mtime;
  char label[96];
  char path[512];
  char thumb_path[512];
  int32_t thumb_offset;
  int32_t thumb_width;
  int32_t thumb_height;
} LauncherStartEntry;

/* The user's settings, for every console of the family; each game uses the
 * fields its description offers. Integers are 32-bit, texts UTF-8. */
typedef struct QarnLauncherCSettings {
  int32_t OutputMethod;      /* 0 "SDL", 1 "SDL-Software", 2 "OpenGL" */
  int32_t window_scale;
  int32_t Fullscreen;        /* 0 off, 1 borderless, 2 exclusive */
  int32_t IgnoreAspectRatio;
  int32_t LinearFiltering;
  int32_t widescreen;
  int32_t EnableAudio;
  int32_t audio_freq;
  int32_t Volume;
  int32_t source[8];         /* 0 none, 1 keyboard, 2 gamepad, 3 PS1 mouse, 4 GunCon */
  int32_t deadzone[8];       /* percent */
  int32_t skip_launcher;
  int32_t msu1_enabled;
  char msu1_dir[512];
  int32_t pad_mode[8];
  int32_t DisplayAspect;     /* view mode */
  int32_t window_width;
  int32_t renderer_index;
  int32_t supersampling;
  int32_t antialiasing;
  int32_t texture_filter;
  int32_t screen_kind;
  int32_t frame_interp;
  int32_t interp_target;     /* frames per second, 0 the display's refresh */
  int32_t spu_hq;
  int32_t skip_fmv;
  int32_t turbo_loads;
  int32_t language;
  char bios_path[512];
  char memcard_path[2][512];
  int32_t card_enabled[2];
  char audio_device[128];
  char tpak_rom[4][512];
  char tpak_save[4][512];
  int32_t pak_override[4];
  int32_t mouse_source;
  float mouse_sensitivity;
  int32_t mouse_invert_x;
  int32_t mouse_invert_y;
  int32_t mouse_buttons[3];
  float gyro_sensitivity;
  int32_t integer_scale;
  int32_t hdpack_enabled;
  char hdpack_dir[512];
  int32_t widescreen_cells;
  int32_t adaptive_view;
  char player_name[64];
  QarnLauncherCNetplayLaunch launch;
  char pad_guid[8][40];
  int32_t sharp_fractional;
  int32_t affine_filter;
  char solar_zip[16];
  char solar_country[8];
  int32_t solar_source;
  int32_t solar_manual_step;
  int32_t solar_full_sun;
  int32_t multitap;
  int32_t multitap_analog;
  int32_t display_layout;
  int32_t key_binds[8][24];
  int32_t pad_binds[8][24];
  int32_t ff_speed;
  int32_t assist_keys[16];   /* the game's hotkeys */
  int32_t assist_pads[16];
  int32_t rewind_depth;
  int32_t rewind_interval;
  char Shader[512];
  int32_t fmv_filter;        /* 1 nearest, 2 bilinear, 3 sharp, 4 bicubic */
  int32_t VSync;             /* 1 on, 2 off, 3 adaptive, 4 VRR */
  int32_t rom_patch_enabled;
  char rom_patch_path[512];
  char rom_patch_source[512];
  char rom_patch_sha1[41];
  char rom_patch_crc32[9];
  int32_t rewind_enabled;
  int32_t selected_disc;     /* 1-based */
  int32_t virtual_stylus;    /* 1 on, -1 off, 0 counts as on */
  int32_t FrameBlend;
  int32_t RunAhead;
  char renderer_id[64];
  int32_t pad_slot[8];       /* chosen pad's instance + 1, 0 none */
  int32_t scanlines;
  int32_t scanline_strength;
  int32_t session_variant;
  int32_t internal_res;
  int32_t zapper_mouse;      /* 1 on, -1 off */
  int32_t zapper_crosshair;  /* 1 on, -1 off */
  int32_t render_pipeline_children;
  int32_t picture_preset;
  int32_t shortcut_toggle;   /* fast-forward shortcut: 0 hold, 1 toggle */
  int32_t automatic_quality;
  int32_t record_replay;
  /* Fields past the family's record, added by this program. */
  int32_t netplay_view_index;   /* index into the model's online display list */
  int32_t assist_enabled;       /* the assist tools and cheats switch */
  int32_t present_thread;       /* present pictures from a thread of their own */
  int32_t frame_generation;     /* smooth motion: generated in-between pictures */
} QarnLauncherCSettings;

/* Records the description reaches only by pointer; completed by the code of
 * the areas that fill them. */
typedef struct QarnLauncherCNetplayCallbacks QarnLauncherCNetplayCallbacks;

/* The game's verdict on a chosen disc image, zeroed before its disc check
 * fills it: 376 bytes. */
typedef struct QarnLauncherCDiscCheck {
  char serial[16];          /* read from the disc */
  char region[8];
  int32_t ok;               /* the image passed the game's checks */
  int32_t verdict;          /* 0 not recognised, 1 verified, 2 with warnings, 3 refused */
  int32_t tracks;           /* track count, shown when above 0 */
  int32_t tracks_ok;        /* the game's track flag (netplay needs it) */
  char detail[65];
  char note[160];           /* a remark shown under the verdict */
  int32_t sbi_status;
  int32_t quit_request;     /* non-zero: the launcher quits */
  int32_t match_kind;       /* 2: not the disc this build needs */
  char expected_serial[96];
} QarnLauncherCDiscCheck;

/* What the game's memory-card probe read from a card image: 20 bytes. */
typedef struct QarnLauncherCMemcardProbe {
  int32_t formatted;
  uint8_t blocks[15]; /* non-zero: block in use */
} QarnLauncherCMemcardProbe;

/* The game's check of a Transfer Pak cartridge and its battery save: 352
 * bytes. The launcher reads the two refusal flags and the message; the pak
 * card shows the rest. */
typedef struct QarnLauncherCPakCartridgeInfo {
  int32_t reserved;
  char name[96];         /* the catalog name of the cartridge */
  char title[32];
  char cartridge_id[16];
  int32_t art;           /* 0..4 */
  int32_t error;         /* the cartridge is refused */
  int32_t warning;       /* the battery save is refused */
  char message[192];
} QarnLauncherCPakCartridgeInfo;

/* The game's list of the Transfer Pak cartridges it supports. */
typedef struct QarnLauncherCPakCatalog {
  void *user;
  int32_t count;
  /* (user, index, name, 96, path, 4096, located out) -> non-zero when the entry exists */
  int (*list)(void *user, int32_t index, char *name, int32_t name_size, char *path, int32_t path_size,
              int32_t *located);
  /* (user, index, picked path) -> non-zero when the file is that cartridge */
  int (*verify)(void *user, int32_t index, const char *path);
  const char *(*refusal_text)(void *user, const struct QarnLauncherCPakCatalog *catalog);
  /* The lobby room's cartridge library; each entry may be null (absent). */
  int32_t (*locked)(void *user);                            /* non-zero: the library takes no change now */
  int32_t (*selected)(void *user);                          /* my cartridge: entry + 1, 0 none */
  int32_t (*select)(void *user, int32_t choice);            /* 0 none, else entry + 1 */
  const char *(*save_path)(void *user);                     /* my cartridge's save, empty when none */
  int32_t (*save)(void *user, const char *path);            /* sets that save */
  int32_t (*summary)(void *user, char *out, int32_t size);  /* non-zero with my game and save in words */
  const char *(*note_text)(void *user);
  const char *(*status_text)(void *user);
  int32_t (*tabbed)(void *user);                            /* non-zero: the room shows it in a side tab */
  int32_t (*ready)(void *user, int32_t for_launch);         /* non-zero: this machine's cartridges are ready */
} QarnLauncherCPakCatalog;

/* One host-card slot as the saves panel shows it. */
typedef struct QarnLauncherCHostCardSlot {
  const char *label;
  const char *empty_text;           /* shown when the slot has no file */
  const char *const *patterns;      /* file-name patterns, entries may be null */
  int32_t pattern_count;
  const char *filter_label;         /* names the file type in the picker */
} QarnLauncherCHostCardSlot;

/* The game's inspection of a host card: 172 bytes. */
typedef struct QarnLauncherCHostCardInfo {
  int32_t ok;
  int32_t total;
  int32_t used;
  char message[160];
} QarnLauncherCHostCardInfo;

/* Memory cards the game itself manages (host cards). Counted only with
 * slots and select set and slot_count 1 or 2. Callbacks answer 0 on
 * success; a refusal may write a sentence into the 256-byte buffer. */
typedef struct QarnLauncherCHostCards {
  const QarnLauncherCHostCardSlot *slots;
  int32_t slot_count;
  void *user;
  int (*select)(void *user, int32_t slot, const char *path, char *message, int32_t size);
  int (*create)(void *user, int32_t slot, const char *path, char *message, int32_t size);
  int32_t switchable; /* slots have an on/off switch */
  int (*inspect)(void *user, int32_t slot, const char *path, QarnLauncherCHostCardInfo *info);
} QarnLauncherCHostCards;
typedef QarnLauncherCHostCards QarnLauncherCHostCardApi;

/* A controller the game fixes to one port (a microphone, a light gun): its
 * card shows the title and lets the user pick among the choices. */
typedef struct QarnLauncherCFixedController {
  int32_t port;
  const char *title;
  const char *caption;
  const char *description;
  const char *art;
  const char *choice_label;
  const char *const *choices;
  int32_t choice_count;
  int32_t *selected;
  void *user_data;
  void (*test)(void *user_data, int32_t operation, int32_t choice, void *status);
  int32_t *gain;
} QarnLauncherCFixedController;

/* A dump the game knows by name: 48 bytes. Digest texts are hexadecimal in
 * either case, each may be null or empty; a row without any digest never
 * matches. */
typedef struct QarnLauncherCKnownDump {
  const char *name;
  const char *sha256; /* 64 hexadecimal digits */
  const char *sha1;   /* 40 hexadecimal digits */
  const char *crc32;  /* 8 hexadecimal digits */
  uint32_t supported; /* non-zero: the game accepts this dump as it is */
  const char *note;   /* appended to the wrong-dump message */
} QarnLauncherCKnownDump;

/* What a BIOS check answers, zeroed before every call: 176 bytes. */
typedef struct QarnLauncherCBiosResult {
  int32_t verdict; /* non-zero: this BIOS can be used */
  int32_t warning;
  char text[160];
  int32_t needs_prepare;
  int32_t not_needed; /* the current media needs no BIOS */
} QarnLauncherCBiosResult;

/* One disc of a multi-disc game: 24 bytes. */
typedef struct QarnLauncherCDisc {
  int32_t number;
  const char *label;
  const char *default_path;
} QarnLauncherCDisc;

/* The game's services record, which also carries the media slot's launch
 * check: with enabled set the launcher asks the netplay table whether it is
 * in a lobby at view changes and at start. */
typedef struct QarnLauncherCGameServices {
  int32_t enabled;
  void *user;
  /* The media-slot launch check asked while in a lobby: (user) -> 0 refuses PLAY. */
  int32_t (*launch_check)(void *user);
} QarnLauncherCGameServices;

/* Records of what the launcher screens show beyond the family's own fields;
 * each hangs on a field the family's record leaves free (assist tools, game
 * panel, the further pointer), and a null pointer or a zero field means
 * "none" or "not offered". This game's description fills none of them. */

/* The assist tools view (through the assist tools pointer). */
typedef struct QarnLauncherCAssistTools {
  const char *hint; /* the view's explanation; null: the launcher's own */
} QarnLauncherCAssistTools;

/* The game panel and its pictures (through the game-panel pointer). */
typedef struct QarnLauncherCGamePanel {
  const char *boxart_path;        /* the box art; null or "": assets/img/boxart.tga */
  const char *msu1_help;          /* the MSU-1 offer's explanation */
  const char *cover_url_template; /* "https://...{serial}..." of the cover source */
  const char *artwork_dir;        /* root of the per-serial artwork folders (UTF-8) */
  const char *msu1_patch_path;    /* the MSU-1 IPS patch; offered when set */
  int32_t media_preselected;      /* the media was chosen before the launcher started */
  int32_t start_from_offered;     /* the game offers a start-from list */
} QarnLauncherCGamePanel;

/* Rows of the settings and controller screens (through the further pointer). */
typedef struct QarnLauncherCScreenOffers {
  int32_t antialiasing_offered;
  int32_t skip_fmv_offered;
  int32_t spu_hq_offered;       /* "High-quality SPU" */
  int32_t hide_linear_filter;   /* no "Linear filtering" row */
  int32_t hide_smooth_motion;   /* no "Smooth motion" row */
  int32_t aspect_experimental;  /* the aspect row carries "EXPERIMENTAL" */
  const char *aspect_row_label; /* null: "Aspect ratio" */
  const char *aspect_row_tooltip;
  uint32_t player_mask;         /* bit per controller port the game uses; 0: ports 0..n-1 */
  int32_t hide_player_tabs;
  int32_t identity_offered;     /* the dashboard's online-name card */
  const char *identity_note;    /* the remark under it */
} QarnLauncherCScreenOffers;

/* Progress of a long game callback: fraction 0..1 (-1 unknown) and a text. */
typedef void (*QarnLauncherCProgressFn)(void *context, float fraction, const char *text);
/* A job step of the game: (source, output, 512, error, 640, progress, context). */
typedef int (*QarnLauncherCJobFn)(const char *source, char *output, int output_size, char *error, int error_size,
                                  QarnLauncherCProgressFn progress, void *context);

/* The PS1 memory-card service of a game (version 1): it keeps two card
 * drafts, reads and writes card files and keeps backups. Every call runs on
 * the launcher's main thread. */
typedef enum QarnCardOp {
  QARN_CARD_OPEN = 0,         /* open card file `path` into draft `card` */
  QARN_CARD_DISCARD = 1,      /* drop the draft's unsaved changes (confirmed) */
  QARN_CARD_COPY = 2,         /* copy save `index` of `card` into draft `other_card` (revision) */
  QARN_CARD_REMOVE = 3,       /* remove save `index` from `card` (revision, confirmed) */
  QARN_CARD_IMPORT = 4,       /* import single-save file `path` into `card` */
  QARN_CARD_EXPORT = 5,       /* export save `index` of `card` to single-save file `path` (revision) */
  QARN_CARD_SAVE = 6,         /* write draft `card` to its card file (confirmed) */
  QARN_CARD_SAVE_AS = 7,      /* write draft `card` to the new card file `path` (confirmed) */
  QARN_CARD_BACKUP_PRIMARY = 8,   /* set the primary backup folder (`path`) */
  QARN_CARD_BACKUP_SECONDARY = 9  /* set the secondary backup folder (`path`) */
} QarnCardOp;

/* One service command: 40 bytes. */
typedef struct QarnLauncherCCardRequest {
  int32_t op;         /* a QarnCardOp */
  int32_t card;       /* draft 0 or 1 */
  int32_t other_card; /* destination of a copy, else 0 */
  int32_t confirmed;  /* 1 after a confirmation dialog */
  uint64_t index;     /* save index, else 0 */
  uint64_t revision;  /* of draft `card` when the action was prepared */
  const char *path;   /* UTF-8, empty when none */
} QarnLauncherCCardRequest;

/* One save of a draft as the service shows it: 3,128 bytes. The five texts
 * are never null. Icon frames are 16 x 16 pixels, row by row, R G B A. */
typedef struct QarnLauncherCCardSave {
  const char *name;      /* the save's file name on the card */
  const char *title;     /* UTF-8 */
  const char *region;
  const char *game_id;
  const char *raw_title; /* the title bytes as stored (Shift-JIS) */
  uint64_t size;         /* bytes */
  uint32_t block_count;
  uint32_t icon_frame_count; /* 0..3 */
  uint8_t icon_frames[3][1024];
} QarnLauncherCCardSave;

/* The service's view of one draft, valid until the next call into it. */
typedef struct QarnLauncherCCardView {
  const char *path;      /* UTF-8 card file path; null: none */
  const char *message;   /* why the card is unavailable; null or empty: none */
  const char *error;     /* a problem found on the card; null or empty: none */
  int32_t loaded;
  int32_t valid;
  int32_t structure_ok;  /* block chains and directory valid and supported */
  int32_t writable;      /* the card file may be written in place */
  int32_t dirty;         /* unsaved changes */
  int32_t free_blocks;   /* of 15 */
  uint16_t used_blocks;  /* bit i: block i+1 in use */
  uint64_t revision;     /* changes whenever the draft changes */
  uint64_t save_count;
  const QarnLauncherCCardSave *saves; /* in display order */
} QarnLauncherCCardView;

/* The card service table; only version 1 is used. run_command answers
 * non-zero for success, else 0 with a NUL-terminated UTF-8 message in the
 * error buffer. get_backup_folder answers null or empty when none is set. */
typedef struct QarnLauncherCCardApi {
  int32_t version;
  void *(*open_session)(void);
  void (*close_session)(void *session);
  const QarnLauncherCCardView *(*get_view)(void *session, int32_t card);
  int32_t (*run_command)(void *session, const QarnLauncherCCardRequest *request, char *error,
                         uint64_t error_size);
  const char *(*get_backup_folder)(void *session, int32_t index);
} QarnLauncherCCardApi;

/* How a game describes itself. A zero field means not offered, none or the
 * default; texts, lists, tables and callbacks stay the game's and must
 * outlive the launcher session. */
typedef struct QarnLauncherCGameConfig {
  const char *title;
  const char *subtitle;
  uint32_t expected_crc32;
  int32_t crc32_given;
  const uint8_t (*sha256_list)[32];
  uint64_t sha256_count;
  const char *const *sha1_list; /* texts of 40 hexadecimal digits */
  uint64_t sha1_count;
  int32_t widescreen_offered;
  int32_t players;
  int32_t msu1_offered;
  void *game_ptr0;
  void *game_ptr1;
  const char *native_save_path;
  const char *console_name;
  const char *platform_id;
  const char *config_path;
  const char *bindings_path;
  int32_t pad_modes_offered;
  int32_t per_player_pad_modes;
  int32_t default_pad_mode;
  int32_t player_tabs;
  int32_t aspect_choices; /* bit 1 offers 16:9, bit 2 offers 21:9 */
  int32_t window_size_offered;
  int32_t renderer_offered;
  int32_t internal_res_offered;
  int32_t frame_interp_extra;
  int32_t texture_filter_offered;
  int32_t screen_kind_offered;
  int32_t frame_interp_offered;
  int32_t audio_device_offered;
  int32_t frame_interp_switch_offered;
  int32_t display_flag;
  int32_t bios_used;
  int32_t deadzone_offered;
  const char *media_noun;
  const char *const *languages;
  int32_t language_count;
  int (*disc_check)(const char *media_path, QarnLauncherCDiscCheck *result);
  int (*memcard_probe)(const char *path, QarnLauncherCMemcardProbe *info);
  void *frame_loop;
  const char *const *view_modes;
  int32_t view_mode_count;
  int32_t further_flag0;
  const char *const *audio_devices;
  int32_t audio_device_count;
  const char *const *renderer_labels;
  int32_t renderer_count;
  const char *const *renderer_ids;
  const char *renderer_note;
  int32_t pak_setting;
  int (*tpak_check)(const char *rom_path, const char *save_path, QarnLauncherCPakCartridgeInfo *result);
  int32_t controller_screen_flag;
  int32_t mouse_offered;
  int32_t integer_scale_offered;
  int32_t hdpack_offered;
  const char *password_label;
  const char *password_file;
  const char *password_label_alt;
  const char *password_save_file;
  int32_t password_save_size;     /* 0 or less: 2048 */
  int32_t password_record_offset; /* below 0: 0 */
  int32_t zapper_offered;
  int32_t solar_offered;
  int32_t adaptive_view_offered;
  int32_t netplay_enabled;
  const QarnLauncherCNetplayCallbacks *netplay;
  int32_t netplay_auto_connect; /* open the lobby list at start */
  const char *netplay_banner;
  int32_t setup_wizard_at_start;
  int (*bios_check)(const char *bios_path, QarnLauncherCBiosResult *result);
  /* Setup fields, first group. */
  int (*disc_prepare)(const char *source, char *output, int output_size, char *error, int error_size);
  const char *generate_title;  /* the setup wizard's generate step: heading, */
  const char *generate_note;   /* its note */
  const char *rom_cfg_path; /* "rom.cfg" when none */
  int (*single_medium)(void *user, const char *rom_path, const char *bios_path);
  void *media_user;
  const QarnLauncherCModProvider *mod_provider;
  int32_t gyro_offered;
  int32_t sharp_fractional_offered;
  int32_t affine_filter_offered;
  const char *const *display_layouts;
  int32_t display_layout_count;
  /* Setup fields, second group. */
  int32_t setup_flag0;
  const char *generate_button; /* and its button (null: the launcher's own) */
  const char *disc_prepare_text;
  const char *disc_ready_text;
  QarnLauncherCJobFn disc_prepare_progress;
  QarnLauncherCJobFn rebuild;
  int32_t rebuild_after_prepare;
  int32_t restart_after_build;
  const char *rebuild_text;
  const char *rebuild_done_text;
  QarnLauncherCJobFn fmv_optimize;
  const char *fmv_optimize_text;
  const char *fmv_optimize_done_text;
  QarnLauncherCJobFn fmv_timing;
  const char *fmv_timing_text;
  const char *fmv_timing_done_text;
  int32_t setup_needs_prepared_media;
  int32_t toolchain_offered;
  int (*toolchain_ready)(void);
  int (*toolchain_ensure)(int argument, const char *zip_path, char *error, int error_size,
                          QarnLauncherCProgressFn progress, void *context);
  int32_t rewind_offered;
  int32_t vsync_offered;
  int32_t setup_wizard_offered;
  int (*toolchain_version)(char *installed, int installed_size, char *latest, int latest_size);
  const char *game_text0;
  const char *game_text1;
  const QarnLauncherCSettings *defaults;
  int32_t assist_tools_offered;
  const QarnLauncherCAssistTools *assist_tools;
  const char *version_text;
  const void *lobby_text;
  int32_t game_holds_bindings;
  const char *const *hotkey_labels;
  int32_t hotkey_count;
  int32_t further_flag1;
  const QarnLauncherCScreenOffers *screen_offers;
  int32_t shader_presets_offered;
  int32_t fmv_filter_offered;
  const int32_t *default_hotkey_keys;
  const int32_t *default_hotkey_pads;
  int32_t ff_min;
  int32_t ff_max;
  int32_t rom_patch_offered;
  const char *rom_patch_description;
  const char *rom_patch_cache_dir;
  const char *rom_patch_sha1; /* 40 lowercase hexadecimal digits, or none */
  const QarnLauncherCDisc *discs; /* rows of 24 bytes */
  int32_t disc_count;
  const char *icon_path;
  int (*multi_disc)(void *user, const char *const *disc_paths, int count, const char *bios_path);
  int32_t stylus_offered;
  int (*sbi_pair)(const char *disc_path, const char *sbi_path, char *out, int out_size, char *error,
                  int error_size);
  int32_t frame_blend_offered;
  int32_t run_ahead_offered;
  int32_t display_aspect_key_offered;
  int32_t game_owns_settings;
  int32_t further_flag2;
  int32_t scanlines_offered;
  const char *const *session_variants;
  int32_t session_variant_count;
  const char *const *media_patterns;
  int32_t media_pattern_count;
  const char *media_picker_label;
  const char *bios_name;
  const char *const *bios_patterns;
  int32_t bios_pattern_count;
  const char *bios_picker_label;
  int (*bios_verify)(void *user, const char *bios_path, const char *media_path, QarnLauncherCBiosResult *result);
  void *bios_verify_user;
  int32_t rom_sidecar_read_only;
  const char *const *internal_res_labels;
  const int32_t *internal_res_values;
  int32_t internal_res_count;
  const char *internal_res_note;
  int32_t render_pipeline_offered;
  void (*netplay_view_hook)(int entering);
  /* Setup fields, third group. */
  int (*bios_prepare)(const char *bios_path, char *error, int error_size, QarnLauncherCProgressFn progress,
                      void *context);
  const char *bios_prepare_title;
  const char *bios_prepare_note;
  const char *bios_prepare_button;
  const char *bios_prepare_status;
  const char *bios_prepare_ready;
  int32_t assist_pad_button; /* 1-based hotkey index */
  const char *const *texture_filter_labels;
  const int32_t *texture_filter_values;
  int32_t texture_filter_count;
  const QarnLauncherCKnownDump *known_dumps;
  int32_t known_dump_count;
  const char *identify_note;
  /* Describes an unrecognised payload in words: (user, payload, size, zeroed
   * text, 256); non-zero with a non-empty text when it did. */
  int (*identify)(void *user, const uint8_t *payload, uint64_t size, char *text, int text_size);
  void *identify_user;
  int32_t ff_scale;
  int32_t rom_locked;
  const void *game_panel_field;
  int32_t quick_mods_offered;
  int32_t hd_texture_pack_offered;
  const char *credits_text; /* the Credits view; null or "": none */
  int32_t vrr_offered;
  int32_t further_flag3;
  int32_t memcard_slot_count;
  const char *(*native_save_path_fn)(void *user, const char *rom_path);
  void *native_save_user;
  int (*cart_load)(void *user, const char *path, uint8_t **data, uint64_t *size, char *error, int error_size);
  void (*cart_release)(void *user, uint8_t *data);
  int (*rom_accept_media)(const char *path); /* the media loaders' third pointer */
  int32_t mouse_pair_offered;
  int32_t guncon_offered;
  int32_t negcon_offered;
  int32_t automatic_quality_offered;
  int32_t record_replay_offered;
  const char *record_replay_tooltip;
  const QarnLauncherCGamePanel *game_panel;
  int32_t assist_locked;
  int32_t further_flag4;
  int (*rom_accept)(const char *path); /* zero refuses the path */
  int32_t click_binding_offered;
  int32_t display_refresh_hz;
  int32_t tpak_flag;
  uint8_t profile_flags;
  const QarnLauncherCFixedController *fixed_controller;
  uint32_t assist_lock_mask;
  const QarnLauncherCGameServices *game_services;
  void *game_ptr2;
  const QarnLauncherCHostCards *host_cards;
  const QarnLauncherCCardApi *card_api;         /* PS1 memory-card service; null: none */
  const QarnLauncherCPakCatalog *tpak_catalog;  /* Transfer Pak cartridges; null: none */
  /* The exact size of a valid battery save of the ROM at rom_path, called
   * with native_save_user whenever a ROM is chosen; 0 accepts any size (a
   * cartridge without a battery, an unreadable file). Null: the model's size
   * stays as it is. */
  uint64_t (*native_save_size_fn)(void *user, const char *rom_path);
} QarnLauncherCGameConfig;

/* Row records of the netplay table, filled by the netplay host glue; every
 * row is zeroed by the slot before it is filled. */
typedef struct QarnLauncherCNetplayLobby { /* slot 10: one room of the list */
  char id[40];
  char display_name[64];
  char game[64];
  char version[32];
  int32_t players;
  int32_t max_players;
  int32_t password;
  int32_t latency_ms;    /* -1 unknown */
  int32_t reserved;      /* 0 */
  char country[4];
  int32_t allow_spectators;
  int32_t max_spectators;
  int32_t spectator_count;
  int32_t latency_final; /* known and no longer probed */
} QarnLauncherCNetplayLobby;

typedef struct QarnLauncherCNetplayMember { /* slot 19: one room member */
  int32_t slot;
  char name[64];
  char reserved_id[40];
  int32_t ready;
  int32_t host;
  int32_t latency_ms; /* -1 unknown */
  int32_t local;
  int32_t has_bios_info;   /* PS1: the BIOS fields below are known */
  int32_t has_bios_dump;   /* PS1: a proprietary BIOS dump is present */
  int32_t uses_free_bios;  /* PS1: runs the free BIOS */
  int32_t spectator;
  int32_t memcard_capable; /* PS1: can bring a memory card */
  int32_t has_memcard;
  int32_t memcard_offered; /* brings it as everyone's slot 2 */
  char country[4];
  int32_t mods_known;
  int32_t packages_missing;
  int32_t files_missing;
  char missing_text[256];
} QarnLauncherCNetplayMember;

typedef struct QarnLauncherCNetplayAddress { /* slot 28 */
  char address[64];
  char adapter[64];
} QarnLauncherCNetplayAddress;

typedef struct QarnLauncherCNetplayChat { /* slots 82 and 88 */
  char name[64];
  char message_id[40];
  char account[40];
  char text[256];
  int32_t own;
  int32_t system;
  int32_t sequence;
} QarnLauncherCNetplayChat;

typedef struct QarnLauncherCNetplayOnline { /* slot 85 */
  char name[64];
  char account[40];
  char country[4];
  char lobby_name[64];
  int32_t in_room;
  int32_t hosting;
  int32_t self;
} QarnLauncherCNetplayOnline;

typedef struct QarnLauncherCNetplayNeedMod { /* slot 47 */
  char package_id[96];
  char version[32];
  char name[64];
} QarnLauncherCNetplayNeedMod;

typedef struct QarnLauncherCNetplayLobbyMod { /* slot 58 */
  char package_id[96];
  char version[32];
  char name[64];
  int32_t installed;
  char status[96];
  char plan_lines[192];  /* the host's plan lines, '\n' between, options included */
  int32_t builtin;       /* the mod ships with the game */
  char feature_ids[192]; /* the host's feature ids, ',' between */
} QarnLauncherCNetplayLobbyMod;

typedef struct QarnLauncherCNetplayRuleset { /* slot 103 */
  char id[48];
  char label[64];
  char caps_summary[128];
  char game_version[48];
  int32_t players; /* always 2 */
} QarnLauncherCNetplayRuleset;

typedef struct QarnLauncherCNetplayFound { /* slot 109 */
  char opponent[64];
  char reserved[64];
  char opponent_country[4];
  char ruleset_id[64];
  int32_t est_rtt_ms; /* -1 when unknown */
  int32_t accept_secs;
} QarnLauncherCNetplayFound;

/* The launcher's whole view of netplay: 126 pointer-sized slots. Slot 0 is
 * the user data passed first to every function; a null slot is an operation
 * the game does not offer. Actions answer 0 or negative; rows are zeroed and
 * filled by the slot. */
struct QarnLauncherCNetplayCallbacks {
  void *user_data;                                                       /* 0 */
  const char *(*default_url)(void *u);                                   /* 1 */
  void (*set_url)(void *u, const char *url);                             /* 2 */
  int32_t (*connect)(void *u);                                           /* 3 */
  int32_t (*connected)(void *u);                                         /* 4 */
  int32_t (*pump)(void *u);                                              /* 5 */
  void (*set_player_name)(void *u, const char *name);                    /* 6 */
  const char *(*player_name)(void *u);                                   /* 7 */
  int32_t (*request_list)(void *u);                                      /* 8 */
  int32_t (*list_count)(void *u);                                        /* 9 */
  int32_t (*list_get)(void *u, int32_t index, QarnLauncherCNetplayLobby *row); /* 10 */
  int32_t (*local_ip)(void *u, char *out, int32_t size);                 /* 11 */
  int32_t (*external_ip)(void *u, char *out, int32_t size);              /* 12 */
  /* endpoint: a buffer of at least 64 bytes, read and written */
  int32_t (*create)(void *u, const char *room_name, char *endpoint, const char *password, const void *caps_context,
                    int32_t lan, int32_t seats);                         /* 13 */
  int32_t (*join)(void *u, const char *room_id, const char *password, const char *bind_address); /* 14 */
  void (*leave)(void *u);                                                /* 15 */
  int32_t (*in_lobby)(void *u);                                          /* 16 */
  int32_t (*is_host)(void *u);                                           /* 17 */
  int32_t (*member_count)(void *u);                                      /* 18 */
  int32_t (*member_get)(void *u, int32_t index, QarnLauncherCNetplayMember *row); /* 19 */
  int32_t (*move_member)(void *u, int32_t from_slot, int32_t to_slot);   /* 20 */
  int32_t (*local_ready)(void *u);                                       /* 21 */
  int32_t (*all_ready)(void *u);                                         /* 22 */
  int32_t (*set_ready)(void *u, int32_t ready);                          /* 23 */
  int32_t (*request_start)(void *u, const void *caps_context);           /* 24 */
  int32_t (*launch_pending)(void *u);                                    /* 25 */
  int32_t (*clear_launch_pending)(void *u);                              /* 26 */
  int32_t (*fill_launch)(void *u, QarnLauncherCNetplayLaunch *launch);   /* 27 */
  int32_t (*local_address_get)(void *u, int32_t index, QarnLauncherCNetplayAddress *row); /* 28 */
  int32_t (*kick_member)(void *u, int32_t slot);                         /* 29 */
  const char *(*last_error)(void *u);                                    /* 30 */
  void (*clear_last_error)(void *u);                                     /* 31 */
  int32_t (*input_delay_get)(void *u);                                   /* 32 */
  int32_t (*input_delay_set)(void *u, int32_t frames);                   /* 33 */
  int32_t (*force_input_relay_get)(void *u);                             /* 34 */
  int32_t (*force_input_relay_set)(void *u, int32_t flag);               /* 35 */
  int32_t (*lobby_max_slots)(void *u);                                   /* 36 */
  int32_t (*force_turn_get)(void *u);                                    /* 37 */
  int32_t (*force_turn_set)(void *u, int32_t flag);                      /* 38 */
  int32_t (*rollback_get)(void *u);                                      /* 39 */
  int32_t (*rollback_set)(void *u, int32_t flag);                        /* 40 */
  int32_t (*input_prediction_get)(void *u);                              /* 41 */
  int32_t (*input_prediction_set)(void *u, int32_t frames);              /* 42 */
  int32_t (*multitap_analog_get)(void *u);                               /* 43: PS1 multitap sticks */
  int32_t (*multitap_analog_set)(void *u, int32_t on);                   /* 44 */
  int32_t (*connecting)(void *u);                                        /* 45 */
  int32_t (*need_mods_count)(void *u);                                   /* 46 */
  int32_t (*need_mods_get)(void *u, int32_t index, QarnLauncherCNetplayNeedMod *row); /* 47 */
  int32_t (*need_mods_can_transfer)(void *u);                            /* 48 */
  void *reserved49;                                                      /* 49 */
  void (*mod_xfer_cancel)(void *u);                                      /* 50 */
  int32_t (*mod_xfer_progress)(void *u);                                 /* 51 */
  int32_t (*mod_xfer_failed)(void *u, char *out, int32_t size);          /* 52 */
  int32_t (*lobby_kind_available)(void *u);                              /* 53: two-console rooms offered */
  int32_t (*lobby_kind_get)(void *u);                                    /* 54: 1 a two-console room */
  /* 55: 0 standard, 1 two consoles; another console's link mode is chosen through it too */
  int32_t (*lobby_kind_set)(void *u, int32_t kind);                      /* 55 */
  int32_t (*push_match_caps)(void *u);                                   /* 56 */
  int32_t (*lobby_mods_count)(void *u);                                  /* 57 */
  int32_t (*lobby_mods_get)(void *u, int32_t index, QarnLauncherCNetplayLobbyMod *row); /* 58 */
  int32_t (*lobby_mods_missing)(void *u);                                /* 59 */
  int32_t (*lobby_mods_download)(void *u);                               /* 60 */
  int32_t (*lobby_mods_can_download)(void *u);                           /* 61 */
  int32_t (*lobby_mods_download_one)(void *u, int32_t index);            /* 62 */
  int32_t (*lobby_mods_progress_one)(void *u, int32_t index);            /* 63 */
  int32_t (*seat_move_self)(void *u, int32_t to_slot);                   /* 64 */
  int32_t (*seat_swap_request)(void *u, int32_t target_slot);            /* 65 */
  int32_t (*seat_swap_incoming)(void *u, char *name, int32_t size, int32_t *seat); /* 66 */
  int32_t (*seat_swap_respond)(void *u, int32_t accept);                 /* 67 */
  int32_t (*seat_swap_outgoing)(void *u);                                /* 68 */
  int32_t (*seat_swap_clear)(void *u);                                   /* 69 */
  int32_t (*allow_spectators_get)(void *u);                              /* 70 */
  int32_t (*allow_spectators_set)(void *u, int32_t allow);               /* 71 */
  int32_t (*lobby_allow_spectators)(void *u);                            /* 72 */
  int32_t (*lobby_max_spectators)(void *u);                              /* 73 */
  int32_t (*lobby_spectator_count)(void *u);                             /* 74 */
  int32_t (*local_is_spectator)(void *u);                                /* 75 */
  int32_t (*spectator_slot)(void *u, int32_t index);                     /* 76 */
  /* 77: PS1 memory cards. card: this machine has its slot-1 card in use;
   * offer: 1 bring it as everyone's slot 2, 0 withdraw it, -1 unchanged */
  int32_t (*memcard_policy_set)(void *u, int32_t card, int32_t offer);   /* 77 */
  int32_t (*memcard_guest_allowed)(void *u);                             /* 78: the host allows guest cards */
  int32_t (*memcard_guest_set)(void *u, int32_t allow);                  /* 79: host only */
  int32_t (*chat_send)(void *u, const char *text);                       /* 80 */
  int32_t (*chat_count)(void *u);                                        /* 81 */
  int32_t (*chat_get)(void *u, int32_t index, QarnLauncherCNetplayChat *row); /* 82 */
  void *host_spectator_match;                                            /* 83 */
  int32_t (*online_count)(void *u);                                      /* 84 */
  int32_t (*online_get)(void *u, int32_t index, QarnLauncherCNetplayOnline *row); /* 85 */
  int32_t (*server_chat_send)(void *u, const char *text);                /* 86 */
  int32_t (*server_chat_count)(void *u);                                 /* 87 */
  int32_t (*server_chat_get)(void *u, int32_t index, QarnLauncherCNetplayChat *row); /* 88 */
  int32_t (*name_rejected)(void *u, const char *name);                   /* 89 */
  int32_t (*account_available)(void *u);                                 /* 90 */
  int32_t (*account_login_begin)(void *u);                               /* 91 */
  int32_t (*account_state)(void *u);                                     /* 92 */
  const char *(*account_handle)(void *u);                                /* 93 */
  const char *(*account_username)(void *u);                              /* 94 */
  const char *(*account_error)(void *u);                                 /* 95 */
  int32_t (*account_sign_out)(void *u);                                  /* 96 */
  int32_t (*account_set_handle)(void *u, const char *handle);            /* 97 */
  int32_t (*chat_report)(void *u, const char *const *lines, int32_t count, const char *reason,
                         const char *note);                              /* 98 */
  int32_t (*set_blocks)(void *u, const char *text);                      /* 99 */
  int32_t (*list_scope_set)(void *u, int32_t scope);                     /* 100 */
  int32_t (*automatch_available)(void *u);                               /* 101 */
  int32_t (*automatch_ruleset_count)(void *u);                           /* 102 */
  int32_t (*automatch_ruleset_get)(void *u, int32_t index, QarnLauncherCNetplayRuleset *row); /* 103 */
  int32_t (*automatch_queue)(void *u, const char *ruleset_id);           /* 104 */
  int32_t (*automatch_cancel)(void *u);                                  /* 105 */
  int32_t (*automatch_state)(void *u);                                   /* 106 */
  int32_t (*automatch_queued_secs)(void *u);                             /* 107 */
  int32_t (*automatch_pool)(void *u);                                    /* 108 */
  int32_t (*automatch_found_get)(void *u, QarnLauncherCNetplayFound *row); /* 109 */
  int32_t (*automatch_accept)(void *u, int32_t accept);                  /* 110 */
  const char *(*automatch_error)(void *u);                               /* 111 */
  int32_t (*session_variant_count)(void *u);                             /* 112 */
  const char *(*session_variant_label)(void *u, int32_t index, int32_t *id); /* 113 */
  int32_t (*session_variant_get)(void *u);                               /* 114 */
  int32_t (*session_variant_set)(void *u, int32_t id);                   /* 115 */
  int32_t (*create_max_slots)(void *u, int32_t lan);                     /* 116 */
  int32_t (*create_default_rollback)(void *u, int32_t seats);            /* 117 */
  int32_t (*outside_launch)(void *u, const char *record, char *error, int32_t error_size); /* 118: null in this game */
  int32_t (*relay_host_get)(void *u);                                    /* 119 */
  int32_t (*relay_host_set)(void *u, int32_t flag);                      /* 120 */
  int32_t (*relay_status)(void *u, char *out, int32_t size);             /* 121 */
  void (*local_launch_gate_set)(void *u, int32_t image_ready);           /* 122 */
  int32_t (*relay_via_ice_get)(void *u);                                 /* 123 */
  int32_t (*relay_via_ice_set)(void *u, int32_t flag);                   /* 124 */
  const char *(*session_variant_title)(void *u);                         /* 125 */
};

#ifdef __cplusplus
}  /* extern "C" */
#endif

/* Layouts: 64-bit pointers, no padding surprises in the shared records. */
#ifdef __cplusplus
#define QARN_LAUNCHER_ASSERT static_assert
#else
#define QARN_LAUNCHER_ASSERT _Static_assert
#endif
QARN_LAUNCHER_ASSERT(sizeof(void *) == 8, "the launcher records are laid out for 64-bit pointers");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCNetplayLaunch) == 248, "launch record layout");
QARN_LAUNCHER_ASSERT(offsetof(QarnLauncherCNetplayLaunch, bind) == 12 &&
                         offsetof(QarnLauncherCNetplayLaunch, session_id) == 140 &&
                         offsetof(QarnLauncherCNetplayLaunch, seat_table) == 200 &&
                         offsetof(QarnLauncherCNetplayLaunch, ice) == 244,
                     "launch record layout");
QARN_LAUNCHER_ASSERT(sizeof(LauncherStartEntry) == 1168, "start entry layout");
QARN_LAUNCHER_ASSERT(offsetof(LauncherStartEntry, mtime) == 24 && offsetof(LauncherStartEntry, path) == 128 &&
                         offsetof(LauncherStartEntry, thumb_offset) == 1152,
                     "start entry layout");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCDisc) == 24, "disc row layout");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCKnownDump) == 48 && offsetof(QarnLauncherCKnownDump, supported) == 32 &&
                         offsetof(QarnLauncherCKnownDump, note) == 40,
                     "known-dump row layout");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCBiosResult) == 176 && offsetof(QarnLauncherCBiosResult, text) == 8 &&
                         offsetof(QarnLauncherCBiosResult, needs_prepare) == 168,
                     "BIOS result layout");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCDiscCheck) == 376 && offsetof(QarnLauncherCDiscCheck, detail) == 40 &&
                         offsetof(QarnLauncherCDiscCheck, note) == 105 &&
                         offsetof(QarnLauncherCDiscCheck, sbi_status) == 268 &&
                         offsetof(QarnLauncherCDiscCheck, expected_serial) == 280,
                     "disc check layout");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCMemcardProbe) == 20, "memory-card probe layout");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCPakCartridgeInfo) == 352 &&
                         offsetof(QarnLauncherCPakCartridgeInfo, art) == 148 &&
                         offsetof(QarnLauncherCPakCartridgeInfo, error) == 152 &&
                         offsetof(QarnLauncherCPakCartridgeInfo, message) == 160,
                     "Transfer Pak check layout");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCPakCatalog) == 120 && offsetof(QarnLauncherCPakCatalog, list) == 16,
                     "pak catalog layout");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCHostCardSlot) == 40 && offsetof(QarnLauncherCHostCardSlot, filter_label) == 32,
                     "host-card slot layout");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCHostCardInfo) == 172 && offsetof(QarnLauncherCHostCardInfo, message) == 12,
                     "host-card inspection layout");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCHostCards) == 56 && offsetof(QarnLauncherCHostCards, user) == 16 &&
                         offsetof(QarnLauncherCHostCards, switchable) == 40 &&
                         offsetof(QarnLauncherCHostCards, inspect) == 48,
                     "host-card table layout");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCGameServices) == 24, "game services layout");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCNetplayCallbacks) == 126 * 8, "netplay table: 126 slots");
QARN_LAUNCHER_ASSERT(offsetof(QarnLauncherCNetplayCallbacks, pump) == 5 * 8 &&
                         offsetof(QarnLauncherCNetplayCallbacks, fill_launch) == 27 * 8 &&
                         offsetof(QarnLauncherCNetplayCallbacks, connecting) == 45 * 8 &&
                         offsetof(QarnLauncherCNetplayCallbacks, chat_send) == 80 * 8 &&
                         offsetof(QarnLauncherCNetplayCallbacks, create_max_slots) == 116 * 8 &&
                         offsetof(QarnLauncherCNetplayCallbacks, session_variant_title) == 125 * 8,
                     "netplay table slots");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCNetplayLobby) == 240 && sizeof(QarnLauncherCNetplayMember) == 424 &&
                         sizeof(QarnLauncherCNetplayAddress) == 128 && sizeof(QarnLauncherCNetplayChat) == 412 &&
                         sizeof(QarnLauncherCNetplayOnline) == 184 && sizeof(QarnLauncherCNetplayNeedMod) == 192 &&
                         sizeof(QarnLauncherCNetplayLobbyMod) == 680 && sizeof(QarnLauncherCNetplayRuleset) == 292 &&
                         sizeof(QarnLauncherCNetplayFound) == 204,
                     "netplay row layouts");
QARN_LAUNCHER_ASSERT(offsetof(QarnLauncherCNetplayLobbyMod, plan_lines) == 292 &&
                         offsetof(QarnLauncherCNetplayLobbyMod, builtin) == 484 &&
                         offsetof(QarnLauncherCNetplayLobbyMod, feature_ids) == 488,
                     "lobby mod row layout");
QARN_LAUNCHER_ASSERT(offsetof(QarnLauncherCNetplayMember, spectator) == 136 &&
                         offsetof(QarnLauncherCNetplayMember, missing_text) == 168 &&
                         offsetof(QarnLauncherCNetplayLobby, country) == 220,
                     "netplay row layouts");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCSettings) == 11188, "settings record layout");
QARN_LAUNCHER_ASSERT(offsetof(QarnLauncherCSettings, source) == 9 * 4 &&
                         offsetof(QarnLauncherCSettings, msu1_dir) == 27 * 4 &&
                         offsetof(QarnLauncherCSettings, launch) == 7112 &&
                         offsetof(QarnLauncherCSettings, key_binds) == 7736 &&
                         offsetof(QarnLauncherCSettings, record_replay) == 11168 &&
                         offsetof(QarnLauncherCSettings, netplay_view_index) == 11172 &&
                         offsetof(QarnLauncherCSettings, frame_generation) == 11184,
                     "settings record layout");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCCardRequest) == 40 && offsetof(QarnLauncherCCardRequest, index) == 16 &&
                         offsetof(QarnLauncherCCardRequest, revision) == 24 &&
                         offsetof(QarnLauncherCCardRequest, path) == 32,
                     "card request layout");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCCardSave) == 3128 && offsetof(QarnLauncherCCardSave, size) == 40 &&
                         offsetof(QarnLauncherCCardSave, block_count) == 48 &&
                         offsetof(QarnLauncherCCardSave, icon_frame_count) == 52 &&
                         offsetof(QarnLauncherCCardSave, icon_frames) == 56,
                     "card save layout");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCCardView) == 80 && offsetof(QarnLauncherCCardView, loaded) == 24 &&
                         offsetof(QarnLauncherCCardView, free_blocks) == 44 &&
                         offsetof(QarnLauncherCCardView, used_blocks) == 48 &&
                         offsetof(QarnLauncherCCardView, revision) == 56 &&
                         offsetof(QarnLauncherCCardView, saves) == 72,
                     "card view layout");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCCardApi) == 48 && offsetof(QarnLauncherCCardApi, open_session) == 8 &&
                         offsetof(QarnLauncherCCardApi, get_backup_folder) == 40,
                     "card service table layout");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCPakCatalog) == 120 && offsetof(QarnLauncherCPakCatalog, verify) == 24 &&
                         offsetof(QarnLauncherCPakCatalog, refusal_text) == 32 &&
                         offsetof(QarnLauncherCPakCatalog, locked) == 40 &&
                         offsetof(QarnLauncherCPakCatalog, ready) == 112,
                     "pak catalog layout");
QARN_LAUNCHER_ASSERT(sizeof(QarnLauncherCGameConfig) == 1400 && offsetof(QarnLauncherCGameConfig, netplay) == 400 &&
                         offsetof(QarnLauncherCGameConfig, host_cards) == 1368 &&
                         offsetof(QarnLauncherCGameConfig, card_api) == 1376 &&
                         offsetof(QarnLauncherCGameConfig, tpak_catalog) == 1384 &&
                         offsetof(QarnLauncherCGameConfig, native_save_size_fn) == 1392,
                     "game description layout");

#endif /* QARN_LAUNCHER_C_H */
