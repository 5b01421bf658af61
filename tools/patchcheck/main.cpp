// hxza-patchcheck: see PatchChecker.h.

#include "PatchChecker.h"

#include <iostream>
#include <string>
#include <vector>

// Hands everything after the program name to runPatchCheck; its result becomes the process exit
// status.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return hxza::tools::runPatchCheck(args, std::cout, std::cerr);
}
