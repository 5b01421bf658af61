#pragma once
// The reference host's Squirrel VM: how the host and the tests open and close a VM, look inside
// it, make the values that the API cannot make, and run a script call of a table function as the
// host's scripts would. None of these helpers records a call (SquirrelRoutines.h): they leave the
// records to what the loader does.

#include "SquirrelApi.h"
#include "SquirrelRecords.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace refhost::sq {

// ---- Opening and closing -------------------------------------------------------------------

// A VM with its own shared state, an empty root table and registry table and no print function,
// as sq_open makes one. The stack has max(stackSize, minimumStackSize) slots and never grows: a
// push beyond it stops the process with a message.
inline constexpr SQInteger minimumStackSize = 1024;
VM* openVM(SQInteger stackSize = minimumStackSize);

// Releases everything the VM holds and, for a VM from openVM, its shared state, as sq_close does.
void closeVM(VM* v);

// ---- Observing values ----------------------------------------------------------------------

// The reference count of a counted value; 0 for values without one (integers, null, ...).
std::uint64_t refCount(const Object& object);

// Counted values (VMs included) that exist now, and how many were released since the start of the
// process. A value whose count reaches zero is released through entry 1 of its virtual table.
std::uint64_t liveValues();
std::uint64_t releasedValues();
bool isLive(const void* value);

// The slot that stack index `idx` names (1 and up from the stack base, -1 the top value).
Object& stackSlot(VM* v, SQInteger idx);

// The text of the VM's last error; empty when it is not a string.
std::string lastErrorText(VM* v);

// ---- Values the published API cannot make ---------------------------------------------------

void pushGenerator(VM* v);
void pushUserPointer(VM* v, void* pointer);
void pushNewArray(VM* v);

// ---- Plain values ---------------------------------------------------------------------------

// A value as a test reads or writes it. Scalars and strings are held by value; any other value
// keeps its type tag and its object (not counted, valid only while the VM keeps the value).
struct ScriptValue {
    SQObjectType type = OT_NULL;
    SQInteger integer = 0; // OT_INTEGER, and OT_BOOL as 0 or 1
    SQFloat number = 0;    // OT_FLOAT
    std::string text;      // OT_STRING
    Object object{};       // any other type
    bool operator==(const ScriptValue&) const = default;
};
ScriptValue nullValue();
ScriptValue integerValue(SQInteger value);
ScriptValue floatValue(SQFloat value);
ScriptValue boolValue(bool value);
ScriptValue stringValue(std::string_view value);
ScriptValue valueOf(const Object& object);
std::ostream& operator<<(std::ostream& out, const ScriptValue& value);
// The name of the value's type as scripts see it ("table", "function", ...).
const char* typeName(const ScriptValue& value);

// Pushes `value` onto the VM's stack (a string as a new string value).
void pushValue(VM* v, const ScriptValue& value);

// ---- Looking into tables and closures -------------------------------------------------------

// The slot `key` of a table without delegation, or nullopt when the table has no such slot or
// `table` is not a table. The object is not counted.
std::optional<Object> tableSlot(const Object& table, std::string_view key);
// The same in the VM's root table, and in a table held by the root table ("Debug", "Log").
std::optional<Object> rootSlot(VM* v, std::string_view key);
std::optional<Object> rootSlot(VM* v, std::string_view table, std::string_view key);
// The string keys of a table, in iteration order.
std::vector<std::string> stringKeys(const Object& table);

struct NativeClosureView {
    SQFUNCTION function = nullptr;
    std::vector<Object> freeVariables; // not counted
    std::string name;                  // set by sq_setnativeclosurename; empty otherwise
};
std::optional<NativeClosureView> nativeClosure(const Object& object);

// The memory block of a user data value and its size; nullptr for other values.
void* userData(const Object& object, SQUnsignedInteger* size = nullptr);

// ---- Running scripts ------------------------------------------------------------------------

struct CallOutcome {
    SQRESULT result = SQ_ERROR;
    ScriptValue value; // the function's result; null when it returned none or failed
    std::string error; // the VM's last error when the call failed
};

// What a script's `table.function(arguments...)` does: looks the table up in the root table and
// the function in the table, calls it with the table as the environment (stack index 1) and the
// arguments after it, and hands back its result. The stack is as it was afterwards.
CallOutcome callTableFunction(VM* v, std::string_view table, std::string_view function,
                              const std::vector<ScriptValue>& arguments);

// What a script's print(text) does: calls the VM's print function, if any, with a format of one
// string conversion and the text.
void scriptPrint(VM* v, const char* text);

} // namespace refhost::sq
