// "vpn.exe" as the package installs it (cap_net_admin+ep), run by a member
// of the group (here: nobody) against a real openvpn server: the member's
// own code never runs with the capability, the member reaches nothing
// beyond their own tunnel, and nothing outlives the tunnel. The client runs
// in a network namespace of the test's own, joined to the tunnel server's
// namespace by a veth pair; the server pushes "redirect-gateway def1" and a
// route over net_gateway, as operators do.
// Needs root, file capabilities, /dev/net/tun and network namespaces; where
// they are missing each test says SKIPPED and why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/io_channel.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "scoped_environment.h"
#include "support/network_namespace.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "tunnel_server_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace qirvo;
using namespace qirvo::test;
using Words = std::vector<std::string>;

constexpr uid_t kMember = 65534;
constexpr int kConnectBoundMs = 90000;
constexpr int kEndBoundMs = 15000;
// The route the server pushes over net_gateway, and one a member's own
// configuration asked for.
const char* const kPushedRoute = "10.97.0.0/16";
const char* const kMembersRoute = "10.98.0.0/16";
// A persistent tun device that root made in the member's namespace.
const char* const kRootsDevice = "qroot0";

// What a command printed, for looking at the namespace's routes and links.
std::string outputOf(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, got);
        pclose(pipe);
    }
    return text;
}

bool gone(pid_t pid) {
    const char state = kernelState("/proc/" + std::to_string(pid));
    return state == 0 || state == 'Z';
}

std::vector<pid_t> childrenOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child; in >> child;) children.push_back(child);
    return children;
}

// One run of "vpn.exe" as the client makes it: a message channel in, the
// output read line by line.
class VpnRun {
public:
    VpnRun(const Words& line, const std::string& folder) {
        input_ = platform::makeMessageChannel();
        output_ = platform::makeOutputChannel();
        if (!input_ || !output_) return;
        platform::ProcessStart request;
        request.program = "/usr/bin/env";
        request.arguments = line;
        request.workDir = folder;
        request.standardInput = input_->theirs.get();
        request.standardOutput = output_->theirs.get();
        request.standardError = output_->theirs.get();
        process_ = platform::Process::start(request);
        input_->theirs.reset();
        output_->theirs.reset();
    }
    ~VpnRun() {
        if (process_) process_->terminate(0);
    }

    bool started() const { return process_ != nullptr; }
    pid_t pid() const { return process_->pid(); }
    const std::string& text() const { return text_; }

    void answer(const std::string& text) {
        platform::writeMessage(input_->ours.get(), text.data(), text.size());
    }
    // The client goes, in whatever way: its end of our input closes.
    void clientGone() { input_->ours.reset(); }

    // Reads output until it holds wanted, it ends or the bound passes.
    bool outputHas(const std::string& wanted, int boundMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (output_->ours.valid() && text_.find(wanted) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd entry{output_->ours.get(), POLLIN, 0};
            if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t got = platform::readSome(output_->ours.get(), buffer, sizeof buffer);
            if (got <= 0) {
                output_->ours.reset();
                break;
            }
            text_.append(buffer, static_cast<size_t>(got));
        }
        return text_.find(wanted) != std::string::npos;
    }

    // Reads output until it matches pattern, it ends or the bound passes.
    bool outputMatches(const std::regex& pattern, int boundMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (!std::regex_search(text_, pattern) && std::chrono::steady_clock::now() < end &&
               output_->ours.valid())
            outputHas("\x01never\x01", 50);
        return std::regex_search(text_, pattern);
    }

    // True once it has ended, its output read to the end, within the bound.
    bool ended(int boundMs) {
        outputHas("\x01never\x01", boundMs);
        return !output_->ours.valid() && process_->waitForExit(std::chrono::milliseconds(boundMs));
    }

private:
    std::optional<platform::ChannelEnds> input_, output_;
    std::unique_ptr<platform::Process> process_;
    std::string text_;
};

class CapableTunnelTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "SKIPPED: file capabilities and namespaces need root";
        server_ = TunnelServer::start({"--push", "redirect-gateway def1", "--push",
                                       "route 10.97.0.0 255.255.0.0 net_gateway"});
        if (!server_->skipReason.empty())
            GTEST_SKIP() << "SKIPPED: no real tunnel on this machine: " << server_->skipReason;
        ASSERT_TRUE(server_->failure.empty()) << server_->failure;
        ASSERT_TRUE(client_.available()) << client_.reason();
        joinServer();

        // The program folder, as installed: root's, readable by all.
        fs::permissions(dir_, fs::perms(0755));
        program_ = dir_ + "/vpn.exe";
        fs::copy_file(VPN_PROGRAM, program_);
        if (runProgram({"/usr/sbin/setcap", "cap_net_admin+ep", program_}) != 0)
            GTEST_SKIP() << "SKIPPED: this file system takes no file capabilities";
        for (const char* file : {"tovar.dat", "ca.crt"})
            fs::copy_file(std::string(CLIENT_FILES_DIR) + "/" + file, dir_ + "/" + file);
        // The member's own folders: the runtime folder, and one of their
        // files, where a planted library waits.
        for (const char* folder : {"runtime", "member"}) {
            fs::create_directory(dir_ + "/" + folder);
            ASSERT_EQ(chown((dir_ + "/" + folder).c_str(), kMember, kMember), 0);
        }
        fs::permissions(dir_ + "/runtime", fs::perms(0700));
        ASSERT_EQ(mknod((dir_ + "/tun").c_str(), S_IFCHR | 0666, makedev(10, 200)), 0);
        chmod((dir_ + "/tun").c_str(), 0666);
        planted_ = dir_ + "/member/planted.so";
        fs::copy_file(PLANTED_MODULE, planted_);
        environment_.set("XDG_RUNTIME_DIR", dir_ + "/runtime");
    }

    // A veth pair from the member's namespace to the server's, the
    // server's end as the member's gateway.
    void joinServer() {
        const std::string server = server_->address();
        const std::string octet = server.substr(7, server.find('.', 7) - 7);  // 10.213.N.2
        const std::string net = "10.216." + octet;
        serverSide_ = "qcs" + std::to_string(getpid() % 100000);
        const std::string& serverSide = serverSide_;
        ASSERT_TRUE(client_.ip({"link", "add", "wire0", "type", "veth", "peer", "name", serverSide,
                                "netns", server_->networkNamespace}));
        ASSERT_EQ(runProgram({"ip", "-n", server_->networkNamespace, "addr", "add", net + ".1/30",
                              "dev", serverSide}),
                  0);
        ASSERT_EQ(runProgram({"ip", "-n", server_->networkNamespace, "link", "set", serverSide,
                              "up"}),
                  0);
        for (const Words& step : std::vector<Words>{{"addr", "add", net + ".2/30", "dev", "wire0"},
                                                    {"link", "set", "wire0", "up"},
                                                    {"route", "add", "default", "via", net + ".1"}})
            ASSERT_TRUE(client_.ip(step));
    }

    // The client's command line for a configuration, run as the member in
    // the member's network namespace (entered alone: the machine's /sys and
    // its cgroup hierarchy stay in view), with the tun device open to every user as
    // Debian makes it (a node of the test's own, bound over the machine's
    // in a mount namespace of the run's own). Each step execs the next: the
    // process is "vpn.exe" in the end.
    Words line(const std::string& config, bool gamesOnly = false) const {
        Words run = {"nsenter", "--net=/run/netns/" + client_.name(), "/usr/bin/setpriv",
                     "--reuid=65534", "--regid=65534", "--clear-groups", program_,
                     "--service", kEvent, "0", "--config", config, "--remote",
                     server_->address(), "1194", "--ca", "ca.crt"};
        if (gamesOnly) run.push_back("--games-only");
        std::string command = "mount --bind " + dir_ + "/tun /dev/net/tun && exec";
        for (const std::string& word : run) command += " '" + word + "'";
        return {"env", "unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", command};
    }

    // A run that connects with the operator's configuration; in game mode
    // the games named before, as the client names them once the
    // credentials are in.
    std::unique_ptr<VpnRun> connect(bool gamesOnly = false, const Words& gamesBefore = {}) {
        auto run = std::make_unique<VpnRun>(line("tovar.dat", gamesOnly), dir_);
        EXPECT_TRUE(run->started());
        EXPECT_TRUE(run->outputHas("Enter Auth Username:", kConnectBoundMs)) << run->text();
        run->answer("qirvo");
        run->answer("qirvo123");
        for (const std::string& game : gamesBefore) run->answer("game " + game);
        EXPECT_TRUE(run->outputHas("Tunnel up on qirvo", kConnectBoundMs)) << run->text();
        return run;
    }

    std::string routes() const { return outputOf("ip -n " + client_.name() + " route show"); }
    std::string links() const { return outputOf("ip -n " + client_.name() + " -o link show"); }
    // Whether a tunnel device of ours ("qirvoN") is there.
    bool tunnelDevice() const { return std::regex_search(links(), std::regex(": qirvo\\d+:")); }
    bool plantedRan() const { return fs::exists(planted_ + ".ran"); }

    static constexpr const char* kEvent = "capable_test_event";
    std::unique_ptr<TunnelServer> server_;
    NetworkNamespace client_{"capable"};
    TempDir temp_;
    const std::string dir_ = temp_.path().string();
    std::string program_;
    std::string planted_;
    std::string serverSide_;  // the server's end of the veth pair
    ScopedEnvironment environment_;
};

// Everything a member tried in a configuration of their own, tried again:
// as the member's own file, and as a file of root's holding the same text
// (the operator's file, were it ever so). Neither reaches openvpn: the
// member's file is not the operator's, and root's is refused at the first
// directive off the allowed list. The planted library never runs, root's
// device keeps no address of the member's and stays, no device of the
// member's stays, and no route the member asked for is there.
TEST_F(CapableTunnelTest, AMembersConfigurationNeverReachesOpenvpn) {
    const std::string bom = "\xEF\xBB\xBF";
    std::ofstream(dir_ + "/member/second.conf") << "plugin " << planted_ << "\n";
    ASSERT_EQ(runProgram({"ip", "-n", client_.name(), "tuntap", "add", "dev", kRootsDevice, "mode",
                          "tun"}),
              0);
    const std::string client = "client\ndev tun\nnobind\nauth-user-pass\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"plugin after a byte-order mark", bom + "plugin " + planted_ + "\n" + client},
        {"second file after a byte-order mark",
         bom + "config " + dir_ + "/member/second.conf\n" + client},
        {"OpenSSL provider", client + "providers " + planted_ + "\n"},
        {"PKCS #11 provider", client + "pkcs11-providers " + planted_ + "\npkcs11-id x\n"},
        {"unknown option hiding a plugin",
         client + "ignore-unknown-option <ca>\"\"\n<ca>\"\"\nplugin " + planted_ +
             "\n</ca>\n<//ca>x\n"},
        {"forward compatibility hiding a plugin",
         client + "setenv FORWARD_COMPATIBLE 1\n<ca>\"\"\nplugin " + planted_ +
             "\n</ca>\n<//ca>x\n"},
        {"a route over the real gateway",
         client + "route 10.98.0.0 255.255.0.0 net_gateway\n"},
        {"root's device taken over", "client\ndev qroot0\ndev-type tun\nnobind\nauth-user-pass\n"},
        {"root's device removed", "rmtun\ndev qroot0\ndev-type tun\n"},
        {"a persistent tap device for another user", "mktun\ndev qtap9\ndev-type tap\nuser root\n"},
    };
    for (const auto& c : cases) {
        for (const bool membersOwn : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (membersOwn ? ", the member's file" : ", root's file"));
            const std::string config = membersOwn ? "member/tovar.dat" : "attempt.dat";
            fs::remove(dir_ + "/" + config);
            std::ofstream(dir_ + "/" + config) << c.text;
            if (membersOwn) {
                ASSERT_EQ(chown((dir_ + "/" + config).c_str(), kMember, kMember), 0);
            }
            VpnRun run(line(config), dir_);
            ASSERT_TRUE(run.started());
            if (run.outputHas("Enter Auth Username:", 5000)) {
                run.answer("qirvo");
                run.answer("qirvo123");
            }
            // A refusal ends it at once; what got through runs on, and is
            // ended here, openvpn with it.
            if (!run.ended(8000)) kill(run.pid(), SIGKILL);
            EXPECT_NE(run.text().find("is refused"), std::string::npos) << run.text();
            EXPECT_EQ(run.text().find("Enter Auth Username:"), std::string::npos);
            EXPECT_FALSE(plantedRan());
            EXPECT_TRUE(waitUntil([&] { return routes().find(kMembersRoute) == std::string::npos; }, 5000))
                << routes();
            const std::string devices = links();
            EXPECT_NE(devices.find(kRootsDevice), std::string::npos) << devices;
            EXPECT_EQ(devices.find("qtap9"), std::string::npos) << devices;
            EXPECT_EQ(outputOf("ip -n " + client_.name() + " -4 addr show dev " + kRootsDevice), "");
        }
    }
}

// The device is named by "vpn.exe": one the kernel makes afresh, never a
// device that is there already.
TEST_F(CapableTunnelTest, TheTunnelTakesADeviceOfItsOwn) {
    ASSERT_EQ(runProgram({"ip", "-n", client_.name(), "tuntap", "add", "dev", "qirvo0", "mode",
                          "tun"}),
              0);
    auto run = connect();
    EXPECT_NE(run->text().find("Tunnel up on qirvo1"), std::string::npos) << run->text();
    // The server's own address inside the tunnel, as its reply named it.
    EXPECT_TRUE(run->outputHas("vpn.exe: tunnel far end " + server_->tunnelAddress + "\n", 5000))
        << run->text();
    EXPECT_EQ(outputOf("ip -n " + client_.name() + " -4 addr show dev qirvo0"), "");
}

// The server pushes a route over the old gateway, and redirect-gateway adds
// the way to the server through it: both are outside the tunnel's device.
// openvpn killed, "vpn.exe" takes them away.
TEST_F(CapableTunnelTest, RoutesOpenvpnLeavesBehindAreTakenAway) {
    auto run = connect();
    const std::string before = routes();
    ASSERT_NE(before.find(kPushedRoute), std::string::npos) << before;
    ASSERT_NE(before.find(server_->address() + " via"), std::string::npos) << before;
    const std::vector<pid_t> openvpn = childrenOf(run->pid());
    ASSERT_EQ(openvpn.size(), 1u);
    kill(openvpn[0], SIGKILL);
    EXPECT_TRUE(run->ended(kEndBoundMs)) << run->text();
    EXPECT_NE(run->text().find("route(s) openvpn left behind"), std::string::npos) << run->text();
    const std::string after = routes();
    EXPECT_EQ(after.find(kPushedRoute), std::string::npos) << after;
    EXPECT_EQ(after.find(server_->address() + " via"), std::string::npos) << after;
    EXPECT_NE(after.find("default via"), std::string::npos) << after;  // the member's own stays
}

// The client ends in whatever way (killed, its display gone): its end of
// our input closes, and the tunnel stops as the stop event would stop it.
TEST_F(CapableTunnelTest, TheTunnelEndsWithItsClient) {
    auto run = connect();
    const std::vector<pid_t> openvpn = childrenOf(run->pid());
    ASSERT_EQ(openvpn.size(), 1u);
    run->clientGone();
    EXPECT_TRUE(run->ended(kEndBoundMs)) << run->text();
    EXPECT_TRUE(waitUntil([&] { return gone(openvpn[0]); }, kEndBoundMs));
    EXPECT_FALSE(tunnelDevice()) << links();
    EXPECT_EQ(routes().find(kPushedRoute), std::string::npos) << routes();
}

// "vpn.exe" killed, openvpn ends with it and takes its routes away.
TEST_F(CapableTunnelTest, KillingVpnExeEndsOpenvpn) {
    auto run = connect();
    const std::vector<pid_t> openvpn = childrenOf(run->pid());
    ASSERT_EQ(openvpn.size(), 1u);
    kill(run->pid(), SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return gone(openvpn[0]); }, kEndBoundMs));
    EXPECT_TRUE(waitUntil([&] { return !tunnelDevice(); }, kEndBoundMs)) << links();
    EXPECT_EQ(routes().find(kPushedRoute), std::string::npos) << routes();
}

// A game's line, both ways: a game server in the server's namespace that
// names the way a request came (through the tunnel: from the tunnel's pool;
// directly: over the member's own gateway), cgroups of the member's own for
// the games, and the game itself asking from inside one or from outside.
class GameModeTest : public CapableTunnelTest {
protected:
    void SetUp() override {
        CapableTunnelTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const auto mount = cgroupMount();
        if (mount.empty()) GTEST_SKIP() << "SKIPPED: no cgroup v2 hierarchy";
        const std::string& serverSpace = server_->networkNamespace;
        // The game server's addresses, on the server's loopback; IPv6 is
        // reached only directly.
        for (const Words& step : std::vector<Words>{
                 {"ip", "-n", serverSpace, "addr", "add", "10.99.0.1/32", "dev", "lo"},
                 {"ip", "-n", serverSpace, "addr", "add", "fd00:99::1/128", "dev", "lo"},
                 {"ip", "-n", serverSpace, "addr", "add", "fd00:216::1/64", "dev", serverSide_,
                  "nodad"}})
            ASSERT_EQ(runProgram(step), 0);
        ASSERT_TRUE(client_.ip({"addr", "add", "fd00:216::2/64", "dev", "wire0", "nodad"}));
        ASSERT_TRUE(client_.ip({"-6", "route", "add", "default", "via", "fd00:216::1"}));
        gameServer_ = std::make_unique<ChildLines>(
            Words{"/usr/bin/env", "ip", "netns", "exec", serverSpace, GAME_LINE, "serve",
                  "10.99.0.1", "7777", server_->poolPrefix, "fd00:99::1"});
        ASSERT_TRUE(gameServer_->waitFor("serving", 30000));

        // The member's delegated cgroups, and one of root's beside them.
        cgroups_ = mount + "/qirvo-e2e-" + std::to_string(getpid());
        for (const char* name : {"", "/game", "/late", "/roots", "/other"})
            ASSERT_TRUE(fs::create_directory(cgroups_ + name) || fs::is_directory(cgroups_ + name));
        for (const char* name : {"/game", "/late"})
            ASSERT_EQ(chown((cgroups_ + name).c_str(), kMember, kMember), 0);
    }
    void TearDown() override {
        gameServer_.reset();
        if (cgroups_.empty()) return;
        for (const char* name : {"/game", "/late", "/roots", "/other", ""}) rmdir((cgroups_ + name).c_str());
    }

    static std::string cgroupMount() {
        for (const char* mount : {"/sys/fs/cgroup/unified", "/sys/fs/cgroup"}) {
            if (fs::exists(std::string(mount) + "/cgroup.procs") &&
                fs::exists(std::string(mount) + "/cgroup.subtree_control"))
                return mount;
        }
        return {};
    }

    // The cgroup's path as the client names it: below the hierarchy's root.
    std::string named(const std::string& name) const {
        return cgroups_.substr(cgroupMount().size()) + "/" + name;
    }

    // The game's (or, with cgroup empty, any program's) question to the
    // game server from the member's namespace; its answer.
    std::string ask(const std::string& cgroup, const std::string& protocol,
                    const std::string& address = "10.99.0.1") {
        std::string command = "ip netns exec " + client_.name() + " " + GAME_LINE + " ask " +
                              protocol + " " + address + " 7777";
        if (!cgroup.empty())
            command = "sh -c 'echo $$ > " + cgroups_ + "/" + cgroup + "/cgroup.procs && exec " +
                      command + "'";
        std::string answer = outputOf(command);
        while (!answer.empty() && answer.back() == '\n') answer.pop_back();
        return answer;
    }

    std::string rules() const { return outputOf("ip -n " + client_.name() + " rule show"); }
    std::string tables() const {
        return outputOf("ip netns exec " + client_.name() + " nft list tables 2>&1");
    }

    std::unique_ptr<ChildLines> gameServer_;
    std::string cgroups_;
};

// In game mode only the games go through the tunnel, over UDP and TCP; a
// game named before the tunnel came up is routed as it comes up, one named
// later at once; a game's IPv6 never leaves around the tunnel; everything
// else keeps the member's own line. A SIGKILL of "vpn.exe" leaves nothing.
TEST_F(GameModeTest, OnlyTheGamesGoThroughTheTunnel) {
    auto run = connect(true, {named("game")});
    ASSERT_TRUE(run->outputHas("vpn.exe: game routed " + named("game"), 5000)) << run->text();
    ASSERT_TRUE(run->outputHas("vpn.exe: games routed on qirvo", 5000)) << run->text();
    EXPECT_LT(run->text().find("game routed"), run->text().find("games routed on"));
    run->answer("game " + named("late"));
    ASSERT_TRUE(run->outputHas("vpn.exe: game routed " + named("late"), 5000)) << run->text();

    const std::string tunnel = "tunnel from " + server_->poolPrefix;
    EXPECT_EQ(ask("game", "udp").rfind(tunnel, 0), 0u) << ask("game", "udp");
    EXPECT_EQ(ask("game", "tcp").rfind(tunnel, 0), 0u) << ask("game", "tcp");
    EXPECT_EQ(ask("late", "udp").rfind(tunnel, 0), 0u);
    EXPECT_EQ(ask("", "udp").rfind("direct from 10.216.", 0), 0u) << ask("", "udp");
    EXPECT_EQ(ask("other", "tcp").rfind("direct from 10.216.", 0), 0u);
    EXPECT_EQ(ask("game", "udp", "fd00:99::1").rfind("failed:", 0), 0u);
    EXPECT_EQ(ask("", "udp", "fd00:99::1").rfind("direct from fd00:216::2", 0), 0u);

    run->answer("traffic");
    EXPECT_TRUE(run->outputMatches(std::regex("vpn\\.exe: tunnel bytes [0-9]+ [0-9]+\n"), 5000))
        << run->text();
    const std::regex counted("vpn\\.exe: game traffic [1-9][0-9]* [1-9][0-9]* " + named("game") + "\n");
    EXPECT_TRUE(run->outputMatches(counted, 5000)) << run->text();

    ASSERT_NE(tables().find("qirvo"), std::string::npos) << tables();
    kill(run->pid(), SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return tables().find("qirvo") == std::string::npos; }, kEndBoundMs))
        << tables();
    EXPECT_TRUE(waitUntil([&] { return rules().find("fwmark") == std::string::npos; }, kEndBoundMs))
        << rules();
    EXPECT_FALSE(tunnelDevice());
    EXPECT_EQ(ask("game", "udp").rfind("direct from", 0), 0u);
}

// What the member may not hand "vpn.exe" as a game: another user's cgroup,
// a way out of the hierarchy, one that is not there.
TEST_F(GameModeTest, RefusesWhatIsNotTheMembersOwnGame) {
    auto run = connect(true);
    ASSERT_TRUE(run->outputHas("vpn.exe: games routed on qirvo", 5000)) << run->text();
    const struct {
        std::string path;
        std::string said;
    } cases[] = {
        {named("roots"), "belongs to another user"},
        {named("game") + "/../roots", "\"..\""},
        {named("missing"), "cgroup \"" + named("missing") + "\""},
        {"relative/game", "cgroup \"relative/game\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        run->answer("game " + c.path);
        ASSERT_TRUE(run->outputHas("vpn.exe: game refused: cgroup \"" + c.path + "\"", 5000))
            << run->text();
        EXPECT_NE(run->text().find(c.said), std::string::npos);
    }
    EXPECT_EQ(ask("roots", "udp").rfind("direct from", 0), 0u);
}

// "全局加速": whatever the server routes goes through the tunnel, games and
// everything else alike, as it always has.
TEST_F(GameModeTest, WithoutTheGameModeEverythingGoesThroughTheTunnel) {
    auto run = connect();
    const std::string tunnel = "tunnel from " + server_->poolPrefix;
    EXPECT_EQ(ask("game", "udp").rfind(tunnel, 0), 0u) << ask("game", "udp");
    EXPECT_EQ(ask("", "tcp").rfind(tunnel, 0), 0u) << ask("", "tcp");
    run->answer("game " + named("game"));
    EXPECT_TRUE(run->outputHas("vpn.exe: game refused: cgroup \"" + named("game") +
                                   "\": the tunnel carries everything",
                               5000))
        << run->text();
}

}  // namespace
