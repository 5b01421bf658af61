#pragma once
// The host VM's records as the host build lays them out: the VM, its shared state, the 16-byte
// object that fills stack slots and object handles, and the header every reference-counted value
// starts with. These are the reference host's own definitions, written from the host's numbers
// and kept apart from the loader's headers, so that a wrong offset on either side shows up as a
// failing end-to-end test instead of two copies agreeing with each other.
//
// Everything here is plain C++ with no Windows API: the same model runs natively for its own unit
// tests and inside the reference host built with MinGW-w64 (Microsoft x64 calling convention).

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace refhost::sq {

// Squirrel's scalar types as the host's 64-bit VM is built.
using SQInteger = std::int64_t;
using SQUnsignedInteger = std::uint64_t;
using SQBool = std::uint64_t;
using SQFloat = float;
using SQRESULT = std::int64_t;
using SQChar = char;
using SQUserPointer = void*;

inline constexpr SQRESULT SQ_OK = 0;
inline constexpr SQRESULT SQ_ERROR = -1;
inline constexpr SQBool SQTrue = 1;
inline constexpr SQBool SQFalse = 0;

inline constexpr SQInteger SQ_VMSTATE_IDLE = 0;
inline constexpr SQInteger SQ_VMSTATE_RUNNING = 1;
inline constexpr SQInteger SQ_VMSTATE_SUSPENDED = 2;

// Type tags: a raw type bit plus flag bits that say how the value behaves.
inline constexpr std::uint32_t SQOBJECT_REF_COUNTED = 0x08000000; // the value is a counted pointer
inline constexpr std::uint32_t SQOBJECT_NUMERIC = 0x04000000;     // integer or float
inline constexpr std::uint32_t SQOBJECT_DELEGABLE = 0x02000000;   // may have a delegate table
inline constexpr std::uint32_t SQOBJECT_CANBEFALSE = 0x01000000;  // a zero value tests false

enum SQObjectType : std::uint32_t {
    OT_NULL = 0x01000001,
    OT_INTEGER = 0x05000002,
    OT_FLOAT = 0x05000004,
    OT_BOOL = 0x01000008,
    OT_STRING = 0x08000010,
    OT_TABLE = 0x0A000020,
    OT_ARRAY = 0x08000040,
    OT_USERDATA = 0x0A000080,
    OT_CLOSURE = 0x08000100,
    OT_NATIVECLOSURE = 0x08000200,
    OT_GENERATOR = 0x08000400,
    OT_USERPOINTER = 0x00000800,
    OT_THREAD = 0x08001000,
    OT_FUNCPROTO = 0x08002000,
    OT_CLASS = 0x08004000,
    OT_INSTANCE = 0x0A008000,
    OT_WEAKREF = 0x08010000,
};

struct VM;
struct SharedState;
struct RefCounted;

// A stack slot and an object handle (HSQOBJECT): a tag and an 8-byte value. The value is an
// SQInteger, an SQFloat in its low 4 bytes (the high 4 bytes zero), a bool as 0 or 1, or a
// pointer; for tags with SQOBJECT_REF_COUNTED the pointer is a RefCounted header.
struct Object {
    SQObjectType type;     // 0x00
    std::uint32_t unused4; // 0x04: never read; the tag is 32 bits wide
    std::uint64_t value;   // 0x08

    // The same value: same tag and same 8 bytes.
    friend bool operator==(const Object& a, const Object& b) {
        return a.type == b.type && a.value == b.value;
    }
};
static_assert(sizeof(Object) == 0x10);
static_assert(offsetof(Object, type) == 0x00);
static_assert(offsetof(Object, value) == 0x08);
static_assert(std::is_standard_layout_v<Object> && std::is_trivially_copyable_v<Object>);

using HSQOBJECT = Object;
using HSQUIRRELVM = VM*;

// A value's virtual table: a plain array of function pointers, laid out as the host's compiler
// lays out the table of its counted values. Entry 0 is the destructor slot, which nobody outside
// the value may call; entry 1 releases (destroys) the value once its count has reached zero.
// Plain arrays, because a C++ class of ours compiled by MinGW would put two destructor entries
// first and move the release entry to slot 2.
using ValueEntry = void (*)(RefCounted* value);
inline constexpr std::size_t releaseEntry = 1;

struct WeakRefValue;

// The header every reference-counted value starts with.
struct RefCounted {
    const ValueEntry* vtable; // 0x00
    std::uint64_t refCount;   // 0x08
    WeakRefValue* weakRef;    // 0x10: the value's weak reference, once one was made
};
static_assert(sizeof(RefCounted) == 0x18);
static_assert(offsetof(RefCounted, vtable) == 0x00);
static_assert(offsetof(RefCounted, refCount) == 0x08);

// A string value: the header, then the length and hash, then the characters at 0x38.
struct StringValue {
    RefCounted header;     // 0x00
    std::uint64_t unused18; // 0x18
    std::uint64_t unused20; // 0x20
    SQInteger length;      // 0x28: characters before the terminating NUL
    std::uint64_t hash;    // 0x30
    // 0x38: length characters and a NUL; allocated together with the record.
    char* text() { return reinterpret_cast<char*>(this) + sizeof(StringValue); }
    const char* text() const { return reinterpret_cast<const char*>(this) + sizeof(StringValue); }
};
static_assert(sizeof(StringValue) == 0x38, "the characters start right after the record, at 0x38");
static_assert(offsetof(StringValue, header) == 0x00);
static_assert(offsetof(StringValue, length) == 0x28);
static_assert(std::is_standard_layout_v<StringValue>);

using SQFUNCTION = SQInteger (*)(HSQUIRRELVM);
using SQPRINTFUNCTION = void (*)(HSQUIRRELVM, const SQChar* format, ...);
using SQRELEASEHOOK = SQInteger (*)(SQUserPointer data, SQInteger size);
using SQCOMPILERERROR = void (*)(HSQUIRRELVM, const SQChar* description, const SQChar* source,
                                 SQInteger line, SQInteger column);
using SQLEXREADFUNC = SQInteger (*)(SQUserPointer);
using SQREADFUNC = SQInteger (*)(SQUserPointer, SQUserPointer, SQInteger);

struct SQStackInfos {
    const SQChar* funcname;
    const SQChar* source;
    SQInteger line;
};

namespace model {
struct ModelShared; // the model's own part of the shared state
struct ModelVM;     // the model's own part of a VM
} // namespace model

// The state every VM of one Squirrel instance shares.
struct SharedState {
    std::uint8_t unused0[0x148];     // 0x000
    SQPRINTFUNCTION print;           // 0x148
    std::uint8_t unused150;          // 0x150
    std::uint8_t notifyAllExceptions; // 0x151: 0 or 1
    std::uint8_t unused152[6];       // 0x152
    model::ModelShared* model;       // 0x158: past everything the host's layout names
};
static_assert(offsetof(SharedState, print) == 0x148);
static_assert(offsetof(SharedState, notifyAllExceptions) == 0x151);
static_assert(offsetof(SharedState, model) == 0x158);
static_assert(std::is_standard_layout_v<SharedState>);

// A VM (a Squirrel thread). It is itself a counted value (OT_THREAD), as threads are.
struct VM {
    RefCounted header;          // 0x000
    std::uint8_t unused18[0x18]; // 0x018
    Object* stack;              // 0x030: slot 0 of the value stack
    std::uint8_t unused38[0x28]; // 0x038
    SQInteger top;              // 0x060: index of the first free slot
    SQInteger stackBase;        // 0x068: the slot that stack index 1 names
    std::uint8_t unused70[0xA8]; // 0x070
    SharedState* shared;        // 0x118
    model::ModelVM* model;      // 0x120: past everything the host's layout names
};
static_assert(offsetof(VM, header) == 0x000);
static_assert(offsetof(VM, stack) == 0x030);
static_assert(offsetof(VM, top) == 0x060);
static_assert(offsetof(VM, stackBase) == 0x068);
static_assert(offsetof(VM, shared) == 0x118);
static_assert(offsetof(VM, model) == 0x120);
static_assert(std::is_standard_layout_v<VM>);

constexpr bool isRefCounted(std::uint32_t type) { return (type & SQOBJECT_REF_COUNTED) != 0; }
constexpr bool isNumeric(std::uint32_t type) { return (type & SQOBJECT_NUMERIC) != 0; }

} // namespace refhost::sq
