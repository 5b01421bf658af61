// The loader interface as an MSVC plug-in receives it: the nine operations of HXZAModLoader in
// their slots, each taking and returning what an MSVC caller passes (Layouts.h) and handing on to
// the loader object. No exception leaves them: an MSVC caller cannot unwind one of ours, so a
// failure is logged naming the plug-in and the operation does nothing (a store lookup gives null).

#include "core/Guard.h"
#include "core/Log.h"
#include "core/ModLoaderImpl.h"
#include "host/HostHeap.h"
#include "msvc/MsvcBoundary.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace hxza::msvc {
namespace {

std::string textOf(const String* string) {
    return std::string(host::hostStringText(*string));
}

// Runs an operation for the plug-in whose code is at `caller`; a failure is logged as
// "<operation> of <plug-in> failed: <reason>".
template <class Body>
void guardedFor(const void* caller, std::string_view operation, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
        try {
            logEntryFailure(fmt::format("{} of {}", operation, modLoader.registrantFor(caller)));
        } catch (...) {
            logEntryFailure(operation);
        }
    }
}

void registerFunctionApart(LoaderObject*, const String* table, const String* name, void* function,
                           SQFUNCTION adapter) {
    const void* caller = HXZA_RETURN_ADDRESS();
    guardedFor(caller, "registerFunction", [&] {
        modLoader.registerFunctionFrom(caller, textOf(table), textOf(name), function, adapter);
    });
}

void registerFunction(LoaderObject*, const String* table, const String* name, const ScriptFunction* function) {
    const void* caller = HXZA_RETURN_ADDRESS();
    guardedFor(caller, "registerFunction", [&] {
        modLoader.registerFunctionFrom(caller, textOf(table), textOf(name), function->function, function->adapter);
    });
}

// The payload goes to the reader as the vector it takes by value: made on the plug-in's heap,
// since the reader may take it over and free it; whatever it leaves is freed here.
SectionReader readerOf(std::shared_ptr<const KeptFunction> reader, host::RuntimeAllocator allocator) {
    if (reader->empty()) {
        return {};
    }
    return [reader = std::move(reader), allocator](::ByteVector payload) {
        ByteVector argument{};
        if (!host::reserveVector(allocator, argument, payload.size())) {
            throw std::bad_alloc();
        }
        if (!payload.empty()) {
            std::memcpy(argument.first, payload.data(), payload.size());
        }
        argument.last = argument.first + payload.size();
        void* implementation = reader->implementation();
        slot<ReaderCall>(implementation, callSlot)(implementation, &argument);
        host::releaseVector(allocator, argument);
    };
}

// The writer returns its payload through storage of ours, in the plug-in's layout and heap.
SectionWriter writerOf(std::shared_ptr<const KeptFunction> writer, host::RuntimeAllocator allocator) {
    if (writer->empty()) {
        return {};
    }
    return [writer = std::move(writer), allocator]() {
        ByteVector result{};
        void* implementation = writer->implementation();
        slot<WriterCall>(implementation, callSlot)(implementation, &result);
        struct Release {
            ByteVector& vector;
            host::RuntimeAllocator allocator;
            ~Release() { host::releaseVector(allocator, vector); }
        } release{result, allocator};
        return ::ByteVector(result.first, result.last);
    };
}

// The three arguments are the caller's temporaries, which the function called destroys.
void registerSection(LoaderObject*, String* name, Function* reader, Function* writer) {
    const void* caller = HXZA_RETURN_ADDRESS();
    const host::RuntimeAllocator allocator = allocatorAt(caller);
    guardedFor(caller, "registerSection", [&] {
        auto keptReader = std::make_shared<KeptFunction>(*reader);
        auto keptWriter = std::make_shared<KeptFunction>(*writer);
        modLoader.registerSectionFrom(caller, textOf(name), readerOf(std::move(keptReader), allocator),
                                      writerOf(std::move(keptWriter), allocator));
    });
    // Taken over, they are empty; not taken over (out of memory), they go as their destructors
    // would have them go.
    destroyFunction(*reader);
    destroyFunction(*writer);
    host::destroyString(allocator, *name);
}

// The caller's own string is cut like the loader's: to the 31 bytes a store's name holds.
template <class Record>
Record* storeFor(const void* caller, String* name, Record* (HXZAModLoaderImpl::*find)(std::string&),
                 std::string_view operation) {
    Record* record = nullptr;
    guardedFor(caller, operation, [&] {
        std::string text = textOf(name);
        record = (modLoader.*find)(text);
        host::shortenString(*name, text.size());
    });
    return record;
}

CustomFlags* getCustomFlags(LoaderObject*, String* name) {
    return storeFor(HXZA_RETURN_ADDRESS(), name, &HXZAModLoaderImpl::getCustomFlags, "getCustomFlags");
}

CustomWork* getCustomWork(LoaderObject*, String* name) {
    return storeFor(HXZA_RETURN_ADDRESS(), name, &HXZAModLoaderImpl::getCustomWork, "getCustomWork");
}

float getSpeedup(LoaderObject*) {
    return modLoader.getSpeedup();
}

void setSpeedup(LoaderObject*, float x) {
    modLoader.setSpeedup(x);
}

std::int32_t getFPSLimit(LoaderObject*) {
    return modLoader.getFPSLimit();
}

void setFPSLimit(LoaderObject*, std::int32_t n) {
    modLoader.setFPSLimit(n);
}

constexpr LoaderTable table{
    &registerFunction, &registerFunctionApart, &registerSection, &getCustomFlags, &getCustomWork,
    &getSpeedup,       &setSpeedup,            &getFPSLimit,     &setFPSLimit,
};
LoaderObject object{&table};

} // namespace

LoaderObject* loaderInterface() {
    return &object;
}

} // namespace hxza::msvc
