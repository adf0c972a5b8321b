// The setup wizard's BIOS and toolchain state (launcher_setup.h): choosing a
// BIOS (settled, or staged behind a confirmation or tentatively inside the
// wizard with the previous path kept as backup), the generate step that
// starts a BIOS, toolchain or disc job, the gates and the finish.
// Invariant: bios_staged_in_setup is set exactly while bios_backup_path
// holds the path to restore.
#include <cstring>

#include "launcher/core/launcher_discs.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_prep_job.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/core/launcher_text.h"

namespace {

const char kDefaultNote[] =
    "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on this machine, "
    "once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.";

// A null text and an empty one both give the fallback, so a description may leave an optional text
// out either way.
const char *text_or(const char *text, const char *fallback) { return text && text[0] ? text : fallback; }

// Either callback, with or without progress, is enough for a disc job.
bool has_disc_prepare(const QarnLauncherCGameConfig *s) { return s && (s->disc_prepare || s->disc_prepare_progress); }

// A model without a system profile counts as a cartridge console, so the verify_state gates below
// don't apply to it.
bool disc_console(const LauncherModel *m) { return m->system_profile && m->system_profile->media_kind == 1; }

// The identity "--" counts as no usable media even when a path is set.
bool media_sized(const LauncherModel *m) {
    return m->media_chosen && m->rom_path[0] && std::strcmp(m->rom_identity, "--") != 0;
}

// The full path of a picked file (as given when that fails), at most 511.
void full_path_of(const char *path, char (&out)[512]) {
    // The output is cleared before path is read, so path must not point into out. A null or empty
    // path therefore gives an empty result.
    out[0] = '\0';
    if (!path || !path[0]) return;
    char full[1024];
    safe_copy(out, lm_full_path(path, full, sizeof full) ? full : path);
}

// The page is kept in toolchain_step_done: 0 shows the toolchain step, 1 goes past it.
void open_wizard(LauncherModel *m, int page) {
    m->setup_wizard_open = 1;
    m->toolchain_step_done = uint8_t(page);
}

// Ends any staging with whatever settings.bios_path holds now, so callers must write that field
// first. Flag and backup are cleared together to keep the invariant.
void settle(LauncherModel *m) {
    m->bios_switch_choice[0] = '\0';
    m->bios_staged_in_setup = 0;
    m->bios_backup_path[0] = '\0';
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// Outside the wizard this only remembers the candidate and asks for confirmation;
// settings.bios_path stays as it is until the accept. Inside the wizard the candidate replaces the
// path at once and can be undone from the backup.
void stage(LauncherModel *m, const char *candidate, const char *text) {
    safe_copy(m->bios_switch_choice, candidate);
    char message[256];
    safe_copy(message, text_or(text, "This retail BIOS is not compiled into the current build. Generate & rebuild "
                                     "to add it (or Use OpenBIOS)."));
    safe_copy(m->bios_status_text, message);
    if (!m->setup_wizard_open) {
        m->bios_switch_confirm = 1;
        return;
    }
    // Only the first staging saves the backup. With A settled, picking B and then C keeps A as the
    // backup, so a restore gives A and not the equally tentative B.
    if (!m->bios_staged_in_setup) safe_copy(m->bios_backup_path, m->settings.bios_path);
    safe_copy(m->settings.bios_path, candidate);
    m->bios_staged_in_setup = 1;
    launcher_model_refresh_bios_status(m);
    // The refresh may leave the status empty, so the local copy of the message fills it again.
    if (!m->bios_status_text[0]) safe_copy(m->bios_status_text, message);
}

// The generate step: a BIOS job, the toolchain page, or a disc job.
void generate(LauncherModel *m) {
    // Without setup fields no job can be started, so a staged BIOS is undone at once.
    const QarnLauncherCGameConfig *s = lm_setup_fields(m);
    if (!s) {
        lm_restore_staged_bios(m);
        m->return_to_setup = 0;
        return;
    }
    // Every prompt and the wizard close first, because a job may take over the screen. The
    // branches that need the wizard open it again.
    m->setup_wizard_open = m->bios_switch_confirm = m->bios_play_blocked = 0;
    // The BIOS job comes before the toolchain and disc checks, so neither can hold it back. The
    // staged state stays as it is here, since the backup is still needed if the path has to be
    // restored.
    if (s->bios_prepare && m->settings.bios_path[0]) {
        launcher_model_begin_bios_prepare(m);
        return;
    }
    if (m->toolchain_required) {
        // The toolchain is asked for again here, so one that appeared since the last check is used
        // without an install step.
        if (s->toolchain_ready && s->toolchain_ready()) m->toolchain_installed = 1;
        if (!m->toolchain_installed) {
            // The wizard reopens on the toolchain page only when the user came from it or the game
            // needs prepared media. Otherwise the generate step ends here and the staged BIOS is
            // put back.
            if (m->return_to_setup || s->setup_needs_prepared_media)
                open_wizard(m, 0);
            else
                lm_restore_staged_bios(m);
            m->return_to_setup = 0;
            return;
        }
    }
    if (m->media_chosen && m->rom_path[0] && has_disc_prepare(s)) {
        launcher_model_start_prepare_disc(m, m->rom_path);
        return;
    }
    // No job fits, for example because no disc is chosen. The old BIOS returns and the wizard
    // opens past the toolchain page, so the user can supply what is lacking.
    lm_restore_staged_bios(m);
    open_wizard(m, 1);
    m->return_to_setup = 0;
}

// A skipped update no longer counts, although toolchain_update_available stays set.
bool update_wanted(const LauncherModel *m) { return m->toolchain_update_available && !m->toolchain_update_skipped; }

void toolchain_ok(LauncherModel *m) {
    m->toolchain_installed = 1;
    m->toolchain_step_done = 1;
    m->error_text[0] = '\0';
    safe_copy(m->setup_status, "Using existing portable toolchain.");
}

}  // namespace

// The path is copied back before settle, which empties the backup. Without the flag the backup
// means nothing, so the call leaves the model alone.
void lm_restore_staged_bios(LauncherModel *m) {
    if (!m->bios_staged_in_setup) return;
    safe_copy(m->settings.bios_path, m->bios_backup_path);
    settle(m);
}

// Keeps the new path by forgetting the backup. Unlike settle it doesn't refresh the BIOS status.
void lm_drop_staged_bios(LauncherModel *m) {
    if (!m->bios_staged_in_setup) return;
    m->bios_switch_choice[0] = '\0';
    m->bios_staged_in_setup = 0;
    m->bios_backup_path[0] = '\0';
    lm_persist_setup_sidecars(m);
}

// Takes the path without checking or staging it. The staged flag and backup are left alone, so
// this is not the way to answer a user's pick; launcher_model_request_bios_path is.
void launcher_model_set_bios_path(LauncherModel *m, const char *path) {
    if (!m) return;
    full_path_of(path, m->settings.bios_path);
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// Sorts a pick into four outcomes: unchanged, settled, rejected with the current path kept, or
// staged because it must be prepared first.
void launcher_model_request_bios_path(LauncherModel *m, const char *path) {
    if (!m) return;
    char candidate[512];
    full_path_of(path, candidate);
    // Paths that differ only in letter case count as the same. Two empty paths match too, so
    // choosing OpenBIOS again does nothing.
    if (strcasecmp(candidate, m->settings.bios_path) == 0) return;
    if (!candidate[0]) {
        m->settings.bios_path[0] = '\0';
        settle(m);
        return;
    }
    QarnLauncherCBiosResult r;
    const int answer = lm_check_bios(m, candidate, &r);
    // A failed check is handled as a BIOS that needs preparing. Clearing the whole result also
    // resets verdict, and the staging below then shows the failure text.
    if (answer == 0) {
        std::memset(&r, 0, sizeof r);
        r.needs_prepare = 1;
        safe_copy(r.text, "BIOS verification failed.");
    }
    // The answer -1 is tested first, so the result isn't read in that case. A verdict alone is not
    // enough: with needs_prepare also set, the pick goes on to be staged.
    if (answer == -1 || (r.verdict && !r.needs_prepare)) {
        safe_copy(m->settings.bios_path, candidate);
        settle(m);
        return;
    }
    if (!r.needs_prepare) {
        safe_copy(m->bios_status_text, text_or(r.text, "That file is not a usable BIOS."));
        m->bios_rejected = 1;
        return;
    }
    stage(m, candidate, r.text);
}

// The prompt is raised without touching settings.bios_path, so dropping the choice is enough and
// nothing has to be restored.
void launcher_model_bios_confirm_cancel(LauncherModel *m) {
    if (!m) return;
    m->bios_switch_confirm = 0;
    m->bios_switch_choice[0] = '\0';
    if (m->return_to_setup) {
        m->return_to_setup = 0;
        m->setup_wizard_open = 1;
    }
    launcher_model_refresh_bios_status(m);
}

// Makes the remembered choice the staged path, then tries to generate. The backup and flag are set
// before generate, because its branches that start no job rely on them to put the old path back.
void launcher_model_bios_confirm_accept(LauncherModel *m) {
    if (!m || m->setup_job_running) return;
    m->bios_switch_confirm = 0;
    safe_copy(m->bios_backup_path, m->settings.bios_path);
    safe_copy(m->settings.bios_path, m->bios_switch_choice);
    m->bios_staged_in_setup = 1;
    launcher_model_refresh_bios_status(m);
    if (!m->setup_job_running) {
        // With the wizard disabled there is no generate step, so the accepted choice is undone.
        if (m->setup_wizard_enabled)
            generate(m);
        else
            lm_restore_staged_bios(m);
    }
    m->return_to_setup = 0;
}

int launcher_model_bios_applies(const LauncherModel *m) { return m && m->bios_required && !m->bios_not_needed; }
int launcher_model_bundled_bios_offered(const LauncherModel *m) { return m && m->bios_builtin_offered; }
int launcher_model_bios_missing(const LauncherModel *m) {
    return m && m->bios_required && !m->bios_not_needed && !m->bios_ready;
}
// A BIOS that still needs preparing doesn't block, since generating is what prepares it. An
// offered built-in BIOS doesn't block either.
int launcher_model_setup_bios_blocks_generate(const LauncherModel *m) {
    return m && m->bios_required && !m->bios_builtin_offered && !m->bios_ready && !m->bios_needs_prepare;
}
int launcher_model_setup_needs_bios_regen(const LauncherModel *m) {
    return m && m->setup_wizard_enabled && m->bios_required && m->settings.bios_path[0] && m->bios_needs_prepare;
}

int launcher_model_bios_blocks_play(const LauncherModel *m) {
    // These cases answer 0 because something other than the BIOS stands in the way, such as a
    // running job or absent media.
    if (!m || !m->bios_required || m->setup_job_running || !m->media_chosen ||
        std::strcmp(m->rom_identity, "--") == 0)
        return 0;
    if (disc_console(m) && (m->verify_state == 0 || m->verify_state == 3)) return 0;
    // An empty path stands for OpenBIOS, which needs no preparation.
    if (!m->settings.bios_path[0]) return 0;
    // With a BIOS name set, only a pending preparation blocks; without one, a BIOS that isn't
    // ready blocks as well. For needs_prepare 0 and ready 0 the answer is 0 with a name and 1
    // without.
    if (m->bios_name && m->bios_name[0]) return m->bios_needs_prepare;
    return m->bios_needs_prepare || !m->bios_ready;
}

void launcher_model_bios_play_prompt(LauncherModel *m) {
    if (m) m->bios_play_blocked = 1;
}
// Goes through the normal request with an empty path, so a staged BIOS is settled away along with
// its backup.
void launcher_model_bios_play_use_openbios(LauncherModel *m) {
    if (!m) return;
    m->bios_play_blocked = 0;
    launcher_model_request_bios_path(m, "");
}
void launcher_model_bios_play_cancel(LauncherModel *m) {
    if (m) m->bios_play_blocked = 0;
}

// Leaves return_to_setup alone, unlike the start from the wizard, so a missing toolchain need not
// lead to the wizard.
void launcher_model_bios_play_generate(LauncherModel *m) {
    if (!m || m->setup_job_running) return;
    m->bios_play_blocked = 0;
    generate(m);
}

// Null has two meanings: nothing to regenerate, or nothing in the way. Callers that must tell them
// apart use launcher_model_can_start_bios_regen.
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *m) {
    if (!launcher_model_setup_needs_bios_regen(m)) return nullptr;
    if (m->setup_job_running) return "Wait for the current job to finish";
    const QarnLauncherCGameConfig *s = lm_setup_fields(m);
    // A dedicated BIOS job needs no disc, so the media checks below apply only when the disc job
    // does the work.
    if (s->bios_prepare) return nullptr;
    if (!has_disc_prepare(s)) return "Generate is unavailable (project/SDK not found)";
    if (!media_sized(m)) return "Select a disc image first";
    if (m->disc_count > 1 && launcher_model_discs_ready_count(m) < m->disc_count)
        return "Locate every disc of the set first";
    if (disc_console(m) && (m->verify_state == 0 || m->verify_state == 3)) return "Disc image not accepted";
    return nullptr;
}

int launcher_model_can_start_bios_regen(const LauncherModel *m) {
    return launcher_model_setup_needs_bios_regen(m) && !launcher_model_setup_bios_regen_blocker(m);
}

void launcher_model_setup_start_bios_regen(LauncherModel *m) {
    if (!launcher_model_can_start_bios_regen(m)) return;
    // Must be noted before generate, which closes the wizard and would lose where the user came
    // from.
    if (m->setup_wizard_open) m->return_to_setup = 1;
    generate(m);
}

int launcher_model_bios_prepare_available(const LauncherModel *m) {
    const QarnLauncherCGameConfig *s = lm_setup_fields(m);
    return s && s->bios_prepare;
}
const char *launcher_model_bios_prepare_title(const LauncherModel *m) {
    const QarnLauncherCGameConfig *s = lm_setup_fields(m);
    return text_or(s ? s->bios_prepare_title : nullptr, "Prepare this BIOS");
}
const char *launcher_model_bios_prepare_note(const LauncherModel *m) {
    const QarnLauncherCGameConfig *s = lm_setup_fields(m);
    return text_or(s ? s->bios_prepare_note : nullptr, kDefaultNote);
}
const char *launcher_model_bios_prepare_button(const LauncherModel *m) {
    const QarnLauncherCGameConfig *s = lm_setup_fields(m);
    return text_or(s ? s->bios_prepare_button : nullptr, "Prepare BIOS");
}

// Fills the shared job first and launches it afterwards; the path handed over is the one in the
// settings, staged or settled.
void launcher_model_begin_bios_prepare(LauncherModel *m) {
    const QarnLauncherCGameConfig *s = lm_setup_fields(m);
    if (!m || m->setup_job_running || !s || !s->bios_prepare || !m->settings.bios_path[0]) return;
    lm_prep_prepare(m, LAUNCHER_JOB_BIOS, m->settings.bios_path);
    char title[128];
    safe_copy(title, launcher_model_bios_prepare_title(m));
    lm_prep_launch(m, title, text_or(s->bios_prepare_status, "Compiling your BIOS for this build…"));
}

// Tries the cheap ways out first: not required, already installed, or found by toolchain_ready.
// Only then does it start a job, from a download or a chosen zip. A wanted update still needs the
// job even when a toolchain is present.
void launcher_model_start_ensure_toolchain(LauncherModel *m) {
    if (!m || m->setup_job_running) return;
    if (!m->toolchain_required) {
        m->toolchain_installed = 1;
        m->toolchain_step_done = 1;
        return;
    }
    const QarnLauncherCGameConfig *s = lm_setup_fields(m);
    const bool wanted = update_wanted(m);
    if (m->toolchain_installed && !wanted) return toolchain_ok(m);
    if (!m->toolchain_installed && s->toolchain_ready && s->toolchain_ready()) {
        m->toolchain_installed = 1;
        if (!wanted) return toolchain_ok(m);
    }
    if (!s->toolchain_ensure) {
        safe_copy(m->error_text, "Toolchain install is not available in this build.");
        return;
    }
    if (!m->toolchain_auto_download && !m->toolchain_zip[0]) {
        safe_copy(m->error_text, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    lm_prep_prepare(m, LAUNCHER_JOB_TOOLCHAIN, "");
    LauncherPrepJob *job = lm_prep_job();
    const char *status = "Installing toolchain from zip…";
    if (m->toolchain_auto_download) {
        // The argument tells the job which download to do: 2 for an update, 1 for a first install.
        job->argument = wanted ? 2 : 1;
        status = wanted ? "Downloading toolchain update…" : "Downloading portable cmake/clang…";
    } else {
        safe_copy(job->toolchain_zip, m->toolchain_zip);
    }
    lm_prep_launch(m, wanted ? "Updating build tools…" : "Installing build tools…", status);
}

// Skipping makes update_wanted false, so the installed toolchain is enough to advance.
void launcher_model_skip_toolchain_update(LauncherModel *m) {
    if (!m || !m->toolchain_required || !m->toolchain_installed || !m->toolchain_update_available) return;
    m->toolchain_update_skipped = 1;
    m->toolchain_step_done = 1;
    m->error_text[0] = '\0';
    safe_copy(m->setup_status, "Keeping current toolchain — continue with BIOS and disc.");
}

int launcher_model_can_advance_toolchain(const LauncherModel *m) {
    if (!m) return 0;
    if (!m->toolchain_required) return 1;
    if (m->setup_job_running) return 0;
    if (m->toolchain_installed && !update_wanted(m)) return 1;
    // Not installed yet, or an update is wanted: advancing is still allowed when a download or a
    // zip gives the install step something to work with.
    return m->toolchain_auto_download || m->toolchain_zip[0];
}

int launcher_model_setup_media_confirm_only(const LauncherModel *m) {
    const QarnLauncherCGameConfig *s = lm_setup_fields(m);
    return s && !s->setup_needs_prepared_media && has_disc_prepare(s);
}

// Collects every condition for leaving the wizard. The toolchain isn't among them; its step has
// its own gate.
int launcher_model_can_finish_setup(const LauncherModel *m) {
    if (!m || m->setup_job_running || !m->media_chosen || !m->rom_path[0]) return 0;
    if (m->bios_required && !m->bios_ready) return 0;
    if (m->disc_count > 1 && launcher_model_discs_ready_count(m) < m->disc_count) return 0;
    const QarnLauncherCGameConfig *s = lm_setup_fields(m);
    if (s && s->setup_needs_prepared_media && !m->disc_prepared) return 0;
    if (disc_console(m)) {
        if (m->verify_state == 0 || m->verify_state == 3) return 0;
        // Netplay needs good tracks as well, so a disc that would do for solo play can still hold
        // the wizard open.
        if (m->netplay_available && !m->disc_tracks_ok) return 0;
    }
    return 1;
}

void launcher_model_finish_setup(LauncherModel *m) {
    if (!launcher_model_can_finish_setup(m)) return;
    lm_persist_setup_sidecars(m);
    m->setup_wizard_open = 0;
    m->setup_status[0] = m->error_text[0] = '\0';
}
