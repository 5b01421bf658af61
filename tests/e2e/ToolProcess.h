#pragma once
// Runs a program as a child process and collects what it writes: one of the modder tools
// (hxza-patchcheck.exe, hxza-cosave.exe) from the program's folder, as a player runs it from a
// command prompt, or a program of the build copied into a game folder.

#include "Scenario.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace hxza::e2e {

struct ToolRun {
    DWORD exitCode;
    std::string output; // standard output and error, as written
};

// How long a child may run: well before ctest's limit for the whole test, so that a program that
// hangs is ended here and what it wrote so far shows where it stopped.
inline constexpr DWORD defaultChildTimeoutMs = 40'000;

// Runs `program` and waits for it. `arguments` is the rest of the command line, quoted as the
// program should see it; the child starts in `workingDirectory` (empty: this process's).
inline ToolRun runProgram(const std::filesystem::path& program, const std::string& arguments,
                          const std::filesystem::path& workingDirectory = {},
                          DWORD timeoutMs = defaultChildTimeoutMs) {
    const std::filesystem::path outputFile =
        std::filesystem::temp_directory_path() / ("hxza-tool-" + std::to_string(GetCurrentProcessId()) + ".txt");
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE output = CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot create " << outputFile;
        return {~DWORD{0}, {}};
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    std::wstring commandLine = L"\"" + program.wstring() + L"\" " + std::filesystem::path(arguments).wstring();
    PROCESS_INFORMATION process{};
    DWORD exitCode = ~DWORD{0};
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup, &process)) {
        if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_TIMEOUT) {
            ADD_FAILURE() << program << " did not finish within " << timeoutMs / 1000 << " s; ended";
            TerminateProcess(process.hProcess, ~DWORD{0});
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        ADD_FAILURE() << "cannot start " << program << ": error " << GetLastError();
    }
    CloseHandle(output);
    std::ifstream in(outputFile, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    in.close();
    DeleteFileW(outputFile.c_str());
    return {exitCode, std::move(text)};
}

// A program of the build from this program's folder, as a player runs a tool from a command
// prompt. `arguments` is the rest of the command line, quoted as the tool should see it.
inline ToolRun runTool(const char* program, const std::string& arguments,
                       const std::filesystem::path& workingDirectory = {},
                       DWORD timeoutMs = defaultChildTimeoutMs) {
    return runProgram(refhost::Scenario::programFolder() / program, arguments, workingDirectory, timeoutMs);
}

// A path as one command-line argument.
inline std::string quotedArgument(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

} // namespace hxza::e2e
