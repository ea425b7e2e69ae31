// The local stack's account service and the tunnel server's credential
// check: both take the client's GBK bytes and know the same accounts.
#include "account_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "platform/gbk.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

using namespace qirvo;


// formValue finds a field only by its exact name before "=", so "XUserID" does not match. It turns
// %XX escapes into raw bytes and "+" into a space. A cut or non-hex escape, or a missing field,
// gives nullopt, while an empty value gives "".
TEST(AccountServiceTest, FormValuesAreDecodedAsTheClientEncodesThem) {
    const std::string body = "UserID=%B2%E2%CA%D4%D3%C3%BB%A7&Upassword=p1%2Dpass+word&";
    EXPECT_EQ(devstack::formValue(body, "UserID"), platform::gbkText("测试用户"));
    EXPECT_EQ(devstack::formValue(body, "Upassword"), "p1-pass word");
    EXPECT_EQ(devstack::formValue("UserID=&Upassword=x&", "UserID"), "");
    EXPECT_EQ(devstack::formValue("UserID=a%2", "UserID"), std::nullopt);
    EXPECT_EQ(devstack::formValue("UserID=a%zz", "UserID"), std::nullopt);
    EXPECT_EQ(devstack::formValue("XUserID=a&", "UserID"), std::nullopt);
}

// Only a known name with its own password gets 200. Names match case-sensitively, so QIRVO is
// refused with 403, and a body with no UserID gets 400. A 200 body is GBK: it is converted to
// UTF-8 before its first line is compared, and it must hold at least two newlines.
TEST(AccountServiceTest, KnownAccountsGetSeveralLinesOthersAnErrorStatus) {
    const struct {
        const char* body;
        int status;
        const char* firstLine;  // UTF-8, of a 200 answer
    } cases[] = {
        {"UserID=%B2%E2%CA%D4%D3%C3%BB%A7&Upassword=ceshi888&", 200, "帐户：测试用户"},
        {"UserID=qirvo&Upassword=qirvo123&", 200, "帐户：qirvo"},
        {"UserID=player%2Eone&Upassword=p1%2Dpass+word&", 200, "帐户：player.one"},
        {"UserID=qirvo&Upassword=wrong&", 403, ""},
        {"UserID=nobody&Upassword=qirvo123&", 403, ""},
        {"UserID=QIRVO&Upassword=qirvo123&", 403, ""},
        {"Upassword=qirvo123&", 400, ""},
        {"", 400, ""},
    };
    for (const auto& c : cases) {
        const devstack::AccountAnswer answer = devstack::answerAccountQuery(c.body);
        EXPECT_EQ(answer.status, c.status) << c.body;
        if (c.status != 200) continue;
        const std::string text = platform::gbkToUtf8(answer.body);
        EXPECT_EQ(text.substr(0, text.find('\n')), c.firstLine);
        EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 2);
    }
}

// Starts the verifier on one credentials file and polls its exit code every millisecond while it
// reports kStillActive. Returns -1 when the process cannot start.
int runVerifier(const std::string& file) {
    platform::ProcessStart request;
    request.program = TUNNEL_VERIFY;
    request.arguments = {"tunnel_verify", file};
    auto process = platform::Process::start(request);
    if (!process) return -1;
    uint32_t code = platform::kStillActive;
    while (process->exitCode(code) && code == platform::kStillActive) usleep(1000);
    return static_cast<int>(code);
}

// Exit code 0 admits and 1 refuses. A wrong password, a shortened name, a missing password line
// and an empty file are all refused.
TEST(TunnelVerifyTest, AdmitsOnlyAKnownAccountWithItsPassword) {
    test::TempDir dir;
    const struct {
        std::string content;  // as openvpn writes it: name, LF, password, LF
        int code;
    } cases[] = {
        {platform::gbkText("测试用户") + "\nceshi888\n", 0},
        {"player.one\np1-pass word\n", 0},
        {platform::gbkText("测试用户") + "\nceshi889\n", 1},
        {platform::gbkText("测试用") + "\nceshi888\n", 1},
        {"qirvo\n", 1},
        {"", 1},
    };
    for (const auto& c : cases) {
        const std::string file = dir.file("credentials");
        // The ofstream temporary is closed at the end of this statement, so the content is on disk
        // before the verifier opens the file.
        std::ofstream(file, std::ios::binary) << c.content;
        EXPECT_EQ(runVerifier(file), c.code) << c.content;
    }
}

}  // namespace
