#pragma once
// The model's own side of the VM: the values behind counted objects, the parts of the VM and
// shared state that the host's layout does not name, and the operations the API functions are
// built from. Nothing here records a call: the API functions record, then use these.

#include "SquirrelRecords.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace refhost::sq {

// Weak reference: does not count its target; the target clears it when it is released.
struct WeakRefValue {
    RefCounted header;
    Object target;
};

namespace model {

struct TableSlot {
    Object key;
    Object value;
};

// Slots in insertion order: iteration order is stable and deleting keeps the others' order.
struct TableValue {
    RefCounted header;
    std::vector<TableSlot> slots;
    Object delegate;
};

struct ArrayValue {
    RefCounted header;
    std::vector<Object> items;
};

struct UserDataValue {
    RefCounted header;
    SQUnsignedInteger size;
    SQRELEASEHOOK hook;
    SQUserPointer typetag;
    Object delegate;
    unsigned char* data;
};

struct NativeClosureValue {
    RefCounted header;
    SQFUNCTION function;
    std::vector<Object> freeVariables;
    Object environment; // a weak reference bound by sq_bindenv, or null
    std::string name;
    SQInteger paramsCheck;          // 0: any count; n > 0: exactly n; n < 0: at least -n
    std::vector<std::uint32_t> typeMasks; // per parameter, raw type bits; ~0u accepts any
};

struct GeneratorValue {
    RefCounted header;
};

static_assert(std::is_standard_layout_v<WeakRefValue>);
static_assert(std::is_standard_layout_v<TableValue>);
static_assert(std::is_standard_layout_v<ArrayValue>);
static_assert(std::is_standard_layout_v<UserDataValue>);
static_assert(std::is_standard_layout_v<NativeClosureValue>);
static_assert(std::is_standard_layout_v<GeneratorValue>);

struct Frame {
    Object closure; // counted while the call runs
    SQInteger base;
};

struct ModelVM {
    SQInteger stackSize = 0;
    bool ownsShared = false;
    Object rootTable{OT_NULL, 0, 0};
    Object lastError{OT_NULL, 0, 0};
    Object errorHandler{OT_NULL, 0, 0};
    Object debugHook{OT_NULL, 0, 0};
    std::vector<Frame> frames;
};

struct HandleReference {
    Object object; // counted once for all the handle's references
    std::uint64_t references;
};

struct ModelShared {
    Object registry{OT_NULL, 0, 0};
    Object constTable{OT_NULL, 0, 0};
    SQCOMPILERERROR compilerErrorHandler = nullptr;
    bool debugInfo = false;
    std::vector<char> scratchpad;
    std::vector<HandleReference> handles; // sq_addref / sq_release
};

// Stops the process with a message: a misuse of the VM that no published behaviour covers, and
// that must not pass silently in a test.
[[noreturn]] void fatal(const char* format, ...);

// ---- Objects and counting -----------------------------------------------------------------

inline Object nullObject() { return Object{OT_NULL, 0, 0}; }
Object integerObject(SQInteger value);
Object floatObject(SQFloat value);
Object boolObject(bool value);
Object pointerObject(SQObjectType type, const void* pointer);

SQInteger integerOf(const Object& o);
SQFloat floatOf(const Object& o);
RefCounted* countedOf(const Object& o);

template <class T>
T* valueOf(const Object& o) {
    return reinterpret_cast<T*>(countedOf(o));
}

void addRef(const Object& o);
void release(const Object& o);
// dst = src, counting the new value before releasing the old one (they may be the same).
void assign(Object& dst, const Object& src);

// New values start with a count of 0: the first place that stores them counts them.
Object newString(std::string_view text);
Object newTable();
Object newArray();
Object newUserData(SQUnsignedInteger size);
Object newNativeClosure(SQFUNCTION function);
Object newGenerator();
Object weakRefTo(const Object& target); // the target's (shared) weak reference
VM* newVM(SharedState* shared, SQInteger stackSize);

// The type's name as scripts see it ("table", "function", ...).
const char* typeName(std::uint32_t type);

bool keysEqual(const Object& a, const Object& b);
// Index of the slot with that key, or -1.
std::int64_t findSlot(const TableValue* table, const Object& key);
// Sets an existing slot or appends a new one.
void setSlot(TableValue* table, const Object& key, const Object& value);
bool removeSlot(TableValue* table, const Object& key, Object* removedValue);
void clearTable(TableValue* table);

// ---- The stack -------------------------------------------------------------------------------

inline ModelVM& vmModel(VM* v) { return *v->model; }
inline ModelShared& sharedModel(VM* v) { return *v->shared->model; }

SQInteger slotIndex(VM* v, SQInteger idx);
Object& slot(VM* v, SQInteger idx);
void push(VM* v, const Object& o);
void pop(VM* v, SQInteger count);
void setTop(VM* v, SQInteger newTop); // relative to the stack base, as sq_settop
void remove(VM* v, SQInteger idx);

// Sets the VM's last error to `message` and returns SQ_ERROR.
SQRESULT fail(VM* v, const char* format, ...);

// ---- Operations ----------------------------------------------------------------------------

SQRESULT call(VM* v, SQInteger params, bool retval, bool raiseerror);
std::string toString(const Object& o);
bool isFalse(const Object& o);
bool foreachStep(VM* v, Object& container, Object& key, Object& value, Object& iterator,
                 int exitpos, int& jump);
void destroyVM(VM* v);

} // namespace model
} // namespace refhost::sq
