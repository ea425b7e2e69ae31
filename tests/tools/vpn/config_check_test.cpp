// The configuration check of "vpn.exe": what openvpn may run while it
// holds the capability, read as openvpn reads a configuration.
#include "config_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qirvo::vpn::checkConfigText;
using qirvo::vpn::describeRefusal;

const std::string kPem =
    "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIUQ0FLRQ==\n-----END CERTIFICATE-----\n";

struct RefusedCase {
    const char* name;
    std::string text;
    int line;
    const char* directive;
};

class ConfigRefusedTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(ConfigRefusedTest, NamesTheLineAndTheDirective) {
    const auto refusal = checkConfigText(GetParam().text);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->line, GetParam().line);
    EXPECT_EQ(refusal->directive, GetParam().directive);
    const std::string said = describeRefusal(*refusal);
    EXPECT_NE(said.find("line " + std::to_string(GetParam().line) + ":"), std::string::npos);
    EXPECT_NE(said.find(std::string("\"") + GetParam().directive + "\""), std::string::npos);
}

RefusedCase directiveCase(const char* directive) {
    return {directive, std::string("client\ndev tun\n") + directive + " /tmp/x arg\n", 3,
            directive};
}

INSTANTIATE_TEST_SUITE_P(
    EachRefusedDirective, ConfigRefusedTest,
    testing::Values(directiveCase("up"), directiveCase("down"), directiveCase("route-up"),
                    directiveCase("route-pre-down"), directiveCase("ipchange"),
                    directiveCase("tls-verify"), directiveCase("auth-user-pass-verify"),
                    directiveCase("client-connect"), directiveCase("client-disconnect"),
                    directiveCase("learn-address"), directiveCase("plugin"),
                    directiveCase("iproute"), directiveCase("management"),
                    directiveCase("management-client"), directiveCase("management-hold"),
                    directiveCase("log"), directiveCase("log-append"), directiveCase("status"),
                    directiveCase("writepid"), directiveCase("cd"), directiveCase("chroot"),
                    directiveCase("daemon"), directiveCase("config"), directiveCase("genkey"),
                    directiveCase("tls-export-cert"), directiveCase("dns-updown")),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

INSTANTIATE_TEST_SUITE_P(
    HowOpenvpnReadsIt, ConfigRefusedTest,
    testing::Values(
        RefusedCase{"ScriptSecurityTwo", "script-security 2\n", 1, "script-security"},
        RefusedCase{"ScriptSecurityThree", "script-security 3\n", 1, "script-security"},
        RefusedCase{"ScriptSecurityWithoutLevel", "script-security\n", 1, "script-security"},
        RefusedCase{"DoubleDash", "--up /tmp/x\n", 1, "--up"},
        RefusedCase{"IndentedWithCrLf", "client\r\n\t  up /tmp/x\r\n", 2, "up"},
        RefusedCase{"Quoted", "\"up\" /tmp/x\n", 1, "up"},
        RefusedCase{"SingleQuoted", "'plugin' /tmp/x.so\n", 1, "plugin"},
        RefusedCase{"Escaped", "u\\p /tmp/x\n", 1, "up"},
        RefusedCase{"BehindSetenvOpt", "setenv opt up /tmp/x\n", 1, "up"},
        RefusedCase{"BehindTwoSetenvOpts", "setenv opt setenv opt plugin x\n", 1, "plugin"},
        RefusedCase{"AfterAComment", "# up is fine here\nup /tmp/x\n", 2, "up"},
        RefusedCase{"LastLineWithoutLineEnd", "client\nup /tmp/x", 2, "up"},
        RefusedCase{"ConnectionBlock", "<connection>\nremote a\n</connection>\n", 1,
                    "<connection>"},
        RefusedCase{"CredentialsBlock", "<auth-user-pass>\nu\np\n</auth-user-pass>\n", 1,
                    "<auth-user-pass>"},
        RefusedCase{"BlockNeverClosed", "client\n<ca>\n" + kPem, 2, "<ca>"},
        RefusedCase{"OtherTagInsideABlock", "<ca>\n" + kPem + "</cert>\nup /tmp/x\n</ca>\n", 5,
                    "</cert>"},
        RefusedCase{"TextAfterTheClosingTag", "<ca>\n" + kPem + "</ca> up /tmp/x\n", 5, "</ca>"},
        RefusedCase{"ClosingTagOutsideABlock", "</ca>\n", 1, "</ca>"},
        RefusedCase{"LineOpenvpnReadsInPieces", "setenv X " + std::string(245, 'a') + "up /tmp/x\n",
                    1, "setenv X aaaaaaaaaaa..."},
        RefusedCase{"NulByte", std::string("client\nremote a\0up /tmp/x\n", 26), 2, "NUL"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigCheckTest, AcceptsWhatAClientConfigurationHolds) {
    const std::string text =
        "# the operator's client settings\n"
        "; another comment\n"
        "client\r\n"
        "dev tun\n"
        "proto udp\n"
        "remote 10.213.9.2 1194\n"
        "nobind\n"
        "persist-key\n"
        "script-security 1\n"
        "script-security 0\n"
        "setenv opt block-outside-dns\n"
        "setenv UV_X up\n"
        "auth-user-pass\n"
        "verb 3\n"
        "\n"
        "<ca>\n" +
        kPem +
        "</ca>\n"
        "  <tls-crypt>\n-----BEGIN OpenVPN Static key V1-----\n00ff\n  </tls-crypt>  \n"
        "<key>\n" +
        kPem +
        "</key>\n"
        "dev-type tun";
    const auto refusal = checkConfigText(text);
    EXPECT_FALSE(refusal.has_value()) << describeRefusal(*refusal);
    EXPECT_FALSE(checkConfigText("").has_value());
    EXPECT_FALSE(checkConfigText(std::string(254, 'x')).has_value());
}

}  // namespace
