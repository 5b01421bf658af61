#include "Resources.h"

#include "HostMap.h"
#include "Image.h"

namespace refhost::resources {
namespace {

std::string current;
CallRecord record;

// The host routine: no arguments, the directory as a zero-terminated string that stays valid.
const char* resourceDir() {
    record.record();
    return current.c_str();
}

} // namespace

void install(std::string directory) {
    current = std::move(directory);
    record = {};
    image::plantJump(map::resourceDirRoutine, reinterpret_cast<const void*>(&resourceDir));
}

void setDirectory(std::string directory) {
    current = std::move(directory);
}

const std::string& directory() {
    return current;
}

const CallRecord& calls() {
    return record;
}

} // namespace refhost::resources
