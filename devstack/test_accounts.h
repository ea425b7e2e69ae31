#pragma once

#include <optional>
#include <string>

namespace qirvo::devstack {

// The fixed accounts of the local operator stack, known to both the tunnel
// server's credential check and the account service. Texts are UTF-8 here;
// what travels is their GBK form.
struct TestAccount {
    const char* name;
    const char* password;
    const char* plan;     // shown in the account text
    const char* expires;  // shown in the account text
};

inline constexpr TestAccount kTestAccounts[] = {
    {"测试用户", "ceshi888", "包月加速", "2027-12-31"},
    {"qirvo", "qirvo123", "包年加速", "2028-06-30"},
    {"player.one", "p1-pass word", "体验加速", "2027-01-15"},
};

// The account whose GBK name and password are these, if any.
std::optional<TestAccount> findTestAccount(const std::string& gbkName,
                                           const std::string& gbkPassword);

}  // namespace qirvo::devstack
