#pragma once
// Shared by the VM model's tests: a fresh VM per test, and the check that every test leaves no
// value behind once the VM is closed.

#include "SquirrelApi.h"
#include "SquirrelModel.h"
#include "SquirrelRoutines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace refhost::sq::test {

class SquirrelVmTest : public ::testing::Test {
protected:
    void SetUp() override {
        liveAtStart_ = liveValues();
        v = openVM();
        forgetCalls();
    }

    void TearDown() override {
        stopForcingAll();
        closeVM(v);
        EXPECT_EQ(liveValues(), liveAtStart_)
            << "values were left behind (a count was not dropped)";
    }

    // The string at stack index idx, or "<not a string>".
    std::string stringAt(SQInteger idx) {
        const Object& o = stackSlot(v, idx);
        return o.type == OT_STRING ? valueOf(o).text : "<not a string>";
    }

    VM* v = nullptr;

private:
    std::uint64_t liveAtStart_ = 0;
};

// Reads a field of a record at a byte offset, the way the loader reads the host's records.
template <class T>
T fieldAt(const void* record, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const char*>(record) + offset, sizeof value);
    return value;
}

} // namespace refhost::sq::test
