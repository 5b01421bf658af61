#pragma once
// The file operations of a save of slot 7, in order, with what a slot holds when one of them fails
// or the game stops right after it, for each state the slot can start in: a full save, a save made
// before the loader (no cosave), an empty slot. Shared by the commit table (SaveCommitTest.cpp)
// and the table that then fails or stops recovery itself (SaveRecoveryTest.cpp).

#include "SaveTest.h"

#include "FileFaults.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace hxza::e2e::commit {

namespace faults = refhost::filefaults;

constexpr int slot = 7;

enum class Start { FullSave, SaveBeforeTheLoader, EmptySlot };
constexpr Start starts[] = {Start::FullSave, Start::SaveBeforeTheLoader, Start::EmptySlot};

inline const char* startName(Start start) {
    switch (start) {
    case Start::FullSave:
        return "FullSave";
    case Start::SaveBeforeTheLoader:
        return "SaveBeforeTheLoader";
    case Start::EmptySlot:
        return "EmptySlot";
    }
    return "?";
}

// The starting states in which a row's call is made: it reads or moves a file of the previous
// save, which the slot may not have.
constexpr unsigned F = 1, P = 2, E = 4, FP = F | P, FPE = F | P | E;

inline unsigned bit(Start start) {
    return start == Start::FullSave ? F : start == Start::SaveBeforeTheLoader ? P : E;
}

// Files of slot 7 in short: C cosave_0007.bin, H slot_0007.bin, D 0007.bin, maybe with the staged
// (.tmp for .hxza-tmp) or backup (.bak for .hxza-bak) suffix. In the table, lower case is the
// previous save's file (c, h.bak), upper case the new save's (C.tmp, H).
const std::pair<const char*, char> slotNames[] = {{"cosave_0007.bin", 'C'}, {"slot_0007.bin", 'H'}, {"0007.bin", 'D'}};
const std::pair<const char*, const char*> suffixes[] = {{".hxza-tmp", ".tmp"}, {".hxza-bak", ".bak"}};

inline std::string shortName(const std::string& file) {
    for (const auto& [name, letter] : slotNames) {
        if (file.rfind(name, 0) == 0) {
            std::string rest = file.substr(std::strlen(name));
            for (const auto& [suffix, shortSuffix] : suffixes) {
                if (rest == suffix) {
                    rest = shortSuffix;
                }
            }
            return letter + rest;
        }
    }
    return file;
}

inline std::string longName(const std::string& token) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(token[0])));
    for (const auto& [name, each] : slotNames) {
        if (each == letter) {
            std::string rest = token.substr(1);
            for (const auto& [suffix, shortSuffix] : suffixes) {
                if (rest == shortSuffix) {
                    rest = suffix;
                }
            }
            return name + rest;
        }
    }
    return token;
}

// A recorded call as the table writes it, in names only: "MoveFileExA C.tmp>C".
inline std::string callText(const faults::Call& call) {
    return call.function + " " + shortName(call.file) + (call.target.empty() ? "" : ">" + shortName(call.target));
}

// The table's call in names only: "MoveFileExA c>c.bak" is "MoveFileExA C>C.bak".
inline std::string namesOnly(const std::string& call) {
    std::string text = call;
    for (std::size_t i = text.find(' ') + 1; i < text.size(); ++i) {
        if (i == text.find(' ') + 1 || text[i - 1] == '>') {
            text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        }
    }
    return text;
}

// The tokens of a row's files ("c h.bak C.tmp") that exist when the slot started as `start`: the
// previous save's files the slot never had are not there.
inline std::vector<std::string> tokensOf(const std::string& files, Start start) {
    std::istringstream in(files);
    std::vector<std::string> tokens;
    for (std::string token; in >> token;) {
        const bool previous = std::islower(static_cast<unsigned char>(token[0])) != 0;
        const bool hadIt = start == Start::FullSave || (start == Start::SaveBeforeTheLoader && token[0] != 'c');
        if (!previous || hadIt) {
            tokens.push_back(token);
        }
    }
    return tokens;
}

// The file names of tokens, sorted as saveFolderFiles() lists them.
inline std::vector<std::string> namesOf(const std::vector<std::string>& tokens) {
    std::vector<std::string> names;
    for (const std::string& token : tokens) {
        names.push_back(longName(token));
    }
    std::sort(names.begin(), names.end());
    return names;
}

enum class Loads { Old, New }; // a load then finds the previous save (or none), or the new one

struct CommitRow {
    const char* call;          // the operation, in the order a save makes them
    unsigned starts;           // the starting states in which it is made
    const char* failedLeaves;  // files on disk when it fails
    Loads failedLoads;
    const char* stoppedLeaves; // files on disk when the game stops right after it
    Loads stoppedLoads;
};

// A save first settles a commit that was cut short (six existence checks), reads the files in place
// for its record of what it replaces, stages the cosave (with that record), header and data files
// (host routines), flushes them, moves the previous files to their backup names and the staged ones
// into place, and removes the backups.
inline const CommitRow commitRows[] = {
    // call                     starts  fails: files on disk     loads       stops: files on disk                 loads
    {"GetFileAttributesW C.tmp", FPE,   "c h d",                 Loads::Old, "c h d",                             Loads::Old},
    {"GetFileAttributesW C.bak", FPE,   "c h d",                 Loads::Old, "c h d",                             Loads::Old},
    {"GetFileAttributesW H.tmp", FPE,   "c h d",                 Loads::Old, "c h d",                             Loads::Old},
    {"GetFileAttributesW H.bak", FPE,   "c h d",                 Loads::Old, "c h d",                             Loads::Old},
    {"GetFileAttributesW D.tmp", FPE,   "c h d",                 Loads::Old, "c h d",                             Loads::Old},
    {"GetFileAttributesW D.bak", FPE,   "c h d",                 Loads::Old, "c h d",                             Loads::Old},
    // what the commit will replace, read for its record
    {"CreateFileA c",            FPE,   "c h d",                 Loads::Old, "c h d",                             Loads::Old},
    {"ReadFile c",               F,     "c h d",                 Loads::Old, "c h d",                             Loads::Old},
    {"CreateFileA h",            FPE,   "c h d",                 Loads::Old, "c h d",                             Loads::Old},
    {"ReadFile h",               FP,    "c h d",                 Loads::Old, "c h d",                             Loads::Old},
    {"CreateFileA d",            FPE,   "c h d",                 Loads::Old, "c h d",                             Loads::Old},
    {"ReadFile d",               FP,    "c h d",                 Loads::Old, "c h d",                             Loads::Old},
    // a staged file is deleted before it is written; failing to delete what is not there is harmless
    {"deleteFile C.tmp",         FPE,   "C H D",                 Loads::New, "c h d",                             Loads::Old},
    {"writeFile C.tmp",          FPE,   "c h d",                 Loads::Old, "c C.tmp h d",                       Loads::Old},
    {"deleteFile H.tmp",         FPE,   "C H D",                 Loads::New, "c C.tmp h d",                       Loads::Old},
    {"writeFile H.tmp",          FPE,   "c h d",                 Loads::Old, "c C.tmp h H.tmp d",                 Loads::Old},
    {"deleteFile D.tmp",         FPE,   "C H D",                 Loads::New, "c C.tmp h H.tmp d",                 Loads::Old},
    {"writeFile D.tmp",          FPE,   "c h d",                 Loads::Old, "c C.tmp h H.tmp d D.tmp",           Loads::Old},
    {"CreateFileA C.tmp",        FPE,   "c h d",                 Loads::Old, "c C.tmp h H.tmp d D.tmp",           Loads::Old},
    {"FlushFileBuffers C.tmp",   FPE,   "c h d",                 Loads::Old, "c C.tmp h H.tmp d D.tmp",           Loads::Old},
    {"CreateFileA H.tmp",        FPE,   "c h d",                 Loads::Old, "c C.tmp h H.tmp d D.tmp",           Loads::Old},
    {"FlushFileBuffers H.tmp",   FPE,   "c h d",                 Loads::Old, "c C.tmp h H.tmp d D.tmp",           Loads::Old},
    {"CreateFileA D.tmp",        FPE,   "c h d",                 Loads::Old, "c C.tmp h H.tmp d D.tmp",           Loads::Old},
    {"FlushFileBuffers D.tmp",   FPE,   "c h d",                 Loads::Old, "c C.tmp h H.tmp d D.tmp",           Loads::Old},
    // while the staged cosave is there, a settle undoes the commit...
    {"MoveFileExA c>c.bak",      F,     "c h d",                 Loads::Old, "c.bak C.tmp h H.tmp d D.tmp",       Loads::Old},
    {"MoveFileExA h>h.bak",      FP,    "c h d",                 Loads::Old, "c.bak C.tmp h.bak H.tmp d D.tmp",   Loads::Old},
    {"MoveFileExA d>d.bak",      FP,    "c h d",                 Loads::Old, "c.bak C.tmp h.bak H.tmp d.bak D.tmp", Loads::Old},
    // ...once it is in place, a settle finishes it
    {"MoveFileExA C.tmp>C",      FPE,   "c h d",                 Loads::Old, "C c.bak h.bak H.tmp d.bak D.tmp",   Loads::New},
    {"MoveFileExA H.tmp>H",      FPE,   "c h d",                 Loads::Old, "C c.bak H h.bak d.bak D.tmp",       Loads::New},
    {"MoveFileExA D.tmp>D",      FPE,   "c h d",                 Loads::Old, "C c.bak H h.bak D d.bak",           Loads::New},
    // the new save is whole: a backup left over goes at the next save or load
    {"DeleteFileA c.bak",        F,     "C c.bak H D",           Loads::New, "C H h.bak D d.bak",                 Loads::New},
    {"DeleteFileA h.bak",        FP,    "C H h.bak D",           Loads::New, "C H D d.bak",                       Loads::New},
    {"DeleteFileA d.bak",        FP,    "C H D d.bak",           Loads::New, "C H D",                             Loads::New},
};

// The table's calls for a save of a slot that started as `start`, in names only.
inline std::vector<std::string> tableCalls(Start start) {
    std::vector<std::string> calls;
    for (const CommitRow& row : commitRows) {
        if ((row.starts & bit(start)) != 0) {
            calls.push_back(namesOnly(row.call));
        }
    }
    return calls;
}

enum class Fault { Fails, Stops };

struct CommitCase {
    Start start;
    std::size_t row; // into commitRows
    Fault fault;

    const CommitRow& at() const { return commitRows[row]; }
    const char* leaves() const { return fault == Fault::Fails ? at().failedLeaves : at().stoppedLeaves; }
    Loads loads() const { return fault == Fault::Fails ? at().failedLoads : at().stoppedLoads; }
    // The number of the call among those a save of this starting state makes (1 = the first).
    std::size_t callNumber() const {
        std::size_t n = 0;
        for (std::size_t i = 0; i <= row; ++i) {
            n += (commitRows[i].starts & bit(start)) != 0 ? 1 : 0;
        }
        return n;
    }
};

inline void PrintTo(const CommitCase& c, std::ostream* out) {
    *out << startName(c.start) << ": " << c.at().call << (c.fault == Fault::Fails ? " fails" : ", then the game stops");
}

// Every case of the table: each starting state, each call it makes, failing and stopping.
inline std::vector<CommitCase> commitCases() {
    std::vector<CommitCase> cases;
    for (const Start start : starts) {
        for (std::size_t i = 0; i < std::size(commitRows); ++i) {
            if ((commitRows[i].starts & bit(start)) != 0) {
                cases.push_back({start, i, Fault::Fails});
                cases.push_back({start, i, Fault::Stops});
            }
        }
    }
    return cases;
}

inline std::string caseName(const ::testing::TestParamInfo<CommitCase>& info) {
    const CommitCase& c = info.param;
    std::string name = std::string(startName(c.start)) + "_" + (c.row < 9 ? "0" : "") + std::to_string(c.row + 1) + "_";
    for (const char ch : std::string(c.at().call)) {
        name += std::isalnum(static_cast<unsigned char>(ch)) ? std::string(1, ch) : ch == '>' ? "To" : ch == ' ' ? "_" : "";
    }
    return name + (c.fault == Fault::Fails ? "_Fails" : "_Stops");
}

// Every move the loader makes is written through to the disk, and none replaces a file.
inline void expectWriteThrough(const std::vector<faults::Call>& calls) {
    for (const faults::Call& call : calls) {
        if (call.function == "MoveFileExA") {
            EXPECT_EQ(call.flags, DWORD{MOVEFILE_WRITE_THROUGH}) << callText(call);
        }
    }
}

// A slot that starts as a case says, then a new save that meets the case's fault. The previous
// save holds one header pattern and state, the new save another, so that each file on disk shows
// whose it is.
class CommitFixture : public SaveTest {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        faults::install(GetModuleHandleA("HXZAModLoader.dll"), saves::folder());
    }

    // The previous save (none for an empty slot), then the state of the new one.
    void startAs(Start start) {
        // A save made before the loader has no cosave: its block, which holds 400 entries of each
        // list, is the whole save, so the state stays within that.
        live::install(start == Start::SaveBeforeTheLoader ? live::Contents{} : live::Contents{{450, 10}, 500});
        saves::setSlotHeaderData(1);
        if (start != Start::EmptySlot) {
            EXPECT_EQ(saves::save(slot).result, gamemap::saveSucceeded);
            if (start == Start::SaveBeforeTheLoader) {
                std::filesystem::remove(saves::file("cosave_0007.bin"));
            }
            for (const auto& [name, letter] : slotNames) {
                if (std::filesystem::exists(saves::file(name))) {
                    previousFiles[letter] = fileBytes(saves::file(name));
                }
            }
        }
        previous = live::snapshot();
        previousHeader = saves::slotHeaderData();
        live::scramble();
        saves::setSlotHeaderData(2);
        next = live::snapshot();
        nextHeader = saves::slotHeaderData();
        faults::clearCalls();
    }

    // The new save's data file as it goes to disk: its block, encrypted. The block stays the
    // host's until the next save, which none of these tests makes after the new one.
    const Bytes& newDataFile() {
        if (newData.empty()) {
            newData.assign(saves::saveBlock(), saves::saveBlock() + gamemap::saveBlockSize);
            saves::encrypt(newData.data(), newData.size(), gamemap::slotDataKey);
        }
        return newData;
    }

    // Each file on disk holds what its token says: a previous save's file its bytes exactly; a new
    // save's header its header data, its data file its block, and its cosave a binding to that.
    void expectFiles(const std::vector<std::string>& tokens) {
        EXPECT_EQ(saveFolderFiles(), namesOf(tokens));
        for (const std::string& token : tokens) {
            const std::filesystem::path path = saves::file(longName(token));
            if (!std::filesystem::exists(path)) {
                continue; // reported above
            }
            const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(token[0])));
            if (std::islower(static_cast<unsigned char>(token[0]))) {
                EXPECT_TRUE(fileBytes(path) == previousFiles.at(letter)) << token << " is not the previous save's";
            } else if (letter == 'H') {
                const Bytes header = saves::decryptedFile(path, gamemap::slotHeaderKey);
                EXPECT_TRUE(header.size() == gamemap::slotHeaderFileSize &&
                            std::equal(nextHeader.begin(), nextHeader.end(), header.begin()))
                    << token << " is not the new save's header";
            } else if (letter == 'D') {
                EXPECT_TRUE(fileBytes(path) == newDataFile()) << token << " is not the new save's data file";
            } else {
                const Bytes& data = newDataFile();
                const Cosave cosave = parseCosave(fileBytes(path));
                const auto binding = std::find_if(cosave.sections.begin(), cosave.sections.end(),
                                                  [](const CosaveSection& s) { return s.name == "slotBinding"; });
                ASSERT_NE(binding, cosave.sections.end()) << token;
                EXPECT_EQ(readAt<std::uint32_t>(binding->payload, 4), data.size()) << token;
                EXPECT_EQ(readAt<std::uint64_t>(binding->payload, 8), fnv1a(data))
                    << token << " is not the new save's cosave";
            }
        }
    }

    // A fresh load finds the save `loads` says, and the slot then holds that save's files alone.
    void expectLoadFinds(Start start, Loads loads) {
        live::scramble();
        const saves::Outcome loaded = saves::load(slot);
        if (loads == Loads::Old && start == Start::EmptySlot) {
            expectEnded(loaded, gamemap::loadFailed); // no save in the slot
            EXPECT_FALSE(loaded.applied);
        } else {
            expectEnded(loaded, gamemap::loadSucceeded);
            ASSERT_TRUE(loaded.applied);
            EXPECT_EQ(live::differences(loads == Loads::Old ? previous : next, live::snapshot()),
                      std::vector<std::string>{});
        }
        expectFiles(tokensOf(loads == Loads::Old ? "c h d" : "C H D", start));
    }

    std::map<char, Bytes> previousFiles;
    Bytes newData;
    live::Snapshot previous;
    live::Snapshot next;
    Bytes previousHeader;
    Bytes nextHeader;
};

} // namespace hxza::e2e::commit
