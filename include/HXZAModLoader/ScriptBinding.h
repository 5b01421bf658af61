#pragma once
// Script functions from plain C++ functions: one line binds a native to `table.name`.
//
//     std::string greet(std::string_view name) { ... }
//     hxza::registerNative(*loader, "Example", "Greet", &greet);   // or
//     hxza::registerNative<&greet>(*loader, "Example", "Greet");
//
// The adapter the VM calls is written here once for every signature. It takes the native from
// the closure's user data (the loader puts it there), reads each parameter from the script's
// arguments, calls the native and pushes its result. Parameters may be
//
//   bool                        the argument's truth as the script sees it (sq_tobool)
//   any other integer type      sq_getinteger; 0 when the argument is no number; a narrower type
//                               takes the low bits, an unsigned one a negative number's bits
//   float, double               sq_getfloat (the VM's numbers are 32-bit floats); 0 when no number
//   const char*, std::string,   the argument's string form (sq_tostring: 42 gives "42"); "" when
//   std::string_view            the VM cannot give one. The text lives until the native returns.
//   HSQUIRRELVM                 the calling VM; takes no script argument
//
// and the result void or any of the value types (a null const char* gives the script null).
//
// A script may pass fewer arguments than the native takes: a missing one reads as false, 0, 0.0
// or "". (The closure's one free variable, the user data, sits on the stack just above the
// script's arguments, so every index at or above it is no argument of the script's.) Extra
// arguments are ignored. No script error is raised: the game's scripts are not written to
// expect one from a loader function, and an error would end the script that called.
//
// No exception leaves the adapter: the game's VM cannot unwind through it. One from the native
// (or from reading a text) is logged at error as "A script function failed: <what>", the same
// line as the loader's own functions give, and the script gets null.
#include <HXZAModLoader/Log.h>
#include <HXZAModLoader/ModLoader.h>
#include <HXZAModLoader/Squirrel.h>

#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace hxza {
namespace binding {

// One native parameter, read from the script argument at `index`; `end` is the index of the
// closure's free variable, the first one that is no script argument. read() returns the number
// of stack slots the parameter takes.
template <class T>
struct Argument {
    static_assert(std::is_arithmetic_v<T>, "a native's parameters are bool, integers, floating-point, text or "
                                           "HSQUIRRELVM");
    T value{};
    SQInteger read(HSQUIRRELVM vm, SQInteger index, SQInteger end) {
        if (index >= end) {
            return 1;
        }
        if constexpr (std::is_same_v<T, bool>) {
            SQBool truth = SQFalse;
            sq_tobool(vm, index, &truth);
            value = truth != SQFalse;
        } else if constexpr (std::is_integral_v<T>) {
            SQInteger number = 0;
            sq_getinteger(vm, index, &number);
            value = static_cast<T>(number);
        } else {
            SQFloat number = 0.0f;
            sq_getfloat(vm, index, &number);
            value = static_cast<T>(number);
        }
        return 1;
    }
    T get() const { return value; }
};

template <>
struct Argument<HSQUIRRELVM> {
    HSQUIRRELVM vm = nullptr;
    SQInteger read(HSQUIRRELVM calling, SQInteger, SQInteger) {
        vm = calling;
        return 0;
    }
    HSQUIRRELVM get() const { return vm; }
};

// Text: a copy of the argument's string form, so that it outlives the value sq_tostring pushes.
struct TextArgument {
    std::string text;
    SQInteger read(HSQUIRRELVM vm, SQInteger index, SQInteger end) {
        if (index < end && SQ_SUCCEEDED(sq_tostring(vm, index))) {
            const SQChar* characters = nullptr;
            if (SQ_SUCCEEDED(sq_getstring(vm, -1, &characters)) && characters != nullptr) {
                text = characters;
            }
            sq_pop(vm, 1);
        }
        return 1;
    }
};
template <>
struct Argument<const char*> : TextArgument {
    const char* get() const { return text.c_str(); }
};
template <>
struct Argument<std::string> : TextArgument {
    const std::string& get() const { return text; }
};
template <>
struct Argument<std::string_view> : TextArgument {
    std::string_view get() const { return text; }
};

template <class T>
void pushResult(HSQUIRRELVM vm, const T& result) {
    if constexpr (std::is_same_v<T, bool>) {
        sq_pushbool(vm, result ? SQTrue : SQFalse);
    } else if constexpr (std::is_integral_v<T>) {
        sq_pushinteger(vm, static_cast<SQInteger>(result));
    } else if constexpr (std::is_floating_point_v<T>) {
        sq_pushfloat(vm, static_cast<SQFloat>(result));
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        if (result != nullptr) {
            sq_pushstring(vm, result, -1);
        } else {
            sq_pushnull(vm);
        }
    } else {
        static_assert(std::is_convertible_v<const T&, std::string_view>,
                      "a native's result is void, bool, an integer, floating-point or text");
        const std::string_view text = result;
        sq_pushstring(vm, text.data(), static_cast<SQInteger>(text.size()));
    }
}

inline void logFailure(const char* what) noexcept {
    try {
        logMessage(LogLevel::Error, (std::string("A script function failed: ") + what).c_str());
    } catch (...) {
        // Out of memory while logging: nothing more can be said.
    }
}

// The adapter of every native of type Result(Params...).
template <class Result, class... Params>
SQInteger adapter(HSQUIRRELVM vm) noexcept {
    try {
        SQUserPointer userData = nullptr;
        if (SQ_FAILED(sq_getuserdata(vm, -1, &userData, nullptr)) || userData == nullptr) {
            return 0;
        }
        Result (*native)(Params...) = nullptr;
        std::memcpy(&native, userData, sizeof(native));

        const SQInteger end = sq_gettop(vm); // the free variable, above the script's arguments
        std::tuple<Argument<std::remove_cvref_t<Params>>...> arguments;
        SQInteger index = 2; // index 1 is the object the function was called on
        std::apply([&](auto&... argument) { ((index += argument.read(vm, index, end)), ...); }, arguments);
        const auto call = [&](const auto&... argument) { return native(argument.get()...); };
        if constexpr (std::is_void_v<Result>) {
            std::apply(call, arguments);
            return 0;
        } else {
            pushResult<std::remove_cvref_t<Result>>(vm, std::apply(call, arguments));
            return 1;
        }
    } catch (const std::exception& failure) {
        logFailure(failure.what());
    } catch (...) {
        logFailure("unknown exception");
    }
    return 0;
}

} // namespace binding

// The native with its adapter, as HXZAModLoader::registerFunction takes them.
template <class Result, class... Params>
ScriptFunction scriptFunction(Result (*native)(Params...)) {
    return ScriptFunction{reinterpret_cast<void*>(native), &binding::adapter<Result, Params...>};
}

// Adds `table.name`, calling `native`, to every Squirrel VM the game creates from now on.
template <class Result, class... Params>
void registerNative(HXZAModLoader& loader, const std::string& table, const std::string& name,
                    Result (*native)(Params...)) {
    loader.registerFunction(table, name, scriptFunction(native));
}

template <auto native>
void registerNative(HXZAModLoader& loader, const std::string& table, const std::string& name) {
    registerNative(loader, table, name, native);
}

} // namespace hxza
