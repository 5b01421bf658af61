/*
 * Lists the host's Squirrel 3 API as two X-macros. The first gives each function the host carries
 * with its offset in the host image, its result, its parameter list and the argument list that
 * forwards those parameters. The second gives only the signature of each standard function the
 * host's build lacks. Beside these it names two host code sites: the point just after VM creation,
 * and the foreach step routine with its exit-position value. It then mirrors the few host records
 * the loader reads or writes directly (SQObject, the shared state, the VM and the
 * reference-counted header), padding unknown bytes so that static_asserts pin each known field to
 * its host offset.
 */
#pragma once
// The host's Squirrel 3 API: where each function lives in the host image, and the host VM's
// records that the loader reads and writes itself.

#include "host/layout/HostOffset.h"

#include <HXZAModLoader/Squirrel.h>

#include <cstddef>
#include <cstdint>

// X(name, host offset, result, (parameters), (arguments)) for every API function the host has.
// The loader's exports of these pass every argument on untouched.
#define HXZA_HOST_SQUIRREL_FUNCTIONS(X) \
    X(sq_addref, 0x6056F0, void, (HSQUIRRELVM v, HSQOBJECT* po), (v, po)) \
    X(sq_arrayappend, 0x605710, SQRESULT, (HSQUIRRELVM v, SQInteger idx), (v, idx)) \
    X(sq_arraypop, 0x605800, SQRESULT, (HSQUIRRELVM v, SQInteger idx, SQBool pushval), (v, idx, pushval)) \
    X(sq_bindenv, 0x605B20, SQRESULT, (HSQUIRRELVM v, SQInteger idx), (v, idx)) \
    X(sq_call, 0x605D30, SQRESULT, (HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror), (v, params, retval, raiseerror)) \
    X(sq_clear, 0x605E20, SQRESULT, (HSQUIRRELVM v, SQInteger idx), (v, idx)) \
    X(sq_collectgarbage, 0x605F30, SQInteger, (HSQUIRRELVM v), (v)) \
    X(sq_compile, 0x605F40, SQRESULT, (HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename, SQBool raiseerror), (v, read, p, sourcename, raiseerror)) \
    X(sq_compilebuffer, 0x606060, SQRESULT, (HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename, SQBool raiseerror), (v, s, size, sourcename, raiseerror)) \
    X(sq_createinstance, 0x6060A0, SQRESULT, (HSQUIRRELVM v, SQInteger idx), (v, idx)) \
    X(sq_enabledebuginfo, 0x606190, void, (HSQUIRRELVM v, SQBool enable), (v, enable)) \
    X(sq_free, 0x608E60, void, (void* p, SQUnsignedInteger size), (p, size)) \
    X(sq_get, 0x6061C0, SQRESULT, (HSQUIRRELVM v, SQInteger idx), (v, idx)) \
    X(sq_getattributes, 0x606270, SQRESULT, (HSQUIRRELVM v, SQInteger idx), (v, idx)) \
    X(sq_getbool, 0x6063C0, SQRESULT, (HSQUIRRELVM v, SQInteger idx, SQBool* b), (v, idx, b)) \
    X(sq_getclass, 0x606410, SQRESULT, (HSQUIRRELVM v, SQInteger idx), (v, idx)) \
    X(sq_getdelegate, 0x606500, SQRESULT, (HSQUIRRELVM v, SQInteger idx), (v, idx)) \
    X(sq_getfloat, 0x6065C0, SQRESULT, (HSQUIRRELVM v, SQInteger idx, SQFloat* f), (v, idx, f)) \
    X(sq_getinstanceup, 0x606630, SQRESULT, (HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag), (v, idx, p, typetag)) \
    X(sq_getinteger, 0x6066F0, SQRESULT, (HSQUIRRELVM v, SQInteger idx, SQInteger* i), (v, idx, i)) \
    X(sq_getlasterror, 0x606750, void, (HSQUIRRELVM v), (v)) \
    X(sq_getlocal, 0x606760, const SQChar*, (HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx), (v, level, idx)) \
    X(sq_getprintfunc, 0x6068C0, SQPRINTFUNCTION, (HSQUIRRELVM v), (v)) \
    X(sq_getscratchpad, 0x6068D0, SQChar*, (HSQUIRRELVM v, SQInteger minsize), (v, minsize)) \
    X(sq_getsize, 0x6068E0, SQInteger, (HSQUIRRELVM v, SQInteger idx), (v, idx)) \
    X(sq_getstackobj, 0x606960, SQRESULT, (HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po), (v, idx, po)) \
    X(sq_getstring, 0x6069A0, SQRESULT, (HSQUIRRELVM v, SQInteger idx, const SQChar** c), (v, idx, c)) \
    X(sq_gettop, 0x606A50, SQInteger, (HSQUIRRELVM v), (v)) \
    X(sq_gettype, 0x606A60, SQObjectType, (HSQUIRRELVM v, SQInteger idx), (v, idx)) \
    X(sq_getuserdata, 0x606A90, SQRESULT, (HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag), (v, idx, p, typetag)) \
    X(sq_getuserpointer, 0x606B50, SQRESULT, (HSQUIRRELVM v, SQInteger idx, SQUserPointer* p), (v, idx, p)) \
    X(sq_getvmstate, 0x606C00, SQInteger, (HSQUIRRELVM v), (v)) \
    X(sq_getweakrefval, 0x606C20, SQRESULT, (HSQUIRRELVM v, SQInteger idx), (v, idx)) \
    X(sq_malloc, 0x608E70, void*, (SQUnsignedInteger size), (size)) \
    X(sq_move, 0x606CD0, void, (HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx), (dest, src, idx)) \
    X(sq_newclosure, 0x606D20, void, (HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars), (v, func, nfreevars)) \
    X(sq_newslot, 0x606E60, SQRESULT, (HSQUIRRELVM v, SQInteger idx, SQBool bstatic), (v, idx, bstatic)) \
    X(sq_newtable, 0x606F50, void, (HSQUIRRELVM v), (v)) \
    X(sq_newthread, 0x606FF0, HSQUIRRELVM, (HSQUIRRELVM friendvm, SQInteger initialstacksize), (friendvm, initialstacksize)) \
    X(sq_newuserdata, 0x6070C0, SQUserPointer, (HSQUIRRELVM v, SQUnsignedInteger size), (v, size)) \
    X(sq_open, 0x607140, HSQUIRRELVM, (SQInteger initialstacksize), (initialstacksize)) \
    X(sq_pop, 0x616990, void, (HSQUIRRELVM v, SQInteger nelemstopop), (v, nelemstopop)) \
    X(sq_poptop, 0x616930, void, (HSQUIRRELVM v), (v)) \
    X(sq_push, 0x607240, void, (HSQUIRRELVM v, SQInteger idx), (v, idx)) \
    X(sq_pushbool, 0x607280, void, (HSQUIRRELVM v, SQBool b), (v, b)) \
    X(sq_pushfloat, 0x6072E0, void, (HSQUIRRELVM v, SQFloat f), (v, f)) \
    X(sq_pushinteger, 0x607330, void, (HSQUIRRELVM v, SQInteger n), (v, n)) \
    X(sq_pushnull, 0x607380, void, (HSQUIRRELVM v), (v)) \
    X(sq_pushobject, 0x607390, void, (HSQUIRRELVM v, HSQOBJECT obj), (v, obj)) \
    X(sq_pushregistrytable, 0x6073F0, void, (HSQUIRRELVM v), (v)) \
    X(sq_pushroottable, 0x607400, void, (HSQUIRRELVM v), (v)) \
    X(sq_pushstring, 0x607410, void, (HSQUIRRELVM v, const SQChar* s, SQInteger len), (v, s, len)) \
    X(sq_rawdeleteslot, 0x607490, SQRESULT, (HSQUIRRELVM v, SQInteger idx, SQBool pushval), (v, idx, pushval)) \
    X(sq_rawget, 0x607620, SQRESULT, (HSQUIRRELVM v, SQInteger idx), (v, idx)) \
    X(sq_rawset, 0x620B80, SQRESULT, (HSQUIRRELVM v, SQInteger idx), (v, idx)) \
    X(sq_readclosure, 0x607990, SQRESULT, (HSQUIRRELVM vm, SQREADFUNC readf, SQUserPointer up), (vm, readf, up)) \
    X(sq_realloc, 0x608E80, void*, (void* p, SQUnsignedInteger oldsize, SQUnsignedInteger newsize), (p, oldsize, newsize)) \
    X(sq_release, 0x607A70, SQBool, (HSQUIRRELVM v, HSQOBJECT* po), (v, po)) \
    X(sq_remove, 0x616B40, void, (HSQUIRRELVM v, SQInteger idx), (v, idx)) \
    X(sq_resetobject, 0x607B00, void, (HSQOBJECT* po), (po)) \
    X(sq_setattributes, 0x607B10, SQRESULT, (HSQUIRRELVM v, SQInteger idx), (v, idx)) \
    X(sq_setcompilererrorhandler, 0x607CE0, void, (HSQUIRRELVM v, SQCOMPILERERROR f), (v, f)) \
    X(sq_setconsttable, 0x607CF0, SQRESULT, (HSQUIRRELVM v), (v)) \
    X(sq_setdebughook, 0x607D70, void, (HSQUIRRELVM v), (v)) \
    X(sq_setdelegate, 0x607E00, SQRESULT, (HSQUIRRELVM v, SQInteger idx), (v, idx)) \
    X(sq_seterrorhandler, 0x607EF0, void, (HSQUIRRELVM v), (v)) \
    X(sq_setinstanceup, 0x607F80, SQRESULT, (HSQUIRRELVM v, SQInteger idx, SQUserPointer p), (v, idx, p)) \
    X(sq_setnativeclosurename, 0x607FE0, SQRESULT, (HSQUIRRELVM v, SQInteger idx, const SQChar* name), (v, idx, name)) \
    X(sq_setparamscheck, 0x6080D0, SQRESULT, (HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask), (v, nparamscheck, typemask)) \
    X(sq_setreleasehook, 0x608220, void, (HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook), (v, idx, hook)) \
    X(sq_setroottable, 0x6082A0, SQRESULT, (HSQUIRRELVM v), (v)) \
    X(sq_settop, 0x608330, void, (HSQUIRRELVM v, SQInteger newtop), (v, newtop)) \
    X(sq_stackinfos, 0x608D60, SQRESULT, (HSQUIRRELVM v, SQInteger level, SQStackInfos* si), (v, level, si)) \
    X(sq_throwerror, 0x6083A0, SQRESULT, (HSQUIRRELVM v, const SQChar* err), (v, err)) \
    X(sq_tobool, 0x608430, void, (HSQUIRRELVM v, SQInteger idx, SQBool* b), (v, idx, b)) \
    X(sq_tostring, 0x608480, SQRESULT, (HSQUIRRELVM v, SQInteger idx), (v, idx)) \
    X(sq_wakeupvm, 0x608510, SQRESULT, (HSQUIRRELVM v, SQBool resumedret, SQBool retval, SQBool raiseerror, SQBool throwerror), (v, resumedret, retval, raiseerror, throwerror)) \
    X(sq_weakref, 0x608730, void, (HSQUIRRELVM v, SQInteger idx), (v, idx))

// X(name, result, (parameters)) for the standard API functions the host's build left out.
#define HXZA_UNBOUND_SQUIRREL_FUNCTIONS(X) \
    X(sq_close, void, (HSQUIRRELVM)) \
    X(sq_setforeignptr, void, (HSQUIRRELVM, SQUserPointer)) \
    X(sq_getforeignptr, SQUserPointer, (HSQUIRRELVM)) \
    X(sq_suspendvm, SQRESULT, (HSQUIRRELVM)) \
    X(sq_reservestack, SQRESULT, (HSQUIRRELVM, SQInteger)) \
    X(sq_cmp, SQInteger, (HSQUIRRELVM)) \
    X(sq_newarray, void, (HSQUIRRELVM, SQInteger)) \
    X(sq_pushuserpointer, void, (HSQUIRRELVM, SQUserPointer)) \
    X(sq_getbase, SQRESULT, (HSQUIRRELVM, SQInteger)) \
    X(sq_instanceof, SQBool, (HSQUIRRELVM)) \
    X(sq_getthread, SQRESULT, (HSQUIRRELVM, SQInteger, HSQUIRRELVM*)) \
    X(sq_settypetag, SQRESULT, (HSQUIRRELVM, SQInteger, SQUserPointer)) \
    X(sq_gettypetag, SQRESULT, (HSQUIRRELVM, SQInteger, SQUserPointer*)) \
    X(sq_getfunctioninfo, SQRESULT, (HSQUIRRELVM, SQInteger, SQFunctionInfo*)) \
    X(sq_getclosureinfo, SQRESULT, (HSQUIRRELVM, SQInteger, SQUnsignedInteger*, SQUnsignedInteger*)) \
    X(sq_setclassudsize, SQRESULT, (HSQUIRRELVM, SQInteger, SQInteger)) \
    X(sq_newclass, SQRESULT, (HSQUIRRELVM, SQBool)) \
    X(sq_getdefaultdelegate, SQRESULT, (HSQUIRRELVM, SQObjectType)) \
    X(sq_pushconsttable, void, (HSQUIRRELVM)) \
    X(sq_deleteslot, SQRESULT, (HSQUIRRELVM, SQInteger, SQBool)) \
    X(sq_set, SQRESULT, (HSQUIRRELVM, SQInteger)) \
    X(sq_arrayresize, SQRESULT, (HSQUIRRELVM, SQInteger, SQInteger)) \
    X(sq_arrayreverse, SQRESULT, (HSQUIRRELVM, SQInteger)) \
    X(sq_arrayremove, SQRESULT, (HSQUIRRELVM, SQInteger, SQInteger)) \
    X(sq_arrayinsert, SQRESULT, (HSQUIRRELVM, SQInteger, SQInteger)) \
    X(sq_clone, SQRESULT, (HSQUIRRELVM, SQInteger)) \
    X(sq_setfreevariable, SQRESULT, (HSQUIRRELVM, SQInteger, SQUnsignedInteger)) \
    X(sq_resume, SQRESULT, (HSQUIRRELVM, SQBool, SQBool)) \
    X(sq_getfreevariable, const SQChar*, (HSQUIRRELVM, SQInteger, SQUnsignedInteger)) \
    X(sq_reseterror, void, (HSQUIRRELVM)) \
    X(sq_getobjtypetag, SQRESULT, (const HSQOBJECT*, SQUserPointer*)) \
    X(sq_writeclosure, SQRESULT, (HSQUIRRELVM, SQWRITEFUNC, SQUserPointer))

namespace hxza::host::squirrel {

// Where the host has just created its VM, with the VM handle as its first argument; the loader
// jumps from here into its VM hook, which returns to the host's caller.
inline constexpr HostOffset vmCreatedSite = 0x1FA7AE;

// bool (SQVM*, SQObject* container, SQObject* key, SQObject* value, SQObject* iterator,
//       SQInteger unused, int exitPosition, int* jump): one step of a foreach loop.
inline constexpr HostOffset foreachStepRoutine = 0x614E80;
// The exit position handed to foreachStepRoutine; it writes it back when the loop has ended.
inline constexpr int foreachExitPosition = 666;

// SQObject as the host lays it out.
static_assert(sizeof(SQObject) == 16);
// The loader reads host stack slots as the SDK's SQObject, so these asserts stop the build if the
// SDK header's type field or value union sits anywhere other than where the host puts them.
static_assert(offsetof(SQObject, _type) == 0x00);
// The value union starts at byte 8, so together with the 16-byte size check each slot is one type
// word followed by one 8-byte value.
static_assert(offsetof(SQObject, _unVal) == 0x08);

// Only two fields of the host's shared state are known; everything else is opaque padding that
// must never be written through this struct.
struct SharedState {
    // Padding sized so that the print callback lands exactly at 0x148; changing it moves every
    // later field.
    std::uint8_t unknown000[0x148];
    // The print callback as stored by the host, the same kind of value sq_getprintfunc returns,
    // readable or replaceable in place through a VM's sharedState.
    SQPRINTFUNCTION printFunction;   // 0x148
    // A single unknown byte, so the exception flag that follows sits at 0x151 with no alignment
    // padding between them.
    std::uint8_t unknown150[1];      // 0x150
    // A one-byte flag; writing anything other than 0 or 1 leaves the field outside the range the
    // host uses.
    std::uint8_t notifyAllExceptions; // 0x151: 0 or 1
};
// If a padding array is resized by mistake, these asserts fail the build instead of letting reads
// hit the wrong bytes.
static_assert(offsetof(SharedState, printFunction) == 0x148);
static_assert(offsetof(SharedState, notifyAllExceptions) == 0x151);

// A partial view of the host VM with just the stack bookkeeping and the link to the shared state;
// only a pointer received from the host should be cast to it.
struct VM {
    // 0x30 unknown bytes before the stack pointer.
    std::uint8_t unknown00[0x30];
    // Slots are contiguous SQObjects, so the slot at absolute position n is stack[n].
    SQObject* stack;                 // 0x30: first slot of the value stack
    // 0x38 + 0x28 = 0x60, placing top right after this gap.
    std::uint8_t unknown38[0x28];
    // Slots below this position are in use; pushing writes stack[top] and then increments it.
    SQInteger top;                   // 0x60: first free slot
    // Positive index i names stack[stackBase + i - 1], and, as in Squirrel, a negative index i
    // names stack[top + i]. For example, with stackBase 10 and top 13, index 1 is stack[10], index
    // 3 and index -1 are both stack[12], and top - stackBase gives 3 values in the frame.
    SQInteger stackBase;             // 0x68: the slot stack index 1 names
    // 0x70 + 0xA8 = 0x118, which brings the layout to the sharedState pointer.
    std::uint8_t unknown70[0xA8];
    // The route from any VM to its print callback and exception flag.
    SharedState* sharedState;        // 0x118
};
// Each assert matches one field comment above; an offset change must update the padding and the
// assert together.
static_assert(offsetof(VM, stack) == 0x30);
static_assert(offsetof(VM, top) == 0x60);
static_assert(offsetof(VM, stackBase) == 0x68);
static_assert(offsetof(VM, sharedState) == 0x118);

// Header of every reference-counted value (strings, tables, closures, ...).
struct RefCounted {
    // Points at an array of functions that each take the value itself; releaseEntry selects the
    // one used to release it.
    void (**virtualTable)(RefCounted*); // 0x00: entry 1 releases the value
    // A 64-bit count stored straight after the table pointer, shared by every kind of counted
    // value.
    std::uint64_t referenceCount;       // 0x08
};
// The header must start the object, so a pointer to any counted value can be read as a RefCounted.
static_assert(offsetof(RefCounted, virtualTable) == 0x00);
// A count at 8 means the header is exactly two machine words.
static_assert(offsetof(RefCounted, referenceCount) == 0x08);
// Releasing a value means calling virtualTable[releaseEntry](value), that is, the second entry of
// its table.
inline constexpr std::size_t releaseEntry = 1;

// Characters of a string value, NUL-terminated.
inline constexpr std::size_t stringCharactersOffset = 0x38;

} // namespace hxza::host::squirrel
