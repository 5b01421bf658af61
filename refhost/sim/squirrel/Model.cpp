// The reference host's and the tests' view of the VM (SquirrelModel.h). Built from the model's
// operations, never from the recorded API functions, so that using these helpers leaves the call
// records to what the loader does.

#include "ModelInternal.h"
#include "SquirrelModel.h"

#include <cstring>

namespace refhost::sq {

using namespace model;

// Builds a main VM: a new SharedState with its ModelShared and registry table, then the VM with
// its own root table. Objects start with a count of 0, so each assign here gives the registry and
// the root table their first count. Setting ownsShared marks this VM as the only kind closeVM
// accepts.
VM* openVM(SQInteger stackSize) {
    auto* shared = new SharedState{};
    shared->print = nullptr;
    shared->notifyAllExceptions = 0;
    shared->model = new ModelShared;
    assign(shared->model->registry, newTable());
    VM* v = newVM(shared, stackSize);
    v->model->ownsShared = true;
    v->header.refCount = 1; // the opener's reference, dropped by closeVM
    assign(v->model->rootTable, newTable());
    return v;
}

// Stops the process for any VM whose ownsShared was not set by openVM. Otherwise it drops the
// opener's count through the ordinary release of a thread object.
void closeVM(VM* v) {
    if (!v->model->ownsShared) {
        fatal("closeVM of a thread: threads go when the last reference to them is released");
    }
    release(pointerObject(OT_THREAD, v));
}

Object& stackSlot(VM* v, SQInteger idx) {
    return slot(v, idx);
}

// Only a string error yields text. Any other error type, including null when no error is set,
// gives an empty string.
std::string lastErrorText(VM* v) {
    const Object& error = v->model->lastError;
    return error.type == OT_STRING ? toString(error) : std::string();
}

void pushGenerator(VM* v) {
    push(v, newGenerator());
}

void pushUserPointer(VM* v, void* pointer) {
    push(v, pointerObject(OT_USERPOINTER, pointer));
}

void pushNewArray(VM* v) {
    push(v, newArray());
}

ScriptValue nullValue() {
    return ScriptValue{};
}

ScriptValue integerValue(SQInteger value) {
    ScriptValue v;
    v.type = OT_INTEGER;
    v.integer = value;
    return v;
}

ScriptValue floatValue(SQFloat value) {
    ScriptValue v;
    v.type = OT_FLOAT;
    v.number = value;
    return v;
}

// Stores the flag in the integer field as 1 or 0. operator<< and pushValue read it back with != 0.
ScriptValue boolValue(bool value) {
    ScriptValue v;
    v.type = OT_BOOL;
    v.integer = value ? 1 : 0;
    return v;
}

ScriptValue stringValue(std::string_view value) {
    ScriptValue v;
    v.type = OT_STRING;
    v.text = std::string(value);
    return v;
}

// Scalars and strings are copied out into the ScriptValue's own fields. Every other type keeps its
// Object in object, so pushValue can push that same value back.
ScriptValue valueOf(const Object& object) {
    switch (object.type) {
    case OT_NULL: return nullValue();
    case OT_INTEGER: return integerValue(integerOf(object));
    case OT_FLOAT: return floatValue(floatOf(object));
    case OT_BOOL: return boolValue(object.value != 0);
    case OT_STRING: return stringValue(toString(object));
    default: {
        ScriptValue v;
        v.type = object.type;
        v.object = object;
        return v;
    }
    }
}

std::ostream& operator<<(std::ostream& out, const ScriptValue& value) {
    switch (value.type) {
    case OT_NULL: return out << "null";
    case OT_INTEGER: return out << "integer " << value.integer;
    case OT_FLOAT: return out << "float " << value.number;
    case OT_BOOL: return out << (value.integer != 0 ? "true" : "false");
    case OT_STRING: return out << "string \"" << value.text << '"';
    default: return out << model::toString(value.object);
    }
}

const char* typeName(const ScriptValue& value) {
    return model::typeName(value.type);
}

// A string is pushed as a newly made string object built from the text, not as the original
// object. Tables, closures and other non-scalars are pushed as the Object they kept.
void pushValue(VM* v, const ScriptValue& value) {
    switch (value.type) {
    case OT_NULL: push(v, nullObject()); return;
    case OT_INTEGER: push(v, integerObject(value.integer)); return;
    case OT_FLOAT: push(v, floatObject(value.number)); return;
    case OT_BOOL: push(v, boolObject(value.integer != 0)); return;
    case OT_STRING: push(v, newString(value.text)); return;
    default: push(v, value.object); return;
    }
}

// A linear search over the slots in insertion order that compares only string keys, so integer
// keys never match. Delegates are not consulted, and a non-table gives nullopt instead of failing.
std::optional<Object> tableSlot(const Object& table, std::string_view key) {
    if (table.type != OT_TABLE) {
        return std::nullopt;
    }
    const auto* t = model::valueOf<TableValue>(table);
    for (const TableSlot& s : t->slots) {
        if (s.key.type == OT_STRING && toString(s.key) == key) {
            return s.value;
        }
    }
    return std::nullopt;
}

std::optional<Object> rootSlot(VM* v, std::string_view key) {
    return tableSlot(v->model->rootTable, key);
}

// Two-level lookup: rootSlot(v, "a", "b") finds root.a and then its slot b. It returns nullopt if
// either key is missing or if root.a is not a table.
std::optional<Object> rootSlot(VM* v, std::string_view table, std::string_view key) {
    const std::optional<Object> found = rootSlot(v, table);
    return found ? tableSlot(*found, key) : std::nullopt;
}

// Keys come back in insertion order with non-string keys skipped. A non-table gives an empty
// vector.
std::vector<std::string> stringKeys(const Object& table) {
    std::vector<std::string> keys;
    if (table.type == OT_TABLE) {
        for (const TableSlot& s : model::valueOf<TableValue>(table)->slots) {
            if (s.key.type == OT_STRING) {
                keys.push_back(toString(s.key));
            }
        }
    }
    return keys;
}

std::optional<NativeClosureView> nativeClosure(const Object& object) {
    if (object.type != OT_NATIVECLOSURE) {
        return std::nullopt;
    }
    const auto* c = model::valueOf<NativeClosureValue>(object);
    return NativeClosureView{c->function, c->freeVariables, c->name};
}

// *size is written only when the object is userdata, so a caller's variable keeps its old value
// when nullptr is returned.
void* userData(const Object& object, SQUnsignedInteger* size) {
    if (object.type != OT_USERDATA) {
        return nullptr;
    }
    const auto* u = model::valueOf<UserDataValue>(object);
    if (size != nullptr) {
        *size = u->size;
    }
    return u->data;
}

// Calls root[table][function] with the table as this. A missing table or function is reported in
// error without calling anything. In every case the stack ends at the height it had before.
CallOutcome callTableFunction(VM* v, std::string_view table, std::string_view function,
                              const std::vector<ScriptValue>& arguments) {
    CallOutcome outcome;
    const std::optional<Object> environment = rootSlot(v, table);
    const std::optional<Object> closure =
        environment ? tableSlot(*environment, function) : std::nullopt;
    if (!closure) {
        outcome.error = "the index '" + std::string(function) + "' of '" + std::string(table) +
                        "' does not exist";
        return outcome;
    }
    // Saved so that the final pop can remove the closure, the environment, any leftover arguments
    // and the result together, whether the call succeeded or failed.
    const SQInteger top = v->top;
    push(v, *closure);
    push(v, *environment);
    for (const ScriptValue& argument : arguments) {
        pushValue(v, argument);
    }
    // params counts the environment pushed as this, so two arguments give 3. retval is true, so on
    // success the result is left on top for the read below.
    outcome.result = call(v, static_cast<SQInteger>(arguments.size()) + 1, true, false);
    if (outcome.result == SQ_OK) {
        // Read before the pop below removes it.
        outcome.value = valueOf(slot(v, -1));
    } else {
        outcome.error = lastErrorText(v);
    }
    pop(v, v->top - top);
    return outcome;
}

// Does nothing when no print function is set. The text is passed as the argument of "%s", so any
// percent signs in it are printed as they are.
void scriptPrint(VM* v, const char* text) {
    if (SQPRINTFUNCTION print = v->shared->print) {
        print(v, "%s", text);
    }
}

} // namespace refhost::sq
