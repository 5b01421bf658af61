// The Squirrel API exports: forwards to the host's own functions, the few functions the loader
// implements on the host VM's records, and stand-ins for the functions the host lacks.

#include <HXZAModLoader/Squirrel.h>

#include "core/Log.h"
#include "host/HostMemory.h"
#include "host/layout/Squirrel.h"

#include <string_view>
#include <type_traits>

namespace {

namespace sq = hxza::host::squirrel;

// Forwards fetch the base anew on every call and hand every argument on untouched.
#define HXZA_FORWARD(name, offset, Result, Params, Args) \
    Result name Params { return hxza::host::routine<Result(*) Params>(offset) Args; }

sq::VM* vmOf(HSQUIRRELVM v) {
    return reinterpret_cast<sq::VM*>(v);
}

// Stack index as Squirrel reads it: 1 and up count from the stack base, -1 is the topmost value.
SQObject& slotAt(sq::VM* vm, SQInteger index) {
    return vm->stack[index >= 0 ? vm->stackBase + index - 1 : vm->top + index];
}

bool isRefCounted(const SQObject& object) {
    return (object._type & SQOBJECT_REF_COUNTED) != 0;
}

void addReference(const SQObject& object) {
    if (isRefCounted(object)) {
        ++static_cast<sq::RefCounted*>(object._unVal.pUserPointer)->referenceCount;
    }
}

// Drops one reference; the host's value releases itself through its virtual table when the
// last one goes. Called through the raw table entry: the host's classes are not ours.
void dropReference(SQObject& object) {
    if (!isRefCounted(object)) {
        return;
    }
    auto* value = static_cast<sq::RefCounted*>(object._unVal.pUserPointer);
    if (--value->referenceCount == 0) {
        value->virtualTable[sq::releaseEntry](value);
    }
    object._type = OT_NULL;
    object._unVal.raw = 0;
}

// Holds one counted reference for as long as it lives, so every path out of sq_next drops it.
class CountedObject {
public:
    CountedObject() : object_{OT_NULL, {}} {}
    explicit CountedObject(const SQObject& object) : object_(object) { addReference(object_); }
    ~CountedObject() { dropReference(object_); }
    CountedObject(const CountedObject&) = delete;
    CountedObject& operator=(const CountedObject&) = delete;
    SQObject* get() { return &object_; }

private:
    SQObject object_;
};

void pushCounted(sq::VM* vm, const SQObject& object) {
    SQObject& slot = vm->stack[vm->top];
    addReference(object);
    SQObject old = slot;
    slot = object;
    dropReference(old);
    ++vm->top;
}

void reportUnbound(std::string_view name) {
    HXZA_LOG(error) << fmt::format("{} is not available in this host", name);
}

// What an unbound function returns: SQ_ERROR for results, nothing, or a null/zero value.
// SQRESULT and SQInteger are one type, so sq_cmp, whose SQInteger is an ordering and not a
// result code, is told apart by name: it answers 0.
template <class Result>
Result unboundResult([[maybe_unused]] std::string_view name) {
    if constexpr (std::is_same_v<Result, SQRESULT>) {
        return name == "sq_cmp" ? 0 : SQ_ERROR;
    } else if constexpr (!std::is_void_v<Result>) {
        return Result{};
    }
}

#define HXZA_UNBOUND(name, Result, Params)   \
    Result name Params {                      \
        reportUnbound(#name);                 \
        return unboundResult<Result>(#name);  \
    }

} // namespace

extern "C" {

HXZA_HOST_SQUIRREL_FUNCTIONS(HXZA_FORWARD)

HXZA_UNBOUND_SQUIRREL_FUNCTIONS(HXZA_UNBOUND)

void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc) {
    vmOf(v)->sharedState->printFunction = printfunc;
}

void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable) {
    vmOf(v)->sharedState->notifyAllExceptions = enable != 0 ? 1 : 0;
}

SQBool sq_objtobool(const HSQOBJECT* o) {
    return o->_type == OT_BOOL ? static_cast<SQBool>(o->_unVal.nInteger) : 0;
}

SQInteger sq_objtointeger(const HSQOBJECT* o) {
    if ((o->_type & SQOBJECT_NUMERIC) == 0) {
        return 0;
    }
    return o->_type == OT_FLOAT ? static_cast<SQInteger>(o->_unVal.fFloat) : o->_unVal.nInteger;
}

SQFloat sq_objtofloat(const HSQOBJECT* o) {
    if ((o->_type & SQOBJECT_NUMERIC) == 0) {
        return 0.0f;
    }
    return o->_type == OT_INTEGER ? static_cast<SQFloat>(o->_unVal.nInteger) : o->_unVal.fFloat;
}

const SQChar* sq_objtostring(const HSQOBJECT* o) {
    if (o->_type != OT_STRING) {
        return nullptr;
    }
    return static_cast<const SQChar*>(o->_unVal.pUserPointer) + sq::stringCharactersOffset;
}

SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx) {
    sq::VM* vm = vmOf(v);
    CountedObject container(slotAt(vm, idx));
    SQObject& iterator = slotAt(vm, -1);
    CountedObject key;
    CountedObject value;
    if (container.get()->_type == OT_GENERATOR) {
        return sq_throwerror(v, "cannot iterate a generator");
    }
    using ForeachStep = bool (*)(sq::VM*, SQObject*, SQObject*, SQObject*, SQObject*, SQInteger, int, int*);
    int jump = 0;
    const bool stepped = hxza::host::routine<ForeachStep>(sq::foreachStepRoutine)(
        vm, container.get(), key.get(), value.get(), &iterator, 0, sq::foreachExitPosition, &jump);
    if (!stepped || jump == sq::foreachExitPosition) {
        return SQ_ERROR;
    }
    pushCounted(vm, *key.get());
    pushCounted(vm, *value.get());
    return SQ_OK;
}

} // extern "C"
