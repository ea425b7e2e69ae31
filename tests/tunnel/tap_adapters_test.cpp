/*
 * Checks how tap adapters are counted and which installer command line is built. CountTapAdapters
 * asks a list reader for the adapters and counts the descriptions that contain the marker text
 * exactly as written, with the same case and spacing. A list that cannot be read gives -1.
 */
#include "tunnel/tap_adapters.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace qirvo;
using platform::NetworkAdapter;
using Descriptions = std::vector<std::string>;

// Builds a reader that always returns the given descriptions, each under the same interface name,
// so only the descriptions decide the count.
platform::AdapterListReader listOf(const Descriptions& descriptions) {
    return [descriptions] {
        std::vector<NetworkAdapter> adapters;
        for (const auto& description : descriptions) adapters.push_back({"if", description});
        return std::optional(adapters);
    };
}

struct CountCase {
    const char* name;
    Descriptions descriptions;
    int32_t count;
};

// Lets gtest print a row by its name instead of as raw bytes.
void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

class CountTapAdaptersTest : public testing::TestWithParam<CountCase> {};

TEST_P(CountTapAdaptersTest, CountsDescriptionsHoldingTheExactMarker) {
    EXPECT_EQ(tunnel::CountTapAdapters(listOf(GetParam().descriptions)), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, CountTapAdaptersTest,
    testing::Values(
        CountCase{"None", {}, 0},
        CountCase{
            "OnlyOthers", {"Realtek PCIe GBE Family Controller", "Linux network interface lo"}, 0},
        CountCase{"One", {"Intel(R) PRO/1000", "TAP-Win32 Adapter V9"}, 1},
        CountCase{"MarkerInsideTheDescription", {"My TAP-Win32 Adapter V8 #2"}, 1},
        CountCase{"Two", {"TAP-Win32 Adapter V9", "TAP-Win32 Adapter V9 #2"}, 2},
        CountCase{"OtherCapitals", {"TAP-WIN32 Adapter V9", "tap-win32 adapter"}, 0},
        CountCase{"Win32WrittenDifferently", {"TAP-Win 32 Adapter", "TAP Win32 Adapter"}, 0},
        CountCase{"TheLinuxDriver", {platform::kTunAdapterDescription}, 1}),
    [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

TEST(CountTapAdaptersTest, AListThatCannotBeReadGivesMinusOne) {
    EXPECT_EQ(tunnel::CountTapAdapters([] { return std::optional<std::vector<NetworkAdapter>>(); }),
              -1);
}

// On the real machine, the count from the adapter list must be 1 when the tun device opens and 0
// when it does not.
TEST(CountTapAdaptersTest, OnThisMachineAgreesWithTheTunDevice) {
    const int fd = open(platform::kTunDevicePath, O_RDWR | O_CLOEXEC);
    const int32_t count = tunnel::CountTapAdapters([] { return platform::readNetworkAdapters(); });
    EXPECT_EQ(count, fd >= 0 ? 1 : 0);
    if (fd >= 0) close(fd);
}

// With true (running under WOW64) the 64-bit installer and its driver file are chosen; the driver
// id stays tap0901.
TEST(TapInstallerCommandLineTest, The64BitInstallerOnlyUnderWow64) {
    EXPECT_EQ(tunnel::TapInstallerCommandLine(false),
              "tapinstall.exe install OemWin2k.inf tap0901");
    EXPECT_EQ(tunnel::TapInstallerCommandLine(true),
              "tapinstall64.exe install OemWin2k64.inf tap0901");
}

}  // namespace
