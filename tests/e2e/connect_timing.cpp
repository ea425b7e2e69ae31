// How long a connection takes through the client, against bare openvpn on
// the same machine to the same tunnel server in the same run. Prints a
// table with the median of several rounds of each and their ratio.
//
// Client: from pressing "登  录" to the status "连接成功". Bare openvpn:
// from its start to "Initialization Sequence Completed". Needs root, the
// tun device and network namespaces. Usage: connect_timing [ROUNDS]
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "account_service.h"
#include "platform/gbk.h"
#include "support/local_http_server.h"
#include "support/temp_dir.h"
#include "tunnel_server_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace qirvo::test;
using Clock = std::chrono::steady_clock;

// A single bound for every wait in the run: a line from openvpn, a report from the client, the
// tunnel processes ending and openvpn's own ending.
constexpr int kBoundMs = 90000;

// Elapsed time in milliseconds, kept as a fraction, on the steady clock so that a change of the
// wall clock cannot bend a round.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the vector by value, so sorting leaves the caller's rounds in their order. An odd count
// gives the middle value: {3, 1, 2} sorts to {1, 2, 3} and gives 2. An even count gives the mean
// of the two middle ones: {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5. The vector is never empty here,
// because rounds is at least 1.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Polls every 20 ms until neither vpn.exe nor openvpn runs from folder, and returns false if one
// is still there after kBoundMs. Each round waits here so that the next connection does not meet
// the previous tunnel still up.
bool waitGone(const std::string& folder) {
    const auto end = Clock::now() + std::chrono::milliseconds(kBoundMs);
    while (!processesIn("vpn.exe", folder).empty() || !processesIn("openvpn", folder).empty()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// One bare openvpn connection; its time in ms, or a negative number.
double bareOpenvpn(const std::string& folder, const TunnelServer& server) {
    const std::string node = server.node;
    const std::string host = node.substr(0, node.find(' '));
    const std::string port = node.substr(node.find(' ') + 1);
    // The clock starts before openvpn is spawned, so its own start-up counts, as the file's "from
    // its start" says.
    const auto start = Clock::now();
    // Runs from folder with the same config and ca.crt the client uses. The remote is set to the
    // test server and the account is read from credentials.txt.
    ChildLines openvpn({"/usr/bin/env", "openvpn", "--cd", folder, "--config", "tovar.dat",
                        "--remote", host, port, "--ca", "ca.crt", "--auth-user-pass",
                        "credentials.txt"});
    for (;;) {
        // Each line may take up to kBoundMs. If no line comes, whether from a timeout or closed
        // output, the result is -1, which main reads as not connected.
        const auto line = openvpn.readLine(kBoundMs);
        if (!line) return -1;
        if (line->find("Initialization Sequence Completed") != std::string::npos) break;
    }
    // The time is taken before openvpn is ended, so its shutdown is not counted.
    const double took = msSince(start);
    openvpn.end(SIGTERM, kBoundMs);
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    // Seven rounds by default. An argument below 1, or one that is not a number (atoi gives 0),
    // counts as one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    auto server = TunnelServer::start();
    // A skip and a failure both leave with the same code, which is apart from the 1 used for the
    // failures further on.
    if (!server->skipReason.empty() || !server->failure.empty()) {
        std::fprintf(stderr, "connect_timing: no tunnel server: %s%s\n", server->skipReason.c_str(),
                     server->failure.c_str());
        return 77;
    }
    TempDir temp;
    const std::string program = temp.file("program"), runtime = temp.file("runtime");
    for (const auto& folder : {program, runtime, temp.file("tmp")}) fs::create_directories(folder);
    // The directory becomes XDG_RUNTIME_DIR below, which the XDG base directory rules expect to be
    // private to its owner.
    chmod(runtime.c_str(), 0700);
    fs::copy_file(VPN_PROGRAM, program + "/vpn.exe");
    for (const char* file : {"tovar.dat", "ca.crt"})
        fs::copy_file(std::string(CLIENT_FILES_DIR) + "/" + file, program + "/" + file);
    {
        // Bare openvpn reads the account from a file; it goes with the run.
        const std::string credentials = program + "/credentials.txt";
        std::FILE* file = std::fopen(credentials.c_str(), "w");
        // The mode is narrowed before the account is written into the file.
        chmod(credentials.c_str(), 0600);
        std::fputs("qirvo\nqirvo123\n", file);
        std::fclose(file);
    }

    LocalHttpServer content, account;
    const std::string list =
        qirvo::platform::utf8ToGbk("[本地线路]\r\n本地隧道=" + server->node + "\r\n").value();
    content.server.Get("/openclient/qirvolist.txt",
                       [list](const httplib::Request&, httplib::Response& response) {
                           response.set_content(list, "text/plain");
                       });
    content.start();
    qirvo::devstack::addAccountService(account.server);
    account.start();
    // These are set before the client is started below, which is then pointed at this run's
    // folders and local servers and shown offscreen.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("TMPDIR", temp.file("tmp").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QIRVO_E2E_PROGRAM_DIR", program.c_str(), 1);
    setenv("QIRVO_E2E_CONTENT", content.baseAddress().c_str(), 1);
    setenv("QIRVO_E2E_ACCOUNT",
           (account.baseAddress() + qirvo::devstack::kAccountQueryPath).c_str(), 1);
    ChildLines client({E2E_CLIENT}, true);
    if (!client.waitFor("started", kBoundMs)) {
        std::fprintf(stderr, "connect_timing: the client did not start\n");
        return 1;
    }

    std::vector<double> bare, viaClient;
    for (int round = 0; round < rounds; ++round) {
        // Alternating, so that a machine busier at one moment weighs on both.
        const double openvpnMs = bareOpenvpn(program, *server);
        // A round only counts once openvpn has also gone from the folder, so the client's turn
        // does not start beside a tunnel still up.
        if (openvpnMs < 0 || !waitGone(program)) {
            std::fprintf(stderr, "connect_timing: bare openvpn did not connect\n");
            return 1;
        }
        bare.push_back(openvpnMs);

        // The client is already running, so its own start-up is left out; only login to "连接成功" is
        // measured.
        const auto start = Clock::now();
        client.write("login\t本地隧道\tqirvo\tqirvo123");
        if (!client.waitFor("main-status 连接成功", kBoundMs)) {
            std::fprintf(stderr, "connect_timing: the client did not connect\n");
            return 1;
        }
        viaClient.push_back(msSince(start));
        client.write("disconnect");
        // Both the report and the processes' end are needed before the next bare openvpn round can
        // start cleanly.
        if (!client.waitFor("connected 0", kBoundMs) || !waitGone(program)) {
            std::fprintf(stderr, "connect_timing: the client did not disconnect\n");
            return 1;
        }
        std::fprintf(stderr, "round %d: openvpn %.0f ms, client %.0f ms\n", round + 1, openvpnMs,
                     viaClient.back());
    }
    // The wait's result is ignored; the table is printed either way.
    client.write("quit");
    client.waitFor("exit work done", kBoundMs);

    // A ratio above 1 means the client is slower: 3000 ms against 2000 ms prints 1.50.
    const double openvpnMedian = median(bare), clientMedian = median(viaClient);
    // The table goes to standard output and the rounds to standard error, so the table can be
    // taken alone.
    std::printf("| connection (median of %d) | time |\n|---|---|\n", rounds);
    std::printf("| bare openvpn, start to \"Initialization Sequence Completed\" | %.0f ms |\n",
                openvpnMedian);
    std::printf("| client, \"登  录\" to \"连接成功\" | %.0f ms |\n", clientMedian);
    std::printf("| ratio client / openvpn | %.2f |\n", clientMedian / openvpnMedian);
    return 0;
}
