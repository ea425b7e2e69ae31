// The main window's links to the operator's web pages, opened in the
// user's browser.
#include "app/form1.h"
#include "net/operator_addresses.h"

namespace qirvo::app {

void TForm1::openAddress(const std::string& address) {
    if (setup_.openAddress) setup_.openAddress(address);
}

void TForm1::Button3Click() {
    openAddress(net::accountAddress("/vpnadmin/useradmin/user_self_new.php"));
}

void TForm1::Button4Click() { openAddress(net::accountAddress("/vpnadmin/useradmin")); }

void TForm1::Label4Click() { openAddress(net::siteHomeAddress()); }
void TForm1::Label6Click() { openAddress(net::siteHomeAddress()); }
void TForm1::Label8Click() { openAddress(net::siteHomeAddress()); }
void TForm1::Label9Click() { openAddress(net::siteHomeAddress()); }
void TForm1::Label7Click() { openAddress(net::helpAddress("/FAQ/chpw.html")); }

}  // namespace qirvo::app
