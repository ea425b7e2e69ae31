#include "windows/form6.h"

#include <QCloseEvent>
#include <QTimer>

#include "net/operator_addresses.h"
#include "platform/shell_open.h"

namespace qirvo::windows {

namespace {

constexpr int kClientWidth = 344;
constexpr int kClientHeight = 208;

QFrame* separator(QWidget* parent, const char* name, int top) {
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setGeometry(0, top, kClientWidth, 2);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* label(QWidget* parent, const char* name, const char* caption, QRect place) {
    auto* made = new QLabel(QString::fromUtf8(caption), parent);
    made->setObjectName(name);
    made->setGeometry(place);
    return made;
}

}  // namespace

TForm6::TForm6(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName("Form6");
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QString::fromUtf8("Qirvovpn加速器 9.0"));
    setFixedSize(kClientWidth, kClientHeight);
    hooks_.openAddress = platform::shellOpen;

    BitBtn3 = new QPushButton(QString::fromUtf8("帐户注册"), this);
    BitBtn3->setObjectName("BitBtn3");
    BitBtn3->setGeometry(8, 8, 90, 25);
    BitBtn1 = new QPushButton(QString::fromUtf8("帐户充值"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(kClientWidth - 98, 8, 90, 25);
    Panel2 = separator(this, "Panel2", 40);

    GroupBox1 = new QGroupBox(QString::fromUtf8("帐户信息"), this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(8, 46, 161, 108);
    Label3 = label(GroupBox1, "Label3", "", QRect(8, 18, 145, 83));
    Label3->setWordWrap(false);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Label4 = label(this, "Label4", "IP地址：", QRect(180, 68, 60, 17));
    Label1 = label(this, "Label1", "IP地址：", QRect(240, 68, 97, 17));
    Label5 = label(this, "Label5", "连接时间：", QRect(180, 104, 72, 17));
    Label2 = label(this, "Label2", "连接时间", QRect(252, 104, 81, 17));
    QPalette red = Label2->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label2->setPalette(red);

    Panel1 = separator(this, "Panel1", 162);
    suiImagePanel1 = new controls::StatusPanel(this);
    suiImagePanel1->setObjectName("suiImagePanel1");
    suiImagePanel1->setGeometry(4, 178, 239, 17);
    suiImagePanel1->setText(QString::fromUtf8("  断开"));
    Button1 = new QPushButton(QString::fromUtf8("断  开"), this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(kClientWidth - 83, 174, 75, 25);

    // Present for its handler, never shown.
    BitBtn2 = new QPushButton(QString::fromUtf8("官方网站"), this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(kClientWidth + 20, 8, 75, 25);
    BitBtn2->setVisible(false);

    connect(Button1, &QPushButton::clicked, this, &TForm6::Button1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm6::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm6::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TForm6::BitBtn3Click);
}

void TForm6::openAddress(const std::string& address) {
    if (hooks_.openAddress) hooks_.openAddress(address);
}

void TForm6::closeEvent(QCloseEvent* event) {
    if (hooks_.trayAvailable && !hooks_.trayAvailable()) {
        event->ignore();
        showMinimized();
        return;
    }
    QWidget::closeEvent(event);
}

void TForm6::BitBtn3Click() {
    openAddress(net::accountAddress("/vpnadmin/useradmin/user_self_new.php"));
}

void TForm6::BitBtn1Click() { openAddress(net::accountAddress("/vpnadmin/useradmin")); }

void TForm6::BitBtn2Click() { openAddress(net::officialHomeAddress()); }

void TForm6::Button1Click() {
    if (hooks_.disconnect) hooks_.disconnect();
    // The pause lets the user read "连接已断开" here before the main window
    // comes back. It runs on a timer, so the windows keep painting and
    // answering meanwhile instead of freezing for two seconds.
    QTimer::singleShot(hooks_.disconnectPauseMs, this, [this] {
        hide();
        if (hooks_.showApplication) hooks_.showApplication();
    });
}

}  // namespace qirvo::windows
