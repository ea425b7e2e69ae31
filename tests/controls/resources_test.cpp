#include <QApplication>
#include <QFile>
#include <QtTest>

#include "controls/resources.h"

class ResourcesTest : public QObject {
    Q_OBJECT

private slots:
    // Every picture the windows and the tray show comes whole, and an
    // unknown name gives nothing rather than some other picture.
    void picturesAreReadWholeAndUnknownNamesGiveNone() {
        for (const char* name : {"qirvo.png", "tray-connected.png", "tray-disconnected.png"}) {
            const QPixmap picture = qirvo::controls::picture(name);
            QVERIFY2(!picture.isNull(), name);
            QCOMPARE(picture.size(), QSize(48, 48));
        }
        QVERIFY(qirvo::controls::picture("absent.png").isNull());
    }

    // Reading them loads none of Qt's image format plugins (and the JPEG
    // library they bring), which would hold up the first window.
    void readingPicturesLoadsNoImagePlugin() {
        qirvo::controls::picture("qirvo.png");
        QApplication::setWindowIcon(qirvo::controls::picture("qirvo.png"));
        QFile maps("/proc/self/maps");
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY2(!mapped.contains("/imageformats/"), "an image format plugin was loaded");
    }
};

QTEST_MAIN(ResourcesTest)
#include "resources_test.moc"
