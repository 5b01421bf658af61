#pragma once
// The fixture of every end-to-end test: a fresh game folder and host image, and a process in
// which the loader has not been loaded yet.

#include "Scenario.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <regex>
#include <string>
#include <vector>

namespace hxza::e2e {

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GetModuleHandleA("HXZAModLoader.dll"), nullptr)
            << "HXZAModLoader.dll is loaded already: the loader starts once per process, so every "
               "end-to-end test needs a process of its own (ctest runs them so; by hand, pass "
               "--gtest_filter with one test)";
    }

    refhost::Scenario game;
};

// Position of `line` in `lines`, or lines.size() when it is missing.
inline std::size_t indexOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// The log with the start-up summary's time, which differs from run to run, written as N.
inline std::string startupTimeHidden(const std::string& text) {
    static const std::regex took(R"(\] Start-up took \d+ ms: )");
    return std::regex_replace(text, took, "] Start-up took N ms: ");
}
inline std::vector<std::string> startupTimeHidden(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        line = startupTimeHidden(line);
    }
    return lines;
}

// The start-up summary's line as startupTimeHidden leaves it.
struct StartupSummary {
    std::size_t patchFiles = 0;
    std::size_t linesApplied = 0;
    std::size_t linesSkipped = 0;
    std::size_t pluginsLoaded = 0;
    std::size_t pluginsRefused = 0;
    std::size_t conflicts = 0;
};
inline std::string summaryLine(const StartupSummary& s) {
    return "[    info] Start-up took N ms: " + std::to_string(s.patchFiles) + " patch files, " +
           std::to_string(s.linesApplied) + " lines applied, " + std::to_string(s.linesSkipped) + " skipped; " +
           std::to_string(s.pluginsLoaded) + " plug-ins loaded, " + std::to_string(s.pluginsRefused) + " refused; " +
           std::to_string(s.conflicts) + " write conflicts";
}

} // namespace hxza::e2e
