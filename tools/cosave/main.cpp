/*
 * Hands the arguments after the program name, or none when argc is zero, to runCosaveTool.
 */
#include "CosaveTool.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return hxza::tools::runCosaveTool(args, std::cout, std::cerr);
}
