// The files of a run that nothing the run writes may replace: the ROM image,
// the battery saves, the scripts and the state it reads, config.ini, and the
// run's own outputs. The command line's outputs and the control port's
// save_state and screenshot ask here before they write whether a path names
// one of them (however it is spelled: a link, "./", another relative path)
// or something the output may not be written onto, or lies in no folder.
// An output published by replacing the file only ever replaces a regular
// file; one written as a stream into its path may also go into a character
// device, a FIFO or a pipe, which it opens and never replaces.
//
// Main thread only: the start and the window fill the list, the checks read it.
#pragma once
#include <string>

// True when the two paths name one file: one existing file (device and
// inode), or, for a file that does not exist yet, one place once the folders
// and links on the way are resolved. True also when a path cannot be made
// absolute (the caller then refuses); false when either is null or empty.
bool cyc_path_same_file(const char *a, const char *b);

// True when the folder that holds (or would hold) path exists and is a
// folder; for a link to nothing, the folder of the file it names. False with
// a short lowercase phrase in reason ("the folder F does not exist"); nothing
// is created or changed.
bool cyc_output_folder_exists(const char *path, std::string *reason);

// Who added a file: the start (ROM, saves, scripts, command-line outputs;
// forgotten at every start) or the window (config.ini and the files it reads).
enum cyc_run_file_owner { CYC_RUN_FILE_START, CYC_RUN_FILE_WINDOW };

// Adds a file of the run under role, the words an output's refusal names it
// by ("the ROM image", "--load-state", "config.ini"). A null or empty path
// is ignored.
void cyc_run_file_add(cyc_run_file_owner owner, const char *role, const char *path);
// Forgets every file the owner added.
void cyc_run_files_forget(cyc_run_file_owner owner);

enum cyc_output_verdict {
    CYC_OUTPUT_OK,
    CYC_OUTPUT_RUN_FILE,    // the path names a file of the run: `role` says which
    CYC_OUTPUT_NOT_A_FILE,  // something other than a regular file is there: `reason`
    CYC_OUTPUT_NO_FOLDER,   // the folder to hold it is missing or not a folder: `reason`
};

// How an output reaches its path: published by replacing the file (a
// temporary file renamed over it), or written as a stream into the path
// itself (opened for writing, truncating a regular file).
enum cyc_output_kind { CYC_OUTPUT_REPLACED, CYC_OUTPUT_STREAM };

struct cyc_output_check {
    cyc_output_verdict verdict = CYC_OUTPUT_OK;
    std::string role;    // CYC_OUTPUT_RUN_FILE
    std::string reason;  // the other refusals: a short lowercase phrase
    // CYC_OUTPUT_OK for a stream into a character device (/dev/null, a
    // terminal): it keeps no contents, so other outputs may name it too.
    bool device = false;
};

// Whether an output of the kind may be written at path: it names no file of
// the run, what is there already is a regular file (for a stream also a
// character device or a FIFO), and its folder exists. Returns the verdict;
// nothing is created or changed.
cyc_output_check cyc_output_path_check(const char *path, cyc_output_kind kind = CYC_OUTPUT_REPLACED);
