// A plug-in as Visual Studio builds one, for the tests of the MSVC C++ ABI at the plug-in
// boundary (tests/e2e/MsvcPluginTest.cpp): compiled by clang in MSVC mode against the SDK's
// headers and the stand-in standard library beside it, linked by lld-link against the SDK's
// HXZAModLoader.lib. Built several times (CMakeLists.txt):
//   MSVC_PLUGIN_NAME, MSVC_PLUGIN_NAME_CAPACITY  the name getInfo returns, and the capacity its
//                                                string is given first (0: as constructed)
//   HXZA_DYNAMIC_UCRT                            its heap is the UCRT DLL's (Runtime.cpp)
//   MSVC_PLUGIN_UNMARKED                         getPlugin without the SDK's entry macro, so
//                                                without the ABI marker
//   MSVC_PLUGIN_MARKER                           an ABI marker of this text in its place
//
// On start it registers Msvc.Add through the first registerFunction slot and Msvc.Join through
// the second, two cosave sections, and save and load callbacks. Everything else the tests ask of
// it through its export msvcProbe: one command in, one line of text out.

#include <HXZAModLoader/Events.h>
#include <HXZAModLoader/HostAccessors.h>
#include <HXZAModLoader/Log.h>
#include <HXZAModLoader/ModLoader.h>
#include <HXZAModLoader/Patching.h>
#include <HXZAModLoader/Plugin.h>
#include <HXZAModLoader/Squirrel.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

extern "C" {
extern unsigned hxzaStandInFaults;
extern unsigned hxzaForeignBlocks;

struct HeapEntry { // PROCESS_HEAP_ENTRY
    void* data;
    unsigned long size;
    unsigned char overhead;
    unsigned char region;
    unsigned short flags;
    unsigned char rest[24];
};
static_assert(sizeof(HeapEntry) == 40);
constexpr unsigned short heapEntryBusy = 0x0004;
__declspec(dllimport) int __stdcall HeapWalk(void* heap, HeapEntry* entry);
__declspec(dllimport) int __stdcall HeapLock(void* heap);
__declspec(dllimport) int __stdcall HeapUnlock(void* heap);
void* hxzaRuntimeHeap(); // the heap of its operator new (Runtime.cpp)
}

namespace {

HXZAModLoader* loader = nullptr;

// ---- Its own text: a line built in a fixed buffer, the probe's reply -------------------------

struct Line {
    char* out;
    int capacity;
    int length = 0;

    Line& text(const char* text, std::size_t size) {
        for (std::size_t i = 0; i < size && length + 1 < capacity; ++i) {
            out[length++] = text[i];
        }
        out[length] = '\0';
        return *this;
    }
    Line& text(const char* text) { return this->text(text, std::strlen(text)); }
    Line& text(const std::string& text) { return this->text(text.data(), text.size()); }
    Line& number(std::int64_t value) {
        char digits[24];
        int count = 0;
        const bool negative = value < 0;
        std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative) {
            text("-", 1);
        }
        while (count > 0) {
            text(&digits[--count], 1);
        }
        return *this;
    }
    Line& hex(std::uint8_t byte) {
        const char digits[] = "0123456789ABCDEF";
        const char pair[2] = {digits[byte >> 4], digits[byte & 15]};
        return text(pair, 2);
    }
};

// The command's words: the first, then numbers or the rest of the line.
struct Words {
    const char* at;

    std::string word() {
        while (*at == ' ') {
            ++at;
        }
        const char* start = at;
        while (*at != '\0' && *at != ' ') {
            ++at;
        }
        return std::string(start, static_cast<std::size_t>(at - start));
    }
    // A decimal number, or a hexadecimal one after "0x" or when `hexadecimal`.
    std::uint64_t number(bool hexadecimal = false) {
        const std::string digits = word();
        std::uint64_t value = 0;
        const bool prefixed = digits.size() > 2 && digits.data()[1] == 'x';
        hexadecimal = hexadecimal || prefixed;
        for (std::size_t i = prefixed ? 2 : 0; i < digits.size(); ++i) {
            const char c = digits.data()[i];
            const unsigned digit = c <= '9' ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
            value = value * (hexadecimal ? 16 : 10) + digit;
        }
        return value;
    }
    std::string rest() {
        while (*at == ' ') {
            ++at;
        }
        return std::string(at);
    }
};

bool same(const std::string& a, const char* b) {
    return a == b;
}

// A string made the way the probe's command says: given `capacity` first (0: none), then the text.
std::string stringOf(const std::string& text, std::uint64_t capacity) {
    std::string made;
    made.reserve(capacity);
    made = text.c_str();
    return made;
}

void describe(Line& line, const std::string& string) {
    line.text(string).text("/").number(std::int64_t(string.size())).text("/").number(std::int64_t(string.capacity()));
}

// ---- What it registers -----------------------------------------------------------------------

SQInteger add(SQInteger a, SQInteger b) {
    return a + b;
}

// Msvc.Add(a, b): the native comes from the closure's free variable (ScriptFunction's form).
SQInteger addAdapter(HSQUIRRELVM vm) {
    SQUserPointer data = nullptr;
    sq_getuserdata(vm, -1, &data, nullptr);
    SQInteger (*native)(SQInteger, SQInteger) = nullptr;
    std::memcpy(&native, data, sizeof(native));
    SQInteger a = 0;
    SQInteger b = 0;
    sq_getinteger(vm, 2, &a);
    sq_getinteger(vm, 3, &b);
    sq_pushinteger(vm, native(a, b));
    return 1;
}

// Msvc.Join(a, b): "<a>+<b>", through strings of the plug-in's own.
SQInteger joinAdapter(HSQUIRRELVM vm) {
    const SQChar* a = "";
    const SQChar* b = "";
    sq_getstring(vm, 2, &a);
    sq_getstring(vm, 3, &b);
    std::vector<char> joined;
    for (const char* c = a; *c != '\0'; ++c) {
        joined.push_back(*c);
    }
    joined.push_back('+');
    for (const char* c = b; *c != '\0'; ++c) {
        joined.push_back(*c);
    }
    const std::string text(joined.data(), joined.size());
    sq_pushstring(vm, text.c_str(), SQInteger(text.size()));
    return 1;
}

// Two sections with the payload each held at the last load (or set by the probe). A callable of
// 8 bytes is stored inside its std::function, one with 64 bytes of padding on the heap.
std::vector<std::uint8_t> firstState;
std::vector<std::uint8_t> secondState;
struct Padding {
    std::uint8_t bytes[64] = {};
};

std::uint32_t savings = 0;
std::uint32_t loads = 0;

void countSaving(void*) {
    ++savings;
}
void countLoad(void*) {
    ++loads;
}

void registerSections() {
    std::vector<std::uint8_t>* first = &firstState;
    std::vector<std::uint8_t>* second = &secondState;
    // msvcSmallReader: the reader stored inside, the writer on the heap.
    loader->registerSection(
        "msvcSmallReader", [first](std::vector<std::uint8_t> payload) { *first = std::move(payload); },
        [first, padding = Padding{}] { return std::vector<std::uint8_t>(*first); });
    // msvcHeapReader: the other way round.
    loader->registerSection(
        "msvcHeapReader",
        [second, padding = Padding{}](std::vector<std::uint8_t> payload) { *second = std::move(payload); },
        [second] { return std::vector<std::uint8_t>(*second); });
}

std::int64_t busyBlocks();

// Blocks in use on the plug-in's heap when getInfo returned its name, and how many fewer there
// were when onLoad began: the loader released the name in between, or did not.
std::int64_t blocksWithName = 0;
std::int64_t nameBlocksReleased = 0;

class MsvcPlugin final : public HXZAPlugin {
public:
    void onLoad() override {
        nameBlocksReleased = blocksWithName - busyBlocks();
        loader->registerFunction("Msvc", "Add", ScriptFunction{reinterpret_cast<void*>(&add), &addAdapter});
        loader->registerFunction("Msvc", "Join", nullptr, &joinAdapter);
        registerSections();
        hxza::onSaving(&countSaving, nullptr);
        hxza::onLoaded(&countLoad, nullptr);
        hxza::logMessage(hxza::LogLevel::Info, "[" MSVC_PLUGIN_NAME "] started");
    }

    PluginInfo getInfo() override {
        PluginInfo info;
        info.major = 3;
        info.minor = 1;
        info.patch = 4;
        info.name = stringOf(MSVC_PLUGIN_NAME, MSVC_PLUGIN_NAME_CAPACITY);
        blocksWithName = busyBlocks();
        return info;
    }
};

// ---- The probe -------------------------------------------------------------------------------

// Blocks in use on the plug-in's heap: what a command leaves behind that it did not before.
std::int64_t busyBlocks() {
    void* heap = hxzaRuntimeHeap();
    HeapLock(heap);
    HeapEntry entry{};
    std::int64_t busy = 0;
    while (HeapWalk(heap, &entry)) {
        busy += (entry.flags & heapEntryBusy) != 0 ? 1 : 0;
    }
    HeapUnlock(heap);
    return busy;
}

void run(Words& words, Line& line) {
    const std::string command = words.word();
    if (same(command, "flags") || same(command, "work")) {
        // "flags <capacity> <name>": the store of that name; the caller's string as the call left it.
        const std::uint64_t capacity = words.number();
        std::string name = stringOf(words.rest(), capacity);
        const char* record = same(command, "flags") ? loader->getCustomFlags(name)->name : loader->getCustomWork(name)->name;
        describe(line, name);
        line.text(" record=").text(record);
    } else if (same(command, "parse")) {
        // "parse <held> <capacity> <count> [bad]": <held> bytes 0xEE in a vector of <capacity>, then
        // <count> tokens "A5" appended (the last one "ZZ" when bad).
        const std::uint64_t held = words.number();
        const std::uint64_t capacity = words.number();
        const std::uint64_t count = words.number();
        const bool bad = same(words.word(), "bad");
        std::vector<std::uint8_t> out;
        out.reserve(capacity);
        for (std::uint64_t i = 0; i < held; ++i) {
            out.push_back(0xEE);
        }
        std::vector<char> text;
        for (std::uint64_t i = 0; i < count; ++i) {
            const bool last = i + 1 == count;
            text.push_back(bad && last ? 'Z' : 'A');
            text.push_back(bad && last ? 'Z' : '5');
            if (!last) {
                text.push_back(' ');
            }
        }
        const HexToStringResult result = parseByteArray(std::string(text.data(), text.size()), out);
        line.number(std::int64_t(result)).text(" ").number(std::int64_t(out.size())).text(" ");
        line.number(std::int64_t(out.capacity()));
        if (!out.empty()) {
            line.text(" ").hex(out.data()[0]).text("..").hex(out.data()[out.size() - 1]);
        }
    } else if (same(command, "patch")) {
        // "patch <offset> <byte>...": the bytes as the game's image holds them afterwards.
        const std::uint64_t offset = words.number();
        std::vector<std::uint8_t> bytes;
        for (std::string token = words.word(); !token.empty(); token = words.word()) {
            Words byte{token.c_str()};
            bytes.push_back(static_cast<std::uint8_t>(byte.number(true)));
        }
        patchBytes(bytes, offset);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            line.hex(static_cast<std::uint8_t>(getBaseOffset()[offset + i])).text(i + 1 < bytes.size() ? " " : "");
        }
    } else if (same(command, "resourceDir")) {
        line.text(hxza::getResourceDir());
    } else if (same(command, "resourceDirOf")) {
        // "resourceDirOf <capacity> <path>": the result, and the path as the call left it.
        const std::uint64_t capacity = words.number();
        std::string path = stringOf(words.rest(), capacity);
        const std::string result = hxza::getResourceDir(&path);
        describe(line, result);
        line.text(" path=");
        describe(line, path);
    } else if (same(command, "readFile")) {
        // "readFile <path>": the file's bytes through the game, the buffer given back to the game.
        const std::string path = words.rest();
        quorvantile::vfs::ReadHandle file{nullptr, 0};
        const bool read = quorvantile::vfs::readFile(path.c_str(), &file);
        line.text(read ? "read " : "failed ").text(reinterpret_cast<const char*>(file.data), file.size);
        hxza::releaseHostBuffer(file.data);
    } else if (same(command, "log")) {
        // "log <level> <text>": the line, and whether a line of that level reaches the log.
        const auto level = static_cast<hxza::LogLevel>(words.number());
        const std::string text = words.rest();
        hxza::logMessage(level, text.c_str());
        line.text(hxza::logEnabled(level) ? "enabled" : "dropped");
    } else if (same(command, "sections")) {
        // "sections [<first> <second>]": sets both payloads to that many bytes counting up from 1,
        // then tells what both hold.
        const std::string first = words.word();
        if (!first.empty()) {
            Words counts{first.c_str()};
            const std::uint64_t firstCount = counts.number();
            const std::uint64_t secondCount = words.number();
            firstState = {};
            secondState = {};
            for (std::uint64_t i = 0; i < firstCount; ++i) {
                firstState.push_back(static_cast<std::uint8_t>(i + 1));
            }
            for (std::uint64_t i = 0; i < secondCount; ++i) {
                secondState.push_back(static_cast<std::uint8_t>(i + 1));
            }
        }
        line.number(std::int64_t(firstState.size())).text(" ").number(std::int64_t(secondState.size()));
    } else if (same(command, "name")) {
        // What getInfo returned: its name's form, and whether the loader released it.
        describe(line, stringOf(MSVC_PLUGIN_NAME, MSVC_PLUGIN_NAME_CAPACITY));
        line.text(" released=").number(nameBlocksReleased);
    } else if (same(command, "blocks")) {
        line.number(busyBlocks());
    } else if (same(command, "events")) {
        line.text("saving=").number(savings).text(" loaded=").number(loads);
    } else if (same(command, "section-name")) {
        // "section-name <capacity> <name>": one more section registered, its name by value.
        const std::uint64_t capacity = words.number();
        loader->registerSection(stringOf(words.rest(), capacity), [](std::vector<std::uint8_t>) {},
                                [] { return std::vector<std::uint8_t>(); });
        line.text("registered");
    } else if (same(command, "speed")) {
        loader->setSpeedup(2.5f);
        loader->setFPSLimit(144);
        line.number(std::int64_t(loader->getSpeedup() * 10)).text(" ").number(loader->getFPSLimit());
    } else {
        line.text("unknown command");
    }
}

} // namespace

// One command; the reply ends in what the command left on the plug-in's heap (blocks in use,
// compared with before) and what its heap refused: " heap=<blocks> foreign=<n> faults=<n>".
extern "C" __declspec(dllexport) int msvcProbe(const char* command, char* reply, int capacity) {
    Line line{reply, capacity};
    const std::int64_t before = busyBlocks();
    const unsigned foreign = hxzaForeignBlocks;
    const unsigned faults = hxzaStandInFaults;
    {
        Words words{command};
        run(words, line);
    }
    line.text(" heap=").number(busyBlocks() - before);
    line.text(" foreign=").number(hxzaForeignBlocks - foreign).text(" faults=").number(hxzaStandInFaults - faults);
    return line.length;
}

#if defined(MSVC_PLUGIN_MARKER)
extern "C" __declspec(dllexport) const char hxzaPluginAbi[] = MSVC_PLUGIN_MARKER;
#endif
#if defined(MSVC_PLUGIN_UNMARKED)
extern "C" __declspec(dllexport)
#else
HXZA_PLUGIN_ENTRY
#endif
HXZAPlugin* getPlugin(HXZAModLoader* modLoader) {
    static MsvcPlugin plugin;
    loader = modLoader;
    return &plugin;
}
