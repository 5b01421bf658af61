#pragma once
// The loader interface that every plug-in receives from getPlugin. Its nine virtual operations
// keep a fixed slot order, since plug-ins are compiled against it.

#include <HXZAModLoader/Patching.h>
#include <HXZAModLoader/Platform.h>
#include <HXZAModLoader/Squirrel.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The interface hands std::string, std::vector and std::function across, in libstdc++'s layout
// (a MinGW plug-in) or in the release layout of Microsoft's standard library (an MSVC plug-in).
#if defined(_LIBCPP_VERSION)
#    error "HXZAModLoader plug-ins are built with libstdc++ (MinGW) or Microsoft's standard library; libc++ lays out std::string otherwise"
#elif defined(_GLIBCXX_USE_CXX11_ABI) && !_GLIBCXX_USE_CXX11_ABI
#    error "_GLIBCXX_USE_CXX11_ABI=0 gives std::string libstdc++'s old layout; build plug-ins with the default"
#elif defined(_ITERATOR_DEBUG_LEVEL) && _ITERATOR_DEBUG_LEVEL != 0
#    error "A debug build of Microsoft's standard library (/MDd, /MTd) gives std::string and std::vector layouts the loader does not read; build plug-ins with /MD or /MT"
#endif

// A native function for scripts and its adapter: the adapter is what the VM calls; it reads the
// script arguments, calls `function` (found in its closure's user data at stack index -1) and
// pushes the result. See the SDK documentation for the adapter contract; ScriptBinding.h writes
// the adapter for a plain C++ function.
struct ScriptFunction {
    void* function;
    SQFUNCTION adapter;
};

// A cosave section's two handlers. The reader gets the section's payload after a load (empty when
// the save had none); the writer returns the payload to store with a save.
using SectionReader = std::function<void(ByteVector)>;
using SectionWriter = std::function<ByteVector()>;

// One named store of 1024 flags, saved with the game byte for byte.
struct CustomFlags {
    char name[32];             // 0x00: at most 31 bytes, NUL, zero-filled
    std::uint32_t flags[32];   // 0x20: flag n is bit n % 32 of word n / 32
};
static_assert(sizeof(CustomFlags) == 160, "saved byte for byte");

// One named store of 256 four-byte cells, each a signed 32-bit integer or a 32-bit float as last
// written; saved with the game byte for byte.
struct CustomWork {
    char name[32];             // 0x00: at most 31 bytes, NUL, zero-filled
    std::int32_t cells[256];   // 0x20
};
static_assert(sizeof(CustomWork) == 1056, "saved byte for byte");

class HXZAModLoader {
public:
#if HXZA_OVERLOAD_SLOTS_REVERSED
    virtual void registerFunction(const std::string& table, const std::string& name, void* function,
                                  SQFUNCTION adapter) = 0;
    virtual void registerFunction(const std::string& table, const std::string& name, ScriptFunction function) = 0;
#else
    // Slot 0: adds table.name to every Squirrel VM the host creates from now on. A name registered
    // again takes the slot in the VMs created after that; the loader warns, naming both.
    virtual void registerFunction(const std::string& table, const std::string& name, ScriptFunction function) = 0;
    // Slot 1: the same with the native and its adapter apart.
    virtual void registerFunction(const std::string& table, const std::string& name, void* function,
                                  SQFUNCTION adapter) = 0;
#endif
    // Slot 2: a cosave section of this name. The first registration of a name as it is saved (its
    // first 23 bytes) stays; a later one is ignored, and the loader warns, naming both.
    virtual void registerSection(std::string name, SectionReader reader, SectionWriter writer) = 0;
    // Slots 3 and 4: the store of this name, created (all zero) on first use. A name of 32 bytes
    // or more is cut to its first 31, in the caller's string too. The pointer stays valid until
    // the next load of a save, which rebuilds the stores.
    virtual CustomFlags* getCustomFlags(std::string& name) = 0;
    virtual CustomWork* getCustomWork(std::string& name) = 0;
    // Slots 5 and 6: game speed factor; every frame delta is multiplied by it. setSpeedup takes
    // x only when 0.1 < x < 20.
    virtual float getSpeedup() = 0;
    virtual void setSpeedup(float x) = 0;
    // Slots 7 and 8: frame-rate limit, used whenever the host asks for 60 frames per second.
    // setFPSLimit takes n only when n >= 1 and hands it to the host at once.
    virtual std::int32_t getFPSLimit() = 0;
    virtual void setFPSLimit(std::int32_t n) = 0;

protected:
    // No virtual destructor by design: plug-ins never own or delete the loader.
    ~HXZAModLoader() = default;
};
