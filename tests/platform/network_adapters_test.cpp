#include "platform/network_adapters.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/temp_dir.h"

namespace {

using namespace qirvo::platform;

size_t tunAdapters(const std::vector<NetworkAdapter>& adapters) {
    return std::count_if(adapters.begin(), adapters.end(), [](const NetworkAdapter& adapter) {
        return adapter.description == kTunAdapterDescription;
    });
}

// Whether the driver is listed on this machine is tested through the count
// of virtual adapters.
TEST(NetworkAdaptersTest, ListsTheInterfacesWithADescriptionEach) {
    const auto adapters = readNetworkAdapters();
    ASSERT_TRUE(adapters);
    // Every network namespace has its loopback interface.
    EXPECT_TRUE(std::any_of(adapters->begin(), adapters->end(), [](const NetworkAdapter& adapter) {
        return adapter.name == "lo" && !adapter.description.empty();
    }));
}

TEST(NetworkAdaptersTest, AMissingDeviceMeansNoDriver) {
    qirvo::test::TempDir dir;
    const auto adapters = readNetworkAdapters(dir.file("tun"));
    ASSERT_TRUE(adapters);
    EXPECT_EQ(tunAdapters(*adapters), 0u);
    EXPECT_FALSE(adapters->empty());
}

}  // namespace
