#pragma once

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "account/des.h"
#include "account/settings_file.h"
#include "net/account_query.h"
#include "serverlist/server_choice.h"
#include "platform/event_loop.h"
#include "platform/gui_bridge.h"
#include "serverlist/server_list_ranking.h"
#include "session/session_update.h"
#include "session/speed_test_run.h"
#include "tunnel/openvpn.h"

namespace qirvo::session {

// What the session takes from outside. Tests put their own in.
struct SessionSetup {
    platform::GuiBridge* gui = nullptr;   // message boxes
    platform::EventLoop* loop = nullptr;  // the GUI thread's loop and hand-over
    // The client's folder (ending with "/"), where "vpn.exe", "tovar.dat"
    // and the scripts are, and the folder where the stop event is found by
    // name (empty: the user's private runtime folder).
    std::string programDir;
    std::string tunnelEventFolder;
    // Server list: the content server ("http://host"), the temporary folder
    // of the list's local copy (ending with "/"; nothing when the user has
    // none), and the root of the machine-wide store of the remembered line
    // and node.
    std::string contentBaseAddress;
    std::optional<std::string> tempFolder;
    std::string registryRoot;
    // The account service ("http://host:9000/path") and its bounds.
    std::string accountQueryAddress;
    net::AccountQueryLimits accountQueryLimits;
    // The settings ini file (the "记住密码" tick); empty: none is read or
    // written. The remembered account is in the current folder's
    // "vpnconfig.dat".
    std::string iniPath;
    std::function<std::time_t()> now;  // the connection clock's time; empty: the system's
    tunnel::ThreadStarter startThread;  // the monitor threads; empty: plain threads
    std::chrono::milliseconds scriptCheckStep{std::chrono::seconds(1)};
};

// The client session: everything the windows do that is not drawing. It
// owns the tunnel controller and its notifications, the log-in checks, the
// disconnect sequence, the connection clock and the account requests.
//
// The windows call its requests on the GUI thread; it reports every change
// through one channel, the update sink, always on the GUI thread and in the
// order decided. Work of other threads (the monitor's notifications, the
// account requests) reaches the GUI thread only through the event loop's
// hand-over. What a notification of a replaced or stopped tunnel still has
// on its way is dropped.
class ClientSession {
public:
    using UpdateSink = std::function<void(const SessionUpdate&)>;

    explicit ClientSession(SessionSetup setup);
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    void setUpdateSink(UpdateSink sink) { sink_ = std::move(sink); }

    // The account and password boxes changed (GBK as typed; nothing for a
    // text GBK cannot hold). Kept trimmed for the account requests.
    void setCredentials(const std::optional<std::string>& account,
                        const std::optional<std::string>& password);

    // "登  录": the checks, then a launch for the line's node. lineText is
    // the line box's text (GBK).
    void logIn(const tunnel::LoginInput& input, const std::string& lineText);

    // "断  开": the disconnect sequence. Its last update follows the stop,
    // which may wait for the disconnect script.
    void disconnect();

    // "退出": stops the tunnel without the disconnect's window changes.
    void stopTunnel();

    // The main window closes: a launch going on ends with it.
    void abandonLaunch() { tunnel_->AbandonLaunch(); }

    // The windows are closing: a launch going on ends, notifications still
    // arriving change nothing, and an account request gives up.
    void beginExit();

    // "帐户查询": asks the account service with the remembered account on a
    // thread of its own; AccountQueried follows. False (nothing asked) while
    // an earlier request is still out.
    bool queryAccount();

    // The server list at start-up: downloads it into the local copy (a
    // failure is reported: "服务器列表更新失败") and returns what the line
    // and node boxes show, the remembered choice selected.
    serverlist::ServerBoxes loadServerList();
    // The node box for a line (GBK) the user picked.
    serverlist::BoxContent nodesOfLine(const std::string& lineText) const;
    // At exit: the choice is remembered (when the boxes hold a list) and the
    // local copy is deleted.
    void saveServerChoice(int lineCount, int lineIndex, int nodeIndex);
    void deleteServerListCopy();

    // The remembered account at start-up: the account and password of the
    // settings file (nothing when none is remembered) and the tick.
    struct Remembered {
        std::optional<account::RememberedAccount> account;
        bool ticked = false;
    };
    Remembered loadSettings();

    // The exit's save of the settings file and the tick, with the boxes as
    // they are (GBK; nothing for a text GBK cannot hold, which is not
    // remembered rather than stored changed). Tells which writes failed.
    struct SaveFailures {
        bool lineFile = false;
        bool iniFile = false;
    };
    SaveFailures saveSettings(bool ticked, const std::optional<std::string>& account,
                              const std::optional<std::string>& password);

    // The start-up check of the virtual adapters, given their number (-1:
    // the list cannot be read, which counts as adapters present). With none
    // the driver is offered (a question box); on Yes the installer runs on a
    // thread of its own, within its time limit, and installed follows on the
    // GUI thread once it is over, its messages reported before.
    enum class AdapterStep { Present, Declined, Installing };
    AdapterStep checkAdapters(int32_t count, std::function<void()> installed);

    // "测速": eight echoes to the chosen node (line and node as the boxes
    // show them, GBK) with client; nothing is sent for a prompt entry, which
    // only moves the focus to the node box, or without a client. While a
    // test runs it starts over instead.
    void testSpeed(const std::string& lineText, const std::string& nodeText,
                   net::EchoClient* client);
    // The speed-test window or the main window closed: a test ends.
    void stopSpeedTest() { speedTest_.stop(); }
    bool speedTestRunning() const { return speedTest_.running(); }

    // The connection clock's text now; nothing before the first account
    // answer or when the start cannot be read.
    std::optional<std::string> ConnectionClockText() const;
    const std::string& ConnectStartText() const { return connectStartText_; }
    const std::string& CurrentNodeValue() const { return currentNodeValue_; }
    // The node chosen in the boxes (line and node, GBK), as the speed test
    // reads it.
    void chooseNode(const std::string& lineText, const std::string& nodeText);
    bool Connected() const { return connected_; }

    tunnel::Openvpn& tunnel() { return *tunnel_; }

    // "全部测速": the ranking of every node of the loaded list, which the
    // ranking window starts, follows and cancels.
    serverlist::RankingRun& nodeRanking() { return nodeRanking_; }

    // The controller's notifications. The state notification runs on the
    // monitor thread.
    void TunnelLaunchNotify();
    void TunnelStopNotify();
    void TunnelStateNotify(tunnel::TunnelOptions* options);

private:
    void report(const SessionUpdate& update);
    // Runs routine on the GUI thread later, unless the session is gone or
    // the tunnel it belongs to (generation) was replaced or stopped.
    void postForTunnel(uint64_t generation, std::function<void()> routine);
    void accountAnswered(const std::optional<std::string>& answer);
    std::pair<std::optional<std::string>, std::optional<std::string>> credentials();
    std::time_t now() const;

    SessionSetup setup_;
    UpdateSink sink_;
    bool connected_ = false;
    bool disconnecting_ = false;  // "断  开" waits for the stop to end
    std::string currentNodeValue_;  // GBK
    std::string connectStartText_;  // local time of the last account answer
    std::atomic<bool> closing_{false};
    // Moves on with every launch and disconnect: changes a notification
    // posted before it are dropped when they arrive.
    std::atomic<uint64_t> generation_{0};
    std::mutex credentialsLock_;
    std::optional<std::string> account_;
    std::optional<std::string> password_;
    std::thread accountQuery_;
    std::thread installer_;
    std::atomic<bool> accountQueryDone_{true};
    std::vector<std::string> settingsLines_;  // GBK, the lines of the remembered-account file
    account::Des3Context settingsEncrypt_;
    account::Des3Context settingsDecrypt_;
    bool settingsLoaded_ = false;  // nothing is saved over a file never read
    bool accountEmpty_ = true;  // the boxes as typed, untrimmed
    bool passwordEmpty_ = true;
    // Checked by routines posted to the GUI thread: the session is alive.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Further pieces the session owns go here, before the tunnel.
    SpeedTestRun speedTest_;
    serverlist::ServerListRanking nodeRanking_;  // "全部测速"

    // Declared last, so it is destroyed first: its monitor threads end
    // before anything they reach goes away.
    std::unique_ptr<tunnel::Openvpn> tunnel_;
};

}  // namespace qirvo::session
