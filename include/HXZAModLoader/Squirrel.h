#pragma once
// The host's Squirrel 3 API, exported by HXZAModLoader.dll under the standard names. Plug-ins link
// against the loader instead of a Squirrel library of their own and drive the host's VM with it.
// Types follow the host's 64-bit build: 64-bit integers, 32-bit floats.
//
// Functions the host offers are passed straight on. sq_next, sq_notifyallexceptions,
// sq_setprintfunc and the sq_objto* readers are the loader's own, working on the host's records.
// The rest of the standard API (marked HXZA_NOT_IN_GAME) is exported for linking but the host
// has no counterpart: such a function logs an error and returns SQ_ERROR (or null, 0, or
// nothing), and a plug-in that uses one gets a compile-time warning.

#include <HXZAModLoader/Platform.h>

#include <cstdint>

// 64-bit, so ScriptBinding's narrower integer parameters keep only the low bits: 300 read into a
// std::uint8_t gives 44.
typedef std::int64_t SQInteger;
typedef std::uint64_t SQUnsignedInteger;
// 64 bits wide here; ScriptBinding tests a truth value as != SQFalse rather than against SQTrue.
typedef std::uint64_t SQBool;
typedef float SQFloat;
typedef SQInteger SQRESULT;
typedef char SQChar;
typedef void* SQUserPointer;
typedef std::uint64_t SQRawObjectVal;

#define SQTrue (1)
#define SQFalse (0)
#define SQ_OK (0)
#define SQ_ERROR (-1)
// A success may be SQ_OK or any non-negative value, so test results with these macros rather than
// comparing them with SQ_OK.
#define SQ_FAILED(res) ((res) < 0)
#define SQ_SUCCEEDED(res) ((res) >= 0)

// Flags in the high byte, shared by many types; the low bits name the type itself, so OT_INTEGER
// is 0x05000002 (numeric, can be false, type bit 2).
#define SQOBJECT_REF_COUNTED 0x08000000
#define SQOBJECT_NUMERIC 0x04000000
#define SQOBJECT_DELEGABLE 0x02000000
#define SQOBJECT_CANBEFALSE 0x01000000

// Fixed at 4 bytes so that it fills the first field of an SQObject exactly.
enum SQObjectType : std::uint32_t {
    // 0x01000001; ScriptBinding's Optional compares sq_gettype with this value to tell a passed
    // null from a value.
    OT_NULL = 0x00000001 | SQOBJECT_CANBEFALSE,
    OT_INTEGER = 0x00000002 | SQOBJECT_NUMERIC | SQOBJECT_CANBEFALSE,
    OT_FLOAT = 0x00000004 | SQOBJECT_NUMERIC | SQOBJECT_CANBEFALSE,
    OT_BOOL = 0x00000008 | SQOBJECT_CANBEFALSE,
    OT_STRING = 0x00000010 | SQOBJECT_REF_COUNTED,
    OT_TABLE = 0x00000020 | SQOBJECT_REF_COUNTED | SQOBJECT_DELEGABLE,
    OT_ARRAY = 0x00000040 | SQOBJECT_REF_COUNTED,
    OT_USERDATA = 0x00000080 | SQOBJECT_REF_COUNTED | SQOBJECT_DELEGABLE,
    OT_CLOSURE = 0x00000100 | SQOBJECT_REF_COUNTED,
    OT_NATIVECLOSURE = 0x00000200 | SQOBJECT_REF_COUNTED,
    OT_GENERATOR = 0x00000400 | SQOBJECT_REF_COUNTED,
    OT_USERPOINTER = 0x00000800,
    OT_THREAD = 0x00001000 | SQOBJECT_REF_COUNTED,
    OT_FUNCPROTO = 0x00002000 | SQOBJECT_REF_COUNTED,
    OT_CLASS = 0x00004000 | SQOBJECT_REF_COUNTED,
    OT_INSTANCE = 0x00008000 | SQOBJECT_REF_COUNTED | SQOBJECT_DELEGABLE,
    OT_WEAKREF = 0x00010000 | SQOBJECT_REF_COUNTED,
    OT_OUTER = 0x00020000 | SQOBJECT_REF_COUNTED,
};

struct SQVM;
typedef SQVM* HSQUIRRELVM;

// A 16-byte object handle: type tag, then the value (an integer, a float in the low 4 bytes, or
// a pointer to a reference-counted value).
struct SQObject {
    // The 4-byte tag is followed by 4 bytes of padding, so the 8-byte union starts at offset 8;
    // that gives the 16 bytes the assertion below checks.
    SQObjectType _type;
    union {
        SQInteger nInteger;
        SQFloat fFloat;
        SQUserPointer pUserPointer;
        // The whole 8-byte value as one unsigned integer, whatever the tag says it holds.
        SQRawObjectVal raw;
    } _unVal;
};
typedef SQObject HSQOBJECT;
static_assert(sizeof(HSQOBJECT) == 16, "object handles are 16 bytes in the host's VM");

struct SQStackInfos {
    const SQChar* funcname;
    const SQChar* source;
    SQInteger line;
};

struct SQFunctionInfo {
    SQUserPointer funcid;
    const SQChar* name;
    const SQChar* source;
};

// Returns 1 when it pushed a result for the script and 0 to give the script null, as callNative
// does; a negative value raises the error set with sq_throwerror.
typedef SQInteger (*SQFUNCTION)(HSQUIRRELVM);
// Called with the object's user pointer and size when the VM frees the object.
typedef SQInteger (*SQRELEASEHOOK)(SQUserPointer, SQInteger size);
typedef void (*SQCOMPILERERROR)(HSQUIRRELVM, const SQChar* desc, const SQChar* source, SQInteger line,
                                SQInteger column);
// The second argument is a printf format, so text that may hold % must be passed as the argument
// of a "%s" format.
typedef void (*SQPRINTFUNCTION)(HSQUIRRELVM, const SQChar*, ...);
typedef SQInteger (*SQWRITEFUNC)(SQUserPointer, SQUserPointer, SQInteger);
typedef SQInteger (*SQREADFUNC)(SQUserPointer, SQUserPointer, SQInteger);
typedef SQInteger (*SQLEXREADFUNC)(SQUserPointer);

extern "C" {

// vm
HXZA_API HSQUIRRELVM sq_open(SQInteger initialstacksize);
HXZA_API HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize);
// Pops the closure at the top of the stack and makes it the VM's error handler.
HXZA_API void sq_seterrorhandler(HSQUIRRELVM v);
HXZA_NOT_IN_GAME HXZA_API void sq_close(HSQUIRRELVM v);
HXZA_NOT_IN_GAME HXZA_API void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p);
HXZA_NOT_IN_GAME HXZA_API SQUserPointer sq_getforeignptr(HSQUIRRELVM v);
HXZA_API void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc);
HXZA_API SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_suspendvm(HSQUIRRELVM v);
HXZA_API SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool resumedret, SQBool retval, SQBool raiseerror,
                              SQBool throwerror);
HXZA_API SQInteger sq_getvmstate(HSQUIRRELVM v);

// compiler
HXZA_API SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename,
                             SQBool raiseerror);
HXZA_API SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename,
                                   SQBool raiseerror);
HXZA_API void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable);
HXZA_API void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable);
HXZA_API void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f);

// stack operations
HXZA_API void sq_push(HSQUIRRELVM v, SQInteger idx);
// Removes nelemstopop values from the top; sq_poptop below removes exactly one.
HXZA_API void sq_pop(HSQUIRRELVM v, SQInteger nelemstopop);
HXZA_API void sq_poptop(HSQUIRRELVM v);
HXZA_API void sq_remove(HSQUIRRELVM v, SQInteger idx);
// The index of the top slot, which is also the count of values in the current frame; callNative
// takes it as the index of the closure's free variable.
HXZA_API SQInteger sq_gettop(HSQUIRRELVM v);
HXZA_API void sq_settop(HSQUIRRELVM v, SQInteger newtop);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_reservestack(HSQUIRRELVM v, SQInteger nsize);
HXZA_NOT_IN_GAME HXZA_API SQInteger sq_cmp(HSQUIRRELVM v);
HXZA_API void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx);

// object creation handling
HXZA_API SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size);
HXZA_API void sq_newtable(HSQUIRRELVM v);
HXZA_NOT_IN_GAME HXZA_API void sq_newarray(HSQUIRRELVM v, SQInteger size);
// Pops nfreevars values from the top and binds them as free variables; a native closure then finds
// them just above its arguments, which is why the adapters read their user data at -1.
HXZA_API void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars);
HXZA_API SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask);
HXZA_API SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger idx);
// A len of -1 takes the text up to its terminating zero; pushResult passes -1 for const char* and
// the exact size for other text, so a std::string with an embedded zero is pushed whole.
HXZA_API void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len);
HXZA_API void sq_pushfloat(HSQUIRRELVM v, SQFloat f);
HXZA_API void sq_pushinteger(HSQUIRRELVM v, SQInteger n);
HXZA_API void sq_pushbool(HSQUIRRELVM v, SQBool b);
HXZA_NOT_IN_GAME HXZA_API void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p);
HXZA_API void sq_pushnull(HSQUIRRELVM v);
HXZA_API SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx);
HXZA_API SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx);
HXZA_NOT_IN_GAME HXZA_API SQBool sq_instanceof(HSQUIRRELVM v);
// Pushes the value's string form and leaves it for the caller to pop, as TextArgument does once it
// has copied the text.
HXZA_API SQRESULT sq_tostring(HSQUIRRELVM v, SQInteger idx);
HXZA_API void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b);
// The characters belong to the string on the stack; copy them before that value is popped.
HXZA_API SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c);
HXZA_API SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i);
HXZA_API SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f);
HXZA_API SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM* thread);
HXZA_API SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p);
// Stores the address of the user data's memory block; the adapters keep a pointer's bytes there
// and copy them out with memcpy.
HXZA_API SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer* typetag);
HXZA_API void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook);
// A buffer owned by the VM and reused by later calls, so its contents do not last past the next
// request.
HXZA_API SQChar* sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_getfunctioninfo(HSQUIRRELVM v, SQInteger level, SQFunctionInfo* fi);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger* nparams,
                                    SQUnsignedInteger* nfreevars);
HXZA_API SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name);
HXZA_API SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p);
HXZA_API SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase);
HXZA_API SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx);
HXZA_API SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx);
HXZA_API SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx);
HXZA_API SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx);
HXZA_API void sq_weakref(HSQUIRRELVM v, SQInteger idx);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, SQObjectType t);

// object manipulation
HXZA_API void sq_pushroottable(HSQUIRRELVM v);
HXZA_API void sq_pushregistrytable(HSQUIRRELVM v);
HXZA_NOT_IN_GAME HXZA_API void sq_pushconsttable(HSQUIRRELVM v);
HXZA_API SQRESULT sq_setroottable(HSQUIRRELVM v);
HXZA_API SQRESULT sq_setconsttable(HSQUIRRELVM v);
// Pops a value and then the key under it, and adds the pair to the table at idx; bstatic matters
// only for classes.
HXZA_API SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx);
HXZA_API SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx);
HXZA_API SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx);
HXZA_API SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx);
HXZA_API SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval);
HXZA_API SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx);
HXZA_API SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos);
HXZA_API SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx);
HXZA_API SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval);
// Used as in standard Squirrel: push null as the iterator, then each success pushes a key and a
// value to pop before the next call; the end of the container gives a failure.
HXZA_API SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx);
HXZA_API SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx);
HXZA_API SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx);

// calls
HXZA_API SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_resume(HSQUIRRELVM v, SQBool retval, SQBool raiseerror);
HXZA_API const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx);
HXZA_NOT_IN_GAME HXZA_API const SQChar* sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval);
// Sets the VM's error and returns SQ_ERROR, so a native can return its result directly.
HXZA_API SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err);
HXZA_NOT_IN_GAME HXZA_API void sq_reseterror(HSQUIRRELVM v);
HXZA_API void sq_getlasterror(HSQUIRRELVM v);

// raw object handling
HXZA_API SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po);
HXZA_API void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj);
HXZA_API void sq_addref(HSQUIRRELVM v, HSQOBJECT* po);
HXZA_API SQBool sq_release(HSQUIRRELVM v, HSQOBJECT* po);
// Sets the handle to null without releasing what it held.
HXZA_API void sq_resetobject(HSQOBJECT* po);
HXZA_API const SQChar* sq_objtostring(const HSQOBJECT* o);
HXZA_API SQBool sq_objtobool(const HSQOBJECT* o);
HXZA_API SQInteger sq_objtointeger(const HSQOBJECT* o);
HXZA_API SQFloat sq_objtofloat(const HSQOBJECT* o);
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_getobjtypetag(const HSQOBJECT* o, SQUserPointer* typetag);

// GC
HXZA_API SQInteger sq_collectgarbage(HSQUIRRELVM v);

// serialization
HXZA_NOT_IN_GAME HXZA_API SQRESULT sq_writeclosure(HSQUIRRELVM vm, SQWRITEFUNC writef, SQUserPointer up);
HXZA_API SQRESULT sq_readclosure(HSQUIRRELVM vm, SQREADFUNC readf, SQUserPointer up);

// memory
HXZA_API void* sq_malloc(SQUnsignedInteger size);
HXZA_API void* sq_realloc(void* p, SQUnsignedInteger oldsize, SQUnsignedInteger newsize);
// Takes the size the block was allocated with, or last reallocated to.
HXZA_API void sq_free(void* p, SQUnsignedInteger size);

// debug
HXZA_API SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si);
HXZA_API void sq_setdebughook(HSQUIRRELVM v);

} // extern "C"
