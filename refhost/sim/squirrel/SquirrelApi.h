/*
 * Declares the C-linkage functions whose addresses Routines.cpp stores in kSquirrelRoutines: one
 * for each entry of REFHOST_SQ_FORWARDED_ROUTINES, then refhost_sq_foreach. Routines.cpp checks at
 * compile time that each listed function's parameter count equals the count in RoutineList.h. It
 * also uses each return type to decide whether a result can be forced: forceResult throws for the
 * void ones. A forced result reaches the caller through recorder::forcedAs, which turns the raw 64
 * bits into an address for pointer results, keeps only the low bit for bool, and uses static_cast
 * for every other type.
 */
#pragma once
// The host VM's API functions: the 78 that the loader forwards to, each with the published
// Squirrel 3 argument list that the host build has, plus the host's iteration primitive. They
// carry a refhost_ prefix so that they never clash with the loader's own exports of the published
// names when both live in one process; the reference host reaches them through the jump stubs at
// their host offsets (SquirrelRoutines.h).
//
// Every call first records its raw arguments (SquirrelRoutines.h: lastCall) and, when a test has
// forced a result for the function, returns that result without doing anything else.

#include "SquirrelRecords.h"

extern "C" {

// Returns nothing, so forceResult throws for it. A test sees the call only through
// lastCall("sq_addref"), whose arguments hold the VM and po as 64-bit values.
void refhost_sq_addref(refhost::sq::HSQUIRRELVM v, refhost::sq::HSQOBJECT* po);
// Its SQRESULT can be forced, and forcedAs converts the raw value with static_cast, so forcing all
// bits set gives -1.
refhost::sq::SQRESULT refhost_sq_arrayappend(refhost::sq::HSQUIRRELVM v,
                                             refhost::sq::SQInteger idx);
refhost::sq::SQRESULT refhost_sq_arraypop(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx,
                                          refhost::sq::SQBool pushval);
refhost::sq::SQRESULT refhost_sq_bindenv(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx);
// Model.cpp's callTableFunction runs scripts through model::call instead of this function. Its
// helper calls therefore never add to this record and never pick up a result forced here.
refhost::sq::SQRESULT refhost_sq_call(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger params,
                                      refhost::sq::SQBool retval, refhost::sq::SQBool raiseerror);
refhost::sq::SQRESULT refhost_sq_clear(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx);
// The VM is its only parameter, which matches the count of 1 given for collectgarbage in
// RoutineList.h.
refhost::sq::SQInteger refhost_sq_collectgarbage(refhost::sq::HSQUIRRELVM v);
// Both compile functions take five parameters. Changing either parameter list without changing the
// matching count in RoutineList.h stops the build at the static_assert in Routines.cpp.
refhost::sq::SQRESULT refhost_sq_compile(refhost::sq::HSQUIRRELVM v,
                                         refhost::sq::SQLEXREADFUNC read,
                                         refhost::sq::SQUserPointer p,
                                         const refhost::sq::SQChar* sourcename,
                                         refhost::sq::SQBool raiseerror);
refhost::sq::SQRESULT refhost_sq_compilebuffer(refhost::sq::HSQUIRRELVM v,
                                               const refhost::sq::SQChar* s,
                                               refhost::sq::SQInteger size,
                                               const refhost::sq::SQChar* sourcename,
                                               refhost::sq::SQBool raiseerror);
refhost::sq::SQRESULT refhost_sq_createinstance(refhost::sq::HSQUIRRELVM v,
                                                refhost::sq::SQInteger idx);
// Returns nothing, so a test can observe it only through its call record or the VM's later state.
void refhost_sq_enabledebuginfo(refhost::sq::HSQUIRRELVM v, refhost::sq::SQBool enable);
// free, malloc and realloc take no VM. Their records hold only pointers and sizes.
void refhost_sq_free(void* p, refhost::sq::SQUnsignedInteger size);
refhost::sq::SQRESULT refhost_sq_get(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx);
refhost::sq::SQRESULT refhost_sq_getattributes(refhost::sq::HSQUIRRELVM v,
                                               refhost::sq::SQInteger idx);
refhost::sq::SQRESULT refhost_sq_getbool(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx,
                                         refhost::sq::SQBool* b);
refhost::sq::SQRESULT refhost_sq_getclass(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx);
refhost::sq::SQRESULT refhost_sq_getdelegate(refhost::sq::HSQUIRRELVM v,
                                             refhost::sq::SQInteger idx);
refhost::sq::SQRESULT refhost_sq_getfloat(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx,
                                          refhost::sq::SQFloat* f);
refhost::sq::SQRESULT refhost_sq_getinstanceup(refhost::sq::HSQUIRRELVM v,
                                               refhost::sq::SQInteger idx,
                                               refhost::sq::SQUserPointer* p,
                                               refhost::sq::SQUserPointer typetag);
refhost::sq::SQRESULT refhost_sq_getinteger(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx,
                                            refhost::sq::SQInteger* i);
// Void, so forceResult rejects it.
void refhost_sq_getlasterror(refhost::sq::HSQUIRRELVM v);
const refhost::sq::SQChar* refhost_sq_getlocal(refhost::sq::HSQUIRRELVM v,
                                               refhost::sq::SQUnsignedInteger level,
                                               refhost::sq::SQUnsignedInteger idx);
// The result is a function pointer, which std::is_pointer_v counts as a pointer. A forced value is
// therefore reinterpreted through uintptr_t as the function to return.
refhost::sq::SQPRINTFUNCTION refhost_sq_getprintfunc(refhost::sq::HSQUIRRELVM v);
// A forced result is returned as the buffer address itself, and nothing else runs.
refhost::sq::SQChar* refhost_sq_getscratchpad(refhost::sq::HSQUIRRELVM v,
                                              refhost::sq::SQInteger minsize);
refhost::sq::SQInteger refhost_sq_getsize(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx);
refhost::sq::SQRESULT refhost_sq_getstackobj(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx,
                                             refhost::sq::HSQOBJECT* po);
refhost::sq::SQRESULT refhost_sq_getstring(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx,
                                           const refhost::sq::SQChar** c);
refhost::sq::SQInteger refhost_sq_gettop(refhost::sq::HSQUIRRELVM v);
refhost::sq::SQObjectType refhost_sq_gettype(refhost::sq::HSQUIRRELVM v,
                                             refhost::sq::SQInteger idx);
refhost::sq::SQRESULT refhost_sq_getuserdata(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx,
                                             refhost::sq::SQUserPointer* p,
                                             refhost::sq::SQUserPointer* typetag);
refhost::sq::SQRESULT refhost_sq_getuserpointer(refhost::sq::HSQUIRRELVM v,
                                                refhost::sq::SQInteger idx,
                                                refhost::sq::SQUserPointer* p);
refhost::sq::SQInteger refhost_sq_getvmstate(refhost::sq::HSQUIRRELVM v);
refhost::sq::SQRESULT refhost_sq_getweakrefval(refhost::sq::HSQUIRRELVM v,
                                               refhost::sq::SQInteger idx);
// A forced value comes back as an address, and no allocation is made for it.
void* refhost_sq_malloc(refhost::sq::SQUnsignedInteger size);
void refhost_sq_move(refhost::sq::HSQUIRRELVM dest, refhost::sq::HSQUIRRELVM src,
                     refhost::sq::SQInteger idx);
void refhost_sq_newclosure(refhost::sq::HSQUIRRELVM v, refhost::sq::SQFUNCTION func,
                           refhost::sq::SQUnsignedInteger nfreevars);
refhost::sq::SQRESULT refhost_sq_newslot(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx,
                                         refhost::sq::SQBool bstatic);
void refhost_sq_newtable(refhost::sq::HSQUIRRELVM v);
refhost::sq::HSQUIRRELVM refhost_sq_newthread(refhost::sq::HSQUIRRELVM friendvm,
                                              refhost::sq::SQInteger initialstacksize);
refhost::sq::SQUserPointer refhost_sq_newuserdata(refhost::sq::HSQUIRRELVM v,
                                                  refhost::sq::SQUnsignedInteger size);
// openVM in Model.cpp builds its VMs from model functions instead. A VM made that way leaves this
// function's record untouched.
refhost::sq::HSQUIRRELVM refhost_sq_open(refhost::sq::SQInteger initialstacksize);
void refhost_sq_pop(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger nelemstopop);
void refhost_sq_poptop(refhost::sq::HSQUIRRELVM v);
void refhost_sq_push(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx);
void refhost_sq_pushbool(refhost::sq::HSQUIRRELVM v, refhost::sq::SQBool b);
void refhost_sq_pushfloat(refhost::sq::HSQUIRRELVM v, refhost::sq::SQFloat f);
void refhost_sq_pushinteger(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger n);
void refhost_sq_pushnull(refhost::sq::HSQUIRRELVM v);
// The only declaration here that takes an HSQOBJECT by value. record's byValue parameter can copy
// a whole Object into the call record's object bytes, beside the 64-bit arguments.
void refhost_sq_pushobject(refhost::sq::HSQUIRRELVM v, refhost::sq::HSQOBJECT obj);
void refhost_sq_pushregistrytable(refhost::sq::HSQUIRRELVM v);
void refhost_sq_pushroottable(refhost::sq::HSQUIRRELVM v);
void refhost_sq_pushstring(refhost::sq::HSQUIRRELVM v, const refhost::sq::SQChar* s,
                           refhost::sq::SQInteger len);
refhost::sq::SQRESULT refhost_sq_rawdeleteslot(refhost::sq::HSQUIRRELVM v,
                                               refhost::sq::SQInteger idx,
                                               refhost::sq::SQBool pushval);
refhost::sq::SQRESULT refhost_sq_rawget(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx);
refhost::sq::SQRESULT refhost_sq_rawset(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx);
refhost::sq::SQRESULT refhost_sq_readclosure(refhost::sq::HSQUIRRELVM v,
                                             refhost::sq::SQREADFUNC readf,
                                             refhost::sq::SQUserPointer up);
void* refhost_sq_realloc(void* p, refhost::sq::SQUnsignedInteger oldsize,
                         refhost::sq::SQUnsignedInteger newsize);
// Unlike addref, it has a result, so forceResult accepts it.
refhost::sq::SQBool refhost_sq_release(refhost::sq::HSQUIRRELVM v, refhost::sq::HSQOBJECT* po);
void refhost_sq_remove(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx);
// Takes only the object pointer and no VM, which matches the single argument listed for it.
void refhost_sq_resetobject(refhost::sq::HSQOBJECT* po);
refhost::sq::SQRESULT refhost_sq_setattributes(refhost::sq::HSQUIRRELVM v,
                                               refhost::sq::SQInteger idx);
void refhost_sq_setcompilererrorhandler(refhost::sq::HSQUIRRELVM v, refhost::sq::SQCOMPILERERROR f);
refhost::sq::SQRESULT refhost_sq_setconsttable(refhost::sq::HSQUIRRELVM v);
void refhost_sq_setdebughook(refhost::sq::HSQUIRRELVM v);
refhost::sq::SQRESULT refhost_sq_setdelegate(refhost::sq::HSQUIRRELVM v,
                                             refhost::sq::SQInteger idx);
void refhost_sq_seterrorhandler(refhost::sq::HSQUIRRELVM v);
refhost::sq::SQRESULT refhost_sq_setinstanceup(refhost::sq::HSQUIRRELVM v,
                                               refhost::sq::SQInteger idx,
                                               refhost::sq::SQUserPointer p);
refhost::sq::SQRESULT refhost_sq_setnativeclosurename(refhost::sq::HSQUIRRELVM v,
                                                      refhost::sq::SQInteger idx,
                                                      const refhost::sq::SQChar* name);
refhost::sq::SQRESULT refhost_sq_setparamscheck(refhost::sq::HSQUIRRELVM v,
                                                refhost::sq::SQInteger nparamscheck,
                                                const refhost::sq::SQChar* typemask);
void refhost_sq_setreleasehook(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx,
                               refhost::sq::SQRELEASEHOOK hook);
refhost::sq::SQRESULT refhost_sq_setroottable(refhost::sq::HSQUIRRELVM v);
void refhost_sq_settop(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger newtop);
refhost::sq::SQRESULT refhost_sq_stackinfos(refhost::sq::HSQUIRRELVM v,
                                            refhost::sq::SQInteger level,
                                            refhost::sq::SQStackInfos* si);
refhost::sq::SQRESULT refhost_sq_throwerror(refhost::sq::HSQUIRRELVM v,
                                            const refhost::sq::SQChar* err);
void refhost_sq_tobool(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx,
                       refhost::sq::SQBool* b);
refhost::sq::SQRESULT refhost_sq_tostring(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx);
// Five parameters, the VM and four flags, each held in its own slot of the call record.
refhost::sq::SQRESULT refhost_sq_wakeupvm(refhost::sq::HSQUIRRELVM v, refhost::sq::SQBool wakeupret,
                                          refhost::sq::SQBool retval,
                                          refhost::sq::SQBool raiseerror,
                                          refhost::sq::SQBool throwerror);
// The last listed routine. refhost_sq_foreach, declared after it, is the one function that is not
// in RoutineList.h and that the argument-count check does not cover.
void refhost_sq_weakref(refhost::sq::HSQUIRRELVM v, refhost::sq::SQInteger idx);

// The host's iteration primitive (the VM's foreach step), with the host's stock argument list.
// One step over `container` from the position in `iterator` (null: the start; an integer: the
// position after the element found last). On an element: writes its key and value (counting
// references), advances `iterator`, sets *jump to a value other than `exitpos` and returns true.
// At the end: sets *jump to `exitpos` and returns true. Returns false, with the VM's last error
// set, when the container cannot be iterated. `unused` is the host's generator-resume argument,
// which the model has no use for.
bool refhost_sq_foreach(refhost::sq::HSQUIRRELVM v, refhost::sq::HSQOBJECT* container,
                        refhost::sq::HSQOBJECT* key, refhost::sq::HSQOBJECT* value,
                        refhost::sq::HSQOBJECT* iterator, refhost::sq::SQInteger unused,
                        int exitpos, int* jump);

} // extern "C"
