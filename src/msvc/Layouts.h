#pragma once
// What an MSVC-built plug-in hands the loader and expects of it, in Microsoft's x64 C++ ABI with
// its standard library's release layouts. Strings and vectors are the layouts the game uses too
// (host/layout/Containers.h); std::function, PluginInfo and the two interfaces are here.
//
// The calling convention is the same Windows x64 one for both ABIs; they differ where C++ objects
// cross (design notes, section 6):
// - a member function that returns an object takes `this` in the first register and the result's
//   storage in the second (MinGW's GCC takes them the other way round);
// - an object passed by value is the caller's temporary, passed by its address, and the function
//   called destroys it (under MinGW the caller does);
// - of two virtual functions of one name, MSVC puts the later declared one first in the table
//   (the SDK's HXZAModLoader declares its overloads so that they land in the same slots).
// So the loader calls an MSVC plug-in's members through their table slots as plain functions
// whose first argument is the object, and implements the interface it hands such a plug-in as a
// table of plain functions of the same shape.

#include "host/layout/Containers.h"

#include <HXZAModLoader/ModLoader.h>

#include <cstddef>
#include <cstdint>

namespace hxza::msvc {

using String = host::HostString;
using ByteVector = host::HostVector<std::uint8_t>;

// std::function<R(Args...)>: storage for a small callable, and in its last 8 bytes the pointer to
// the callable's implementation object (null when empty). A small callable lives inside the
// storage, its implementation pointer then pointing at the storage itself; a larger one lives on
// the heap.
struct Function {
    static constexpr std::size_t storageSize = 56;
    unsigned char storage[storageSize]; // 0x00
    void* implementation;               // 0x38: its first 8 bytes are its virtual table
};
static_assert(sizeof(Function) == 64);
static_assert(offsetof(Function, implementation) == 0x38);

// The virtual table of a std::function's implementation object (_Func_base), in slot order. Its
// members, called as plain functions with the object first:
//   _Copy(void* where) const -> object*   copies into `where`, or onto the heap
//   _Move(void* where) -> object*         moves a small callable into `where`
//   _Do_call(Args&&...) -> R              calls it; a returned object through its storage
//   _Target_type() const                  (present with and without RTTI)
//   _Delete_this(bool deallocate)         destroys it, and frees it when it lives on the heap
//   _Get() const
enum FunctionSlot : std::size_t { copySlot, moveSlot, callSlot, targetTypeSlot, deleteSlot, getSlot };

using FunctionMove = void* (*)(void* implementation, void* where);
using FunctionDelete = void (*)(void* implementation, bool deallocate);
// SectionReader, std::function<void(ByteVector)>: the payload passed as an rvalue reference.
using ReaderCall = void (*)(void* implementation, ByteVector* payload);
// SectionWriter, std::function<ByteVector()>: the payload returned through the result's storage.
using WriterCall = ByteVector* (*)(void* implementation, ByteVector* result);

// PluginInfo as an MSVC plug-in returns it.
struct PluginInfo {
    std::uint8_t reserved[12]; // 0x00
    std::uint32_t major;       // 0x0C
    std::uint32_t minor;       // 0x10
    std::uint32_t patch;       // 0x14
    String name;               // 0x18
};
static_assert(sizeof(PluginInfo) == 56);
static_assert(offsetof(PluginInfo, major) == 0x0C);
static_assert(offsetof(PluginInfo, minor) == 0x10);
static_assert(offsetof(PluginInfo, patch) == 0x14);
static_assert(offsetof(PluginInfo, name) == 0x18);

// HXZAPlugin: onLoad, the reserved operation, getInfo.
enum PluginSlot : std::size_t { onLoadSlot, reservedSlot, getInfoSlot };
using PluginOnLoad = void (*)(void* plugin);
using PluginGetInfo = PluginInfo* (*)(void* plugin, PluginInfo* result);

// An object with a virtual table: its first 8 bytes point at the table.
struct Object {
    const void* const* table;
};

template <class Fn>
Fn slot(const void* object, std::size_t index) {
    return reinterpret_cast<Fn>(const_cast<void*>(static_cast<const Object*>(object)->table[index]));
}

// HXZAModLoader, the interface an MSVC plug-in receives: its nine operations in their fixed slot
// order (ModLoader.h), each a plain function with the interface object first.
struct LoaderObject;
struct LoaderTable {
    void (*registerFunction)(LoaderObject* self, const String* table, const String* name,
                             const ScriptFunction* function);
    void (*registerFunctionApart)(LoaderObject* self, const String* table, const String* name, void* function,
                                  SQFUNCTION adapter);
    // The three arguments by value: the caller's temporaries, destroyed here.
    void (*registerSection)(LoaderObject* self, String* name, Function* reader, Function* writer);
    CustomFlags* (*getCustomFlags)(LoaderObject* self, String* name);
    CustomWork* (*getCustomWork)(LoaderObject* self, String* name);
    float (*getSpeedup)(LoaderObject* self);
    void (*setSpeedup)(LoaderObject* self, float x);
    std::int32_t (*getFPSLimit)(LoaderObject* self);
    void (*setFPSLimit)(LoaderObject* self, std::int32_t n);
};
static_assert(sizeof(LoaderTable) == 9 * sizeof(void*));

struct LoaderObject {
    const LoaderTable* table; // 0x00; HXZAModLoader has no data members
};
static_assert(sizeof(LoaderObject) == sizeof(void*));

} // namespace hxza::msvc
