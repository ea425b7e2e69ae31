#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace qirvo::test {

// A stable test name from a table case's `what`: letters and digits kept,
// every other byte "_".
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

}  // namespace qirvo::test
