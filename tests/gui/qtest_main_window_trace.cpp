// The main window's relay port and frame trace from Kaltrix.ini: Port of [Communication] and
// TraceFile of [Diagnostics], read at activation, never written.
#include "gui/main_window.h"
#include "link/connection.h"
#include "qt_test_support.h"
#include "sim_fixture.h"

#include <QtTest>

#include <locale.h>
#include <string>
#include <vector>

using kaltrix::TForm1;
using kaltrix::test::message_answerer;
using kaltrix::test::read_bytes;
using kaltrix::test::scratch_folder;
using kaltrix::test::write_bytes;

namespace {

using kaltrix::test::u;

void show_active(QWidget& w) {
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end - from));
        from = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The fields after the time of a trace line.
std::string without_time(const std::string& line) {
    return line.substr(line.find('\t') + 1);
}

} // namespace

class MainWindowTraceTest : public QObject {
    Q_OBJECT

private slots:
    // The port of the file, not the window's own, reaches the simulator; the trace holds the
    // connect, the hello as sent, "Ready" and the close; the file keeps both keys as written.
    void port_and_trace_file_of_kaltrix_ini() {
        scratch_folder here;
        kaltrix::test::sim_fixture sim;
        const QString ini = here.file(u("Kaltrix.ini"));
        const std::string file = "[Communication]\r\nServerIP=127.0.0.1\r\nID_DEV=" + sim.device() +
                                 "\r\nPort=" + std::to_string(sim.port()) +
                                 "\r\n[Diagnostics]\r\nTraceFile=frames.trace\r\n";
        write_bytes(ini, file);
        TForm1 form;
        show_active(form);
        QTRY_COMPARE(form.Edit89->text(), QString::fromStdString(sim.device()));
        QCOMPARE(form.state().port, sim.port());

        message_answerer user;
        QTest::mouseClick(form.Button5, Qt::LeftButton);
        QCOMPARE(user.texts, QStringList{u("Успешно!")});
        QVERIFY(kaltrix::IsLinkUp(form));
        QTest::mouseClick(form.Button5, Qt::LeftButton); // "Отключить"
        form.close();

        const std::vector<std::string> lines = lines_of(read_bytes(here.file(u("frames.trace"))));
        QCOMPARE(lines.size(), std::size_t{4});
        QCOMPARE(without_time(lines[0]),
                 "!\t0\t\tconnected to 127.0.0.1:" + std::to_string(sim.port()));
        QCOMPARE(without_time(lines[1]),
                 std::string(">\t9\t54 45 53 54 31 00 00 00 00\tTEST1\\x00\\x00\\x00\\x00"));
        QCOMPARE(without_time(lines[2]), std::string("<\t5\t52 65 61 64 79\tReady"));
        QCOMPARE(without_time(lines[3]), std::string("!\t0\t\tclosed"));
        QCOMPARE(read_bytes(ini), file);
    }

    // Without Port the window's own port; a Port that is no number fails as a relay that is
    // not there does.
    void port_absent_or_wrong() {
        scratch_folder here;
        kaltrix::test::sim_fixture sim;
        const QString ini = here.file(u("Kaltrix.ini"));
        TForm1 form;
        form.set_port(sim.port());
        write_bytes(ini, "[Communication]\r\nServerIP=127.0.0.1\r\nID_DEV=TEST1\r\nPort=x\r\n");
        show_active(form);
        QTRY_COMPARE(form.Edit89->text(), u("TEST1"));
        QCOMPARE(form.state().port, 0);
        message_answerer user;
        kaltrix::connection_timing quick;
        quick.settle_ms = 0;
        quick.passes = 1;
        form.set_connection_timing(quick);
        form.Button5Click();
        QCOMPARE(user.texts, QStringList{u("Невозможно подключиться к IP-адресу")});

        write_bytes(ini, "[Communication]\r\nServerIP=127.0.0.1\r\nID_DEV=TEST1\r\n");
        form.FormActivate();
        QCOMPARE(form.state().port, sim.port());
        form.Button5Click();
        QCOMPARE(user.texts.size(), 2);
        QCOMPARE(user.texts.back(), u("Успешно!"));
    }

    // A trace file that cannot be opened is told before the connection, which goes on.
    void unopenable_trace_file() {
        scratch_folder here;
        kaltrix::test::sim_fixture sim;
        QVERIFY(QDir(here.path()).mkdir(u("folder")));
        write_bytes(here.file(u("Kaltrix.ini")),
                    "[Communication]\r\nServerIP=127.0.0.1\r\nID_DEV=TEST1\r\nPort=" +
                        std::to_string(sim.port()) + "\r\n[Diagnostics]\r\nTraceFile=folder\r\n");
        TForm1 form;
        show_active(form);
        QTRY_COMPARE(form.Edit89->text(), u("TEST1"));
        message_answerer user;
        QTest::mouseClick(form.Button5, Qt::LeftButton);
        QCOMPARE(user.texts.size(), 2);
        QVERIFY2(user.texts[0].startsWith(u("Невозможно открыть файл трассировки ") +
                                          here.file(u("folder")) + u(" (")),
                 qPrintable(user.texts[0]));
        QVERIFY(user.texts[0].endsWith(u("); работа продолжается без трассировки")));
        QCOMPARE(user.texts[1], u("Успешно!"));
        QVERIFY(kaltrix::IsLinkUp(form));
    }

    // The system's reason in the message comes in Russian where the C library has it.
    void trace_reason_in_russian() {
        const locale_t russian =
            ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "ru_RU.UTF-8", locale_t{});
        if (russian == locale_t{}) {
            QSKIP("no ru_RU.UTF-8 locale on this system");
        }
        ::freelocale(russian);
        scratch_folder here;
        kaltrix::test::sim_fixture sim;
        write_bytes(here.file(u("Kaltrix.ini")),
                    "[Communication]\r\nServerIP=127.0.0.1\r\nID_DEV=TEST1\r\nPort=" +
                        std::to_string(sim.port()) +
                        "\r\n[Diagnostics]\r\nTraceFile=missing/trace.log\r\n");
        TForm1 form;
        show_active(form);
        QTRY_COMPARE(form.Edit89->text(), u("TEST1"));
        message_answerer user;
        QTest::mouseClick(form.Button5, Qt::LeftButton);
        QCOMPARE(user.texts.size(), 2);
        QCOMPARE(user.texts[0], u("Невозможно открыть файл трассировки ") +
                                    here.file(u("missing/trace.log")) +
                                    u(" (Нет такого файла или каталога); работа продолжается "
                                      "без трассировки"));
    }
};

QTEST_MAIN(MainWindowTraceTest)
#include "qtest_main_window_trace.moc"
