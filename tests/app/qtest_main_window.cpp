/*
 * Builds the main window without showing it and checks the title and size its constructor leaves
 * behind.
 */
#include "app/Unit1.h"
#include <QtTest>

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void caption_and_size() {
        kaltrix::TForm1 form;
        QCOMPARE(form.windowTitle(), QString::fromUtf8("Программирование KESTA-9 v.1.23"));
        QCOMPARE(form.size(), QSize(777, 545));
    }
};

QTEST_MAIN(MainWindowTest)
#include "qtest_main_window.moc"
