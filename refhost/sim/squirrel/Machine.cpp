// The VM's moving parts: the value stack, errors, calling a native closure as a script call does,
// string conversion and the iteration step.

#include "ModelInternal.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace refhost::sq::model {
namespace {

// Checks the parameter count and types a native closure asked for with sq_setparamscheck.
SQRESULT checkParameters(VM* v, const NativeClosureValue* closure, SQInteger params,
                         SQInteger base) {
    // The sign of paramsCheck picks the rule: positive demands exactly that many parameters,
    // negative demands at least its magnitude, and zero skips the count. For example, -2 rejects a
    // call with 1 parameter but accepts 2 or 5.
    const SQInteger expected = closure->paramsCheck;
    if ((expected > 0 && params != expected) || (expected < 0 && params < -expected)) {
        return fail(v, "wrong number of parameters");
    }
    // Only the first min(params, typeMasks size) parameters are type-checked; parameters beyond
    // the mask list pass unchecked.
    const auto count = static_cast<SQInteger>(closure->typeMasks.size());
    for (SQInteger i = 0; i < params && i < count; ++i) {
        const std::uint32_t mask = closure->typeMasks[static_cast<std::size_t>(i)];
        const std::uint32_t type = v->stack[base + i].type;
        // A mask of ~0u accepts any type; otherwise only the low 24 bits of the type take part in
        // the match.
        if (mask != ~0u && (type & mask & 0x00FFFFFF) == 0) {
            return fail(v, "parameter %lld has an invalid type '%s'", static_cast<long long>(i),
                        typeName(type));
        }
    }
    return SQ_OK;
}

// Calls the handler only when it is a native closure, with the root table as `this` and lastError
// as its one argument. Passing raiseerror false keeps a failing handler from re-entering here. The
// final pop removes the handler itself, since call pops only the two arguments.
void raiseError(VM* v) {
    const Object handler = vmModel(v).errorHandler;
    if (handler.type != OT_NATIVECLOSURE) {
        return;
    }
    push(v, handler);
    push(v, vmModel(v).rootTable);
    push(v, vmModel(v).lastError);
    call(v, 2, false, false);
    pop(v, 1);
}

} // namespace

// A non-negative idx counts from the call's base, with 1 naming stackBase. A negative idx counts
// down from top. With base 10 and top 14, idx 2 is slot 11 and idx -1 is slot 13.
SQInteger slotIndex(VM* v, SQInteger idx) {
    const SQInteger index = idx >= 0 ? v->stackBase + idx - 1 : v->top + idx;
    if (index < 0 || index >= vmModel(v).stackSize) {
        fatal("stack index %lld names slot %lld, outside the stack (top %lld, base %lld)",
              static_cast<long long>(idx), static_cast<long long>(index),
              static_cast<long long>(v->top), static_cast<long long>(v->stackBase));
    }
    return index;
}

Object& slot(VM* v, SQInteger idx) {
    return v->stack[slotIndex(v, idx)];
}

void push(VM* v, const Object& o) {
    if (v->top >= vmModel(v).stackSize) {
        fatal("stack overflow: %lld slots are in use", static_cast<long long>(v->top));
    }
    assign(v->stack[v->top], o);
    ++v->top;
}

// Pops never cross the current call's base. Each freed slot is reset to null, so the stack stops
// holding the popped values.
void pop(VM* v, SQInteger count) {
    if (count < 0 || v->top - count < v->stackBase) {
        fatal("popping %lld values would go below the current call's stack base "
              "(top %lld, base %lld)",
              static_cast<long long>(count), static_cast<long long>(v->top),
              static_cast<long long>(v->stackBase));
    }
    for (SQInteger i = 0; i < count; ++i) {
        --v->top;
        assign(v->stack[v->top], nullObject());
    }
}

// newTop is relative to stackBase. With base 10 and top 14, setTop(2) pops two values and
// setTop(6) pushes two nulls.
void setTop(VM* v, SQInteger newTop) {
    const SQInteger top = v->top - v->stackBase;
    if (top > newTop) {
        pop(v, top - newTop);
    } else {
        for (SQInteger i = top; i < newTop; ++i) {
            push(v, nullObject());
        }
    }
}

// The values above are shifted down with plain copies, because each one only moves. Only the
// removed value is released, and that happens after the vacated top slot is cleared.
void remove(VM* v, SQInteger idx) {
    const SQInteger index = slotIndex(v, idx);
    if (index >= v->top || index < v->stackBase) {
        fatal("sq_remove of stack index %lld, which holds no value", static_cast<long long>(idx));
    }
    const Object removed = v->stack[index];
    for (SQInteger i = index; i + 1 < v->top; ++i) {
        v->stack[i] = v->stack[i + 1];
    }
    --v->top;
    v->stack[v->top] = nullObject();
    release(removed);
}

// The message is cut at 511 characters and stored as lastError. The result is always SQ_ERROR, so
// callers can return it directly.
SQRESULT fail(VM* v, const char* format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    assign(vmModel(v).lastError, newString(message));
    return SQ_ERROR;
}

// The closure sits below its params arguments, and the first argument is `this`. With top 20 and
// params 3, the closure is at slot 16, the arguments are at 17 to 19, and base is 17.
SQRESULT call(VM* v, SQInteger params, bool retval, bool raiseerror) {
    if (params < 0 || v->top - params - 1 < v->stackBase) {
        fatal("sq_call with %lld parameters, but only %lld values are on the stack",
              static_cast<long long>(params), static_cast<long long>(v->top - v->stackBase));
    }
    Object closure = nullObject();
    assign(closure, v->stack[v->top - params - 1]); // kept alive while it runs
    const SQInteger oldTop = v->top;
    const SQInteger oldBase = v->stackBase;
    const SQInteger base = v->top - params;

    SQRESULT outcome = SQ_OK;
    Object result = nullObject();
    if (closure.type != OT_NATIVECLOSURE) {
        outcome = fail(v, "attempt to call '%s'", typeName(closure.type));
    } else {
        auto* native = valueOf<NativeClosureValue>(closure);
        outcome = checkParameters(v, native, params, base);
        if (outcome == SQ_OK) {
            // A closure bound to an environment runs with it as `this`; with null once the
            // environment is gone, since the binding holds it only weakly.
            if (native->environment.type == OT_WEAKREF && params > 0) {
                // This overwrites the first argument, the `this` the caller pushed.
                assign(v->stack[base], valueOf<WeakRefValue>(native->environment)->target);
            }
            // Free variables go above the arguments, so the last one is at stack index -1.
            for (const Object& freeVariable : native->freeVariables) {
                push(v, freeVariable);
            }
            // Moving the base here means the native's stack index 1 is its first argument.
            v->stackBase = base;
            vmModel(v).frames.push_back(Frame{nullObject(), base});
            assign(vmModel(v).frames.back().closure, closure);
            const SQInteger returned = native->function(v);
            assign(vmModel(v).frames.back().closure, nullObject());
            vmModel(v).frames.pop_back();
            // A negative return is an error. A positive one takes the top value as the result, but
            // only if the native left something above base.
            if (returned < 0) {
                outcome = SQ_ERROR;
            } else if (returned > 0 && v->top > base) {
                assign(result, v->stack[v->top - 1]);
            }
            // Whatever the native left on the stack goes; the caller's frame comes back.
            v->stackBase = base;
            if (v->top > oldTop) {
                pop(v, v->top - oldTop);
            }
            while (v->top < oldTop) {
                push(v, nullObject());
            }
            v->stackBase = oldBase;
        }
    }
    // Only the arguments go. The closure stays on the stack for the caller to pop, and a result is
    // pushed above it.
    pop(v, params);
    if (outcome != SQ_OK) {
        if (raiseerror) {
            raiseError(v);
        }
    } else if (retval) {
        push(v, result);
    }
    // Drops the local holds on the result and the closure now that the call is over.
    assign(result, nullObject());
    assign(closure, nullObject());
    return outcome;
}

// Floats use %g, so only six significant digits show. Types without a text form print their type
// name and raw 64-bit value in hex.
std::string toString(const Object& o) {
    char text[64];
    switch (o.type) {
    case OT_NULL: return "null";
    case OT_BOOL: return o.value != 0 ? "true" : "false";
    case OT_INTEGER:
        std::snprintf(text, sizeof text, "%" PRId64, integerOf(o));
        return text;
    case OT_FLOAT:
        std::snprintf(text, sizeof text, "%g", static_cast<double>(floatOf(o)));
        return text;
    case OT_STRING: {
        const auto* s = valueOf<StringValue>(o);
        return std::string(s->text(), static_cast<std::size_t>(s->length));
    }
    default:
        std::snprintf(text, sizeof text, "(%s : 0x%016" PRIX64 ")", typeName(o.type), o.value);
        return text;
    }
}

// Only null, zero integers and bools, and a 0.0 float count as false. Strings, tables and every
// other type are always true, even when empty.
bool isFalse(const Object& o) {
    switch (o.type) {
    case OT_NULL: return true;
    case OT_INTEGER:
    case OT_BOOL: return o.value == 0;
    case OT_FLOAT: return floatOf(o) == 0.0f;
    default: return false;
    }
}

// The iterator holds the next position: null starts at 0 and a negative value is clamped to 0. At
// the end, jump becomes exitpos and the result is true. Errors return false with lastError set.
bool foreachStep(VM* v, Object& container, Object& key, Object& value, Object& iterator,
                 int exitpos, int& jump) {
    SQInteger position = 0;
    if (iterator.type == OT_INTEGER) {
        position = integerOf(iterator) < 0 ? 0 : integerOf(iterator);
    } else if (iterator.type != OT_NULL) {
        fail(v, "the iterator position is a %s, not an integer", typeName(iterator.type));
        return false;
    }
    const auto index = static_cast<std::size_t>(position);
    // Any value other than exitpos means "run the loop body"; 1 is the host's own choice.
    const int next = exitpos == 1 ? 2 : 1;
    switch (container.type) {
    case OT_TABLE: {
        const auto* table = valueOf<TableValue>(container);
        // Tables are walked by index into the slots vector, so the order is slot order.
        if (index >= table->slots.size()) {
            jump = exitpos;
            return true;
        }
        const TableSlot found = table->slots[index];
        assign(key, found.key);
        assign(value, found.value);
        break;
    }
    case OT_ARRAY: {
        const auto* array = valueOf<ArrayValue>(container);
        if (index >= array->items.size()) {
            jump = exitpos;
            return true;
        }
        const Object item = array->items[index];
        assign(key, integerObject(position));
        assign(value, item);
        break;
    }
    case OT_STRING: {
        const auto* s = valueOf<StringValue>(container);
        if (position >= s->length) {
            jump = exitpos;
            return true;
        }
        assign(key, integerObject(position));
        // Each byte is yielded as an integer. The unsigned cast makes bytes of 128 and above come
        // out as 128 to 255 rather than negative.
        assign(value, integerObject(static_cast<unsigned char>(s->text()[index])));
        break;
    }
    default:
        fail(v, "cannot iterate %s", typeName(container.type));
        return false;
    }
    // Storing position + 1 makes the next step continue where this one stopped.
    assign(iterator, integerObject(position + 1));
    jump = next;
    return true;
}

} // namespace refhost::sq::model
