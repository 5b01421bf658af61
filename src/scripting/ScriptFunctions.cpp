// The script function registry and the VM hook that installs it into every VM the host creates.

#include "core/Guard.h"
#include "core/Log.h"
#include "core/ModLoaderImpl.h"
#include "scripting/SquirrelPrint.h"

#include <HXZAModLoader/ScriptBinding.h>
#include <HXZAModLoader/Squirrel.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

void HXZAModLoaderImpl::registerFunction(const std::string& table, const std::string& name,
                                         ScriptFunction function) {
    // Through the interface, so a plug-in sees one registration path whichever form it uses.
    forwardedCaller = HXZA_RETURN_ADDRESS();
    HXZAModLoader& loader = *this;
    loader.registerFunction(table, name, function.function, function.adapter);
}

void HXZAModLoaderImpl::registerFunction(const std::string& table, const std::string& name, void* function,
                                         SQFUNCTION adapter) {
    const void* forwarded = std::exchange(forwardedCaller, nullptr);
    registerFunctionFrom(forwarded ? forwarded : HXZA_RETURN_ADDRESS(), table, name, function, adapter);
}

void HXZAModLoaderImpl::registerFunctionFrom(const void* caller, const std::string& table, const std::string& name,
                                             void* function, SQFUNCTION adapter) {
    std::string registrant = registrantFor(caller);
    std::vector<RegisteredFunction>& entries = functions[table];
    entries.push_back(RegisteredFunction{name, function, adapter, std::move(registrant)});
    HXZA_LOG(info) << fmt::format("Function this.{}.{} registered", table, name);
    // Both entries stay and each VM gets both closures in order, so the later one holds the slot.
    const auto earlier = std::find_if(entries.rbegin() + 1, entries.rend(),
                                      [&](const RegisteredFunction& entry) { return entry.name == name; });
    if (earlier != entries.rend()) {
        HXZA_LOG(warning) << fmt::format(
            "Script function {}.{} is registered twice, by {} and then by {}: scripts call the later one.", table,
            name, earlier->registrant, entries.back().registrant);
    }
}

void HXZAModLoaderImpl::installScriptFunctions(HSQUIRRELVM vm) {
    sq_setprintfunc(vm, &hxza::scripting::squirrelPrint);
    for (const auto& [tableName, entries] : functions) {
        HSQOBJECT table;
        sq_resetobject(&table);
        sq_pushroottable(vm);
        sq_pushstring(vm, tableName.c_str(), -1);
        if (SQ_FAILED(sq_get(vm, -2))) {
            sq_newtable(vm);
            HXZA_LOG(debug) << fmt::format("Creating table table '{}'.", tableName);
        } else {
            HXZA_LOG(debug) << fmt::format("Modifying table '{}'.", tableName);
        }
        // Stack: root table, table to fill. Hold the table by handle and clear the stack.
        sq_getstackobj(vm, -1, &table);
        sq_addref(vm, &table);
        sq_pop(vm, 2);

        for (const RegisteredFunction& entry : entries) {
            sq_pushobject(vm, table);
            sq_pushstring(vm, entry.name.c_str(), -1);
            // The native travels as the closure's one free variable, which the VM puts at stack
            // index -1 when it calls the adapter.
            void* userData = sq_newuserdata(vm, sizeof(void*));
            std::memcpy(userData, &entry.function, sizeof(void*));
            sq_newclosure(vm, entry.adapter, 1);
            sq_newslot(vm, -3, SQFalse);
            sq_pop(vm, 1);
            HXZA_LOG(debug) << fmt::format("Function '{}.{}' added", tableName, entry.name);
        }

        HSQOBJECT root;
        sq_resetobject(&root);
        sq_pushroottable(vm);
        sq_getstackobj(vm, -1, &root);
        sq_addref(vm, &root);
        sq_pop(vm, 1);

        sq_pushobject(vm, root);
        sq_pushstring(vm, tableName.c_str(), -1);
        sq_pushobject(vm, table);
        sq_newslot(vm, -3, SQFalse);
        sq_pop(vm, 1);

        sq_release(vm, &root);
        sq_release(vm, &table);
    }
}

namespace hxza {

void scriptFunctionFailed(const void* native, SQFUNCTION adapter, const char* what) {
    try {
        // The registrations that put this native and adapter into the VMs: usually one; a native
        // registered under several names could be any of them.
        std::set<std::string> names;
        std::string registrant;
        for (const auto& [table, entries] : modLoader.scriptFunctions()) {
            for (const RegisteredFunction& entry : entries) {
                if (entry.function == native && entry.adapter == adapter) {
                    names.insert(fmt::format("{}.{}", table, entry.name));
                    if (registrant.empty()) {
                        registrant = entry.registrant;
                    }
                }
            }
        }
        if (names.empty()) {
            // A closure the plug-in made itself around an SDK adapter: the adapter's module says whose.
            names.insert("an unregistered function");
            registrant = modLoader.registrantFor(HXZA_RETURN_ADDRESS());
        }
        std::string joined;
        for (const std::string& name : names) {
            joined += (joined.empty() ? "" : " or ") + name;
        }
        HXZA_LOG(error) << fmt::format("A script function failed: {} of {}: {}", joined, registrant,
                                       what != nullptr ? what : "");
    } catch (...) {
        // Out of memory while naming it: the script still gets null.
    }
}

} // namespace hxza

namespace hxza::scripting {

void squirrelPrint(HSQUIRRELVM, const SQChar* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    text[sizeof(text) - 1] = '\0'; // whatever the C runtime does on overflow, the text ends here
    hxza::guarded("Script output", [&text] { HXZA_LOG(info) << "[Squirrel] " << text; });
}

} // namespace hxza::scripting
