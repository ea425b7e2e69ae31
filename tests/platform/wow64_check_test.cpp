/*
 * Checks isWow64 against a table of pointer widths and machine strings. The table expects true
 * only for 32-bit pointers with x86_64, aarch64 or ppc64le. The 32-bit machine names, an empty
 * string, upper-case X86_64 and every 64-bit case give false.
 */
#include "platform/wow64_check.h"

#include <gtest/gtest.h>

namespace {

using qirvo::platform::isWow64;

struct Wow64Case {
    int pointerBits;
    const char* machine;
    bool wow64;
};

class Wow64Test : public testing::TestWithParam<Wow64Case> {};

TEST_P(Wow64Test, OnlyA32BitProgramOnA64BitKernel) {
    EXPECT_EQ(isWow64(GetParam().pointerBits, GetParam().machine), GetParam().wow64)
        << GetParam().pointerBits << " " << GetParam().machine;
}

INSTANTIATE_TEST_SUITE_P(
    Machines, Wow64Test,
    testing::Values(Wow64Case{32, "x86_64", true}, Wow64Case{32, "aarch64", true},
                    Wow64Case{32, "ppc64le", true}, Wow64Case{32, "i686", false},
                    Wow64Case{32, "armv7l", false}, Wow64Case{32, "", false},
                    Wow64Case{32, "X86_64", false}, Wow64Case{64, "x86_64", false},
                    Wow64Case{64, "aarch64", false}));

}  // namespace
