// The host VM's API functions. Each one records its call, returns a forced result when a test has
// set one, and otherwise does what the published Squirrel 3 API says the function does. Functions
// that need a compiler, classes or suspended threads, which the model does not have, fail the way
// the published API fails on a value of the wrong kind: the VM's last error says why and the
// result is SQ_ERROR (or null, or nothing).

#include "ModelInternal.h"
#include "Recorder.h"
#include "SquirrelApi.h"
#include "SquirrelModel.h"

#include <cstdlib>
#include <cstring>

using namespace refhost::sq;
using namespace refhost::sq::model;
using refhost::sq::recorder::bits;
using refhost::sq::recorder::forcedAs;
using refhost::sq::recorder::Id;

// Records the call of routine `name` with the given arguments.
#define RECORD(name, ...) recorder::record(Id::name, {__VA_ARGS__})
// Returns the forced result of routine `name`, if a test has set one.
#define RETURN_IF_FORCED(name, type)                                                               \
    if (type forcedResult_{}; forcedAs(Id::name, forcedResult_)) return forcedResult_

namespace {

// Sets the VM's last error to name the expected type and the actual type, and returns what fail
// returns.
SQRESULT wrongType(VM* v, const char* expected, const Object& got) {
    return fail(v, "wrong argument type, expected '%s' got '%s'", expected, typeName(got.type));
}

// A counted object that arrives from outside the model (a handle) must name a value that exists.
void checkHandle(const char* function, const HSQOBJECT& object) {
    // Only a counted value that isLive no longer reports stops the run through fatal. A handle for
    // which countedOf gives null passes unchecked.
    if (RefCounted* value = countedOf(object); value != nullptr && !isLive(value)) {
        fatal("%s: the handle names a %s at %p that does not exist", function,
              typeName(object.type), static_cast<void*>(value));
    }
}

// A slot of `self` as sq_get (with delegation) or sq_rawget (without) finds it.
bool findValue(const Object& self, const Object& key, bool raw, Object& found) {
    // A table's own slots are searched first; unless raw, the search then follows the delegate
    // chain, recursively. Arrays accept only integer keys in range: key 3 on a three-item array
    // finds nothing. Userdata has no slots of its own, so it can find a key only through its
    // delegate, and never when raw. Any other type finds nothing.
    switch (self.type) {
    case OT_TABLE: {
        const auto* table = valueOf<TableValue>(self);
        if (const std::int64_t i = findSlot(table, key); i >= 0) {
            found = table->slots[static_cast<std::size_t>(i)].value;
            return true;
        }
        return !raw && table->delegate.type == OT_TABLE &&
               findValue(table->delegate, key, raw, found);
    }
    case OT_ARRAY: {
        const auto* array = valueOf<ArrayValue>(self);
        if (key.type == OT_INTEGER && integerOf(key) >= 0 &&
            static_cast<std::size_t>(integerOf(key)) < array->items.size()) {
            found = array->items[static_cast<std::size_t>(integerOf(key))];
            return true;
        }
        return false;
    }
    case OT_USERDATA: {
        const auto* userData = valueOf<UserDataValue>(self);
        return !raw && userData->delegate.type == OT_TABLE &&
               findValue(userData->delegate, key, raw, found);
    }
    default:
        return false;
    }
}

// On success the key's stack slot is overwritten by the value, so the stack height does not
// change. With root table {a = 1} and "a" on top, top becomes 1. The key text is taken before the
// pop, because the pop may release the key.
SQRESULT getValue(VM* v, SQInteger idx, bool raw) {
    const Object self = slot(v, idx);
    const Object key = slot(v, -1);
    Object found = nullObject();
    if (findValue(self, key, raw, found)) {
        assign(slot(v, -1), found);
        return SQ_OK;
    }
    const std::string keyText = toString(key);
    pop(v, 1);
    return fail(v, "the index '%s' does not exist", keyText.c_str());
}

bool isCallable(const Object& o) {
    return o.type == OT_CLOSURE || o.type == OT_NATIVECLOSURE;
}

// Parses a sq_setparamscheck typemask: one letter per parameter, '|' joining alternatives.
bool parseTypemask(const char* typemask, std::vector<std::uint32_t>& masks) {
    static const char letters[] = "oifnstaucbgpvxyr.";
    static const std::uint32_t raw[] = {
        OT_NULL & 0xFFFFFF,     OT_INTEGER & 0xFFFFFF,  OT_FLOAT & 0xFFFFFF,
        (OT_INTEGER | OT_FLOAT) & 0xFFFFFF,             OT_STRING & 0xFFFFFF,
        OT_TABLE & 0xFFFFFF,    OT_ARRAY & 0xFFFFFF,    OT_USERDATA & 0xFFFFFF,
        (OT_CLOSURE | OT_NATIVECLOSURE) & 0xFFFFFF,     OT_BOOL & 0xFFFFFF,
        OT_GENERATOR & 0xFFFFFF, OT_USERPOINTER & 0xFFFFFF, OT_THREAD & 0xFFFFFF,
        OT_INSTANCE & 0xFFFFFF, OT_CLASS & 0xFFFFFF,    OT_WEAKREF & 0xFFFFFF,
        ~0u,
    };
    masks.clear();
    bool join = false;
    // A '|' at the start or right after another '|' fails ("|i", "i||f"), and a trailing one fails
    // through the final !join. An alternative is ORed into the previous mask, and '.' on either
    // side makes it ~0u. So "i|f.s" gives [integer|float, any, string], "t|." gives [any], and an
    // empty mask gives no entries and succeeds.
    for (const char* c = typemask; *c != '\0'; ++c) {
        if (*c == '|') {
            if (masks.empty() || join) {
                return false;
            }
            join = true;
            continue;
        }
        const char* found = std::strchr(letters, *c);
        if (found == nullptr) {
            return false;
        }
        const std::uint32_t mask = raw[found - letters];
        if (join) {
            masks.back() = (masks.back() == ~0u || mask == ~0u) ? ~0u : (masks.back() | mask);
            join = false;
        } else {
            masks.push_back(mask);
        }
    }
    return !join;
}

constexpr SQInteger matchTypemaskString = -99999; // SQ_MATCHTYPEMASKSTRING

} // namespace

extern "C" {

// Values that are not counted are ignored. Handles are matched by value pointer alone. Only the
// first addref of a value takes a model reference and adds an entry with count 1; each later one
// just raises that entry's count. So the model's reference count rises once per value, however
// many addrefs follow.
void refhost_sq_addref(HSQUIRRELVM v, HSQOBJECT* po) {
    RECORD(addref, bits(v), bits(po));
    if (!isRefCounted(po->type)) {
        return;
    }
    checkHandle("sq_addref", *po);
    for (HandleReference& handle : sharedModel(v).handles) {
        if (handle.object.value == po->value) {
            ++handle.references;
            return;
        }
    }
    addRef(*po);
    sharedModel(v).handles.push_back(HandleReference{*po, 1});
}

// The item is taken from the top, and its reference is added before the pop, so the pop's release
// cannot free it before the array holds it.
SQRESULT refhost_sq_arrayappend(HSQUIRRELVM v, SQInteger idx) {
    RECORD(arrayappend, bits(v), bits(idx));
    RETURN_IF_FORCED(arrayappend, SQRESULT);
    const Object self = slot(v, idx);
    if (self.type != OT_ARRAY) {
        return wrongType(v, "array", self);
    }
    const Object item = slot(v, -1);
    addRef(item);
    valueOf<ArrayValue>(self)->items.push_back(item);
    pop(v, 1);
    return SQ_OK;
}

// An empty array fails with nothing pushed. The item is pushed before release, so with pushval the
// stack's reference keeps it alive; without pushval the release drops the array's last hold on it.
SQRESULT refhost_sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
    RECORD(arraypop, bits(v), bits(idx), bits(pushval));
    RETURN_IF_FORCED(arraypop, SQRESULT);
    const Object self = slot(v, idx);
    if (self.type != OT_ARRAY) {
        return wrongType(v, "array", self);
    }
    auto* array = valueOf<ArrayValue>(self);
    if (array->items.empty()) {
        return fail(v, "empty array");
    }
    const Object last = array->items.back();
    array->items.pop_back();
    if (pushval != 0) {
        push(v, last);
    }
    release(last);
    return SQ_OK;
}

// Only native closures can be bound. The copy shares the function and takes its own reference to
// each free variable, plus the name, params check and type masks. The environment is kept as a
// weak reference. The environment is popped and the new closure pushed, while the original closure
// stays unchanged below.
SQRESULT refhost_sq_bindenv(HSQUIRRELVM v, SQInteger idx) {
    RECORD(bindenv, bits(v), bits(idx));
    RETURN_IF_FORCED(bindenv, SQRESULT);
    const Object target = slot(v, idx);
    if (target.type != OT_NATIVECLOSURE) {
        return fail(v, "the target is not a closure");
    }
    const Object environment = slot(v, -1);
    if (environment.type != OT_TABLE) {
        return fail(v, "invalid environment");
    }
    const auto* original = valueOf<NativeClosureValue>(target);
    Object bound = newNativeClosure(original->function);
    auto* copy = valueOf<NativeClosureValue>(bound);
    for (const Object& freeVariable : original->freeVariables) {
        addRef(freeVariable);
        copy->freeVariables.push_back(freeVariable);
    }
    copy->name = original->name;
    copy->paramsCheck = original->paramsCheck;
    copy->typeMasks = original->typeMasks;
    assign(copy->environment, weakRefTo(environment));
    addRef(bound); // held here while the environment leaves the stack
    pop(v, 1);
    push(v, bound);
    release(bound);
    return SQ_OK;
}

SQRESULT refhost_sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror) {
    RECORD(call, bits(v), bits(params), bits(retval), bits(raiseerror));
    // A forced result returns before model::call, so no function runs at all.
    RETURN_IF_FORCED(call, SQRESULT);
    return model::call(v, params, retval != 0, raiseerror != 0);
}

// For arrays, the items are swapped out before any is released, so the array is already empty
// while its former items are being freed.
SQRESULT refhost_sq_clear(HSQUIRRELVM v, SQInteger idx) {
    RECORD(clear, bits(v), bits(idx));
    RETURN_IF_FORCED(clear, SQRESULT);
    const Object self = slot(v, idx);
    if (self.type == OT_TABLE) {
        clearTable(valueOf<TableValue>(self));
        return SQ_OK;
    }
    if (self.type == OT_ARRAY) {
        std::vector<Object> items;
        items.swap(valueOf<ArrayValue>(self)->items);
        for (const Object& item : items) {
            release(item);
        }
        return SQ_OK;
    }
    return fail(v, "clear only works on table and array");
}

SQInteger refhost_sq_collectgarbage(HSQUIRRELVM v) {
    RECORD(collectgarbage, bits(v));
    RETURN_IF_FORCED(collectgarbage, SQInteger);
    return 0; // no reference cycles are ever collected: the model counts references only
}

// When raiseerror is set and a handler exists, the handler gets the source name with line and
// column 0. The call then fails either way, and read is never called. compilebuffer below does the
// same with its buffer.
SQRESULT refhost_sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p,
                            const SQChar* sourcename, SQBool raiseerror) {
    RECORD(compile, bits(v), bits(read), bits(p), bits(sourcename), bits(raiseerror));
    RETURN_IF_FORCED(compile, SQRESULT);
    if (raiseerror != 0 && sharedModel(v).compilerErrorHandler != nullptr) {
        sharedModel(v).compilerErrorHandler(v, "the reference host's VM has no compiler",
                                            sourcename, 0, 0);
    }
    return fail(v, "the reference host's VM has no compiler");
}

SQRESULT refhost_sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size,
                                  const SQChar* sourcename, SQBool raiseerror) {
    RECORD(compilebuffer, bits(v), bits(s), bits(size), bits(sourcename), bits(raiseerror));
    RETURN_IF_FORCED(compilebuffer, SQRESULT);
    if (raiseerror != 0 && sharedModel(v).compilerErrorHandler != nullptr) {
        sharedModel(v).compilerErrorHandler(v, "the reference host's VM has no compiler",
                                            sourcename, 0, 0);
    }
    return fail(v, "the reference host's VM has no compiler");
}

// Class and instance functions fail by naming the value actually found at idx.
SQRESULT refhost_sq_createinstance(HSQUIRRELVM v, SQInteger idx) {
    RECORD(createinstance, bits(v), bits(idx));
    RETURN_IF_FORCED(createinstance, SQRESULT);
    return wrongType(v, "class", slot(v, idx));
}

void refhost_sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable) {
    RECORD(enabledebuginfo, bits(v), bits(enable));
    sharedModel(v).debugInfo = enable != 0;
}

// size is recorded only; std::free gets the pointer alone. Like other void routines, it has no
// forced result.
void refhost_sq_free(void* p, SQUnsignedInteger size) {
    RECORD(free, bits(p), bits(size));
    std::free(p);
}

SQRESULT refhost_sq_get(HSQUIRRELVM v, SQInteger idx) {
    RECORD(get, bits(v), bits(idx));
    RETURN_IF_FORCED(get, SQRESULT);
    return getValue(v, idx, false);
}

SQRESULT refhost_sq_getattributes(HSQUIRRELVM v, SQInteger idx) {
    RECORD(getattributes, bits(v), bits(idx));
    RETURN_IF_FORCED(getattributes, SQRESULT);
    return wrongType(v, "class", slot(v, idx));
}

// Unlike wrongType, this returns SQ_ERROR without setting the last error. The stored value is
// copied into *b unchanged.
SQRESULT refhost_sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b) {
    RECORD(getbool, bits(v), bits(idx), bits(b));
    RETURN_IF_FORCED(getbool, SQRESULT);
    const Object& o = slot(v, idx);
    if (o.type != OT_BOOL) {
        return SQ_ERROR;
    }
    *b = o.value;
    return SQ_OK;
}

SQRESULT refhost_sq_getclass(HSQUIRRELVM v, SQInteger idx) {
    RECORD(getclass, bits(v), bits(idx));
    RETURN_IF_FORCED(getclass, SQRESULT);
    return wrongType(v, "instance", slot(v, idx));
}

// The delegate is pushed whatever it holds, so a table without one pushes null.
SQRESULT refhost_sq_getdelegate(HSQUIRRELVM v, SQInteger idx) {
    RECORD(getdelegate, bits(v), bits(idx));
    RETURN_IF_FORCED(getdelegate, SQRESULT);
    const Object self = slot(v, idx);
    if (self.type == OT_TABLE) {
        push(v, valueOf<TableValue>(self)->delegate);
        return SQ_OK;
    }
    if (self.type == OT_USERDATA) {
        push(v, valueOf<UserDataValue>(self)->delegate);
        return SQ_OK;
    }
    return wrongType(v, "table", self);
}

SQRESULT refhost_sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f) {
    RECORD(getfloat, bits(v), bits(idx), bits(f));
    RETURN_IF_FORCED(getfloat, SQRESULT);
    const Object& o = slot(v, idx);
    if (o.type == OT_FLOAT) {
        *f = floatOf(o);
    } else if (o.type == OT_INTEGER) {
        *f = static_cast<SQFloat>(integerOf(o));
    } else {
        return SQ_ERROR;
    }
    return SQ_OK;
}

SQRESULT refhost_sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p,
                                  SQUserPointer typetag) {
    RECORD(getinstanceup, bits(v), bits(idx), bits(p), bits(typetag));
    RETURN_IF_FORCED(getinstanceup, SQRESULT);
    return wrongType(v, "instance", slot(v, idx));
}

// For example, 2.9 becomes 2 and -2.9 becomes -2.
SQRESULT refhost_sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i) {
    RECORD(getinteger, bits(v), bits(idx), bits(i));
    RETURN_IF_FORCED(getinteger, SQRESULT);
    const Object& o = slot(v, idx);
    if (o.type == OT_INTEGER) {
        *i = integerOf(o);
    } else if (o.type == OT_FLOAT) {
        *i = static_cast<SQInteger>(floatOf(o)); // truncated toward zero
    } else {
        return SQ_ERROR;
    }
    return SQ_OK;
}

// The last error is per VM, not shared: each thread VM keeps its own.
void refhost_sq_getlasterror(HSQUIRRELVM v) {
    RECORD(getlasterror, bits(v));
    push(v, vmModel(v).lastError);
}

const SQChar* refhost_sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx) {
    RECORD(getlocal, bits(v), bits(level), bits(idx));
    RETURN_IF_FORCED(getlocal, const SQChar*);
    return nullptr; // native calls, the only calls the model makes, have no named locals
}

SQPRINTFUNCTION refhost_sq_getprintfunc(HSQUIRRELVM v) {
    RECORD(getprintfunc, bits(v));
    RETURN_IF_FORCED(getprintfunc, SQPRINTFUNCTION);
    return v->shared->print;
}

// The pad lives in the shared model, is grown only, and never shrinks. A minsize of zero or less
// asks for 1 byte. Asking for 16 and then 8 leaves 16 bytes and the same pointer, but a larger
// request may move the buffer, and pointers from earlier calls then go stale.
SQChar* refhost_sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize) {
    RECORD(getscratchpad, bits(v), bits(minsize));
    RETURN_IF_FORCED(getscratchpad, SQChar*);
    std::vector<char>& pad = sharedModel(v).scratchpad;
    const auto wanted = static_cast<std::size_t>(minsize > 0 ? minsize : 1);
    if (pad.size() < wanted) {
        pad.resize(wanted);
    }
    return pad.data();
}

// String sizes come from the stored length, not from strlen, so embedded NULs count. Tables count
// slots. Other types fail, and fail's result becomes the size.
SQInteger refhost_sq_getsize(HSQUIRRELVM v, SQInteger idx) {
    RECORD(getsize, bits(v), bits(idx));
    RETURN_IF_FORCED(getsize, SQInteger);
    const Object& o = slot(v, idx);
    switch (o.type) {
    case OT_STRING: return valueOf<StringValue>(o)->length;
    case OT_TABLE: return static_cast<SQInteger>(valueOf<TableValue>(o)->slots.size());
    case OT_ARRAY: return static_cast<SQInteger>(valueOf<ArrayValue>(o)->items.size());
    case OT_USERDATA: return static_cast<SQInteger>(valueOf<UserDataValue>(o)->size);
    default: return fail(v, "type '%s' has no size", typeName(o.type));
    }
}

SQRESULT refhost_sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po) {
    RECORD(getstackobj, bits(v), bits(idx), bits(po));
    RETURN_IF_FORCED(getstackobj, SQRESULT);
    *po = slot(v, idx); // not counted: the handle counts only through sq_addref
    return SQ_OK;
}

SQRESULT refhost_sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c) {
    RECORD(getstring, bits(v), bits(idx), bits(c));
    RETURN_IF_FORCED(getstring, SQRESULT);
    const Object& o = slot(v, idx);
    if (o.type != OT_STRING) {
        return wrongType(v, "string", o);
    }
    *c = valueOf<StringValue>(o)->text();
    return SQ_OK;
}

// Counts the slots above the current stack base, not the whole stack.
SQInteger refhost_sq_gettop(HSQUIRRELVM v) {
    RECORD(gettop, bits(v));
    RETURN_IF_FORCED(gettop, SQInteger);
    return v->top - v->stackBase;
}

SQObjectType refhost_sq_gettype(HSQUIRRELVM v, SQInteger idx) {
    RECORD(gettype, bits(v), bits(idx));
    RETURN_IF_FORCED(gettype, SQObjectType);
    return slot(v, idx).type;
}

// p must point somewhere; typetag may be null, in which case the tag is not written.
SQRESULT refhost_sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p,
                                SQUserPointer* typetag) {
    RECORD(getuserdata, bits(v), bits(idx), bits(p), bits(typetag));
    RETURN_IF_FORCED(getuserdata, SQRESULT);
    const Object& o = slot(v, idx);
    if (o.type != OT_USERDATA) {
        return wrongType(v, "userdata", o);
    }
    const auto* userData = valueOf<UserDataValue>(o);
    *p = userData->data;
    if (typetag != nullptr) {
        *typetag = userData->typetag;
    }
    return SQ_OK;
}

SQRESULT refhost_sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p) {
    RECORD(getuserpointer, bits(v), bits(idx), bits(p));
    RETURN_IF_FORCED(getuserpointer, SQRESULT);
    const Object& o = slot(v, idx);
    if (o.type != OT_USERPOINTER) {
        return wrongType(v, "userpointer", o);
    }
    *p = reinterpret_cast<SQUserPointer>(static_cast<std::uintptr_t>(o.value));
    return SQ_OK;
}

// Running only while a call has pushed a frame, otherwise idle; no other state ever comes back.
SQInteger refhost_sq_getvmstate(HSQUIRRELVM v) {
    RECORD(getvmstate, bits(v));
    RETURN_IF_FORCED(getvmstate, SQInteger);
    return vmModel(v).frames.empty() ? SQ_VMSTATE_IDLE : SQ_VMSTATE_RUNNING;
}

SQRESULT refhost_sq_getweakrefval(HSQUIRRELVM v, SQInteger idx) {
    RECORD(getweakrefval, bits(v), bits(idx));
    RETURN_IF_FORCED(getweakrefval, SQRESULT);
    const Object o = slot(v, idx);
    if (o.type != OT_WEAKREF) {
        return fail(v, "the object must be a weakref");
    }
    push(v, valueOf<WeakRefValue>(o)->target);
    return SQ_OK;
}

void* refhost_sq_malloc(SQUnsignedInteger size) {
    RECORD(malloc, bits(size));
    RETURN_IF_FORCED(malloc, void*);
    return std::malloc(size);
}

// Copies the value at idx from src's stack onto dest's stack; src's stack is left unchanged.
void refhost_sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx) {
    RECORD(move, bits(dest), bits(src), bits(idx));
    push(dest, slot(src, idx));
}

void refhost_sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars) {
    RECORD(newclosure, bits(v), bits(func), bits(nfreevars));
    Object closure = newNativeClosure(func);
    auto* native = valueOf<NativeClosureValue>(closure);
    // The value on top becomes the first free variable.
    for (SQUnsignedInteger i = 0; i < nfreevars; ++i) {
        const Object freeVariable = slot(v, -1);
        addRef(freeVariable);
        native->freeVariables.push_back(freeVariable);
        pop(v, 1);
    }
    push(v, closure);
}

// self, key and value take at least three slots in the frame. An existing key is replaced, and
// bstatic is only recorded. Success pops key and value; failure leaves the stack as it was. With
// root table, "x", true and idx -3, only the root table remains afterwards.
SQRESULT refhost_sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic) {
    RECORD(newslot, bits(v), bits(idx), bits(bstatic));
    RETURN_IF_FORCED(newslot, SQRESULT);
    if (v->top - v->stackBase < 3) {
        return fail(v, "not enough params in the stack");
    }
    const Object self = slot(v, idx);
    if (self.type != OT_TABLE) {
        return wrongType(v, "table", self);
    }
    const Object key = slot(v, -2);
    if (key.type == OT_NULL) {
        return fail(v, "null is not a valid key");
    }
    setSlot(valueOf<TableValue>(self), key, slot(v, -1));
    pop(v, 2);
    return SQ_OK;
}

void refhost_sq_newtable(HSQUIRRELVM v) {
    RECORD(newtable, bits(v));
    push(v, newTable());
}

// The thread shares the friend's shared state and root table. It is pushed onto the friend VM's
// stack, and that slot refers to it.
HSQUIRRELVM refhost_sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize) {
    RECORD(newthread, bits(friendvm), bits(initialstacksize));
    RETURN_IF_FORCED(newthread, HSQUIRRELVM);
    VM* thread = newVM(friendvm->shared, initialstacksize);
    assign(vmModel(thread).rootTable, vmModel(friendvm).rootTable);
    push(friendvm, pointerObject(OT_THREAD, thread)); // the friend VM's stack holds the thread
    return thread;
}

// The returned pointer is the data block owned by the pushed userdata.
SQUserPointer refhost_sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size) {
    RECORD(newuserdata, bits(v), bits(size));
    RETURN_IF_FORCED(newuserdata, SQUserPointer);
    const Object userData = newUserData(size);
    push(v, userData);
    return valueOf<UserDataValue>(userData)->data;
}

HSQUIRRELVM refhost_sq_open(SQInteger initialstacksize) {
    RECORD(open, bits(initialstacksize));
    RETURN_IF_FORCED(open, HSQUIRRELVM);
    return openVM(initialstacksize);
}

void refhost_sq_pop(HSQUIRRELVM v, SQInteger nelemstopop) {
    RECORD(pop, bits(v), bits(nelemstopop));
    pop(v, nelemstopop);
}

void refhost_sq_poptop(HSQUIRRELVM v) {
    RECORD(poptop, bits(v));
    pop(v, 1);
}

void refhost_sq_push(HSQUIRRELVM v, SQInteger idx) {
    RECORD(push, bits(v), bits(idx));
    push(v, slot(v, idx));
}

void refhost_sq_pushbool(HSQUIRRELVM v, SQBool b) {
    RECORD(pushbool, bits(v), bits(b));
    push(v, boolObject(b != 0));
}

void refhost_sq_pushfloat(HSQUIRRELVM v, SQFloat f) {
    RECORD(pushfloat, bits(v), bits(f));
    push(v, floatObject(f));
}

void refhost_sq_pushinteger(HSQUIRRELVM v, SQInteger n) {
    RECORD(pushinteger, bits(v), bits(n));
    push(v, integerObject(n));
}

void refhost_sq_pushnull(HSQUIRRELVM v) {
    RECORD(pushnull, bits(v));
    push(v, nullObject());
}

// The handle's contents are passed to the recorder beside the argument list, whose second entry is
// 0. checkHandle runs before the push, so a handle to a value that no longer exists stops the run
// before it reaches the stack.
void refhost_sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj) {
    recorder::record(Id::pushobject, {bits(v), 0}, &obj);
    checkHandle("sq_pushobject", obj);
    push(v, obj);
}

void refhost_sq_pushregistrytable(HSQUIRRELVM v) {
    RECORD(pushregistrytable, bits(v));
    push(v, sharedModel(v).registry);
}

void refhost_sq_pushroottable(HSQUIRRELVM v) {
    RECORD(pushroottable, bits(v));
    push(v, vmModel(v).rootTable);
}

// A negative len means a NUL-terminated string; "abcdef" with len 3 pushes "abc". A null s pushes
// null.
void refhost_sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len) {
    RECORD(pushstring, bits(v), bits(s), bits(len));
    if (s == nullptr) {
        push(v, nullObject());
        return;
    }
    const std::size_t length = len < 0 ? std::strlen(s) : static_cast<std::size_t>(len);
    push(v, newString(std::string_view(s, length)));
}

// removeSlot hands the removed value (null when the key is missing) back through removed. With
// pushval, it replaces the key on the stack, so the height stays the same; otherwise the key is
// popped.
SQRESULT refhost_sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
    RECORD(rawdeleteslot, bits(v), bits(idx), bits(pushval));
    RETURN_IF_FORCED(rawdeleteslot, SQRESULT);
    const Object self = slot(v, idx);
    if (self.type != OT_TABLE) {
        return fail(v, "rawdeleteslot works only on tables");
    }
    Object removed = nullObject();
    removeSlot(valueOf<TableValue>(self), slot(v, -1), &removed);
    if (pushval != 0) {
        assign(slot(v, -1), removed); // the key's slot receives the value (null when missing)
    } else {
        pop(v, 1);
    }
    assign(removed, nullObject());
    return SQ_OK;
}

SQRESULT refhost_sq_rawget(HSQUIRRELVM v, SQInteger idx) {
    RECORD(rawget, bits(v), bits(idx));
    RETURN_IF_FORCED(rawget, SQRESULT);
    return getValue(v, idx, true);
}

// Unlike newslot, key and value are popped on failure too. Arrays are only overwritten in range
// and never grow: key 3 on a three-item array fails.
SQRESULT refhost_sq_rawset(HSQUIRRELVM v, SQInteger idx) {
    RECORD(rawset, bits(v), bits(idx));
    RETURN_IF_FORCED(rawset, SQRESULT);
    const Object self = slot(v, idx);
    const Object key = slot(v, -2);
    const Object value = slot(v, -1);
    if (self.type == OT_TABLE) {
        if (key.type == OT_NULL) {
            pop(v, 2);
            return fail(v, "null key");
        }
        setSlot(valueOf<TableValue>(self), key, value);
        pop(v, 2);
        return SQ_OK;
    }
    if (self.type == OT_ARRAY) {
        auto* array = valueOf<ArrayValue>(self);
        if (key.type == OT_INTEGER && integerOf(key) >= 0 &&
            static_cast<std::size_t>(integerOf(key)) < array->items.size()) {
            assign(array->items[static_cast<std::size_t>(integerOf(key))], value);
            pop(v, 2);
            return SQ_OK;
        }
        pop(v, 2);
        return fail(v, "index out of range");
    }
    pop(v, 2);
    return fail(v, "rawset works only on array and table");
}

SQRESULT refhost_sq_readclosure(HSQUIRRELVM v, SQREADFUNC readf, SQUserPointer up) {
    RECORD(readclosure, bits(v), bits(readf), bits(up));
    RETURN_IF_FORCED(readclosure, SQRESULT);
    return fail(v, "the reference host's VM cannot load compiled closures");
}

// oldsize is recorded only; std::realloc works from the pointer and the new size.
void* refhost_sq_realloc(void* p, SQUnsignedInteger oldsize, SQUnsignedInteger newsize) {
    RECORD(realloc, bits(p), bits(oldsize), bits(newsize));
    RETURN_IF_FORCED(realloc, void*);
    return std::realloc(p, newsize);
}

// Returns SQTrue for values that are not counted. While other addrefs of a value remain, it counts
// down and returns SQFalse. The last one removes the entry, drops the model reference and returns
// SQTrue. For example, addref twice then release twice gives SQFalse, then SQTrue.
SQBool refhost_sq_release(HSQUIRRELVM v, HSQOBJECT* po) {
    RECORD(release, bits(v), bits(po));
    RETURN_IF_FORCED(release, SQBool);
    if (!isRefCounted(po->type)) {
        return SQTrue;
    }
    std::vector<HandleReference>& handles = sharedModel(v).handles;
    for (auto it = handles.begin(); it != handles.end(); ++it) {
        if (it->object.value == po->value) {
            if (--it->references != 0) {
                return SQFalse;
            }
            const Object object = it->object;
            handles.erase(it);
            release(object);
            return SQTrue;
        }
    }
    checkHandle("sq_release", *po); // a released value here means a second release
    return SQFalse;                  // the handle holds no reference
}

void refhost_sq_remove(HSQUIRRELVM v, SQInteger idx) {
    RECORD(remove, bits(v), bits(idx));
    model::remove(v, idx);
}

void refhost_sq_resetobject(HSQOBJECT* po) {
    RECORD(resetobject, bits(po));
    po->type = OT_NULL;
    po->value = 0;
}

SQRESULT refhost_sq_setattributes(HSQUIRRELVM v, SQInteger idx) {
    RECORD(setattributes, bits(v), bits(idx));
    RETURN_IF_FORCED(setattributes, SQRESULT);
    return wrongType(v, "class", slot(v, idx));
}

void refhost_sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f) {
    RECORD(setcompilererrorhandler, bits(v), bits(f));
    sharedModel(v).compilerErrorHandler = f;
}

SQRESULT refhost_sq_setconsttable(HSQUIRRELVM v) {
    RECORD(setconsttable, bits(v));
    RETURN_IF_FORCED(setconsttable, SQRESULT);
    const Object o = slot(v, -1);
    if (o.type != OT_TABLE) {
        return fail(v, "invalid type, expected table");
    }
    assign(sharedModel(v).constTable, o);
    pop(v, 1);
    return SQ_OK;
}

// Only callables and null are taken and popped. Any other value stays on the stack, and nothing
// changes or reports an error; seterrorhandler below does the same.
void refhost_sq_setdebughook(HSQUIRRELVM v) {
    RECORD(setdebughook, bits(v));
    const Object o = slot(v, -1);
    if (isCallable(o) || o.type == OT_NULL) {
        assign(vmModel(v).debugHook, o);
        pop(v, 1);
    }
}

// The delegate is checked before self, and self-delegation is caught by comparing value pointers.
// Null clears the delegate. Success pops the delegate; failure leaves the stack as it was.
SQRESULT refhost_sq_setdelegate(HSQUIRRELVM v, SQInteger idx) {
    RECORD(setdelegate, bits(v), bits(idx));
    RETURN_IF_FORCED(setdelegate, SQRESULT);
    const Object self = slot(v, idx);
    const Object delegate = slot(v, -1);
    if (delegate.type != OT_TABLE && delegate.type != OT_NULL) {
        return wrongType(v, "table", delegate);
    }
    if (delegate.type == OT_TABLE && delegate.value == self.value) {
        return fail(v, "a table cannot be its own delegate");
    }
    if (self.type == OT_TABLE) {
        assign(valueOf<TableValue>(self)->delegate, delegate);
    } else if (self.type == OT_USERDATA) {
        assign(valueOf<UserDataValue>(self)->delegate, delegate);
    } else {
        return wrongType(v, "table", self);
    }
    pop(v, 1);
    return SQ_OK;
}

void refhost_sq_seterrorhandler(HSQUIRRELVM v) {
    RECORD(seterrorhandler, bits(v));
    const Object o = slot(v, -1);
    if (isCallable(o) || o.type == OT_NULL) {
        assign(vmModel(v).errorHandler, o);
        pop(v, 1);
    }
}

SQRESULT refhost_sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p) {
    RECORD(setinstanceup, bits(v), bits(idx), bits(p));
    RETURN_IF_FORCED(setinstanceup, SQRESULT);
    return wrongType(v, "instance", slot(v, idx));
}

// A null name is stored as empty, which stackinfos later reports as a null funcname.
SQRESULT refhost_sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name) {
    RECORD(setnativeclosurename, bits(v), bits(idx), bits(name));
    RETURN_IF_FORCED(setnativeclosurename, SQRESULT);
    const Object o = slot(v, idx);
    if (o.type != OT_NATIVECLOSURE) {
        return fail(v, "the object is not a nativeclosure");
    }
    valueOf<NativeClosureValue>(o)->name = name != nullptr ? name : "";
    return SQ_OK;
}

// The closure must be on top, and the typemask is parsed before the count is checked. With
// SQ_MATCHTYPEMASKSTRING, the count becomes the number of masks ("tsi" gives 3); any other count
// is kept as given. A null typemask with another count clears the masks.
SQRESULT refhost_sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask) {
    RECORD(setparamscheck, bits(v), bits(nparamscheck), bits(typemask));
    RETURN_IF_FORCED(setparamscheck, SQRESULT);
    const Object o = slot(v, -1);
    if (o.type != OT_NATIVECLOSURE) {
        return fail(v, "native closure expected");
    }
    auto* native = valueOf<NativeClosureValue>(o);
    std::vector<std::uint32_t> masks;
    if (typemask != nullptr && !parseTypemask(typemask, masks)) {
        return fail(v, "invalid typemask");
    }
    if (nparamscheck == matchTypemaskString && typemask == nullptr) {
        return fail(v, "invalid typemask");
    }
    native->typeMasks = std::move(masks);
    native->paramsCheck = nparamscheck == matchTypemaskString
                              ? static_cast<SQInteger>(native->typeMasks.size())
                              : nparamscheck;
    return SQ_OK;
}

// Only userdata takes a hook; any other value is passed over silently.
void refhost_sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook) {
    RECORD(setreleasehook, bits(v), bits(idx), bits(hook));
    const Object o = slot(v, idx);
    if (o.type == OT_USERDATA) {
        valueOf<UserDataValue>(o)->hook = hook;
    }
}

SQRESULT refhost_sq_setroottable(HSQUIRRELVM v) {
    RECORD(setroottable, bits(v));
    RETURN_IF_FORCED(setroottable, SQRESULT);
    const Object o = slot(v, -1);
    if (o.type != OT_TABLE && o.type != OT_NULL) {
        return fail(v, "invalid type");
    }
    assign(vmModel(v).rootTable, o);
    pop(v, 1);
    return SQ_OK;
}

void refhost_sq_settop(HSQUIRRELVM v, SQInteger newtop) {
    RECORD(settop, bits(v), bits(newtop));
    setTop(v, newtop);
}

// Level 0 is the innermost frame, level 1 its caller. Every frame in the model is native, so
// source is always "NATIVE" and line is -1.
SQRESULT refhost_sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si) {
    RECORD(stackinfos, bits(v), bits(level), bits(si));
    RETURN_IF_FORCED(stackinfos, SQRESULT);
    const std::vector<Frame>& frames = vmModel(v).frames;
    if (level < 0 || static_cast<std::size_t>(level) >= frames.size()) {
        return fail(v, "the level doesn't exist");
    }
    const Frame& frame = frames[frames.size() - 1 - static_cast<std::size_t>(level)];
    const auto* native = valueOf<NativeClosureValue>(frame.closure);
    si->funcname = native->name.empty() ? nullptr : native->name.c_str();
    si->source = "NATIVE";
    si->line = -1;
    return SQ_OK;
}

// Sets the last error to the text, or to null, and returns SQ_ERROR so that a native function can
// return this call's result directly.
SQRESULT refhost_sq_throwerror(HSQUIRRELVM v, const SQChar* err) {
    RECORD(throwerror, bits(v), bits(err));
    RETURN_IF_FORCED(throwerror, SQRESULT);
    assign(vmModel(v).lastError, err != nullptr ? newString(err) : nullObject());
    return SQ_ERROR;
}

void refhost_sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b) {
    RECORD(tobool, bits(v), bits(idx), bits(b));
    *b = isFalse(slot(v, idx)) ? SQFalse : SQTrue;
}

// The converted string is pushed above the original, which stays where it is.
SQRESULT refhost_sq_tostring(HSQUIRRELVM v, SQInteger idx) {
    RECORD(tostring, bits(v), bits(idx));
    RETURN_IF_FORCED(tostring, SQRESULT);
    push(v, newString(toString(slot(v, idx))));
    return SQ_OK;
}

SQRESULT refhost_sq_wakeupvm(HSQUIRRELVM v, SQBool wakeupret, SQBool retval, SQBool raiseerror,
                             SQBool throwerror) {
    RECORD(wakeupvm, bits(v), bits(wakeupret), bits(retval), bits(raiseerror), bits(throwerror));
    RETURN_IF_FORCED(wakeupvm, SQRESULT);
    return fail(v, "cannot resume a vm that is not running any code");
}

void refhost_sq_weakref(HSQUIRRELVM v, SQInteger idx) {
    RECORD(weakref, bits(v), bits(idx));
    push(v, weakRefTo(slot(v, idx)));
}

// Forwards to foreachStep, which updates key, value and iterator in place and sets *jump. unused
// is recorded but not passed on.
bool refhost_sq_foreach(HSQUIRRELVM v, HSQOBJECT* container, HSQOBJECT* key, HSQOBJECT* value,
                        HSQOBJECT* iterator, SQInteger unused, int exitpos, int* jump) {
    RECORD(foreach, bits(v), bits(container), bits(key), bits(value), bits(iterator), bits(unused),
           bits(exitpos), bits(jump));
    RETURN_IF_FORCED(foreach, bool);
    return foreachStep(v, *container, *key, *value, *iterator, exitpos, *jump);
}

} // extern "C"
