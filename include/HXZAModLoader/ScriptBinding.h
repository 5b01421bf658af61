#pragma once
// Script functions from C++ functions: one line binds a native to `table.name`.
//
//     std::string greet(std::string_view name) { ... }
//     hxza::registerNative(*loader, "Example", "Greet", &greet);           // a function, or
//     hxza::registerNative<&greet>(*loader, "Example", "Greet");
//     hxza::registerNative(*loader, "Bank", "Deposit", &Bank::deposit, &bank);  // a member function
//     hxza::registerNative(*loader, "Bank", "Total", [this] { return total_; }); // any callable
//
// The adapter the VM calls is written here once for every signature. It takes the native from
// the closure's user data (the loader puts it there), reads each parameter from the script's
// arguments, calls the native and pushes its result. Parameters may be
//
//   bool                        the argument's truth as the script sees it (sq_tobool)
//   any other integer type      sq_getinteger; 0 when the argument is no number; a narrower type
//                               takes the low bits, an unsigned one a negative number's bits
//   float, double               sq_getfloat (the VM's numbers are 32-bit floats: 0.1 arrives as
//                               0.100000001490116...); 0 when the argument is no number
//   const char*, std::string,   the argument's string form (sq_tostring: 42 gives "42"); "" when
//   std::string_view            the VM cannot give one. The text lives until the native returns.
//   hxza::Optional<T>           T as above, and whether the script left the argument out or
//                               passed null (below)
//   HSQUIRRELVM                 the calling VM; takes no script argument
//
// and the result void or any of the value types (a null const char* gives the script null).
//
// A script may pass fewer arguments than the native takes: a missing one reads as false, 0, 0.0
// or "" (or an Optional that says it is missing). (The closure's one free variable, the user
// data, sits on the stack just above the script's arguments, so every index at or above it is no
// argument of the script's.) Extra arguments are ignored. No script error is raised: the game's
// scripts are not written to expect one from a loader function, and an error would end the
// script that called.
//
// A native that carries state (a member function with its object, a lambda that captures, any
// object with one non-template operator()) is kept in a copy on the heap for the rest of the
// process, as the plug-in itself is: the VMs' closures hold its address. A lambda that captures
// nothing is bound as the plain function it converts to.
//
// No exception leaves the adapter: the game's VM cannot unwind through it. One from the native
// (or from reading a text) is logged at error by the loader as "A script function failed: ",
// the function's table.name, who registered it and the exception's text, e.g.
// "A script function failed: Bank.Deposit of Bank (Bank.dll): no account"; the script gets null.
#include <HXZAModLoader/Log.h>
#include <HXZAModLoader/ModLoader.h>
#include <HXZAModLoader/Platform.h>
#include <HXZAModLoader/ScriptFailure.h>
#include <HXZAModLoader/Squirrel.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace hxza {

// A native's parameter that tells apart the three things a script can pass in its place: no
// argument at all, null, or a value (read as T is read, so a string where a number is expected
// is a value of 0).
//
//     std::int64_t deposit(hxza::Optional<std::int64_t> amount) {
//         if (amount.missing()) return balance;   // Bank.Deposit()
//         if (amount.null()) return 0;            // Bank.Deposit(null)
//         return balance += *amount;              // Bank.Deposit(0), Bank.Deposit(25)
//     }
template <class T>
class Optional {
public:
    Optional() noexcept = default;                                         // missing
    Optional(std::nullptr_t) noexcept : state_(State::Null) {}              // null
    Optional(T value) : state_(State::Value), value_(std::move(value)) {}  // a value

    bool missing() const noexcept { return state_ == State::Missing; }
    bool null() const noexcept { return state_ == State::Null; }
    bool has_value() const noexcept { return state_ == State::Value; }
    explicit operator bool() const noexcept { return has_value(); }

    // The value; throws std::bad_optional_access when the argument was missing or null.
    const T& value() const {
        if (!has_value()) {
            throw std::bad_optional_access();
        }
        return value_;
    }
    T value_or(T fallback) const { return has_value() ? value_ : std::move(fallback); }
    const T& operator*() const noexcept { return value_; }
    const T* operator->() const noexcept { return &value_; }

private:
    enum class State : std::uint8_t { Missing, Null, Value };
    State state_ = State::Missing;
    T value_{};
};

namespace binding {

// One native parameter, read from the script argument at `index`; `end` is the index of the
// closure's free variable, the first one that is no script argument. read() returns the number
// of stack slots the parameter takes.
template <class T>
struct Argument {
    static_assert(std::is_arithmetic_v<T>, "a native's parameters are bool, integers, floating-point, text, "
                                           "hxza::Optional of one of them, or HSQUIRRELVM");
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
struct Argument<Optional<T>> {
    static_assert(!std::is_same_v<T, HSQUIRRELVM>, "the calling VM is never missing: take HSQUIRRELVM itself");
    Argument<T> inner;
    bool missing = true;
    bool null = false;
    SQInteger read(HSQUIRRELVM vm, SQInteger index, SQInteger end) {
        missing = index >= end;
        null = !missing && sq_gettype(vm, index) == OT_NULL;
        return inner.read(vm, index, missing || null ? index : end);
    }
    Optional<T> get() const {
        if (missing) {
            return Optional<T>();
        }
        return null ? Optional<T>(nullptr) : Optional<T>(inner.get());
    }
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

// The body of every adapter: `target` is what the closure's user data holds (a function's
// address, or the address of a callable kept on the heap); `invoke(target, arguments...)` calls
// the native. `self` is the adapter, which together with `target` names the function when it fails.
template <class Result, class... Params, class Invoke>
SQInteger callNative(HSQUIRRELVM vm, SQFUNCTION self, Invoke invoke) noexcept {
    void* target = nullptr;
    try {
        SQUserPointer userData = nullptr;
        if (SQ_FAILED(sq_getuserdata(vm, -1, &userData, nullptr)) || userData == nullptr) {
            return 0;
        }
        std::memcpy(&target, userData, sizeof(target));

        const SQInteger end = sq_gettop(vm); // the free variable, above the script's arguments
        std::tuple<Argument<std::remove_cvref_t<Params>>...> arguments;
        SQInteger index = 2; // index 1 is the object the function was called on
        std::apply([&](auto&... argument) { ((index += argument.read(vm, index, end)), ...); }, arguments);
        const auto call = [&](const auto&... argument) { return invoke(target, argument.get()...); };
        if constexpr (std::is_void_v<Result>) {
            std::apply(call, arguments);
            return 0;
        } else {
            pushResult<std::remove_cvref_t<Result>>(vm, std::apply(call, arguments));
            return 1;
        }
    } catch (const std::exception& failure) {
        scriptFunctionFailed(target, self, failure.what());
    } catch (...) {
        scriptFunctionFailed(target, self, "unknown exception");
    }
    return 0;
}

// The adapter of every native function of type Result(Params...).
template <class Result, class... Params>
SQInteger adapter(HSQUIRRELVM vm) noexcept {
    return callNative<Result, Params...>(vm, &adapter<Result, Params...>, [](void* target, auto&&... argument) {
        Result (*native)(Params...) = nullptr;
        std::memcpy(&native, &target, sizeof(native));
        return native(std::forward<decltype(argument)>(argument)...);
    });
}

// The adapter of every callable of type Callable taking Params... and giving Result.
template <class Callable, class Result, class... Params>
SQInteger callableAdapter(HSQUIRRELVM vm) noexcept {
    return callNative<Result, Params...>(vm, &callableAdapter<Callable, Result, Params...>,
                                         [](void* target, auto&&... argument) {
                                             return (*static_cast<Callable*>(target))(
                                                 std::forward<decltype(argument)>(argument)...);
                                         });
}

// The signature of a callable's operator(), as Result(Params...).
template <class>
struct CallOperator;
template <class C, class R, class... P>
struct CallOperator<R (C::*)(P...)> {
    using Signature = R(P...);
};
template <class C, class R, class... P>
struct CallOperator<R (C::*)(P...) const> : CallOperator<R (C::*)(P...)> {};
template <class C, class R, class... P>
struct CallOperator<R (C::*)(P...) noexcept> : CallOperator<R (C::*)(P...)> {};
template <class C, class R, class... P>
struct CallOperator<R (C::*)(P...) const noexcept> : CallOperator<R (C::*)(P...)> {};

template <class Callable>
concept HasOneCallOperator = requires { &Callable::operator(); };

template <class Callable, class Result, class... Params>
ScriptFunction bindCallable(Callable&& callable, Result (*)(Params...)) {
    using Kept = std::remove_cvref_t<Callable>;
    if constexpr (std::is_convertible_v<Kept, Result (*)(Params...)>) {
        // Nothing captured: the plain function, with no copy on the heap.
        Result (*native)(Params...) = callable;
        return ScriptFunction{reinterpret_cast<void*>(native), &adapter<Result, Params...>};
    } else {
        // Kept for the life of the process: every VM's closure holds this address.
        Kept* kept = new Kept(std::forward<Callable>(callable));
        return ScriptFunction{kept, &callableAdapter<Kept, Result, Params...>};
    }
}

// A member function called on one object, as a callable of the member's own parameters.
template <class Object, class Member, class Result, class... Params>
struct MemberCall {
    Object* object;
    Member member;
    Result operator()(Params... params) const { return (object->*member)(std::forward<Params>(params)...); }
};

template <class Object, class Member>
struct MemberSignature;
template <class Object, class C, class R, class... P>
struct MemberSignature<Object, R (C::*)(P...)> {
    using Call = MemberCall<Object, R (C::*)(P...), R, P...>;
    using Native = R (*)(P...);
};
template <class Object, class C, class R, class... P>
struct MemberSignature<Object, R (C::*)(P...) const> {
    using Call = MemberCall<Object, R (C::*)(P...) const, R, P...>;
    using Native = R (*)(P...);
};
template <class Object, class C, class R, class... P>
struct MemberSignature<Object, R (C::*)(P...) noexcept> {
    using Call = MemberCall<Object, R (C::*)(P...) noexcept, R, P...>;
    using Native = R (*)(P...);
};
template <class Object, class C, class R, class... P>
struct MemberSignature<Object, R (C::*)(P...) const noexcept> {
    using Call = MemberCall<Object, R (C::*)(P...) const noexcept, R, P...>;
    using Native = R (*)(P...);
};

} // namespace binding

// The native with its adapter, as HXZAModLoader::registerFunction takes them: a function ...
template <class Result, class... Params>
ScriptFunction scriptFunction(Result (*native)(Params...)) {
    return ScriptFunction{reinterpret_cast<void*>(native), &binding::adapter<Result, Params...>};
}

// ... a callable object (a lambda, with or without captures) ...
template <class Callable>
    requires std::is_class_v<std::remove_cvref_t<Callable>>
ScriptFunction scriptFunction(Callable&& callable) {
    using Kept = std::remove_cvref_t<Callable>;
    static_assert(binding::HasOneCallOperator<Kept>,
                  "a script function's callable has exactly one operator(), not a template (no auto parameters)");
    if constexpr (binding::HasOneCallOperator<Kept>) {
        using Signature = typename binding::CallOperator<decltype(&Kept::operator())>::Signature;
        return binding::bindCallable(std::forward<Callable>(callable), static_cast<Signature*>(nullptr));
    } else {
        return ScriptFunction{};
    }
}

// ... or a member function with the object to call it on, which must outlive every call.
template <class Member, class Object>
    requires std::is_member_function_pointer_v<Member>
ScriptFunction scriptFunction(Member member, Object* object) {
    using Signature = binding::MemberSignature<Object, Member>;
    return binding::bindCallable(typename Signature::Call{object, member}, typename Signature::Native{});
}

// Adds `table.name`, calling the native, to every Squirrel VM the game creates from now on. The
// native is what scriptFunction takes: a function, a callable, or a member function and object.
template <class... Native>
void registerNative(HXZAModLoader& loader, const std::string& table, const std::string& name, Native&&... native) {
    loader.registerFunction(table, name, scriptFunction(std::forward<Native>(native)...));
}

template <auto native>
void registerNative(HXZAModLoader& loader, const std::string& table, const std::string& name) {
    registerNative(loader, table, name, native);
}

} // namespace hxza
