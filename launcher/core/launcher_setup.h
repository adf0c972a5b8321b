// The setup wizard's model state (BIOS choice with its confirmation, the
// generate step, the toolchain step, finishing) and the remaining job
// starters and small gates the screens ask every frame (rebuild, FMV jobs,
// mod content import, error reveal, mods view, netplay media, start-from
// choice). Main thread only; every operation does nothing, and every query
// answers 0 or null, without a model. Refusals are texts in the model
// (bios_status_text, error_text, mods_error), never error returns.
#pragma once

#include "launcher/core/launcher_model.h"

// BIOS choice: path is the picked file, or null/empty for OpenBIOS.
void launcher_model_set_bios_path(LauncherModel *m, const char *path);
void launcher_model_request_bios_path(LauncherModel *m, const char *path);
void launcher_model_bios_confirm_accept(LauncherModel *m);
void launcher_model_bios_confirm_cancel(LauncherModel *m);
int launcher_model_bios_applies(const LauncherModel *m);
int launcher_model_bundled_bios_offered(const LauncherModel *m);
int launcher_model_bios_missing(const LauncherModel *m);
int launcher_model_setup_bios_blocks_generate(const LauncherModel *m);
int launcher_model_setup_needs_bios_regen(const LauncherModel *m);
int launcher_model_bios_blocks_play(const LauncherModel *m);
void launcher_model_bios_play_prompt(LauncherModel *m);
void launcher_model_bios_play_use_openbios(LauncherModel *m);
void launcher_model_bios_play_cancel(LauncherModel *m);
void launcher_model_bios_play_generate(LauncherModel *m);
void launcher_model_setup_start_bios_regen(LauncherModel *m);
int launcher_model_can_start_bios_regen(const LauncherModel *m);
// Why regeneration cannot start, or null.
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *m);
int launcher_model_bios_prepare_available(const LauncherModel *m);
const char *launcher_model_bios_prepare_title(const LauncherModel *m);
const char *launcher_model_bios_prepare_note(const LauncherModel *m);
const char *launcher_model_bios_prepare_button(const LauncherModel *m);
void launcher_model_begin_bios_prepare(LauncherModel *m);

// Toolchain step.
void launcher_model_start_ensure_toolchain(LauncherModel *m);
void launcher_model_skip_toolchain_update(LauncherModel *m);
int launcher_model_can_advance_toolchain(const LauncherModel *m);
int launcher_model_setup_media_confirm_only(const LauncherModel *m);
int launcher_model_can_finish_setup(const LauncherModel *m);
// Writes the setup sidecars and closes the wizard when it can finish.
void launcher_model_finish_setup(LauncherModel *m);

// The staged BIOS after a job: restore puts the backup path back, drop keeps
// the new path; both only when the BIOS was staged in the wizard.
void lm_restore_staged_bios(LauncherModel *m);
void lm_drop_staged_bios(LauncherModel *m);

// Job starters.
void launcher_model_start_rebuild(LauncherModel *m);
void launcher_model_request_pgo_optimize(LauncherModel *m);
void launcher_model_pgo_confirm_cancel(LauncherModel *m);
void launcher_model_pgo_confirm_accept(LauncherModel *m);
void launcher_model_request_fmv_timing_optimize(LauncherModel *m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel *m);
// Prepares (without starting) the import of a mod resource file.
void launcher_model_import_mod_resource(LauncherModel *m, const char *package_id, const char *feature_id,
                                        const char *resource_id, const char *file);
void launcher_model_start_pending_mod_import(LauncherModel *m);

// 1 on the two frames after a new error text appears.
int launcher_model_setup_error_reveal(LauncherModel *m);
int launcher_model_can_open_mods(const LauncherModel *m);
int launcher_model_netplay_disc_ok(const LauncherModel *m);
// Selects start-from entry index (or none); returns index.
int launcher_model_select_start(LauncherModel *m, int index);
