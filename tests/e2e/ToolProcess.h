#pragma once
// Runs one of the modder tools (hxza-patchcheck.exe, hxza-cosave.exe), or another program of the
// build, from the program's folder, as a player runs it from a command prompt.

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

// `arguments` is the rest of the command line, quoted as the tool should see it. The program runs
// in `workingFolder`, or in this process's current folder when none is given.
inline ToolRun runTool(const char* program, const std::string& arguments,
                       const std::filesystem::path& workingFolder = {}) {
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
    const std::filesystem::path path = refhost::Scenario::programFolder() / program;
    std::wstring commandLine = L"\"" + path.wstring() + L"\" " + std::filesystem::path(arguments).wstring();
    PROCESS_INFORMATION process{};
    DWORD exitCode = ~DWORD{0};
    const wchar_t* folder = workingFolder.empty() ? nullptr : workingFolder.c_str();
    if (CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, folder, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        ADD_FAILURE() << "cannot start " << path << ": error " << GetLastError();
    }
    CloseHandle(output);
    std::ifstream in(outputFile, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    in.close();
    DeleteFileW(outputFile.c_str());
    return {exitCode, std::move(text)};
}

// A path as one command-line argument.
inline std::string quotedArgument(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

} // namespace hxza::e2e
