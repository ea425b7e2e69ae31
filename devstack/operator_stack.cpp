// A stand-in for the operator's servers on this machine, for running the
// client locally: the content server (server list and panel pages), the
// operator's site and help pages, and the account server on port 9000.
// Usage: operator_stack [ADDRESS [CONTENT_PORT [ACCOUNT_PORT [TUNNEL_NODE]]]]
// TUNNEL_NODE is the endpoint of the local tunnel server ("ADDRESS PORT", as
// tunnel_server prints it); the list then offers it as the first node of
// its first line.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "account_service.h"
#include "platform/gbk.h"

namespace {

// The list the client downloads at start: lines are sections, nodes are keys.
std::string serverList(const std::string& tunnelNode) {
    return std::string("; Qirvo local test list\r\n"
                       "[本地线路]\r\n"
                       "请选择服务器=0.0.0.0\r\n") +
           (tunnelNode.empty() ? "" : "本地隧道=" + tunnelNode + "\r\n") +
           "本机节点=127.0.0.1 1194\r\n"
           "本机备用=127.0.0.1 1195\r\n"
           "[电信线路]\r\n"
           "上海电信一=127.0.0.2 1194\r\n"
           "广州电信二=127.0.0.3 1194\r\n"
           "[网通线路]\r\n"
           "北京网通=127.0.0.4 1194\r\n";
}

std::string page(const std::string& title, const std::string& body) {
    return qirvo::platform::gbkText("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">"
               "<title>" + title + "</title></head>"
               "<body style=\"margin:0;font:12px sans-serif;background:#eaf2fb\">" + body +
               "</body></html>");
}

void serveHtml(httplib::Server& server, const std::string& path, const std::string& title,
               const std::string& body) {
    const std::string html = page(title, body);
    server.Get(path, [html](const httplib::Request&, httplib::Response& response) {
        response.set_content(html, "text/html; charset=gbk");
    });
}

}  // namespace

int main(int argc, char** argv) {
    const std::string address = argc > 1 ? argv[1] : "127.0.0.1";
    const int contentPort = argc > 2 ? std::atoi(argv[2]) : 80;
    const int accountPort = argc > 3 ? std::atoi(argv[3]) : 9000;
    const std::string list = qirvo::platform::gbkText(serverList(argc > 4 ? argv[4] : ""));

    httplib::Server content;
    content.Get("/openclient/qirvolist.txt", [list](const httplib::Request&, httplib::Response& r) {
        r.set_content(list, "text/plain");
    });
    serveHtml(content, "/openclient/top.htm", "top",
              "<div style=\"padding:30px 16px;font-size:20px;color:#1b4f8f\"><b>Qirvo</b> "
              "游戏加速 · 本地测试</div>");
    // Taller than the panel, as the operator's notices often are: the client
    // shows it without scroll bars.
    serveHtml(content, "/openclient/bot.htm", "bot",
              "<div style=\"padding:12px 16px;color:#333;line-height:20px\">"
              "公告：本地运营服务已启动。<br>一、新增本机节点，欢迎测速。<br>"
              "二、每晚 2:00 至 4:00 例行维护。<br>三、充值请认准官方页面。<br>"
              "四、遇到问题请联系客服。<br>五、祝您游戏愉快！</div>");
    serveHtml(content, "/", "home", "<h2>Qirvo 官方网站（本地）</h2>");
    serveHtml(content, "/FAQ/chpw.html", "FAQ", "<h2>如何修改密码</h2>");

    httplib::Server account;
    serveHtml(account, "/vpnadmin/useradmin", "user", "<h2>帐户充值（本地）</h2>");
    serveHtml(account, "/vpnadmin/useradmin/user_self_new.php", "new", "<h2>帐户注册（本地）</h2>");
    qirvo::devstack::addAccountService(account);

    if (!content.bind_to_port(address, contentPort) || !account.bind_to_port(address, accountPort)) {
        std::fprintf(stderr, "operator_stack: cannot listen on %s:%d and :%d\n", address.c_str(),
                     contentPort, accountPort);
        return 1;
    }
    std::printf("operator stack on %s: content :%d, account :%d\n", address.c_str(), contentPort,
                accountPort);
    std::fflush(stdout);
    std::thread accountThread([&account] { account.listen_after_bind(); });
    content.listen_after_bind();
    account.stop();
    accountThread.join();
    return 0;
}
