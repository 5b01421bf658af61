/*
 * Reads a cosave file whole, runs it through the loader's own layout reader and section registry,
 * then prints it for a person, prints it as JSON, writes each kept section to its own file, or
 * only returns an exit code. runCosaveTool checks the command line, readWhole loads the bytes,
 * inspect builds one Cosave, and the chosen command reads only that Cosave. A file counts as
 * accepted when it is empty or its layout status is Ok. Payloads are filled only when the registry
 * parses the image, so they hold one payload per name, the one the loader keeps. entryFacts
 * computes padding and replaced entries, and info and json both use it.
 */
#include "CosaveTool.h"

#include "cosave/CosaveFile.h"
#include "cosave/CosaveRegistry.h"
#include "cosave/CustomSections.h"
#include "cosave/SectionPayloads.h"
#include "cosave/SlotBinding.h"

#include <HXZAModLoader/ModLoader.h>
#include <HXZAModLoader/Payload.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace hxza::tools {
namespace {

namespace fs = std::filesystem;
using namespace hxza::cosave;

// Printed to out for a help request and to err for any other bad command line.
constexpr const char* usageText = R"(usage: hxza-cosave COMMAND FILE [DIR]

Commands:
  info FILE          header and entry table, for a person
  json FILE          the same as one JSON document, with the built-in sections decoded
  extract FILE DIR   one file per section, as the loader reads them, into DIR (created if needed)
  verify FILE        no output: the exit code says whether the loader accepts FILE

Exit codes:
  0  the loader accepts FILE
  1  the loader refuses FILE (info, json and extract say why)
  3  wrong command line
  4  FILE cannot be read, or DIR cannot be written
)";

// ---- Reading ----

std::optional<ByteVector> readWhole(const fs::path& path, std::string& error) {
    // Checking for a regular file first makes a missing path or a directory fail with a message.
    // The error code's text is used when one was set.
    std::error_code code;
    if (!fs::is_regular_file(path, code)) {
        error = code ? code.message() : "not a regular file";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    // The size is read before reading, so a short read is found by comparing gcount with it. An
    // empty file gives an empty vector with gcount 0 and passes on as an empty cosave.
    const auto size = fs::file_size(path, code);
    if (!in || code) {
        error = code ? code.message() : "cannot open it";
        return std::nullopt;
    }
    ByteVector bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<std::uintmax_t>(in.gcount()) != size) {
        error = "read failed";
        return std::nullopt;
    }
    return bytes;
}

// A cosave as the loader reads it: its layout and the payloads the registry ends up holding.
struct Cosave {
    // The whole file; entryBytes slices each entry's payload out of it.
    ByteVector bytes;
    // The result of readImageLayout, present even when the file is empty or refused.
    ImageLayout layout;
    // One payload per section name. It stays empty unless the registry parsed the image.
    std::map<std::string, ByteVector> payloads;

    // The loader reads an empty file as a cosave with no sections.
    bool empty() const { return layout.fileSize == 0; }
    // An empty file is accepted without looking at its layout status.
    bool accepted() const { return empty() || layout.status == ImageStatus::Ok; }
};

Cosave inspect(const ByteVector& bytes) {
    Cosave cosave;
    cosave.bytes = bytes;
    cosave.layout = readImageLayout(bytes.data(), bytes.size());
    CosaveRegistry registry;
    std::uint32_t version = 0;
    // The registry parse is skipped for an empty file, and the version it reports is not used.
    if (!bytes.empty() && registry.parseImage(bytes.data(), bytes.size(), version) == CosaveRegistry::ParseResult::Ok) {
        cosave.payloads = registry.payloads();
    }
    return cosave;
}

// The loader's own sections; every other section is a plug-in's.
bool isLoaderSection(const std::string& name) {
    return name == "scanDataZA" || name == "scanDataZB" || name == "seenData" || name == "customFlags" ||
           name == "customWork" || name == slotBindingSection;
}

// A plug-in's payload as a versioned section (VersionedSection.h) begins: its first 4 bytes as an
// unsigned little-endian number, the version of the section's format. Nothing for the loader's
// sections and for payloads shorter than that; for a plug-in's section that is not versioned the
// number means nothing.
std::optional<std::uint32_t> versionIfVersioned(const std::string& name, SectionBytes payload) {
    // A versioned payload begins with a 4-byte version. Loader sections and payloads under 4 bytes
    // give nothing.
    if (isLoaderSection(name) || payload.size() < sizeof(std::uint32_t)) {
        return std::nullopt;
    }
    return ByteReader(payload).read<std::uint32_t>();
}

// An entry's payload in the file; nothing when the entry claims bytes past the file's end.
SectionBytes entryBytes(const Cosave& cosave, const ImageEntry& entry) {
    const std::size_t size = cosave.bytes.size();
    // Comparing length with size - offset, rather than offset + length with size, cannot wrap.
    // With size 100, offset 90 and length 20, 20 > 10 gives an empty span.
    if (entry.offset > size || entry.length > size - entry.offset) {
        return {};
    }
    return SectionBytes(cosave.bytes).subspan(entry.offset, entry.length);
}

// What the entry table says beyond each entry's own fields.
struct EntryFacts {
    std::optional<std::uint64_t> padding; // none when the next payload starts inside this one
    std::optional<std::size_t> replacedBy; // the later entry of the same name, which the loader keeps
};

// Padding is counted in file order: from a payload's end to the start of the next payload (by
// offset), or to the end of the file.
std::vector<EntryFacts> entryFacts(const ImageLayout& layout) {
    const auto& entries = layout.entries;
    std::vector<EntryFacts> facts(entries.size());
    // Entry indices sorted by (offset, length); the stable sort keeps table order for identical
    // pairs.
    std::vector<std::size_t> byOffset(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        byOffset[i] = i;
    }
    std::stable_sort(byOffset.begin(), byOffset.end(), [&](std::size_t a, std::size_t b) {
        return std::pair(entries[a].offset, entries[a].length) < std::pair(entries[b].offset, entries[b].length);
    });
    for (std::size_t k = 0; k < byOffset.size(); ++k) {
        const ImageEntry& entry = entries[byOffset[k]];
        // Widened to 64 bits so offset + length cannot wrap.
        const std::uint64_t end = std::uint64_t(entry.offset) + entry.length;
        // The gap runs to the next payload's start or, for the last payload, to the file size.
        const std::uint64_t next = k + 1 < byOffset.size() ? entries[byOffset[k + 1]].offset : layout.fileSize;
        // When the next payload starts before this one ends, padding stays empty. For A at 16 with
        // length 8 and B at 20, next is 20 and end is 24, so A gets no padding.
        if (next >= end) {
            facts[byOffset[k]].padding = next - end;
        }
    }
    std::map<std::string, std::size_t> lastOfName;
    // Walking backward means the first index recorded for a name is its last entry. Every earlier
    // entry of that name points to it. For entries 0 "x", 1 "y", 2 "x", entry 0 gets replacedBy 2.
    for (std::size_t i = entries.size(); i-- > 0;) {
        if (const auto later = lastOfName.find(entries[i].name); later != lastOfName.end()) {
            facts[i].replacedBy = later->second;
        } else {
            lastOfName.emplace(entries[i].name, i);
        }
    }
    return facts;
}

// ---- Text for a person ----

std::string humanUnits(std::uint64_t bytes) {
    constexpr const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    // Starts at KiB and divides by 1024 while the value allows it, up to TiB at most. 1536 bytes
    // gives "1.5 KiB".
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    return fmt::format("{:.1f} {}", value, units[unit]);
}

std::string sizeText(std::uint64_t bytes) {
    // Below 1024 only the byte count is shown. 2048 gives "2048 bytes (2.0 KiB)".
    return bytes < 1024 ? fmt::format("{} bytes", bytes) : fmt::format("{} bytes ({})", bytes, humanUnits(bytes));
}

std::string shortSizeText(std::uint64_t bytes) {
    return bytes < 1024 ? fmt::format("{} B", bytes) : fmt::format("{} B ({})", bytes, humanUnits(bytes));
}

// Rows of cells printed with each column as wide as its widest cell.
class Table {
public:
    // One flag per column: numbers are right-aligned.
    explicit Table(std::vector<bool> rightAligned) : right(std::move(rightAligned)) {}

    void add(std::vector<std::string> row) { rows.push_back(std::move(row)); }

    void print(std::ostream& out, const std::string& indent = {}) const {
        // One width per flag, so each row must have no more cells than the table has flags.
        std::vector<std::size_t> widths(right.size(), 0);
        for (const auto& row : rows) {
            for (std::size_t c = 0; c < row.size(); ++c) {
                widths[c] = std::max(widths[c], row[c].size());
            }
        }
        for (const auto& row : rows) {
            std::string line = indent;
            for (std::size_t c = 0; c < row.size(); ++c) {
                // The gap pads a cell to its column's width. Right-aligned cells put the gap in
                // front.
                const std::string gap(widths[c] - row[c].size(), ' ');
                line += c == 0 ? "" : "  ";
                line += right[c] ? gap + row[c] : row[c] + gap;
            }
            // Trims the trailing spaces left by a padded last cell or by empty cells at the row's
            // end.
            line.erase(line.find_last_not_of(' ') + 1);
            out << line << '\n';
        }
    }

private:
    std::vector<bool> right;
    std::vector<std::vector<std::string>> rows;
};

int info(const std::string& file, const Cosave& cosave, std::ostream& out) {
    const ImageLayout& layout = cosave.layout;
    Table summary({false, false});
    summary.add({"File", file});
    summary.add({"Size", sizeText(layout.fileSize)});
    // An empty or refused file gets only the summary, with exit code 0 or 1.
    if (cosave.empty()) {
        summary.add({"Sections", "none (the loader reads an empty file as a cosave with no sections)"});
        summary.print(out);
        return exitOk;
    }
    if (!cosave.accepted()) {
        summary.add({"Refused", refusalReason(layout)});
        summary.print(out);
        return exitRefused;
    }
    summary.add({"Version", std::to_string(layout.header.version)});
    if (layout.header.reserved != 0) {
        summary.add({"Reserved", fmt::format("{} (ignored by the loader)", layout.header.reserved)});
    }
    summary.add({"Entries", std::to_string(layout.entries.size())});
    // The payload map holds one entry per name, so fewer payloads than entries means some names
    // repeat. Three entries with two names show "2 (of entries ...)".
    const bool repeatedNames = cosave.payloads.size() < layout.entries.size();
    summary.add({"Sections", fmt::format("{}{}", cosave.payloads.size(),
                                         repeatedNames ? " (of entries with one name, the loader keeps the last)" : "")});
    summary.print(out);
    if (layout.entries.empty()) {
        return exitOk;
    }

    out << '\n';
    // The index, offset, length, padding and version columns are right-aligned.
    Table entries({true, false, true, true, true, true, false});
    entries.add({"#", "Name", "Offset", "Length", "Padding", "Version", "Note"});
    const std::vector<EntryFacts> facts = entryFacts(layout);
    for (std::size_t i = 0; i < layout.entries.size(); ++i) {
        const ImageEntry& entry = layout.entries[i];
        std::string note;
        // The replacement note wins over the overlap note when an entry has both.
        if (facts[i].replacedBy) {
            note = fmt::format("ignored: entry {} has the same name, and the later entry wins", *facts[i].replacedBy);
        } else if (!facts[i].padding) {
            note = "the next payload starts inside this one";
        }
        // The version comes from this entry's own bytes in the file, so an ignored entry shows its
        // own version. An entry reaching past the file's end gives an empty span and no version.
        const auto version = versionIfVersioned(entry.name, entryBytes(cosave, entry));
        // An empty name shows as "": a real name's quotes show as \x22.
        entries.add({std::to_string(i), entry.name.empty() ? "\"\"" : printableName(entry.name),
                     std::to_string(entry.offset),
                     shortSizeText(entry.length), facts[i].padding ? std::to_string(*facts[i].padding) : "-",
                     version ? std::to_string(*version) : "", note});
    }
    entries.print(out);
    return exitOk;
}

// ---- JSON ----

// Strings are byte strings from the file: each byte becomes the character of the same number, so
// bytes above 0x7F appear as \u0080 to \u00ff and the bytes can be recovered exactly.
std::string quoted(const std::string& bytes) {
    std::string text = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"':
            text += "\\\"";
            break;
        case '\\':
            text += "\\\\";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\t':
            text += "\\t";
            break;
        default:
            if (byte < 0x20 || byte >= 0x7F) {
                text += fmt::format("\\u{:04x}", byte);
            } else {
                text += c;
            }
        }
    }
    return text + "\"";
}

std::string hex(const std::uint8_t* bytes, std::size_t size) {
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // Two lowercase hex digits per byte, in file order.
        text += fmt::format("{:02x}", bytes[i]);
    }
    return text;
}

// The shortest text that reads back as the same float; null for infinities and NaNs, which JSON
// has no numbers for (the cell's "int" keeps its bits).
std::string floatJson(float value) {
    // fmt's default float format gives the shortest text that reads back as the same value.
    return std::isfinite(value) ? fmt::format("{}", value) : "null";
}

std::string notesJson(const std::vector<std::string>& notes) {
    std::string text;
    for (const auto& note : notes) {
        text += (text.empty() ? "" : ", ") + quoted(note);
    }
    // Starts with ", " so it can follow an object's last field. It is empty when there are no
    // notes.
    return notes.empty() ? "" : ", \"notes\": [" + text + "]";
}

// One array element per line, indented under its section.
std::string arrayJson(const std::vector<std::string>& items, const char* indent) {
    if (items.empty()) {
        return "[]";
    }
    std::string text = "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += indent + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
    }
    // The closing bracket is indented two characters less than the items, so indent must be at
    // least two long. Eight spaces put the items at 8 and "]" at 6.
    return text + std::string(indent, std::strlen(indent) - 2) + "]";
}

// Notes on bytes the reader does not use, for payloads read in fixed-size entries.
void unreadBytesNote(std::size_t size, std::size_t used, std::vector<std::string>& notes) {
    // used is what the caller's header and whole entries account for; any bytes past it are
    // reported.
    if (size > used) {
        notes.push_back(fmt::format("the last {} bytes are not read", size - used));
    }
}

std::string scanJson(Campaign campaign, const ByteVector& payload) {
    const ScanPayload scan = readScanPayload(campaign, payload.data(), payload.size());
    std::vector<std::string> notes;
    // A payload shorter than its header gives no count or version, only the length and a note.
    if (!scan.hasHeader) {
        notes.push_back(fmt::format("shorter than its {}-byte header: nothing stored", scanHeaderSize));
        return fmt::format("{{\"length\": {}, \"skipped\": false, \"entries\": []{}}}", payload.size(),
                           notesJson(notes));
    }
    std::vector<std::string> entries;
    // Only the entries the visitor passes on are listed. The gap between that count and
    // scan.entries is reported below.
    forEachScanEntry(scan, payload.data(), [&](std::uint16_t id, std::uint16_t value) {
        entries.push_back(fmt::format("{{\"id\": {}, \"value\": {}}}", id, value));
    });
    // For skipped ZA data the count and id notes are left out; only the skip is reported.
    if (scan.oldZASkipped) {
        notes.push_back("version 0 ZA scan data: the loader skips it as invalid");
    } else {
        if (scan.count > scan.entries) {
            notes.push_back(fmt::format("count claims {} entries but the payload holds {}", scan.count, scan.entries));
        }
        if (entries.size() < scan.entries) {
            notes.push_back(fmt::format("entries with id 0, which the loader skips: {}", scan.entries - entries.size()));
        }
    }
    unreadBytesNote(payload.size(), scanHeaderSize + scanEntrySize * scan.entries, notes);
    return fmt::format("{{\"length\": {}, \"count\": {}, \"version\": {}, \"skipped\": {}, \"entries\": {}{}}}",
                       payload.size(), scan.count, scan.version, scan.oldZASkipped, arrayJson(entries, "        "),
                       notesJson(notes));
}

std::string seenJson(const ByteVector& payload) {
    const SeenPayload seen = readSeenPayload(payload.data(), payload.size());
    std::vector<std::string> notes;
    if (!seen.hasHeader) {
        notes.push_back(fmt::format("shorter than its {}-byte header: nothing stored", seenHeaderSize));
        return fmt::format("{{\"length\": {}, \"entries\": []{}}}", payload.size(), notesJson(notes));
    }
    std::vector<std::string> entries;
    // The first 4 bytes of each record are the id, and the remaining seenEntrySize - 4 are shown
    // as hex.
    forEachSeenEntry(seen, payload.data(), [&](std::int32_t id, const std::uint8_t* entry) {
        // Past the id, the record's bytes are the host's own: shown as they are.
        entries.push_back(fmt::format("{{\"id\": {}, \"data\": \"{}\"}}", id, hex(entry + 4, seenEntrySize - 4)));
    });
    if (seen.count > seen.entries) {
        notes.push_back(fmt::format("count claims {} entries but the payload holds {}", seen.count, seen.entries));
    }
    unreadBytesNote(payload.size(), seenHeaderSize + seenEntrySize * seen.entries, notes);
    return fmt::format("{{\"length\": {}, \"count\": {}, \"entries\": {}{}}}", payload.size(), seen.count,
                       arrayJson(entries, "        "), notesJson(notes));
}

// The stores exactly as the loader's reader restores them, with notes on what it passes over.
template <class Record>
std::map<std::string, Record> storesOf(const ByteVector& payload, std::vector<std::string>& notes) {
    std::map<std::string, Record> stores;
    readStores(stores, payload);
    // Whole records only: a payload of two and a half records counts 2, and the last half is noted
    // as unread. Records beyond the stores' count had a repeated name.
    const std::size_t records = payload.size() / sizeof(Record);
    if (records > stores.size()) {
        notes.push_back(fmt::format("records whose name an earlier record has, which the loader ignores: {}",
                                    records - stores.size()));
    }
    unreadBytesNote(payload.size(), records * sizeof(Record), notes);
    return stores;
}

std::string flagsJson(const ByteVector& payload) {
    std::vector<std::string> notes;
    std::vector<std::string> items;
    for (const auto& [name, store] : storesOf<CustomFlags>(payload, notes)) {
        std::string set;
        // Each array element holds 32 flags: flag n is bit n % 32 of element n / 32, so flag 37 is
        // bit 5 of element 1.
        for (std::size_t flag = 0; flag < 32 * std::size(store.flags); ++flag) {
            if (store.flags[flag / 32] >> (flag % 32) & 1) {
                set += (set.empty() ? "" : ", ") + std::to_string(flag);
            }
        }
        items.push_back(fmt::format("{{\"name\": {}, \"flags\": [{}]}}", quoted(name), set));
    }
    return fmt::format("{{\"length\": {}, \"stores\": {}{}}}", payload.size(), arrayJson(items, "        "),
                       notesJson(notes));
}

std::string workJson(const ByteVector& payload) {
    std::vector<std::string> notes;
    std::vector<std::string> items;
    for (const auto& [name, store] : storesOf<CustomWork>(payload, notes)) {
        std::vector<std::string> cells;
        for (std::size_t index = 0; index < std::size(store.cells); ++index) {
            // Cells holding 0 are left out. Each other cell shows its bits both as an integer and
            // as a float.
            if (store.cells[index] != 0) {
                float asFloat;
                std::memcpy(&asFloat, &store.cells[index], sizeof(asFloat));
                cells.push_back(fmt::format("{{\"index\": {}, \"int\": {}, \"float\": {}}}", index, store.cells[index],
                                            floatJson(asFloat)));
            }
        }
        items.push_back(fmt::format("{{\"name\": {}, \"cells\": {}}}", quoted(name), arrayJson(cells, "          ")));
    }
    return fmt::format("{{\"length\": {}, \"stores\": {}{}}}", payload.size(), arrayJson(items, "        "),
                       notesJson(notes));
}

std::string bindingJson(const ByteVector& payload) {
    const std::optional<SlotBinding> binding = readBindingPayload(payload);
    // A payload readBindingPayload refuses is shown as raw hex with a note.
    if (!binding) {
        return fmt::format("{{\"length\": {}, \"hex\": \"{}\"{}}}", payload.size(), hex(payload.data(), payload.size()),
                           notesJson({"not a binding the loader reads: it loads the data file unchecked"}));
    }
    // The version shown is the constant slotBindingVersion, not a field read here.
    return fmt::format("{{\"length\": {}, \"version\": {}, \"dataLength\": {}, \"dataHash\": \"{:016x}\"}}",
                       payload.size(), slotBindingVersion, binding->dataLength, binding->dataHash);
}

std::string sectionJson(const std::string& name, const ByteVector& payload) {
    // The loader's sections are decoded by their own readers. Any other name is a plug-in's, shown
    // as hex plus a version when it has at least 4 bytes.
    if (name == "scanDataZA" || name == "scanDataZB") {
        return scanJson(name == "scanDataZA" ? ZA : ZB, payload);
    }
    if (name == "seenData") {
        return seenJson(payload);
    }
    if (name == "customFlags") {
        return flagsJson(payload);
    }
    if (name == "customWork") {
        return workJson(payload);
    }
    if (name == slotBindingSection) {
        return bindingJson(payload);
    }
    const auto version = versionIfVersioned(name, payload);
    return fmt::format("{{\"length\": {}, \"hex\": \"{}\"{}}}", payload.size(), hex(payload.data(), payload.size()),
                       version ? fmt::format(", \"version\": {}", *version) : "");
}

int json(const std::string& file, const Cosave& cosave, std::ostream& out) {
    const ImageLayout& layout = cosave.layout;
    out << "{\n";
    out << fmt::format("  \"file\": {},\n  \"size\": {},\n", quoted(file), layout.fileSize);
    // A refused file's JSON ends right after the reason, with exit code 1.
    if (!cosave.accepted()) {
        out << fmt::format("  \"accepted\": false,\n  \"reason\": {}\n}}\n", quoted(refusalReason(layout)));
        return exitRefused;
    }
    out << "  \"accepted\": true,\n";
    // When the layout read no header, "header" is null.
    if (layout.headerRead) {
        out << fmt::format("  \"header\": {{\"version\": {}, \"count\": {}, \"reserved\": {}}},\n",
                           layout.header.version, layout.header.count, layout.header.reserved);
    } else {
        out << "  \"header\": null,\n";
    }

    std::vector<std::string> entries;
    const std::vector<EntryFacts> facts = entryFacts(layout);
    // Every entry is listed, ignored ones included; only those carry "replacedBy".
    for (std::size_t i = 0; i < layout.entries.size(); ++i) {
        const ImageEntry& entry = layout.entries[i];
        std::string item = fmt::format("{{\"index\": {}, \"name\": {}, \"offset\": {}, \"length\": {}, \"padding\": {}",
                                       i, quoted(entry.name), entry.offset, entry.length,
                                       facts[i].padding ? std::to_string(*facts[i].padding) : "null");
        if (facts[i].replacedBy) {
            item += fmt::format(", \"replacedBy\": {}", *facts[i].replacedBy);
        }
        entries.push_back(item + "}");
    }
    out << "  \"entries\": " << arrayJson(entries, "    ") << ",\n";

    out << "  \"sections\": {";
    const char* separator = "\n";
    // Sections come from the payload map, one per kept name, in the map's name order.
    for (const auto& [name, payload] : cosave.payloads) {
        out << separator << "    " << quoted(name) << ": " << sectionJson(name, payload);
        separator = ",\n";
    }
    // With no sections the object closes as "{}" on the same line.
    out << (cosave.payloads.empty() ? "}\n" : "\n  }\n") << "}\n";
    return exitOk;
}

// ---- Extract ----

bool isDeviceName(std::string stem) {
    // Windows reserves these names, with any extension, in every folder.
    stem = stem.substr(0, stem.find('.'));
    // Only the part before the first '.' counts, uppercased, so "Con.x" is caught as CON.
    std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::toupper(c); });
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") {
        return true;
    }
    // COM or LPT followed by one digit, such as "lpt1".
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
           std::isdigit(static_cast<unsigned char>(stem[3]));
}

// A file name for a section: the name's letters, digits, '_', '.' and '-', every other byte as
// '_', and ".bin". Never empty, hidden, "."/"..", or a Windows device name.
std::string fileStem(const std::string& name) {
    std::string stem;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are replaced before isalnum sees them, since its answer for those
        // bytes depends on the locale.
        const bool keep = byte < 0x80 && (std::isalnum(byte) || c == '_' || c == '.' || c == '-');
        stem += keep ? c : '_';
    }
    // A '_' in front fixes every forbidden form: "" becomes "_", ".." becomes "_..", and "NUL"
    // becomes "_NUL".
    if (stem.empty() || stem.front() == '.' || isDeviceName(stem)) {
        stem.insert(0, "_");
    }
    return stem;
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

int extract(const fs::path& input, const fs::path& dir, const Cosave& cosave, std::ostream& out, std::ostream& err) {
    // A refused file writes nothing, not even DIR.
    if (!cosave.accepted()) {
        err << fmt::format("hxza-cosave: {}: refused: {}\n", input.string(), refusalReason(cosave.layout));
        return exitRefused;
    }
    std::error_code code;
    fs::create_directories(dir, code);
    // is_directory also fails when the path exists but is not a directory.
    if (code || !fs::is_directory(dir)) {
        err << fmt::format("hxza-cosave: cannot create {}: {}\n", dir.string(),
                           code ? code.message() : "not a directory");
        return exitFileError;
    }
    Table written({false, false, true});
    written.add({"Section", "File", "Length"});
    // Names are compared without case: two names that differ only in case are one file on Windows.
    std::set<std::string> taken;
    for (const auto& [name, payload] : cosave.payloads) {
        const std::string stem = fileStem(name);
        fs::path target;
        // Tries stem.bin, then stem_2.bin, stem_3.bin and so on. The loop skips any name already
        // taken, case ignored, and the input file itself, so the cosave is never overwritten.
        // Sections "A" and "a" become A.bin and a_2.bin.
        for (int n = 1;; ++n) {
            const std::string candidate = (n == 1 ? stem : fmt::format("{}_{}", stem, n)) + ".bin";
            target = dir / candidate;
            std::error_code ignored;
            // An error from equivalent, such as a target that does not exist yet, is ignored and
            // counts as not the input.
            if (!taken.contains(lowered(candidate)) && !fs::equivalent(target, input, ignored)) {
                taken.insert(lowered(candidate));
                break;
            }
        }
        // trunc overwrites any file of that name already in DIR.
        std::ofstream file(target, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
        // Closing before the check makes a failed flush show up in the stream state.
        file.close();
        // The first failed write stops the run with exit code 4; files already written stay.
        if (!file) {
            err << fmt::format("hxza-cosave: cannot write {}\n", target.string());
            return exitFileError;
        }
        written.add({printableName(name), target.string(), shortSizeText(payload.size())});
    }
    if (cosave.payloads.empty()) {
        out << "No sections: nothing written.\n";
    } else {
        written.print(out);
    }
    return exitOk;
}

} // namespace

int runCosaveTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Help is honoured only as the sole argument; it goes to out with exit code 0.
    if (args.size() == 1 && (args[0] == "help" || args[0] == "--help" || args[0] == "-h")) {
        out << usageText;
        return exitOk;
    }
    // info, json and verify take exactly FILE, and extract takes FILE and DIR. Anything else
    // prints the usage to err and gives exit code 3.
    const bool known = args.size() == 2 && (args[0] == "info" || args[0] == "json" || args[0] == "verify");
    if (!known && !(args.size() == 3 && args[0] == "extract")) {
        err << usageText;
        return exitUsage;
    }
    const std::string& command = args[0];
    const std::string& file = args[1];

    std::string error;
    // An unreadable file gives exit code 4 before any parsing.
    const std::optional<ByteVector> bytes = readWhole(file, error);
    if (!bytes) {
        err << fmt::format("hxza-cosave: cannot read {}: {}\n", file, error);
        return exitFileError;
    }
    const Cosave cosave = inspect(*bytes);
    if (command == "info") {
        return info(file, cosave, out);
    }
    if (command == "json") {
        return json(file, cosave, out);
    }
    if (command == "extract") {
        return extract(file, args[2], cosave, out, err);
    }
    // verify prints nothing: 0 when accepted, 1 when refused.
    return cosave.accepted() ? exitOk : exitRefused; // verify
}

} // namespace hxza::tools
