// The package as a user meets it: installed with dpkg into a throwaway copy
// of this machine's root (an overlay of "/" in a mount namespace of this
// test's own, used with chroot, so the machine itself never changes), and
// the installed client run there by fresh users against the local operator
// stack, in a network namespace of this test's own. Needs root, overlayfs,
// /dev/net/tun and network namespaces; without them it says SKIPPED and why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/io_channel.h"
#include "platform/process.h"
#include "support/wait_until.h"
#include "tunnel_server_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace qirvo;
using namespace qirvo::test;
using Words = std::vector<std::string>;

constexpr int kStartBoundMs = 120000;
constexpr int kConnectBoundMs = 90000;
constexpr int kEndBoundMs = 60000;
const char* const kNode = "本地隧道";
const char* const kAccount = "测试用户";

struct Ran {
    int code = -1;
    std::string output;
};

// Runs a program to its end; its exit code and output (both streams).
Ran run(const Words& words) {
    Ran ran;
    auto output = platform::makeOutputChannel();
    if (!output) return ran;
    platform::ProcessStart request;
    request.program = words[0];
    request.arguments = words;
    request.standardOutput = output->theirs.get();
    request.standardError = output->theirs.get();
    auto process = platform::Process::start(request);
    output->theirs.reset();
    if (!process) return ran;
    char buffer[4096];
    for (ssize_t got; (got = platform::readSome(output->ours.get(), buffer, sizeof buffer)) > 0;)
        ran.output.append(buffer, static_cast<size_t>(got));
    uint32_t code = platform::kStillActive;
    while (process->exitCode(code) && code == platform::kStillActive) usleep(10000);
    ran.code = static_cast<int>(code);
    return ran;
}

#define SKIP_BECAUSE(reason)                                                            \
    do {                                                                                \
        std::fprintf(stderr, "\n*** SKIPPED: %s ***\n\n", std::string(reason).c_str()); \
        GTEST_SKIP() << "SKIPPED: " << (reason);                                        \
    } while (0)

class InstalledPackageTest : public testing::Test {
protected:
    // The namespaces, the overlay and the package installed in it; a reason
    // in skip when this machine cannot have them.
    void SetUp() override {
        if (geteuid() != 0) SKIP_BECAUSE("installing into a copy of / needs root");
        if (SANITIZED) SKIP_BECAUSE("a sanitizer build's package is not what users install");
        if (std::string(CONTENT_HOST) != "127.0.0.1" || std::string(ACCOUNT_HOST) != "127.0.0.1")
            SKIP_BECAUSE("the client was built for operator hosts off loopback");
        if (access("/dev/net/tun", R_OK | W_OK) != 0) SKIP_BECAUSE("no /dev/net/tun");
        // A mount and network namespace of our own: the overlay, the local
        // operator stack's fixed ports and the tunnel stay in here.
        if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
            SKIP_BECAUSE(std::string("no namespaces of our own: ") + strerror(errno));
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        ASSERT_EQ(run({"/usr/sbin/ip", "link", "set", "lo", "up"}).code, 0);

        ASSERT_FALSE(base_.empty());
        const std::string& rw = rw_;
        fs::create_directories(rw);
        ASSERT_EQ(mount("tmpfs", rw.c_str(), "tmpfs", 0, "mode=0755"), 0);
        fs::create_directories(rw + "/upper");
        fs::create_directories(rw + "/work");
        fs::create_directories(root_);
        const std::string options = "lowerdir=/,upperdir=" + rw + "/upper,workdir=" + rw + "/work";
        if (mount("overlay", root_.c_str(), "overlay", 0, options.c_str()) != 0)
            SKIP_BECAUSE(std::string("no overlay of / here: ") + strerror(errno));
        for (const char* shared : {"/dev", "/proc", "/sys"})
            ASSERT_EQ(mount(shared, (root_ + shared).c_str(), nullptr, MS_BIND | MS_REC, nullptr),
                      0);
        // The tun device as Debian makes it, open to every user (0666),
        // whatever this machine's own node allows.
        const std::string tun = rw + "/tun";
        ASSERT_EQ(mknod(tun.c_str(), S_IFCHR | 0666, makedev(10, 200)), 0);
        chmod(tun.c_str(), 0666);
        ASSERT_EQ(mount(tun.c_str(), (root_ + "/dev/net/tun").c_str(), nullptr, MS_BIND, nullptr),
                  0);
        ASSERT_EQ(mount("tmpfs", (root_ + "/tmp").c_str(), "tmpfs", 0, "mode=1777"), 0);
        ASSERT_EQ(mount("tmpfs", (root_ + "/run").c_str(), "tmpfs", 0, "mode=0755"), 0);

        // The package made from this build's install rules.
        std::string package;
        for (const auto& entry : fs::directory_iterator(PACKAGE_DIR))
            if (entry.path().extension() == ".deb") package = entry.path();
        ASSERT_FALSE(package.empty()) << "no package in " << PACKAGE_DIR;
        fs::copy_file(package, root_ + "/tmp/qirvo.deb");
        fs::copy_file(DRIVER, root_ + "/tmp/driver.so");
        chmod((root_ + "/tmp/driver.so").c_str(), 0755);
        const Ran installed = inRoot({"dpkg", "-i", "/tmp/qirvo.deb"});
        ASSERT_EQ(installed.code, 0) << installed.output;
        installOutput_ = installed.output;

        ASSERT_EQ(inRoot({"useradd", "-m", "-G", "qirvo", "player"}).code, 0);
        ASSERT_EQ(inRoot({"useradd", "-m", "outsider"}).code, 0);
    }

    Ran inRoot(Words words) {
        words.insert(words.begin(), {"/usr/sbin/chroot", root_});
        return run(words);
    }

    // A command run in the copy as user, with a session's environment.
    Words asUser(const std::string& user, const Words& command) {
        const std::string runtime = "/tmp/run-" + user;
        if (!fs::exists(root_ + runtime)) {
            fs::create_directory(root_ + runtime);
            inRoot({"chown", user + ":", runtime});
            chmod((root_ + runtime).c_str(), 0700);
        }
        Words words = {"/usr/sbin/chroot", root_, "/usr/bin/setpriv", "--reuid=" + user,
                       "--regid=" + user, "--init-groups", "/usr/bin/env", "-i",
                       "HOME=/home/" + user, "USER=" + user, "PATH=/usr/local/bin:/usr/bin:/bin",
                       "XDG_RUNTIME_DIR=" + runtime, "QT_QPA_PLATFORM=offscreen",
                       // The engine's sandbox needs what this bare copy lacks.
                       "QTWEBENGINE_DISABLE_SANDBOX=1", "LD_PRELOAD=/tmp/driver.so"};
        words.insert(words.end(), command.begin(), command.end());
        return words;
    }

    // The installed client, started as the desktop entry starts it.
    std::unique_ptr<ChildLines> startClient(const std::string& user) {
        auto client = std::make_unique<ChildLines>(asUser(user, {"qirvo"}), true);
        EXPECT_TRUE(client->started());
        return client;
    }

    static std::string seen(const ChildLines& client) {
        std::string all;
        for (const auto& line : client.seen()) all += line + "\n";
        return all;
    }

    // Quits the client and waits until it has ended (its output closes).
    static void quit(ChildLines& client) {
        client.write("quit");
        while (client.readLine(kEndBoundMs)) {
        }
        client.end(SIGTERM, kEndBoundMs);
    }

    std::vector<pid_t> tunnelProcesses() const {
        return tunnelProcessesIn(root_ + "/usr/lib/qirvo");
    }

    // Unmounts the copy before anything is removed: the host's own /dev,
    // /proc and /sys are mounted inside it. Only empty mount points are
    // removed then; everything else lived in the copy's own memory.
    void TearDown() override {
        for (const std::string& mounted : {root_, rw_}) {
            umount2(mounted.c_str(), MNT_DETACH);
            rmdir(mounted.c_str());
        }
        rmdir(base_.c_str());
    }

    static std::string madeFolder() {
        std::string pattern = (fs::temp_directory_path() / "qirvo-install-XXXXXX").string();
        return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }

    const std::string base_ = madeFolder();
    const std::string root_ = base_ + "/root";
    const std::string rw_ = base_ + "/rw";
    // The overlay's own layer: what was written in the copy, and only that.
    const std::string upper_ = rw_ + "/upper";
    std::string installOutput_;
};

TEST_F(InstalledPackageTest, AGroupMemberConnectsAnOutsiderCannotAndChoicesSurviveARestart) {
    // What postinst made of the tunnel program.
    struct stat vpn {};
    ASSERT_EQ(stat((root_ + "/usr/lib/qirvo/vpn.exe").c_str(), &vpn), 0);
    EXPECT_EQ(vpn.st_mode & 07777, 0750u);
    EXPECT_EQ(vpn.st_uid, 0u);
    const Ran group = inRoot({"getent", "group", "qirvo"});
    ASSERT_EQ(group.code, 0);
    EXPECT_EQ(std::to_string(vpn.st_gid),
              group.output.substr(group.output.find(":x:") + 3,
                                  group.output.rfind(':') - group.output.find(":x:") - 3));
    const Ran caps = inRoot({"getcap", "/usr/lib/qirvo/vpn.exe"});
    if (caps.output.find("cap_net_admin=ep") == std::string::npos)
        SKIP_BECAUSE("this overlay keeps no file capabilities: " + installOutput_);

    // The local operator stack on the client's fixed loopback ports, and the
    // tunnel server, both inside this test's network namespace.
    auto server = TunnelServer::start();
    if (!server->skipReason.empty()) SKIP_BECAUSE("no real tunnel here: " + server->skipReason);
    ASSERT_TRUE(server->failure.empty()) << server->failure;
    ChildLines stack({OPERATOR_STACK, "127.0.0.1", "80", "9000", server->node});
    ASSERT_TRUE(stack.waitFor("operator stack on", 60000)) << seen(stack);

    // Outside the group: the tunnel program cannot even be started, and the
    // client says why it cannot connect.
    const Ran outsider = run(asUser(
        "outsider", {"/usr/lib/qirvo/vpn.exe", "--service", "e", "0", "--config", "tovar.dat"}));
    EXPECT_NE(outsider.code, 0);
    EXPECT_NE(outsider.output.find("Permission denied"), std::string::npos) << outsider.output;
    {
        auto client = startClient("outsider");
        ASSERT_TRUE(client->waitFor("driver: started", kStartBoundMs)) << seen(*client);
        client->write(std::string("login\t") + kNode + "\t" + kAccount + "\tceshi888");
        EXPECT_TRUE(client->waitFor("driver: box 没有权限运行连接程序", kConnectBoundMs)) << seen(*client);
        quit(*client);
    }

    // In the group: log in, connect, carry a ping, disconnect.
    {
        auto client = startClient("player");
        const auto started = client->waitFor("driver: started", kStartBoundMs);
        ASSERT_TRUE(started) << seen(*client);
        EXPECT_EQ(*started, "driver: started 0 0 0 ");  // nothing remembered yet
        client->write(std::string("login\t") + kNode + "\t" + kAccount + "\tceshi888");
        ASSERT_TRUE(client->waitFor("driver: main-status 连接成功", kConnectBoundMs))
            << seen(*client);
        bool answered = false;
        for (int attempt = 1; attempt <= 10 && !answered; ++attempt)
            answered = pingOnce(server->tunnelAddress, attempt, 3000);
        EXPECT_TRUE(answered) << "no echo reply from " << server->tunnelAddress;
        client->write("disconnect");
        EXPECT_TRUE(waitUntil([&] { return tunnelProcesses().empty(); }, kEndBoundMs));
        quit(*client);
    }

    // Everything the client keeps is in the user's own folder; nothing was
    // written beside the program or in the system's folders.
    const std::string own = root_ + "/home/player/.config/qirvo";
    for (const char* kept :
         {"vpnconfig.dat", "qirvo.ini", "log.txt", "registry/SOFTWARE/vpnclient/IPCombobox"}) {
        EXPECT_TRUE(fs::exists(own + "/" + kept)) << kept;
    }
    std::string installedFiles;
    for (const auto& entry : fs::directory_iterator(upper_ + "/usr/lib/qirvo"))
        installedFiles += entry.path().filename().string() + " ";
    EXPECT_EQ(installedFiles.find(".ini"), std::string::npos) << installedFiles;
    EXPECT_EQ(installedFiles.find("vpnconfig.dat"), std::string::npos) << installedFiles;
    EXPECT_EQ(installedFiles.find("log.txt"), std::string::npos) << installedFiles;
    EXPECT_FALSE(fs::exists(upper_ + "/var/lib/qirvo"));

    // After a restart the tick, the account and the node are still there.
    auto client = startClient("player");
    const auto restarted = client->waitFor("driver: started", kStartBoundMs);
    ASSERT_TRUE(restarted) << seen(*client);
    EXPECT_EQ(*restarted, std::string("driver: started 0 1 1 ") + kAccount);
    quit(*client);
}

}  // namespace
