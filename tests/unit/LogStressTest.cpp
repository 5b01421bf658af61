// The log under load: eight worker threads and the start-up thread write records at every
// severity at once. Each sink must write every record at or above the threshold as one whole
// line of its own, drop every record below it, and keep each thread's records in that thread's
// order.

#include "core/Log.h"

#include "TestSupport.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using hxza::test::readFile;
using hxza::test::splitLines;

constexpr int workerCount = 8;
constexpr int writerCount = workerCount + 1; // writer workerCount is the start-up thread
constexpr int recordsPerWriter = 10000;
constexpr std::int64_t threshold = 2; // info, the default

// The severity field of a line, severity by severity: the name right-aligned in 8 columns.
constexpr std::array<std::string_view, 6> severityFields{"   trace", "   debug", "    info",
                                                         " warning", "   error", "   fatal"};

// Every writer cycles through all six severities, each writer starting at a different one, so
// that kept and dropped records alternate differently on every thread.
int severityOf(int writer, int record) {
    return (writer + record) % int(severityFields.size());
}

std::string messageOf(int writer, int record) {
    return "writer " + std::to_string(writer) + " record " + std::to_string(record);
}

void writeRecord(int writer, int record) {
    // The stream expression runs only for records that pass the threshold.
    switch (severityOf(writer, record)) {
    case 0: HXZA_LOG(trace) << messageOf(writer, record); break;
    case 1: HXZA_LOG(debug) << messageOf(writer, record); break;
    case 2: HXZA_LOG(info) << messageOf(writer, record); break;
    case 3: HXZA_LOG(warning) << "writer " << writer << " record " << record; break; // streamed in pieces
    case 4: HXZA_LOG(error) << fmt::format("writer {} record {}", writer, record); break;
    default: HXZA_LOG(fatal) << messageOf(writer, record) << '\n'; break; // already ends with a line break
    }
}

void writeAll(int writer) {
    for (int record = 0; record < recordsPerWriter; ++record) {
        writeRecord(writer, record);
    }
}

// The records of `writer` that must reach the log, in order.
std::vector<int> keptRecords(int writer) {
    std::vector<int> kept;
    for (int record = 0; record < recordsPerWriter; ++record) {
        if (severityOf(writer, record) >= threshold) {
            kept.push_back(record);
        }
    }
    return kept;
}

// Every line must be exactly the line of one kept record, and each writer's lines must be its
// kept records in the order it wrote them.
void expectEveryKeptRecordOnceAndWhole(const std::string& text) {
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the last line is not whole";
    std::vector<std::vector<int>> seen(writerCount);
    std::size_t broken = 0;
    std::string firstBroken;
    for (const std::string& line : splitLines(text)) {
        int writer = -1;
        int record = -1;
        char field[9] = {};
        bool whole = std::sscanf(line.c_str(), "[%8c] writer %d record %d", field, &writer, &record) == 3 &&
                     writer >= 0 && writer < writerCount && record >= 0 && record < recordsPerWriter;
        if (whole) {
            const std::string expected = "[" + std::string(severityFields[std::size_t(severityOf(writer, record))]) +
                                         "] " + messageOf(writer, record);
            whole = line == expected;
        }
        if (whole) {
            seen[std::size_t(writer)].push_back(record);
        } else if (broken++ == 0) {
            firstBroken = line;
        }
    }
    EXPECT_EQ(broken, 0u) << "first line that is no record's whole line: \"" << firstBroken << "\"";
    for (int writer = 0; writer < writerCount; ++writer) {
        const std::vector<int> expected = keptRecords(writer);
        EXPECT_EQ(seen[std::size_t(writer)].size(), expected.size()) << "records of writer " << writer;
        EXPECT_TRUE(seen[std::size_t(writer)] == expected)
            << "writer " << writer << ": a record is missing, repeated, dropped wrongly or out of order";
    }
}

using LogStress = hxza::test::LogDirTest;

TEST_F(LogStress, ManyThreadsAtMixedSeveritiesEachGetExactlyTheirKeptRecordsAsWholeLines) {
    std::ostringstream console;
    std::streambuf* const previous = std::cout.rdbuf(console.rdbuf());
    hxza::log::setup(threshold);

    // All writers start together, so the sinks' locks are contended from the first record on.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int writer = 0; writer < workerCount; ++writer) {
        workers.emplace_back([writer, &ready, &go] {
            ++ready;
            while (!go) {
                std::this_thread::yield();
            }
            writeAll(writer);
        });
    }
    while (ready < workerCount) {
        std::this_thread::yield();
    }
    go = true;
    writeAll(workerCount); // the start-up thread keeps logging meanwhile
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::cout.rdbuf(previous);

    {
        SCOPED_TRACE("file");
        expectEveryKeptRecordOnceAndWhole(readFile(hxza::log::fileName));
    }
    {
        SCOPED_TRACE("console");
        expectEveryKeptRecordOnceAndWhole(console.str());
    }
}

} // namespace
