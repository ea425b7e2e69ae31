#include "platform/network_adapters.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "support/temp_dir.h"

namespace {

using namespace qirvo::platform;

size_t tunAdapters(const std::vector<NetworkAdapter>& adapters) {
    return std::count_if(adapters.begin(), adapters.end(), [](const NetworkAdapter& adapter) {
        return adapter.description == kTunAdapterDescription;
    });
}

TEST(NetworkAdaptersTest, ListsTheInterfacesAndTheDriverWhileItsDeviceOpens) {
    const auto adapters = readNetworkAdapters();
    ASSERT_TRUE(adapters);
    // Every network namespace has its loopback interface.
    EXPECT_TRUE(std::any_of(adapters->begin(), adapters->end(), [](const NetworkAdapter& adapter) {
        return adapter.name == "lo" && !adapter.description.empty();
    }));
    const int fd = open(kTunDevicePath, O_RDWR | O_CLOEXEC);
    EXPECT_EQ(tunAdapters(*adapters), fd >= 0 ? 1u : 0u);
    if (fd >= 0) close(fd);
}

TEST(NetworkAdaptersTest, AMissingDeviceMeansNoDriver) {
    qirvo::test::TempDir dir;
    const auto adapters = readNetworkAdapters(dir.file("tun"));
    ASSERT_TRUE(adapters);
    EXPECT_EQ(tunAdapters(*adapters), 0u);
    EXPECT_FALSE(adapters->empty());
}

}  // namespace
