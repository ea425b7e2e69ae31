// "qirvo-webpanel": draws the client's web panels in a process of its own,
// so the client never loads the web engine. The client starts it with a
// pipe on standard input and one on standard output (see
// controls/panel_protocol.h) and embeds the windows it names.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QApplication>
#include <QLoggingCategory>
#include <cstdio>

#include "panel_views.h"

namespace {

void appendChromiumFlags(const QByteArray& flags) {
    QByteArray all = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!all.isEmpty()) all += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", all + flags);
}

}  // namespace

int main(int argc, char** argv) {
    // Ends with the client, however the client ends; a client that went
    // before this line is seen as the channel's end.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    signal(SIGPIPE, SIG_IGN);

    // The channel to the client is a private copy of standard output;
    // standard output itself goes where standard error goes, so nothing the
    // engine or a library prints can land in the channel.
    const int out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (out < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("qirvo-webpanel: channel");
        return 1;
    }

    // The engine's own sandbox refuses to start as root; only there it
    // goes, and says so.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        std::fputs("qirvo: running as root, so the web panels run without the engine's sandbox\n",
                   stderr);
    }
    // Both panels show small pages of one server: one renderer process is
    // enough for them.
    appendChromiumFlags("--renderer-process-limit=1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine's account of its graphics set-up, at every start, is of no
    // use in the client's log.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    qirvo::webpanel::PanelViews views(STDIN_FILENO, out);
    return application.exec();
}
