// Counted values: how they are made, counted and released, and which of them exist. Every value
// is released only through entry 1 of its virtual table, the way the loader releases the values
// it drops, so the model and the loader take the same path.

#include "ModelInternal.h"
#include "SquirrelModel.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace refhost::sq {
namespace model {
namespace {

// Which values exist. Checked on every release, so that a value released twice, or released while
// it still has references, stops the test at once instead of corrupting memory quietly.
struct Registry {
    // Guards both fields below; each read or write of them, here and in the public queries at the
    // end, takes it with a lock_guard.
    std::mutex lock;
    // Addresses of values that exist now. Each record starts with its RefCounted header, so the
    // object address that registerValue stores is the same address that unregisterValue erases
    // through a RefCounted*.
    std::unordered_set<const void*> live;
    // Counts successful unregistrations since the process started; nothing resets it.
    std::uint64_t released = 0;
};

// Built on the heap on first use; the function-local static makes that first construction happen
// once even across threads.
Registry& registry() {
    // Never destroyed: values may outlive static destruction.
    static Registry* instance = new Registry;
    return *instance;
}

// Called by every constructor below once the record is complete, while its count is still 0.
void registerValue(const void* value) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.live.insert(value);
}

// Runs first in every release function, before anything is freed, so a bad release aborts while
// the memory is still intact.
void unregisterValue(RefCounted* value) {
    if (value->refCount != 0) {
        fatal("a value was released while it still has %llu references",
              static_cast<unsigned long long>(value->refCount));
    }
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // erase returns 0 when the address is not in the set: never registered, or already released.
    if (r.live.erase(value) == 0) {
        fatal("a value at %p was released that does not exist (released twice?)",
              static_cast<void*>(value));
    }
    ++r.released;
}

// Entry 0 is the destructor slot of the host's tables; nobody outside a value calls it.
void destructorEntry(RefCounted* value) {
    // fatal never returns, so a call through entry 0 always stops the process.
    fatal("entry 0 of the virtual table of the value at %p was called; entry 1 releases a value",
          static_cast<void*>(value));
}

// A released value's weak reference forgets it.
void detachWeakRef(RefCounted* value) {
    // The weak reference does not count its target; clearing its target here means a later read of
    // the weak reference sees null instead of freed memory.
    if (value->weakRef != nullptr) {
        value->weakRef->target = nullObject();
        value->weakRef = nullptr;
    }
}

// The record was placement-constructed in raw memory sized for the characters too, so it is
// destroyed explicitly and freed with ::operator delete rather than delete.
void releaseString(RefCounted* header) {
    unregisterValue(header);
    detachWeakRef(header);
    auto* s = reinterpret_cast<StringValue*>(header);
    s->~StringValue();
    ::operator delete(s);
}

// Slots are released before the delegate, and the record is freed last, after everything it held.
void releaseTable(RefCounted* header) {
    unregisterValue(header);
    detachWeakRef(header);
    auto* t = reinterpret_cast<TableValue*>(header);
    clearTable(t);
    release(t->delegate);
    delete t;
}

// Items are swapped out first, as clearTable does, so a release that reaches back into this array
// finds it empty.
void releaseArray(RefCounted* header) {
    unregisterValue(header);
    detachWeakRef(header);
    auto* a = reinterpret_cast<ArrayValue*>(header);
    std::vector<Object> items;
    items.swap(a->items);
    for (const Object& item : items) {
        release(item);
    }
    delete a;
}

// The release hook sees the data block and its size before the block is freed; the block comes
// from new[] in newUserData, hence delete[].
void releaseUserData(RefCounted* header) {
    unregisterValue(header);
    detachWeakRef(header);
    auto* u = reinterpret_cast<UserDataValue*>(header);
    if (u->hook != nullptr) {
        u->hook(u->data, static_cast<SQInteger>(u->size));
    }
    release(u->delegate);
    delete[] u->data;
    delete u;
}

void releaseNativeClosure(RefCounted* header) {
    unregisterValue(header);
    detachWeakRef(header);
    auto* c = reinterpret_cast<NativeClosureValue*>(header);
    for (const Object& freeVariable : c->freeVariables) {
        release(freeVariable);
    }
    release(c->environment);
    delete c;
}

void releaseGenerator(RefCounted* header) {
    unregisterValue(header);
    detachWeakRef(header);
    delete reinterpret_cast<GeneratorValue*>(header);
}

// If the target still names this weak reference, unlink it so the target's own release does not
// write into this freed record.
void releaseWeakRef(RefCounted* header) {
    unregisterValue(header);
    detachWeakRef(header);
    auto* w = reinterpret_cast<WeakRefValue*>(header);
    if (RefCounted* target = countedOf(w->target); target != nullptr && target->weakRef == w) {
        target->weakRef = nullptr;
    }
    delete w;
}

void releaseVM(RefCounted* header) {
    unregisterValue(header);
    detachWeakRef(header);
    destroyVM(reinterpret_cast<VM*>(header));
}

// Two entries each: entry 0 aborts, entry 1 (releaseEntry) runs the type's release function.
constexpr ValueEntry stringTable[] = {destructorEntry, releaseString};
constexpr ValueEntry tableTable[] = {destructorEntry, releaseTable};
constexpr ValueEntry arrayTable[] = {destructorEntry, releaseArray};
constexpr ValueEntry userDataTable[] = {destructorEntry, releaseUserData};
constexpr ValueEntry nativeClosureTable[] = {destructorEntry, releaseNativeClosure};
constexpr ValueEntry generatorTable[] = {destructorEntry, releaseGenerator};
constexpr ValueEntry weakRefTable[] = {destructorEntry, releaseWeakRef};
constexpr ValueEntry vmTable[] = {destructorEntry, releaseVM};

// New values start at count 0; whoever stores the returned object is expected to addRef it,
// bringing it to 1.
RefCounted header(const ValueEntry* vtable) {
    return RefCounted{vtable, 0, nullptr};
}

// 64-bit FNV-1a over the bytes; an empty text returns the offset basis unchanged.
std::uint64_t hashOf(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : text) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    return hash;
}

} // namespace

// Prefix, message, newline, then flush before abort so the message reaches stderr even though no
// destructors run.
void fatal(const char* format, ...) {
    std::fputs("reference host Squirrel VM: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

// Negative integers are stored as their two's-complement bits: -1 becomes 0xFFFFFFFFFFFFFFFF, and
// integerOf casts it back to -1.
Object integerObject(SQInteger value) {
    return Object{OT_INTEGER, 0, static_cast<std::uint64_t>(value)};
}

Object floatObject(SQFloat value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return Object{OT_FLOAT, 0, bits};
}

Object boolObject(bool value) {
    return Object{OT_BOOL, 0, value ? 1u : 0u};
}

// Takes no reference; the caller decides whether the object is counted.
Object pointerObject(SQObjectType type, const void* pointer) {
    return Object{type, 0, reinterpret_cast<std::uintptr_t>(pointer)};
}

SQInteger integerOf(const Object& o) {
    return static_cast<SQInteger>(o.value);
}

SQFloat floatOf(const Object& o) {
    const auto bits = static_cast<std::uint32_t>(o.value);
    SQFloat value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Decided by the tag's SQOBJECT_REF_COUNTED bit alone: OT_USERPOINTER holds a pointer but lacks
// the bit, so it yields nullptr like integers and null.
RefCounted* countedOf(const Object& o) {
    if (!isRefCounted(o.type)) {
        return nullptr;
    }
    return reinterpret_cast<RefCounted*>(static_cast<std::uintptr_t>(o.value));
}

void addRef(const Object& o) {
    if (RefCounted* value = countedOf(o)) {
        ++value->refCount;
    }
}

// A count already at 0 aborts; the decrement that reaches 0 calls entry 1, whose unregisterValue
// then finds the count at 0 as it requires.
void release(const Object& o) {
    if (RefCounted* value = countedOf(o)) {
        if (value->refCount == 0) {
            fatal("the count of the value at %p would drop below zero", static_cast<void*>(value));
        }
        if (--value->refCount == 0) {
            value->vtable[releaseEntry](value);
        }
    }
}

// The new value is counted before the old one is released, so assigning a value to a slot that
// already holds it keeps it alive: count 1 goes to 2, then back to 1.
void assign(Object& dst, const Object& src) {
    const Object old = dst;
    addRef(src);
    dst = src;
    release(old);
}

// One block holds the record, the characters and the NUL: "abc" takes 0x38 + 4 = 60 bytes,
// characters at 0x38 to 0x3A and the NUL at 0x3B. The copy is skipped for empty text, whose data
// pointer may be null; the NUL is always written.
Object newString(std::string_view text) {
    void* memory = ::operator new(sizeof(StringValue) + text.size() + 1);
    auto* s = new (memory) StringValue{header(stringTable), 0, 0,
                                       static_cast<SQInteger>(text.size()), hashOf(text)};
    if (!text.empty()) {
        std::memcpy(s->text(), text.data(), text.size());
    }
    s->text()[text.size()] = '\0';
    registerValue(s);
    return pointerObject(OT_STRING, s);
}

Object newTable() {
    auto* t = new TableValue{header(tableTable), {}, nullObject()};
    registerValue(t);
    return pointerObject(OT_TABLE, t);
}

Object newArray() {
    auto* a = new ArrayValue{header(arrayTable), {}};
    registerValue(a);
    return pointerObject(OT_ARRAY, a);
}

// A zero size allocates one byte so data is never null, while size stays 0 for the release hook;
// () zero-fills the block.
Object newUserData(SQUnsignedInteger size) {
    // operator new[] aligns to at least 16 bytes, enough for any value a native keeps there.
    auto* data = new unsigned char[size == 0 ? 1 : size]();
    auto* u = new UserDataValue{header(userDataTable), size, nullptr, nullptr, nullObject(), data};
    registerValue(u);
    return pointerObject(OT_USERDATA, u);
}

Object newNativeClosure(SQFUNCTION function) {
    auto* c =
        new NativeClosureValue{header(nativeClosureTable), function, {}, nullObject(), {}, 0, {}};
    registerValue(c);
    return pointerObject(OT_NATIVECLOSURE, c);
}

Object newGenerator() {
    auto* g = new GeneratorValue{header(generatorTable)};
    registerValue(g);
    return pointerObject(OT_GENERATOR, g);
}

// A value has at most one weak reference, made on first request and reused after; neither the
// target nor the returned object gains a count here.
Object weakRefTo(const Object& target) {
    RefCounted* value = countedOf(target);
    if (value == nullptr) {
        return target; // a value without a count is its own weak reference
    }
    if (value->weakRef == nullptr) {
        auto* w = new WeakRefValue{header(weakRefTable), target};
        registerValue(w);
        value->weakRef = w;
    }
    return pointerObject(OT_WEAKREF, value->weakRef);
}

// The stack size is clamped up: 10 gives 1024 slots, 4096 stays 4096. Every slot starts null so
// that later releases of stack slots never see garbage.
VM* newVM(SharedState* shared, SQInteger stackSize) {
    auto* v = new VM{};
    v->header = header(vmTable);
    v->model = new ModelVM;
    v->model->stackSize = stackSize < minimumStackSize ? minimumStackSize : stackSize;
    v->stack = new Object[static_cast<std::size_t>(v->model->stackSize)];
    for (SQInteger i = 0; i < v->model->stackSize; ++i) {
        v->stack[i] = nullObject();
    }
    v->top = 0;
    v->stackBase = 0;
    v->shared = shared;
    registerValue(v);
    return v;
}

// With the base at 0, popping top values empties the whole stack; the held objects are released
// next, and only a VM that owns its shared state tears it down. Handles are swapped out before
// release so reentrant releases see an empty list.
void destroyVM(VM* v) {
    ModelVM& m = *v->model;
    v->stackBase = 0;
    pop(v, v->top);
    for (Object* held : {&m.rootTable, &m.lastError, &m.errorHandler, &m.debugHook}) {
        assign(*held, nullObject());
    }
    if (m.ownsShared) {
        SharedState* shared = v->shared;
        ModelShared& s = *shared->model;
        std::vector<HandleReference> handles;
        handles.swap(s.handles);
        for (const HandleReference& handle : handles) {
            release(handle.object);
        }
        assign(s.registry, nullObject());
        assign(s.constTable, nullObject());
        delete shared->model;
        delete shared;
    }
    delete[] v->stack;
    delete v->model;
    delete v;
}

// Matches whole tags only; three function kinds all read "function", and any tag not listed gives
// "unknown".
const char* typeName(std::uint32_t type) {
    switch (type) {
    case OT_NULL: return "null";
    case OT_INTEGER: return "integer";
    case OT_FLOAT: return "float";
    case OT_BOOL: return "bool";
    case OT_STRING: return "string";
    case OT_TABLE: return "table";
    case OT_ARRAY: return "array";
    case OT_USERDATA: return "userdata";
    case OT_CLOSURE:
    case OT_NATIVECLOSURE:
    case OT_FUNCPROTO: return "function";
    case OT_GENERATOR: return "generator";
    case OT_USERPOINTER: return "userpointer";
    case OT_THREAD: return "thread";
    case OT_CLASS: return "class";
    case OT_INSTANCE: return "instance";
    case OT_WEAKREF: return "weakref";
    default: return "unknown";
    }
}

// Strings match by content, so two distinct string values with the same characters are one key;
// floats compare by value, so 0.0 and -0.0 match; other types compare their 8 bytes.
bool keysEqual(const Object& a, const Object& b) {
    if (a.type != b.type) {
        return false;
    }
    if (a.type == OT_STRING) {
        const auto* x = valueOf<StringValue>(a);
        const auto* y = valueOf<StringValue>(b);
        return x->length == y->length && std::memcmp(x->text(), y->text(), x->length) == 0;
    }
    if (a.type == OT_FLOAT) {
        return floatOf(a) == floatOf(b);
    }
    return a.value == b.value;
}

// Linear scan in insertion order; returns the first matching index, or -1.
std::int64_t findSlot(const TableValue* table, const Object& key) {
    for (std::size_t i = 0; i < table->slots.size(); ++i) {
        if (keysEqual(table->slots[i].key, key)) {
            return static_cast<std::int64_t>(i);
        }
    }
    return -1;
}

// An existing key keeps its stored key object and only the value is replaced; a new pair is
// counted once for each side and appended.
void setSlot(TableValue* table, const Object& key, const Object& value) {
    const std::int64_t found = findSlot(table, key);
    if (found >= 0) {
        assign(table->slots[static_cast<std::size_t>(found)].value, value);
        return;
    }
    addRef(key);
    addRef(value);
    table->slots.push_back(TableSlot{key, value});
}

// The slot is copied before erasing; removedValue gets its own count before the table's counts
// drop, so a value whose last reference was the table survives.
bool removeSlot(TableValue* table, const Object& key, Object* removedValue) {
    const std::int64_t found = findSlot(table, key);
    if (found < 0) {
        return false;
    }
    const TableSlot removed = table->slots[static_cast<std::size_t>(found)];
    table->slots.erase(table->slots.begin() + found);
    if (removedValue != nullptr) {
        assign(*removedValue, removed.value);
    }
    release(removed.key);
    release(removed.value);
    return true;
}

void clearTable(TableValue* table) {
    // Releasing may run release hooks that touch this table: empty it before releasing.
    std::vector<TableSlot> slots;
    slots.swap(table->slots);
    for (const TableSlot& s : slots) {
        release(s.key);
        release(s.value);
    }
}

} // namespace model

std::uint64_t refCount(const Object& object) {
    const RefCounted* value = model::countedOf(object);
    return value != nullptr ? value->refCount : 0;
}

std::uint64_t liveValues() {
    model::Registry& r = model::registry();
    std::lock_guard guard(r.lock);
    return r.live.size();
}

std::uint64_t releasedValues() {
    model::Registry& r = model::registry();
    std::lock_guard guard(r.lock);
    return r.released;
}

// Compares addresses only: once a released address is reused by a new value, it reads as live
// again.
bool isLive(const void* value) {
    model::Registry& r = model::registry();
    std::lock_guard guard(r.lock);
    return r.live.count(value) != 0;
}

} // namespace refhost::sq
