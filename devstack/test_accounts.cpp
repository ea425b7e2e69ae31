#include "test_accounts.h"

#include "platform/gbk.h"

namespace qirvo::devstack {

std::optional<TestAccount> findTestAccount(const std::string& gbkName,
                                           const std::string& gbkPassword) {
    for (const TestAccount& account : kTestAccounts) {
        if (platform::utf8ToGbk(account.name) == gbkName &&
            platform::utf8ToGbk(account.password) == gbkPassword) {
            return account;
        }
    }
    return std::nullopt;
}

}  // namespace qirvo::devstack
