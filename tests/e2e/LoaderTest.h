#pragma once
// The fixture of every end-to-end test: a fresh game folder and host image, and a process in
// which the loader has not been loaded yet.

#include "Scenario.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace hxza::e2e {

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GetModuleHandleA("HXZAModLoader.dll"), nullptr)
            << "HXZAModLoader.dll is loaded already: the loader starts once per process, so every "
               "end-to-end test needs a process of its own (ctest runs them so; by hand, pass "
               "--gtest_filter with one test)";
    }

    refhost::Scenario game;
};

// Position of `line` in `lines`, or lines.size() when it is missing.
inline std::size_t indexOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

} // namespace hxza::e2e
