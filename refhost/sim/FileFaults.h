#pragma once
// Every file operation the loader makes in the save directory, recorded in one sequence, and able
// to fail or to end the game there: the host's file routines (readFile, writeFile, deleteFile)
// and the loader's own Windows calls (renames with their flags, existence checks, opening, reads,
// flushes, deletes), which are reached by rewriting the loader's import address table. A failing call
// returns its failure value with a chosen system error code; a stopping call completes, then the
// files the loader holds open are closed and its thread ends with ExitThread, leaving the files as
// a crash of the game would.
//
// Test infrastructure: the loader knows nothing of it.

#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace refhost::filefaults {

struct Call {
    std::string function; // "MoveFileExA", "writeFile", ...
    std::string file;     // the file's name in the save directory
    std::string target;   // a rename's new name, else empty
    DWORD flags;          // a rename's MOVEFILE_ flags, else 0
    bool failed;
};

// Starts recording the loader's calls on files in `saveFolder`. Call once after the loader is
// loaded and the host's save routines are planted (refhost::saves::install). Throws when the
// loader does not import one of the Windows functions: then it does its file work in a way this
// recorder does not see.
void install(HMODULE loader, const std::filesystem::path& saveFolder);

std::vector<Call> calls();
// Forgets the calls so far, and the faults set up.
void clearCalls();

// Counting from the next recorded call (1 = the next): the n-th fails with `error`, or completes
// and ends its thread.
void failCall(std::size_t n, DWORD error = ERROR_ACCESS_DENIED);
void stopAfterCall(std::size_t n);
void clearFaults();

} // namespace refhost::filefaults
