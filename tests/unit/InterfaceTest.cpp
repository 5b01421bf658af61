/*
 * Guards the binary interface between the loader and its plug-ins. Each test calls the loader's
 * and the plug-in's virtual functions through entries taken straight from the object's virtual
 * table, at fixed indices, and checks which override ran and with which arguments. RecordingLoader
 * and RecordingPlugin keep a record of the last call, which is cleared before each row and
 * compared after it. The layout tests pin the sizes and field offsets of the records that are
 * saved or read by offset.
 */
#include <HXZAModLoader/ModLoader.h>
#include <HXZAModLoader/Plugin.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

namespace {

// Plug-ins are compiled against the loader interface and call its operations by slot. These
// tests call through the raw virtual table, as a plug-in's compiled code does, so that a
// reordered, inserted or retyped operation fails here rather than in someone's game.

SQInteger adapterA(HSQUIRRELVM) { return 1; }
// The two adapters return different values, so the compiler cannot merge them, and their addresses
// tell apart which one reached the loader.
SQInteger adapterB(HSQUIRRELVM) { return 2; }

// Writes down which operation ran and with which arguments.
class RecordingLoader final : public HXZAModLoader {
public:
    // The store getters return the address of these members, so the test can check that the very
    // object came back through the slot.
    CustomFlags flags{};
    CustomWork work{};

    // Slot 0 takes the function and its adapter together; the overload below, slot 1, takes them
    // apart. Both go in the record with their arguments.
    void registerFunction(const std::string& table, const std::string& name, ScriptFunction function) override {
        note() << "registerFunction(pair) " << table << " " << name << " " << function.function << " "
               << adapterName(function.adapter);
    }
    void registerFunction(const std::string& table, const std::string& name, void* function,
                          SQFUNCTION adapter) override {
        note() << "registerFunction(apart) " << table << " " << name << " " << function << " " << adapterName(adapter);
    }
    // Calls the writer and hands its bytes to the reader before recording, so both callables must
    // have crossed the slot intact; the record ends with the size written.
    void registerSection(std::string name, SectionReader reader, SectionWriter writer) override {
        const ByteVector written = writer();
        reader(written);
        note() << "registerSection " << name << " " << written.size();
    }
    // Overwrites the caller's string, so the row can prove that the name is passed by reference
    // and not by value.
    CustomFlags* getCustomFlags(std::string& name) override {
        note() << "getCustomFlags " << name;
        name = "cut";
        return &flags;
    }
    CustomWork* getCustomWork(std::string& name) override {
        note() << "getCustomWork " << name;
        name = "cut";
        return &work;
    }
    float getSpeedup() override {
        note() << "getSpeedup";
        return 2.5f;
    }
    void setSpeedup(float x) override { note() << "setSpeedup " << x; }
    std::int32_t getFPSLimit() override {
        note() << "getFPSLimit";
        return -7;
    }
    void setFPSLimit(std::int32_t n) override { note() << "setFPSLimit " << n; }

    // Holds only the text of the most recent call, because note() clears the log before each
    // entry.
    std::string lastCall() const { return log_.str(); }
    void forget() { log_.str(""); }

private:
    std::ostringstream log_;
    // Clears the log and then returns it, so each override's text replaces the one before it
    // instead of adding to it.
    std::ostream& note() {
        forget();
        return log_;
    }

    // Names an adapter by comparing its address with the two known ones; any other pointer gives
    // "?".
    static const char* adapterName(SQFUNCTION adapter) {
        return adapter == &adapterA ? "adapterA" : adapter == &adapterB ? "adapterB" : "?";
    }
};

// Entry `index` of the object's virtual table, as a plain function taking the object first.
template <class Function, class Interface>
Function slot(Interface& object, std::size_t index) {
    // Reads the object's first pointer-sized word as the address of its virtual table, an array of
    // function pointers, and takes entry `index`. The call then passes the object explicitly as
    // the first argument, as a member call would pass it.
    void* const* table = *reinterpret_cast<void* const* const*>(&object);
    return reinterpret_cast<Function>(table[index]);
}

// Never called, only printed, so any distinct non-null value will do.
void* const fnA = reinterpret_cast<void*>(std::uintptr_t(0x1234));
void* const fnB = reinterpret_cast<void*>(std::uintptr_t(0x5678));

// Prints a pointer through an ostringstream, the same way the loader's log does, so that the
// expected text matches exactly.
std::string pointerText(void* pointer) {
    std::ostringstream out;
    out << pointer;
    return out.str();
}

TEST(LoaderInterface, SlotsInFixedOrder) {
    RecordingLoader loader;
    const std::string table = "tbl";
    const std::string name = "fn";
    std::string storeName = "store";

    const struct {
        std::size_t slot;
        std::function<void(HXZAModLoader&)> call;
        std::string expected;
    } rows[] = {
        {0,
         [&](HXZAModLoader& l) {
             // The ScriptFunction pair is passed by value as one argument, just as the interface
             // declares it.
             slot<void (*)(HXZAModLoader*, const std::string&, const std::string&, ScriptFunction)>(l, 0)(
                 &l, table, name, ScriptFunction{fnA, &adapterA});
         },
         "registerFunction(pair) tbl fn " + pointerText(fnA) + " adapterA"},
        {1,
         [&](HXZAModLoader& l) {
             slot<void (*)(HXZAModLoader*, const std::string&, const std::string&, void*, SQFUNCTION)>(l, 1)(
                 &l, table, name, fnB, &adapterB);
         },
         "registerFunction(apart) tbl fn " + pointerText(fnB) + " adapterB"},
        {2,
         [&](HXZAModLoader& l) {
             // Takes the name by value and turns the two lambdas into SectionReader and
             // SectionWriter; the writer's three bytes show up as "3" in the record.
             slot<void (*)(HXZAModLoader*, std::string, SectionReader, SectionWriter)>(l, 2)(
                 &l, "section", [](ByteVector) {}, [] { return ByteVector(3); });
         },
         "registerSection section 3"},
        {3,
         [&](HXZAModLoader& l) {
             // Set again before the call because the slot 3 row changes it to "cut".
             storeName = "flagStore";
             auto* result = slot<CustomFlags* (*)(HXZAModLoader*, std::string&)>(l, 3)(&l, storeName);
             EXPECT_EQ(result, &loader.flags);
             EXPECT_EQ(storeName, "cut") << "the name is passed by reference";
         },
         "getCustomFlags flagStore"},
        {4,
         [&](HXZAModLoader& l) {
             storeName = "workStore";
             auto* result = slot<CustomWork* (*)(HXZAModLoader*, std::string&)>(l, 4)(&l, storeName);
             EXPECT_EQ(result, &loader.work);
             EXPECT_EQ(storeName, "cut") << "the name is passed by reference";
         },
         "getCustomWork workStore"},
        {5, [&](HXZAModLoader& l) { EXPECT_EQ(slot<float (*)(HXZAModLoader*)>(l, 5)(&l), 2.5f); }, "getSpeedup"},
        {6, [&](HXZAModLoader& l) { slot<void (*)(HXZAModLoader*, float)>(l, 6)(&l, 1.75f); }, "setSpeedup 1.75"},
        {7, [&](HXZAModLoader& l) { EXPECT_EQ(slot<std::int32_t (*)(HXZAModLoader*)>(l, 7)(&l), -7); },
         "getFPSLimit"},
        {8, [&](HXZAModLoader& l) { slot<void (*)(HXZAModLoader*, std::int32_t)>(l, 8)(&l, 144); },
         "setFPSLimit 144"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "slot " << row.slot);
        // Clearing before each row means a slot that reaches no override leaves an empty record
        // and fails the comparison, rather than showing an earlier row's text.
        loader.forget();
        row.call(loader);
        EXPECT_EQ(loader.lastCall(), row.expected);
    }
}

// Both stores are saved byte for byte, so their layout is part of the save format.
TEST(LoaderInterface, StoreRecordLayout) {
    // A change to either size or offset would change the bytes that go into a save.
    EXPECT_EQ(sizeof(CustomFlags), 160u);
    EXPECT_EQ(offsetof(CustomFlags, name), 0u);
    EXPECT_EQ(offsetof(CustomFlags, flags), 32u);
    EXPECT_EQ(sizeof(CustomWork), 1056u);
    EXPECT_EQ(offsetof(CustomWork, name), 0u);
    EXPECT_EQ(offsetof(CustomWork, cells), 32u);
}

// The loader calls a plug-in by slot too: onLoad, a slot it never calls, then getInfo, whose
// record it reads by field offset.
class RecordingPlugin final : public HXZAPlugin {
public:
    // The reserved slot is overridden too, so that calling slot 1 by mistake shows up as
    // "reserved" in the record.
    void onLoad() override { lastCall = "onLoad"; }
    void reserved() override { lastCall = "reserved"; }
    PluginInfo getInfo() override {
        lastCall = "getInfo";
        // Every field the test reads is set here, so the values that come back through the slot
        // can only be these.
        PluginInfo info;
        info.major = 1;
        info.minor = 2;
        info.patch = 3;
        info.name = "Foo";
        return info;
    }

    std::string lastCall;
};

TEST(PluginInterface, SlotsInFixedOrder) {
    RecordingPlugin plugin;
    const struct {
        std::size_t slot;
        std::function<void(HXZAPlugin&)> call;
        std::string expected;
    } rows[] = {
        {0, [](HXZAPlugin& p) { slot<void (*)(HXZAPlugin*)>(p, 0)(&p); }, "onLoad"},
        {1, [](HXZAPlugin& p) { slot<void (*)(HXZAPlugin*)>(p, 1)(&p); }, "reserved"},
        {2,
         [](HXZAPlugin& p) {
             // The record is returned by value through the raw slot, so the way a struct is
             // returned is part of the interface as well.
             const PluginInfo info = slot<PluginInfo (*)(HXZAPlugin*)>(p, 2)(&p);
             EXPECT_EQ(info.name, "Foo");
             EXPECT_EQ(info.major, 1u);
             EXPECT_EQ(info.minor, 2u);
             EXPECT_EQ(info.patch, 3u);
         },
         "getInfo"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "slot " << row.slot);
        // Cleared so that a row whose call reaches nothing leaves an empty record.
        plugin.lastCall.clear();
        row.call(plugin);
        EXPECT_EQ(plugin.lastCall, row.expected);
    }
}

TEST(PluginInterface, InfoRecordLayout) {
    // The loader reads this record by offset: 12 reserved bytes first, then major, minor and patch
    // 4 bytes apart at 12, 16 and 20, and the name at 24.
    EXPECT_EQ(offsetof(PluginInfo, reserved), 0u);
    EXPECT_EQ(sizeof(PluginInfo::reserved), 12u);
    EXPECT_EQ(offsetof(PluginInfo, major), 12u);
    EXPECT_EQ(offsetof(PluginInfo, minor), 16u);
    EXPECT_EQ(offsetof(PluginInfo, patch), 20u);
    EXPECT_EQ(offsetof(PluginInfo, name), 24u);
}

} // namespace
