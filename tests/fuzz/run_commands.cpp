// Fuzz target: hxza-run's command reader, which reads command files an author writes.
//
// The input is a command file. Reading it either succeeds or throws CommandError, never anything
// else; and every command read prints (formatCommand) as a command that reads back as the same
// command, so what hxza-run echoes is what it ran, expected results included.

#include "FuzzSupport.h"

#include "Commands.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace hxza::run;
    std::vector<Command> commands;
    try {
        commands = parseCommandFile(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const CommandError&) {
        return 0;
    }
    for (const Command& command : commands) {
        HXZA_FUZZ_CHECK(parseCommand(formatCommand(command)) == std::optional<Command>(command));
    }
    return 0;
}
