// The main window's connection group between and around operations: a connection the relay
// drops while nobody uses it, and the keys that connect.
#include "gui/main_window.h"
#include "qt_test_support.h"
#include "sim_fixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace kaltrix;
using namespace kaltrix::test;

namespace {

const QColor red(255, 0, 0);
const QColor lime(0, 255, 0);

void write_connection(const scratch_folder& here, const std::string& device) {
    write_bytes(here.file(u("Kaltrix.ini")),
                "[Communication]\r\nServerIP=127.0.0.1\r\nID_DEV=" + device + "\r\n");
}

void show_active(QWidget& w) {
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

} // namespace

class MainWindowLinkTest : public QObject {
    Q_OBJECT
private slots:
    // The relay closes a connection idle for a second: the window shows it lost on its own,
    // with "Подключить" ready and the register boxes usable, and nobody is told of a failure.
    void a_connection_the_relay_drops_while_idle_shows_as_lost() {
        scratch_folder here;
        sim_fixture::options options;
        options.idle_timeout_s = 1;
        sim_fixture sim(options);
        write_connection(here, sim.device());
        TForm1 form;
        form.set_port(sim.port());
        show_active(form);
        message_answerer user;
        QTest::mouseClick(form.Button5, Qt::LeftButton);
        QCOMPARE(user.texts, QStringList{u("Успешно!")});
        QCOMPARE(form.Shape2->fill(), lime);

        QTRY_COMPARE_WITH_TIMEOUT(form.Shape2->fill(), red, 5000);
        QCOMPARE(form.Shape3->fill(), red);
        QCOMPARE(form.Label3->text(), u("Не подключена"));
        QCOMPARE(form.Button5->text(), u("Подключить"));
        QVERIFY(form.Button5->isEnabled());
        QVERIFY(!form.state().socket->is_open());
        QCOMPARE(user.texts, QStringList{u("Успешно!")});

        // Connecting again works at once.
        QTest::mouseClick(form.Button5, Qt::LeftButton);
        QCOMPARE(user.texts.back(), u("Успешно!"));
        QCOMPARE(form.Shape3->fill(), lime);
        form.Button5Click(); // "Отключить"
    }

    // A connection that stays is left alone by the watch.
    void a_live_connection_stays_up() {
        scratch_folder here;
        sim_fixture sim;
        write_connection(here, sim.device());
        TForm1 form;
        form.set_port(sim.port());
        show_active(form);
        message_answerer user;
        form.Button5Click();
        QCOMPARE(form.Shape2->fill(), lime);
        QTest::qWait(2500);
        QCOMPARE(form.Shape2->fill(), lime);
        QVERIFY(form.state().socket->is_connected());
    }

    // Enter in the address or the identifier field connects, as "Подключить" does; once
    // connected, Enter there does not disconnect.
    void enter_in_the_fields_connects() {
        for (const bool in_address : {true, false}) {
            scratch_folder here;
            sim_fixture sim;
            write_connection(here, sim.device());
            TForm1 form;
            form.set_port(sim.port());
            show_active(form);
            message_answerer user;
            QLineEdit* field = in_address ? form.Edit88 : form.Edit89;
            field->setFocus();
            QTest::keyClick(field, Qt::Key_Return);
            QCOMPARE(user.texts, QStringList{u("Успешно!")});
            QCOMPARE(form.Shape3->fill(), lime);
            QTest::keyClick(field, Qt::Key_Return);
            QCOMPARE(form.Button5->text(), u("Отключить"));
            QCOMPARE(form.Shape3->fill(), lime);
            form.Button5Click();
            // The register's number and type can be changed again.
            QVERIFY(form.ComboBox3->isEnabled());
            QVERIFY(form.ComboBox4->isEnabled());
        }
    }
};

QTEST_MAIN(MainWindowLinkTest)
#include "qtest_main_window_link.moc"
