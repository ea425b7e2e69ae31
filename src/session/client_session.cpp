/*
 * Sits between the windows and the tunnel controller: the windows call it on the GUI thread, and
 * every change leaves through report. The constructor routes the controller's callbacks to the
 * session's own notify methods. Work from the monitor thread, the account request thread and the
 * installer thread comes back only through the event loop. There it is checked against alive_ and
 * closing_, and tunnel notifications also against generation_, which each launch, disconnect and
 * finished disconnect moves on.
 */
#include "session/client_session.h"

#include "platform/gbk.h"
#include "net/speed_test.h"
#include "platform/console_command.h"
#include "platform/machine_registry.h"
#include "platform/wow64_check.h"
#include "serverlist/download.h"
#include "serverlist/server_choice.h"
#include "serverlist/server_list.h"
#include "tunnel/connection_clock.h"
#include "tunnel/tap_adapters.h"

namespace qirvo::session {

namespace {

// Set on the controller here at construction and again before every launch in logIn.
constexpr const char* kConfigName = "tovar.dat";

tunnel::OpenvpnSetup controllerSetup(const SessionSetup& setup) {
    tunnel::OpenvpnSetup made;
    made.gui = setup.gui;
    made.loop = setup.loop;
    made.eventFolder = setup.tunnelEventFolder;
    made.startThread = setup.startThread;
    made.scriptCheckStep = setup.scriptCheckStep;
    return made;
}

// An absent text stays absent, so a text GBK cannot hold never becomes an empty account or
// password.
std::optional<std::string> trimmed(const std::optional<std::string>& gbk) {
    if (!gbk) return std::nullopt;
    return std::string(platform::trimGbk(*gbk));
}

}  // namespace

// Members are built in declaration order, so setup_ is already moved in when speedTest_,
// nodeRanking_ and tunnel_ read it.
ClientSession::ClientSession(SessionSetup setup)
    : setup_(std::move(setup)),
      speedTest_(*setup_.loop),
      nodeRanking_(serverlist::localCopyPath(setup_.tempFolder)),
      tunnel_(std::make_unique<tunnel::Openvpn>(controllerSetup(setup_))) {
    tunnel::Openvpn& tunnel = *tunnel_;
    tunnel.TunnelLaunchNotify = [this] { TunnelLaunchNotify(); };
    tunnel.TunnelStopNotify = [this] { TunnelStopNotify(); };
    tunnel.TunnelStateNotify = [this](tunnel::TunnelOptions* options) {
        TunnelStateNotify(options);
    };
    // Acts only on a stop that disconnect began; a stop from stopTunnel leaves disconnecting_
    // false and reports nothing here.
    tunnel.TunnelStopDone = [this] {
        if (!disconnecting_) return;
        disconnecting_ = false;
        // Notifications of the stopped tunnel that have not reached the
        // windows yet must not bring "连接成功" back after "连接已断开".
        generation_.fetch_add(1);
        report(tunnel::DisconnectDoneUpdate());
    };
    tunnel.ConfigName.assign(kConfigName);
    tunnel.PrepareTunnelPaths(setup_.programDir);
}

// closing_ is raised first so an account request under way gives up instead of holding the join to
// its full limit; alive_ is cleared after the joins, so routines still queued do nothing.
ClientSession::~ClientSession() {
    closing_.store(true);
    if (accountQuery_.joinable()) accountQuery_.join();
    // An installer still running is waited for, within its own limit.
    if (installer_.joinable()) installer_.join();
    *alive_ = false;
    // The tunnel goes next (the last member): its monitors end first.
}

// connected_ changes before the sink sees the update, so Connected() agrees with what the windows
// draw; without a sink the update is dropped but connected_ still changes.
void ClientSession::report(const SessionUpdate& update) {
    if (const auto* window = std::get_if<tunnel::WindowUpdate>(&update)) {
        if (window->connected) connected_ = *window->connected;
    }
    if (sink_) sink_(update);
}

// The generation is the one read when the notification came: taken at 3, if a disconnect moves
// generation_ to 4 before the loop runs the routine, it is dropped. closing_ is read only after
// the weak pointer shows the session still exists.
void ClientSession::postForTunnel(uint64_t generation, std::function<void()> routine) {
    setup_.loop->post([this, alive = std::weak_ptr<bool>(alive_), generation,
                       routine = std::move(routine)] {
        const auto living = alive.lock();
        if (!living || !*living || closing_.load()) return;
        if (generation == generation_.load()) routine();
    });
}

// An absent text counts as not empty; the trimmed copies are kept under the lock because
// TunnelStateNotify reads them on the monitor thread.
void ClientSession::setCredentials(const std::optional<std::string>& account,
                                   const std::optional<std::string>& password) {
    accountEmpty_ = account && account->empty();
    passwordEmpty_ = password && password->empty();
    std::lock_guard lock(credentialsLock_);
    account_ = trimmed(account);
    password_ = trimmed(password);
}

std::pair<std::optional<std::string>, std::optional<std::string>> ClientSession::credentials() {
    std::lock_guard lock(credentialsLock_);
    return {account_, password_};
}

void ClientSession::logIn(const tunnel::LoginInput& input, const std::string& lineText) {
    const tunnel::LoginCheck check = tunnel::CheckLogin(input);
    // A refused log-in changes nothing on the controller.
    if (!check.passed) return report(LoginRefused{check.focus, check.message});

    const serverlist::ServerList list(serverlist::localCopyPath(setup_.tempFolder));
    const std::string nodeValue = list.nodeValue(lineText, input.nodeText);
    // Refused before anything changes: the controller's field would cut it.
    if (const auto tooLong = tunnel::CheckNodeValue(nodeValue)) {
        return report(LoginRefused{tunnel::LoginFocus::Node, *tooLong});
    }
    tunnel::Openvpn& tunnel = *tunnel_;
    tunnel.UserName.assign(check.userName);
    tunnel.Password.assign(check.password);
    currentNodeValue_ = nodeValue;
    tunnel.Remote.assign(currentNodeValue_);
    tunnel.ConfigName.assign(kConfigName);
    tunnel.PrepareTunnelPaths(setup_.programDir);
    tunnel.StartTunnel(0);
}

// generation_ moves on before the start update, so state updates the old tunnel already posted are
// dropped; disconnecting_ is set before the shutdown call so TunnelStopDone finds it.
void ClientSession::disconnect() {
    // From here on nothing of the tunnel being stopped reaches the windows.
    generation_.fetch_add(1);
    report(tunnel::DisconnectStartUpdate());
    disconnecting_ = true;
    tunnel_->ShutdownTunnel(0);
}

// Neither moves generation_ on nor sets disconnecting_, so the stop's end reports nothing and
// updates already posted still arrive.
void ClientSession::stopTunnel() { tunnel_->ShutdownTunnel(0); }

// From now on state notifications are ignored, posted routines are dropped, and an account request
// under way gives up.
void ClientSession::beginExit() {
    closing_.store(true);
    tunnel_->AbandonLaunch();
}

void ClientSession::TunnelLaunchNotify() {
    // What an earlier launch still has on its way belongs to a tunnel that
    // is being replaced.
    generation_.fetch_add(1);
    report(tunnel::LaunchNotifyUpdate());
}

void ClientSession::TunnelStopNotify() { report(tunnel::StopNotifyUpdate()); }

// Runs on the monitor thread, so nothing is reported directly: the update and any account answer
// are posted with the generation read at entry.
void ClientSession::TunnelStateNotify(tunnel::TunnelOptions* options) {
    if (closing_.load()) return;
    const uint64_t generation = generation_.load();
    // Only the first connection slot is read; its address is copied under the slot's HandleLock.
    tunnel::TunnelConnection& slot = options->Connections[0];
    std::string address;
    {
        std::lock_guard lock(slot.HandleLock);
        address = slot.Address.view();
    }
    const tunnel::WindowUpdate update =
        tunnel::StateNotifyUpdate(slot.State.load(), slot.AuthFailed.load(), address);
    postForTunnel(generation, [this, update] { report(update); });
    if (!update.queryAccount) return;

    // The request blocks this thread, not the windows; closing the client
    // makes it give up.
    const auto [account, password] = credentials();
    std::optional<std::string> answer;
    if (account && password) {
        answer = net::QueryAccount(setup_.accountQueryAddress, *account, *password,
                                   setup_.accountQueryLimits, &closing_);
    }
    postForTunnel(generation, [this, answer] { accountAnswered(answer); });
}

void ClientSession::accountAnswered(const std::optional<std::string>& answer) {
    // Whatever the answer, the clock counts from now.
    connectStartText_ = tunnel::FormatConnectStart(now());
    report(AccountShown{tunnel::AccountAnswer(answer)});
}

// accountQueryDone_ stays false from the start of a request until its answer is handed over on the
// GUI thread, so a second request meanwhile returns false; by then the earlier thread has only its
// post left, so the join is short.
bool ClientSession::queryAccount() {
    if (accountEmpty_) {
        report(LoginRefused{tunnel::LoginFocus::Account, {}});
        return false;
    }
    if (passwordEmpty_) {
        report(LoginRefused{tunnel::LoginFocus::Password, {}});
        return false;
    }
    if (!accountQueryDone_.load()) return false;
    if (accountQuery_.joinable()) accountQuery_.join();
    accountQueryDone_.store(false);
    const auto [account, password] = credentials();
    accountQuery_ = std::thread([this, account, password] {
        std::optional<std::string> answer;
        if (account && password) {
            answer = net::QueryAccount(setup_.accountQueryAddress, *account, *password,
                                       setup_.accountQueryLimits, &closing_);
        }
        setup_.loop->post([this, alive = std::weak_ptr<bool>(alive_), answer] {
            const auto living = alive.lock();
            if (!living || !*living) return;
            accountQueryDone_.store(true);
            report(AccountQueried{answer});
        });
    });
    return true;
}

// A failed download is reported, but the list is still read from whatever local copy there is; a
// missing file reads as an empty list.
serverlist::ServerBoxes ClientSession::loadServerList() {
    const std::string path = serverlist::localCopyPath(setup_.tempFolder);
    if (!serverlist::downloadServerList(setup_.contentBaseAddress, path)) {
        report(PlainMessage{platform::gbkText("服务器列表更新失败")});
    }
    const serverlist::ServerList list(path);
    const platform::MachineRegistry registry(setup_.registryRoot);
    return serverlist::initialBoxes(list, serverlist::readRememberedChoice(registry));
}

serverlist::BoxContent ClientSession::nodesOfLine(const std::string& lineText) const {
    const serverlist::ServerList list(serverlist::localCopyPath(setup_.tempFolder));
    return serverlist::nodesOfLine(list, lineText);
}

// An unknown line or node leaves currentNodeValue_ empty.
void ClientSession::chooseNode(const std::string& lineText, const std::string& nodeText) {
    const serverlist::ServerList list(serverlist::localCopyPath(setup_.tempFolder));
    currentNodeValue_ = list.nodeValue(lineText, nodeText);
}

void ClientSession::saveServerChoice(int lineCount, int lineIndex, int nodeIndex) {
    const std::optional<serverlist::StoredChoice> choice =
        serverlist::choiceToStore(lineCount, lineIndex, nodeIndex);
    if (!choice) return;
    // Without the right to write the store nothing is remembered, silently.
    serverlist::saveRememberedChoice(platform::MachineRegistry(setup_.registryRoot), choice->line,
                                     choice->node);
}

void ClientSession::deleteServerListCopy() {
    serverlist::deleteServerListCopy(serverlist::localCopyPath(setup_.tempFolder));
}

// The cipher is set up before the file is read, and settingsLines_ is emptied first so a second
// load does not add to the first. Without an ini path the tick reads as false.
ClientSession::Remembered ClientSession::loadSettings() {
    account::initSettingsCipher(settingsEncrypt_, settingsDecrypt_);
    settingsLines_.clear();
    account::loadLineFile(account::kLineFileName, settingsDecrypt_, settingsLines_);
    settingsLoaded_ = true;
    Remembered remembered;
    // Filled whether or not the box is ticked: the tick only decides what
    // the next exit stores.
    remembered.account = account::rememberedAccount(settingsLines_);
    remembered.ticked = !setup_.iniPath.empty() && account::readRememberTick(setup_.iniPath);
    return remembered;
}

ClientSession::SaveFailures ClientSession::saveSettings(bool ticked,
                                                        const std::optional<std::string>& account,
                                                        const std::optional<std::string>& password) {
    SaveFailures failures;
    if (!settingsLoaded_) return failures;
    const std::vector<std::string> lines =
        account::linesToSave(settingsLines_, ticked && account && password,
                             account.value_or(std::string()), password.value_or(std::string()));
    failures.lineFile = !account::saveLineFile(account::kLineFileName, settingsEncrypt_, lines);
    failures.iniFile =
        !setup_.iniPath.empty() && !account::writeRememberTick(setup_.iniPath, ticked);
    // The loaded lines are dropped once written.
    settingsLines_.clear();
    return failures;
}

ClientSession::AdapterStep ClientSession::checkAdapters(int32_t count,
                                                        std::function<void()> installed) {
    // Any count but zero, -1 included, means present and asks nothing.
    if (count != 0) return AdapterStep::Present;
    platform::BoxStyle style;
    style.title = platform::gbkText("提示");
    style.buttons = platform::BoxButtons::YesNo;
    const std::string question = platform::gbkText(
        "在您的电脑上没有检测到虚拟网卡,是否现在安装(Y/N)?没有虚拟网卡VPN将无法正常工作!");
    if (setup_.gui->showMessageBox(question, style) != platform::BoxAnswer::Yes) {
        return AdapterStep::Declined;
    }
    // Runs a routine on the GUI thread later, only while the session is alive.
    const auto onGuiThread = [this, alive = std::weak_ptr<bool>(alive_)](std::function<void()> routine) {
        setup_.loop->post([alive, routine = std::move(routine)] {
            const auto living = alive.lock();
            if (living && *living) routine();
        });
    };
    // The destructor joins this thread. Messages are posted as they come, and installed is posted
    // after all of them, once the installer returns.
    installer_ = std::thread([this, onGuiThread, installed = std::move(installed)] {
        platform::ConsoleCommandSetup command;
        command.programDir = setup_.programDir;
        command.showMessage = [&onGuiThread, this](const std::string& message) {
            onGuiThread([this, message] { report(PlainMessage{message}); });
        };
        // Whether the installer reported success changes nothing: the next
        // start-up looks at the adapters afresh.
        platform::RunConsoleCommand(tunnel::TapInstallerCommandLine(platform::runningUnderWow64()),
                                    tunnel::kTapInstallSuccessWord, command);
        onGuiThread(installed);
    });
    return AdapterStep::Installing;
}

void ClientSession::testSpeed(const std::string& lineText, const std::string& nodeText,
                              net::EchoClient* client) {
    if (speedTest_.running()) {
        // "重新测速" while the echoes run: the running test starts over with
        // the node as it is then, instead of a second test beside it.
        speedTest_.restart();
        return;
    }
    // A prompt entry names no server: the node box gets the focus and no echo is sent.
    if (serverlist::isPromptNode(nodeText)) return report(LoginRefused{tunnel::LoginFocus::Node, {}});
    if (client == nullptr) return;
    report(SpeedTestStarted{});
    // The echoes go to the first word of the node's endpoint.
    chooseNode(lineText, nodeText);
    speedTest_.start(
        *client, net::echoHost(currentNodeValue_),
        [this](int timeMs) { report(SpeedTestReply{timeMs}); },
        [this](bool again) { report(SpeedTestEnded{again}); });
}

std::optional<std::string> ClientSession::ConnectionClockText() const {
    return tunnel::ConnectionClockText(connectStartText_, now());
}

// Tests set setup_.now to fix the time; otherwise it is the system time.
std::time_t ClientSession::now() const { return setup_.now ? setup_.now() : std::time(nullptr); }

}  // namespace qirvo::session
