// "vpn.exe" as the client runs it, with a stand-in openvpn on the PATH: the
// prompt, the credentials over the management socket, the lines it adds,
// the stop event, and its end taking openvpn along.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/gbk.h"
#include "platform/io_channel.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "support/network_namespace.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "tunnel_notices.h"

namespace {

namespace fs = std::filesystem;
using namespace qirvo;
using qirvo::test::waitUntil;
using Words = std::vector<std::string>;

const Words kClientLine = {"vpn.exe",  "--service",  "openvpngui_exit_event_0",
                           "0",        "--config",   "tovar.dat",
                           "--remote", "10.213.9.2", "1194",
                           "--ca",     "ca.crt"};

bool gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t close = text.rfind(')');
    // Gone, or a zombie nobody has collected yet: either way not running.
    return text.empty() || (close != std::string::npos && text.substr(close + 2, 1) == "Z");
}

// A program folder with vpn.exe's files and a PATH whose openvpn is the
// stand-in, and a private runtime folder for the stop event and socket.
class VpnBridgeTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ + "/path");
        fs::copy_file(FAKE_OPENVPN, dir_ + "/path/openvpn");
        fs::create_directories(runtime_);
        chmod(runtime_.c_str(), 0700);
        std::ofstream(dir_ + "/tovar.dat") << "client\n";
        std::ofstream(dir_ + "/ca.crt") << "-----BEGIN CERTIFICATE-----\n";
        setenv("PATH", (dir_ + "/path:/usr/bin:/bin").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        setenv("QIRVO_FAKE_OPENVPN_SCENARIO", (dir_ + "/scenario").c_str(), 1);
        setenv("QIRVO_FAKE_OPENVPN_RECORD", (dir_ + "/record").c_str(), 1);
    }
    void TearDown() override {
        if (vpn_) vpn_->terminate(0);
        for (pid_t pid : recordedPids()) kill(pid, SIGKILL);
    }

    void scenario(const Words& steps) {
        std::ofstream out(dir_ + "/scenario");
        for (const auto& step : steps) out << step << "\n";
    }

    // Starts vpn.exe as the client does: message channel in, output out.
    // program: what runs the line (vpn.exe, or a program that runs it).
    void start(const Words& line = kClientLine, const std::string& program = VPN_PROGRAM) {
        input_ = platform::makeMessageChannel();
        output_ = platform::makeOutputChannel();
        ASSERT_TRUE(input_ && output_);
        platform::ProcessStart request;
        request.program = program;
        request.arguments = line;
        request.workDir = dir_;
        request.standardInput = input_->theirs.get();
        request.standardOutput = output_->theirs.get();
        request.standardError = output_->theirs.get();
        vpn_ = platform::Process::start(request);
        ASSERT_TRUE(vpn_);
        input_->theirs.reset();
        output_->theirs.reset();
    }

    void answer(const std::string& text) {
        ASSERT_TRUE(platform::writeMessage(input_->ours.get(), text.data(), text.size()));
    }

    // Reads output until it holds text (true) or it ends or time runs out.
    bool outputHas(const std::string& text, int timeoutMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (output_->ours.valid() && text_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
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
        return text_.find(text) != std::string::npos;
    }

    // Waits for vpn.exe to end, its output read to the end; its exit code.
    uint32_t exitCode() {
        outputHas("\x01never\x01", 30000);
        uint32_t code = platform::kStillActive;
        waitUntil([&] { return vpn_->exitCode(code) && code != platform::kStillActive; });
        return code;
    }

    Words recorded(const std::string& kind) const {
        Words found;
        std::ifstream in(dir_ + "/record");
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(kind + " ", 0) == 0) found.push_back(line.substr(kind.size() + 1));
            if (line == kind) found.push_back("");
        }
        return found;
    }
    std::vector<pid_t> recordedPids() const {
        std::vector<pid_t> pids;
        for (const auto& pid : recorded("pid")) pids.push_back(std::stoi(pid));
        return pids;
    }

    void setStopEvent(const std::string& folder = {}) {
        auto event = platform::NamedEvent::createOrOpen("openvpngui_exit_event_0", folder);
        ASSERT_TRUE(event);
        event->set();
        stopEvent_ = std::move(event);
    }

    test::TempDir temp_;
    const std::string dir_ = temp_.path().string();
    const std::string runtime_ = dir_ + "/runtime";
    std::optional<platform::ChannelEnds> input_, output_;
    std::unique_ptr<platform::Process> vpn_;
    std::unique_ptr<platform::NamedEvent> stopEvent_;
    std::string text_;
};

TEST_F(VpnBridgeTest, CredentialsReachOpenvpnOnlyThroughItsManagementSocket) {
    scenario({"log early line", "auth",
              "mgmt >STATE:1797099450,CONNECTED,SUCCESS,127.0.0.1,10.213.9.2,1194,,",
              "log Initialization Sequence Completed", "wait-term"});
    start();
    ASSERT_TRUE(outputHas("Enter Auth Username:"));
    EXPECT_EQ(text_.rfind("Enter Auth Username:", 0), 0u);  // first, and whole
    const std::string chineseName = platform::utf8ToGbk("测试用户").value();
    answer(chineseName);
    answer("p \"w\"\\");

    const std::string notice = vpn::addressNotice("127.0.0.1", "255.0.0.0", "lo");
    // A line follows at once: the client acts on the address from the next.
    ASSERT_TRUE(outputHas(notice + "\n" + vpn::upNotice("lo") + "\n")) << text_;
    EXPECT_TRUE(outputHas("Initialization Sequence Completed"));
    EXPECT_NE(text_.find("early line\n"), std::string::npos);

    // Without a PUSH_REPLY in the log, the far end is the first address of
    // the tunnel's subnet.
    EXPECT_TRUE(outputHas("vpn.exe: tunnel far end 127.0.0.1\n")) << text_;

    const Words commands = recorded("cmd");
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0], "state on");
    EXPECT_EQ(commands[1], "bytecount 1");
    EXPECT_EQ(commands[2], "username \"Auth\" \"" + chineseName + "\"");
    EXPECT_EQ(commands[3], "password \"Auth\" \"p \\\"w\\\"\\\\\"");
    // openvpn's echo of our commands is not passed on: it names the account.
    EXPECT_EQ(text_.find("MANAGEMENT: CMD"), std::string::npos);
    EXPECT_EQ(text_.find(chineseName), std::string::npos);

    const Words arguments = recorded("arg");
    for (const auto& word : arguments) {
        EXPECT_EQ(word.find(chineseName), std::string::npos);
        EXPECT_EQ(word.find("p \"w"), std::string::npos);
    }
    const std::string socket = runtime_ + "/vpn-management-" + std::to_string(vpn_->pid());
    const Words expected = {"openvpn",
                            "--auth-user-pass",
                            "--config",
                            dir_ + "/tovar.dat",
                            "--remote",
                            "10.213.9.2",
                            "1194",
                            "--ca",
                            dir_ + "/ca.crt",
                            "--dev",
                            "qirvo%d",
                            "--dev-type",
                            "tun",
                            "--management",
                            socket,
                            "unix",
                            "--management-client",
                            "--management-query-passwords"};
    EXPECT_EQ(arguments, expected);
    // Once openvpn is in, nobody else can come: the socket's name is gone.
    EXPECT_FALSE(fs::exists(socket));

    setStopEvent();
    EXPECT_EQ(exitCode(), 0u);
    EXPECT_NE(text_.find("process exiting"), std::string::npos);  // openvpn ended gracefully
    EXPECT_EQ(recorded("got").size(), 1u);
}

TEST_F(VpnBridgeTest, RefusedCredentialsAndARestartGiveTheClientsLines) {
    scenario({"auth", "mgmt >PASSWORD:Verification Failed: 'Auth'",
              "mgmt >STATE:1797099458,RECONNECTING,ping-restart,,,,,", "exit 3"});
    start();
    ASSERT_TRUE(outputHas("Enter Auth Username:"));
    answer("alice");
    answer("\n");               // an empty password
    EXPECT_EQ(exitCode(), 3u);  // openvpn's own code
    EXPECT_NE(text_.find("\n" + std::string(vpn::kAuthFailedNotice) + "\n"), std::string::npos);
    EXPECT_NE(text_.find("process restarting\n"), std::string::npos);
    EXPECT_EQ(recorded("cmd")[3], "password \"Auth\" \"\"");
}

TEST_F(VpnBridgeTest, KillingVpnExeEndsOpenvpnToo) {
    scenario({"auth", "wait-term"});
    start();
    ASSERT_TRUE(outputHas("Enter Auth Username:"));
    answer("alice");
    answer("secret");
    ASSERT_TRUE(waitUntil([&] { return recorded("cmd").size() == 4; }));
    const std::vector<pid_t> openvpn = recordedPids();
    ASSERT_EQ(openvpn.size(), 1u);
    vpn_->terminate(0);  // SIGKILL, as the client's disconnect does
    EXPECT_TRUE(waitUntil([&] { return recorded("got").size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return gone(openvpn[0]); }));
}

TEST_F(VpnBridgeTest, TheStopEventBeforeTheAnswersEndsItWithoutOpenvpn) {
    scenario({"auth", "wait-term"});
    start();
    ASSERT_TRUE(outputHas("Enter Auth Username:"));
    setStopEvent();
    EXPECT_EQ(exitCode(), 0u);
    EXPECT_TRUE(recordedPids().empty());
}

TEST_F(VpnBridgeTest, RefusesWhatItCannotRunWithAClearLine) {
    scenario({"auth", "wait-term"});
    const struct {
        const char* name;
        Words line;
        std::vector<std::string> answers;
        const char* setUp;  // "no-config", "no-ca", "no-openvpn" or ""
        uint32_t code;
        const char* said;
    } cases[] = {
        {"no service", {"vpn.exe", "--config", "tovar.dat"}, {}, "", 2, "usage: vpn.exe"},
        {"management given",
         {"vpn.exe", "--service", "e", "0", "--config", "tovar.dat", "--management", "x", "unix"},
         {},
         "",
         2,
         "set by vpn.exe itself"},
        {"config missing", kClientLine, {}, "no-config", 1, "cannot read the configuration file"},
        {"ca missing", kClientLine, {}, "no-ca", 1, "cannot read the CA file"},
        {"empty name", kClientLine, {"\n", "secret"}, "", 1, "ERROR: Auth username is empty"},
        {"line break", kClientLine, {"al\nice", "secret"}, "", 1, "holds a line break"},
        {"no openvpn",
         kClientLine,
         {"alice", "secret"},
         "no-openvpn",
         1,
         "openvpn was not found on the PATH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        text_.clear();
        const std::string setUp = c.setUp;
        if (setUp == "no-config") fs::rename(dir_ + "/tovar.dat", dir_ + "/tovar.bak");
        if (setUp == "no-ca") fs::rename(dir_ + "/ca.crt", dir_ + "/ca.bak");
        if (setUp == "no-openvpn") setenv("PATH", "/nonexistent", 1);
        start(c.line);
        if (!c.answers.empty()) {
            ASSERT_TRUE(outputHas("Enter Auth Username:"));
            for (const auto& text : c.answers) answer(text);
        }
        EXPECT_EQ(exitCode(), c.code);
        EXPECT_NE(text_.find(c.said), std::string::npos) << text_;
        if (setUp == "no-config") fs::rename(dir_ + "/tovar.bak", dir_ + "/tovar.dat");
        if (setUp == "no-ca") fs::rename(dir_ + "/ca.bak", dir_ + "/ca.crt");
        if (setUp == "no-openvpn") setenv("PATH", (dir_ + "/path:/usr/bin:/bin").c_str(), 1);
    }
    EXPECT_TRUE(recordedPids().empty());  // openvpn never ran
}

// Runs a program and waits for it; its exit code, -1 when it cannot run.
int run(const Words& words) {
    platform::ProcessStart request;
    request.program = words[0];
    request.arguments = words;
    auto process = platform::Process::start(request);
    if (!process) return -1;
    uint32_t code = platform::kStillActive;
    waitUntil([&] { return process->exitCode(code) && code != platform::kStillActive; });
    return static_cast<int>(code);
}

// As the package installs it: "vpn.exe" with the file capability
// cap_net_admin+ep, run by an ordinary user (nobody). These need root to
// set the capability and a file system that takes it.
class CapableVpnTest : public VpnBridgeTest {
protected:
    void SetUp() override {
        VpnBridgeTest::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "SKIPPED: setting file capabilities needs root";
        // nobody must reach the folder and its files, and write the record;
        // the private runtime folder is nobody's.
        chmod(dir_.c_str(), 0755);
        chown(runtime_.c_str(), 65534, 65534);
        std::ofstream(dir_ + "/record").close();
        chmod((dir_ + "/record").c_str(), 0666);
        // A program planted first on the caller's PATH under openvpn's name.
        std::ofstream(dir_ + "/path/planted") << "#!/bin/sh\ntouch " << dir_ << "/planted-ran\n";
        fs::remove(dir_ + "/path/openvpn");
        fs::copy_file(dir_ + "/path/planted", dir_ + "/path/openvpn");
        chmod((dir_ + "/path/openvpn").c_str(), 0755);
    }

    // A copy of program in the test's folder; with the capability when
    // capable. Empty when this file system takes no file capabilities.
    std::string copyOf(const std::string& program, bool capable) {
        const std::string copy = dir_ + "/" + fs::path(program).filename().string();
        fs::remove(copy);
        fs::copy_file(program, copy);
        if (capable && run({"/usr/sbin/setcap", "cap_net_admin+ep", copy}) != 0) return {};
        return copy;
    }

    // The client's line, run as nobody.
    static Words asNobody(const std::string& program, Words line = kClientLine) {
        line[0] = program;
        line.insert(line.begin(),
                    {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        return line;
    }

    void connectAsNobody(const std::string& program) {
        const Words line = asNobody(program);
        start(line, line[0]);
        ASSERT_TRUE(outputHas("Enter Auth Username:")) << text_;
        answer("alice");
        answer("secret");
    }

    bool plantedRan() const { return fs::exists(dir_ + "/planted-ran"); }
};

const std::string kAmbientNetAdmin = "CapAmb:\t0000000000001000";

TEST_F(CapableVpnTest, WithoutTheCapabilityItRunsOpenvpnFromThePathAndPassesNothing) {
    fs::remove(dir_ + "/path/openvpn");
    fs::copy_file(FAKE_OPENVPN, dir_ + "/path/openvpn");
    scenario({"caps", "exit 0"});
    connectAsNobody(copyOf(VPN_FIXED_FAKE, false));
    EXPECT_EQ(exitCode(), 0u);
    EXPECT_NE(text_.find("CapAmb:\t0000000000000000"), std::string::npos) << text_;
    EXPECT_EQ(recorded("arg")[0], "openvpn");  // the one on the PATH
}

// The case of a local user: a program planted on the PATH as openvpn. With
// the capability "vpn.exe" runs only its fixed openvpn, which alone gets the
// capability, with a cleared environment, the checked configuration on its
// standard input and scripts switched off last.
TEST_F(CapableVpnTest, ThePlantedOpenvpnNeverRunsAndTheFixedOneAloneGetsTheCapability) {
    scenario({"caps", "env", "exit 0"});
    const std::string program = copyOf(VPN_FIXED_FAKE, true);
    if (program.empty()) GTEST_SKIP() << "SKIPPED: this file system takes no file capabilities";
    std::ofstream(dir_ + "/tovar.dat") << "client\ndev tun\n<ca>\nMIIB\n</ca>\n";
    connectAsNobody(program);
    EXPECT_EQ(exitCode(), 0u);

    EXPECT_FALSE(plantedRan());
    EXPECT_NE(text_.find(kAmbientNetAdmin), std::string::npos) << text_;
    EXPECT_NE(text_.find("CapEff:\t0000000000001000"), std::string::npos) << text_;
    EXPECT_EQ(recorded("env"), Words{"PATH"});
    // openvpn reads the entries as they were checked, written afresh.
    EXPECT_EQ(recorded("conf"), (Words{"\"client\"", "\"dev\" \"tun\"", "\"<ca>\"", "MIIB", "</ca>"}));
    const Words arguments = recorded("arg");
    ASSERT_GE(arguments.size(), 6u);
    EXPECT_EQ(Words(arguments.begin() + 1, arguments.begin() + 4),
              (Words{"--auth-user-pass", "--config", "stdin"}));
    EXPECT_EQ(Words(arguments.end() - 2, arguments.end()), (Words{"--script-security", "1"}));

    // The real "vpn.exe" is built with its own fixed path, never the PATH's.
    text_.clear();
    const std::string real = copyOf(VPN_PROGRAM, true);
    connectAsNobody(real);
    exitCode();
    EXPECT_FALSE(plantedRan()) << text_;
}

// With the capability, the configuration is the operator's file alone: one
// root owns and nobody else may write, reached without a link. A member's
// own file, or one in a folder others may write, is refused before it is
// read; the operator's file too, at the first directive off the allowed
// list; and so is any option the caller adds but the client's own.
TEST_F(CapableVpnTest, RefusesWhatTheCallerAddsWithALineNamingIt) {
    scenario({"exit 0"});
    const std::string program = copyOf(VPN_FIXED_FAKE, true);
    if (program.empty()) GTEST_SKIP() << "SKIPPED: this file system takes no file capabilities";
    Words withVerb = kClientLine;
    withVerb.insert(withVerb.end(), {"--verb", "4"});
    Words withPlugin = kClientLine;
    withPlugin.insert(withPlugin.end(), {"--plugin", "/tmp/x.so"});
    Words inOpenFolder = kClientLine;
    inOpenFolder[5] = "open/tovar.dat";
    const struct {
        const char* name;
        Words line;
        std::string config;
        const char* setUp;  // "", "fifo", "member-owned", "open-folder", "linked"
        uint32_t code;
        const char* said;
    } cases[] = {
        {"up script", kClientLine, "client\nup /tmp/x\n", "", 1, "line 2: \"up\" is not allowed"},
        {"scripts allowed", kClientLine, "script-security 2\n", "", 1,
         "line 1: \"script-security\" is not allowed"},
        {"plugin behind setenv opt", kClientLine, "setenv opt plugin /tmp/x.so\n", "", 1,
         "line 1: \"setenv\" is not allowed"},
        {"plugin after a byte-order mark", kClientLine, "\xEF\xBB\xBFplugin /tmp/x.so\n", "", 1,
         "line 1: \"plugin\" is not allowed"},
        {"log file", kClientLine, "log-append /tmp/x\n", "", 1, "\"log-append\" is not allowed"},
        {"option not allowed", withVerb, "client\n", "", 2, "\"--verb\" is not allowed here"},
        {"plugin option", withPlugin, "client\n", "", 2, "\"--plugin\" is not allowed here"},
        {"config a FIFO", kClientLine, "client\n", "fifo", 1, "tovar.dat is not a regular file"},
        {"the member's own file", kClientLine, "client\n", "member-owned", 1,
         "tovar.dat is not owned by root"},
        {"a folder others may write", inOpenFolder, "client\n", "open-folder", 1,
         "/open may be written by others than root"},
        {"a link to the operator's file", kClientLine, "client\n", "linked", 1,
         "tovar.dat is a link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        text_.clear();
        const std::string setUp = c.setUp;
        const std::string config = dir_ + "/" + c.line[5];
        fs::remove_all(dir_ + "/open");
        fs::remove(dir_ + "/tovar.dat");
        if (setUp == "open-folder") {
            fs::create_directory(dir_ + "/open");
            fs::permissions(dir_ + "/open", fs::perms(0777));
        }
        if (setUp == "fifo") {
            mkfifo(config.c_str(), 0644);
        } else if (setUp == "linked") {
            std::ofstream(dir_ + "/operator.dat") << c.config;
            fs::create_symlink(dir_ + "/operator.dat", config);
        } else {
            std::ofstream(config) << c.config;
        }
        if (setUp == "member-owned") {
            ASSERT_EQ(chown(config.c_str(), 65534, 65534), 0);
        }
        const Words line = asNobody(program, c.line);
        start(line, line[0]);
        EXPECT_EQ(exitCode(), c.code);
        EXPECT_NE(text_.find(c.said), std::string::npos) << text_;
        EXPECT_EQ(text_.find("Enter Auth Username:"), std::string::npos);
    }
    EXPECT_TRUE(recordedPids().empty());  // openvpn never ran
    EXPECT_FALSE(plantedRan());
}

// Nobody may read the password out of a running "vpn.exe" or attach to
// it: it is not dumpable, so its /proc files belong to root.
TEST_F(CapableVpnTest, ItsMemoryIsNotTheCallersToRead) {
    scenario({"auth", "wait-term"});
    const std::string program = copyOf(VPN_FIXED_FAKE, true);
    if (program.empty()) GTEST_SKIP() << "SKIPPED: this file system takes no file capabilities";
    connectAsNobody(program);
    ASSERT_TRUE(waitUntil([&] { return recorded("cmd").size() == 4; })) << text_;
    struct stat status {};
    ASSERT_EQ(stat(("/proc/" + std::to_string(vpn_->pid()) + "/status").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
}

// Without XDG_RUNTIME_DIR, another user who made /tmp/qirvo-UID first
// cannot stop the member's tunnel: the member's own folder stands in.
TEST_F(CapableVpnTest, AFolderAnotherUserTookFirstDoesNotStopIt) {
    const std::string shared = "/tmp/qirvo-65534";
    struct stat left {};
    // A folder of nobody's own is what an earlier run without a runtime
    // folder left; anything else is not ours to touch.
    if (lstat(shared.c_str(), &left) == 0 && left.st_uid == 65534) fs::remove_all(shared);
    if (fs::exists(shared)) GTEST_SKIP() << "SKIPPED: " << shared << " is there already";
    const std::string program = copyOf(VPN_FIXED_FAKE, true);
    if (program.empty()) GTEST_SKIP() << "SKIPPED: this file system takes no file capabilities";
    ASSERT_TRUE(fs::create_directory(shared));  // root's, taken first
    struct RemoveShared {
        std::string path;
        ~RemoveShared() { fs::remove_all(path); }
    } removeShared{shared};
    const std::string home = dir_ + "/home";
    fs::create_directory(home);
    ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", home.c_str(), 1);

    scenario({"auth", "wait-term"});
    connectAsNobody(program);
    ASSERT_TRUE(waitUntil([&] { return recorded("cmd").size() == 4; })) << text_;
    EXPECT_TRUE(fs::is_empty(shared));
    setStopEvent(home + "/.config/qirvo/run");
    EXPECT_EQ(exitCode(), 0u);
    EXPECT_EQ(recorded("got").size(), 1u) << text_;
}

// A change of the network while the tunnel is up restarts it: vpn.exe, in
// a network namespace of the test's own, asks openvpn for SIGUSR1 once per
// change, never for a change of its own device, and never when built
// without the watch.
TEST_F(VpnBridgeTest, AChangeOfTheNetworkRestartsTheTunnelOnce) {
    test::NetworkNamespace ns("vpnwatch");
    if (!ns.available()) GTEST_SKIP() << "SKIPPED: " << ns.reason();
    // tun7 stands in for the tunnel's device, wire0 for the link to the
    // server 10.213.9.2 (each one end of a veth pair).
    for (const Words& step :
         std::vector<Words>{{"link", "add", "tun7", "type", "veth", "peer", "name", "tun7p"},
                            {"addr", "add", "10.77.0.2/24", "dev", "tun7"},
                            {"link", "set", "tun7p", "up"},
                            {"link", "set", "tun7", "up"},
                            {"link", "add", "wire0", "type", "veth", "peer", "name", "wire0p"},
                            {"addr", "add", "10.213.9.1/24", "dev", "wire0"},
                            {"link", "set", "wire0p", "up"},
                            {"link", "set", "wire0", "up"}}) {
        ASSERT_TRUE(ns.ip(step));
    }
    const std::string connected = ">STATE:1797099450,CONNECTED,SUCCESS,10.77.0.2,10.213.9.2,1194,,";
    scenario({"auth", "mgmt " + connected, "serve " + connected});
    const auto signals = [&] {
        size_t count = 0;
        for (const auto& command : recorded("cmd")) count += command == "signal SIGUSR1";
        return count;
    };
    const auto runIn = [&](const std::string& program) {
        Words line = kClientLine;
        line[0] = program;
        line.insert(line.begin(), {"env", "ip", "netns", "exec", ns.name()});
        start(line, "/usr/bin/env");
        ASSERT_TRUE(outputHas("Enter Auth Username:")) << text_;
        answer("alice");
        answer("secret");
        ASSERT_TRUE(outputHas(vpn::upNotice("tun7"))) << text_;
    };
    runIn(VPN_PROGRAM);

    // A route to the server is a change.
    ASSERT_TRUE(ns.ip({"route", "add", "10.213.9.2/32", "dev", "wire0"}));
    ASSERT_TRUE(waitUntil([&] { return signals() == 1; })) << text_;
    EXPECT_TRUE(outputHas("vpn.exe: the network has changed")) << text_;
    ASSERT_TRUE(outputHas("process restarting\n")) << text_;
    const auto upAgain = [&] {
        outputHas("\x01", 20);
        const std::string up = vpn::upNotice("tun7");
        return text_.find(up) != text_.rfind(up);
    };
    ASSERT_TRUE(waitUntil(upAgain)) << text_;
    // Once that change has been quiet for a second: a default route over
    // its own device is none, two routes changed together are one.
    const auto quietSecond = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); };
    quietSecond();
    ASSERT_TRUE(ns.ip({"route", "add", "default", "dev", "tun7"}));
    quietSecond();
    EXPECT_EQ(signals(), 1u) << text_;
    {
        std::ofstream(dir_ + "/batch") << "route del 10.213.9.2/32 dev wire0\n"
                                       << "route add default dev wire0 metric 50\n";
    }
    ASSERT_TRUE(ns.ip({"-batch", dir_ + "/batch"}));
    ASSERT_TRUE(waitUntil([&] { return signals() == 2; })) << text_;
    quietSecond();
    EXPECT_EQ(signals(), 2u) << text_;

    // Built without the watch, nothing of this restarts it.
    vpn_->terminate(0);
    for (pid_t pid : recordedPids()) kill(pid, SIGKILL);
    fs::remove(dir_ + "/record");
    text_.clear();
    runIn(VPN_PROGRAM_UNWATCHED);
    ASSERT_TRUE(ns.ip({"route", "add", "10.213.9.2/32", "dev", "wire0"}));
    ASSERT_TRUE(ns.ip({"route", "del", "default", "dev", "wire0", "metric", "50"}));
    quietSecond();
    EXPECT_EQ(signals(), 0u) << text_;
    EXPECT_EQ(text_.find("the network has changed"), std::string::npos) << text_;
}

// The machine waking up restarts the tunnel once: logind's
// PrepareForSleep(false) on a private system bus of the test's own.
TEST_F(VpnBridgeTest, WakingUpRestartsTheTunnel) {
    if (access("/usr/bin/dbus-daemon", X_OK) != 0)
        GTEST_SKIP() << "SKIPPED: no dbus-daemon for a private bus";
    auto busOutput = platform::makeOutputChannel();
    ASSERT_TRUE(busOutput);
    platform::ProcessStart daemon;
    daemon.program = "/usr/bin/dbus-daemon";
    daemon.arguments = {"dbus-daemon", "--session", "--nofork", "--print-address=1"};
    daemon.standardOutput = busOutput->theirs.get();
    daemon.parentDeathSignal = SIGTERM;
    const auto bus = platform::Process::start(daemon);
    ASSERT_TRUE(bus);
    busOutput->theirs.reset();
    struct EndBus {
        platform::Process& bus;
        ~EndBus() {
            bus.terminate(0);
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
    } endBus{*bus};
    std::string address;
    while (address.find('\n') == std::string::npos) {
        pollfd entry{busOutput->ours.get(), POLLIN, 0};
        ASSERT_GT(poll(&entry, 1, 20000), 0) << "the bus said no address";
        char buffer[512];
        const ssize_t got = platform::readSome(busOutput->ours.get(), buffer, sizeof buffer);
        ASSERT_GT(got, 0);
        address.append(buffer, static_cast<size_t>(got));
    }
    address.erase(address.find('\n'));
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);

    const std::string connected = ">STATE:1797099450,CONNECTED,SUCCESS,127.0.0.1,10.213.9.2,1194,,";
    scenario({"auth", "mgmt " + connected, "serve " + connected});
    start();
    ASSERT_TRUE(outputHas("Enter Auth Username:"));
    answer("alice");
    answer("secret");
    ASSERT_TRUE(outputHas(vpn::upNotice("lo"))) << text_;
    const auto signals = [&] {
        size_t count = 0;
        for (const auto& command : recorded("cmd")) count += command == "signal SIGUSR1";
        return count;
    };
    const auto logind = [](const char* state) { return run({FAKE_LOGIND, state}) == 0; };
    const auto quietSecond = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); };

    // vpn.exe may still be asking the bus for the signal: sent again until
    // it is heard.
    bool heard = false;
    for (int attempt = 0; attempt < 10 && !heard; ++attempt) {
        ASSERT_TRUE(logind("false"));
        heard = waitUntil([&] { return signals() == 1; }, 1500);
    }
    ASSERT_TRUE(heard) << text_;
    EXPECT_TRUE(outputHas("vpn.exe: the network has changed")) << text_;
    // Anybody else on the bus may send the same signal, addressed to us:
    // only logind is heard.
    quietSecond();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(run({FAKE_LOGIND, "--outsider", "false"}), 0);
    quietSecond();
    EXPECT_EQ(signals(), 1u) << text_;
    // Going to sleep is nothing; waking up again, a second later, is.
    quietSecond();
    ASSERT_TRUE(logind("true"));
    quietSecond();
    EXPECT_EQ(signals(), 1u);
    ASSERT_TRUE(logind("false"));
    EXPECT_TRUE(waitUntil([&] { return signals() == 2; })) << text_;
}

}  // namespace
