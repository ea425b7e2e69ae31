// The tunnel server's credential check: openvpn runs it with the path of a
// file that holds the account name on its first line and the password on
// its second, as the client sent them (GBK). Exit 0 admits the account.
#include <fstream>
#include <string>

#include "test_accounts.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::ifstream file(argv[1], std::ios::binary);
    std::string name, password;
    if (!std::getline(file, name) || !std::getline(file, password)) return 1;
    return qirvo::devstack::findTestAccount(name, password) ? 0 : 1;
}
