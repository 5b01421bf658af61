#pragma once
// Shared by the unit tests: a fresh working directory per test, whole-file reads and writes, and
// the rule that the process-wide log is set up at most once per test process.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hxza::test {

// Runs each test inside its own empty working directory: the log file and config.toml are
// paths relative to the current directory, and tests must neither see nor leave such files.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "hxza-unit-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
    }

    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_, ignored);
        }
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
};

// Log sinks and the level filter are process-wide and cannot be taken back. ctest runs every
// test in its own process; a run of the whole binary in one process skips all log tests but the
// first instead of letting them see each other's sinks.
class LogDirTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        static bool logClaimed = false;
        if (std::exchange(logClaimed, true)) {
            GTEST_SKIP() << "the log is process-wide: run this test in its own process (ctest does)";
        }
    }
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Lines separated by '\n'; a final piece without a line break is kept as a line of its own.
inline std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

} // namespace hxza::test
