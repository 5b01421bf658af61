/*
 * Tests the log: formatLine's eight-column severity field, the threshold that decides which
 * records reach both the file and std::cout, that setup empties the file and fixes where it lives,
 * and that records from concurrent threads arrive as whole lines in each thread's order. The
 * fixture tests redirect std::cout through CaptureStdout before calling setup, log, and then
 * compare the file and the captured text against one expected string.
 */
#include "core/Log.h"

#include "TestSupport.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using hxza::test::readFile;
using hxza::test::splitLines;

// A relative path, so readFile resolves it against the current working directory; the test that
// changes directory moves back before reading it.
const std::filesystem::path logFile{hxza::log::fileName};

struct FormatRow {
    std::int64_t severity;
    std::string_view message;
    std::string_view line;
};

TEST(LogFormat, SeverityRightAlignedInEightColumns) {
    // Severities outside 0 to 5 print as their number in the same eight columns, e.g. -1 gives six
    // spaces then "-1"; the "{} 100%" row shows the message is never used as a format string.
    const FormatRow rows[] = {
        // the six named severities
        {0, "m", "[   trace] m"},
        {1, "m", "[   debug] m"},
        {2, "HXZAModLoader initialized!", "[    info] HXZAModLoader initialized!"},
        {3, "m", "[ warning] m"},
        {4, "m", "[   error] m"},
        {5, "m", "[   fatal] m"},
        // any other severity as its number
        {7, "m", "[       7] m"},
        {-1, "m", "[      -1] m"},
        // the message is taken as it is, never formatted again
        {2, "{} 100%", "[    info] {} 100%"},
        {3, "", "[ warning] "},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(hxza::log::formatLine(row.severity, row.message), row.line) << "severity " << row.severity;
    }
}

// Points std::cout, the console sink's stream, at a buffer for the life of the object.
class CaptureStdout {
public:
    // Members initialize in declaration order, so buffer_ already exists when its rdbuf is handed
    // to std::cout here.
    CaptureStdout() : previous_(std::cout.rdbuf(buffer_.rdbuf())) {}
    // Restores the saved buffer so later output reaches the real stream again.
    ~CaptureStdout() { std::cout.rdbuf(previous_); }
    // A copy would restore the same saved buffer a second time.
    CaptureStdout(const CaptureStdout&) = delete;
    CaptureStdout& operator=(const CaptureStdout&) = delete;
    std::string text() const { return buffer_.str(); }

private:
    std::ostringstream buffer_;
    std::streambuf* previous_;
};

void logEveryLevel() {
    HXZA_LOG(trace) << "message 0";
    HXZA_LOG(debug) << "message 1";
    HXZA_LOG(info) << "message 2";
    HXZA_LOG(warning) << "message 3";
    HXZA_LOG(error) << "message 4";
    HXZA_LOG(fatal) << "message 5";
}

using Log = hxza::test::LogDirTest;

TEST_F(Log, DefaultThresholdWritesInfoAndAboveToFileAndConsole) {
    CaptureStdout console;
    hxza::log::setup(2);
    bool debugFormatted = false;
    const auto formatDebug = [&] {
        debugFormatted = true;
        return std::string("debug");
    };
    HXZA_LOG(trace) << "trace";
    // formatDebug sets the flag only if the stream expression is evaluated; debug is 1, below
    // threshold 2, so it must stay false.
    HXZA_LOG(debug) << formatDebug();
    HXZA_LOG(info) << "HXZAModLoader initialized!";
    HXZA_LOG(warning) << "in " << 2 << " pieces";
    HXZA_LOG(error) << fmt::format("[{}:{}] invalid payload token", "a.txt", 3);
    // The expected text holds just one line break here, so a message that already ends with one
    // gets no second.
    HXZA_LOG(fatal) << "already ends with a line break\n";

    const std::string expected = "[    info] HXZAModLoader initialized!\n"
                                 "[ warning] in 2 pieces\n"
                                 "[   error] [a.txt:3] invalid payload token\n"
                                 "[   fatal] already ends with a line break\n";
    EXPECT_EQ(readFile(logFile), expected);
    EXPECT_EQ(console.text(), expected);
    // A dropped record is never formatted.
    EXPECT_FALSE(debugFormatted);
}

// Every record at or above the threshold is written; when none is, the file never appears.
class LogThreshold : public hxza::test::LogDirTest, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(LogThreshold, WritesExactlyTheLevelsAtOrAboveIt) {
    constexpr std::array<std::string_view, 6> lines{
        "[   trace] message 0\n", "[   debug] message 1\n", "[    info] message 2\n",
        "[ warning] message 3\n", "[   error] message 4\n", "[   fatal] message 5\n",
    };
    // Example: threshold 3 keeps warning, error and fatal, three lines; thresholds 6, 100 and the
    // int64 maximum keep none.
    const std::int64_t threshold = GetParam();
    std::string expected;
    for (std::int64_t level = 0; level < std::int64_t(lines.size()); ++level) {
        if (level >= threshold) {
            expected += lines[std::size_t(level)];
        }
    }
    CaptureStdout console;
    hxza::log::setup(threshold);
    logEveryLevel();

    EXPECT_EQ(console.text(), expected);
    // With nothing kept, the file must not even be created.
    if (expected.empty()) {
        EXPECT_FALSE(std::filesystem::exists(logFile));
    } else {
        EXPECT_EQ(readFile(logFile), expected);
    }
}

// The int64 minimum keeps all six levels and the maximum keeps none.
INSTANTIATE_TEST_SUITE_P(Thresholds, LogThreshold,
                         ::testing::Values(std::numeric_limits<std::int64_t>::min(), -3, 0, 1, 3, 5, 6, 100,
                                           std::numeric_limits<std::int64_t>::max()));

TEST_F(Log, EachRunStartsAnEmptyFile) {
    // The older lines must be gone after setup, so the file is started empty rather than appended
    // to.
    hxza::test::writeFile(logFile, "[    info] an older run\n[    info] and its last line\n");
    CaptureStdout console;
    hxza::log::setup(2);
    HXZA_LOG(info) << "new run";
    EXPECT_EQ(readFile(logFile), "[    info] new run\n");
}

TEST_F(Log, FileStaysWhereTheWorkingDirectoryWasAtSetup) {
    CaptureStdout console;
    hxza::log::setup(2);
    std::filesystem::create_directory("elsewhere");
    std::filesystem::current_path("elsewhere");
    // The record is written after the directory change, yet must land in the file at the
    // setup-time location.
    HXZA_LOG(info) << "first record";
    std::filesystem::current_path("..");
    EXPECT_EQ(readFile(logFile), "[    info] first record\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path("elsewhere") / logFile));
}

// Checks that every line is one whole record "thread <t> record <n>" and that each thread's
// records all arrived, in the order that thread wrote them.
void expectWholeRecords(const std::string& text, int threads, int records) {
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // next[t] is the record number expected next from thread t, so a missing, repeated or
    // reordered record counts as bad.
    std::vector<int> next(std::size_t(threads), 0);
    std::size_t bad = 0;
    std::string firstBad;
    for (const std::string& line : splitLines(text)) {
        int thread = -1;
        int record = -1;
        // sscanf alone would accept trailing text such as "record 5x"; the exact comparison with
        // the formatted line rejects it, and rejects two records joined on one line.
        const bool whole = std::sscanf(line.c_str(), "[    info] thread %d record %d", &thread, &record) == 2 &&
                           thread >= 0 && thread < threads && record == next[std::size_t(thread)] &&
                           line == fmt::format("[    info] thread {} record {}", thread, record);
        if (whole) {
            ++next[std::size_t(thread)];
        } else if (bad++ == 0) {
            firstBad = line;
        }
    }
    EXPECT_EQ(bad, 0u) << "first broken or out-of-order line: " << firstBad;
    // At the end every counter must equal records, e.g. 2000 for each of the 8 threads.
    EXPECT_EQ(next, std::vector<int>(std::size_t(threads), records));
}

TEST_F(Log, RecordsFromManyThreadsNeverInterleave) {
    constexpr int threads = 8;
    constexpr int records = 2000;
    CaptureStdout console;
    hxza::log::setup(2);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            for (int n = 0; n < records; ++n) {
                HXZA_LOG(info) << fmt::format("thread {} record {}", t, n);
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    {
        SCOPED_TRACE("file");
        expectWholeRecords(readFile(logFile), threads, records);
    }
    {
        SCOPED_TRACE("console");
        expectWholeRecords(console.text(), threads, records);
    }
}

} // namespace
