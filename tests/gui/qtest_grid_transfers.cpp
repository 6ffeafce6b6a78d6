// The grid window's "Прочитать из ЭККА", "Записать в ЭККА" and "Стоп" as a user meets them: the
// program's windows as main() builds them, the main window connected to the register
// simulator, a list click that opens the grid window modally, and clicks on its buttons.
#include "grid_client.h"

#include "gui/about_box.h"
#include "gui/grid_model.h"
#include "relay-sim/sample_data.h"
#include "text/cp1251.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace kaltrix;
using namespace kaltrix::test;

namespace {

// Rows 1 ... count of the goods table with cells that name their row, as a file would leave
// them.
void store_old_rows(t& goods, int count) {
    for (int r = 0; r < count; ++r) {
        t_base row(goods_columns);
        row.set_cell(0, "old" + std::to_string(r + 1));
        goods.put_row(r, std::move(row));
    }
    goods.set_interval_start(1);
    goods.set_interval_end(count);
    goods.set_first_record(1);
}

std::vector<bool> managed_states(const TForm3& form) {
    std::vector<bool> states;
    for (const int key : managed_buttons) {
        states.push_back(form.button_enabled(key));
    }
    return states;
}

} // namespace

class GridTransfersTest : public QObject {
    Q_OBJECT
private slots:
    void read_goods_from_a_sample_register() {
        sim_fixture sim(sample_register());
        client c(sim.port(), "DEMO1");
        message_answerer user;
        QVERIFY(c.connect(user, "DEMO1"));

        const bool ran = c.in_goods_window([&](TForm3& g) {
            QVERIFY(!g.Button4->isEnabled());
            g.Edit3->setText(u("30"));
            QTest::mouseClick(g.Button9, Qt::LeftButton);

            QCOMPARE(user.texts, QStringList{u("Успешно!")});
            for (int r = 1; r <= 30; ++r) {
                QCOMPARE(grid_row(g, r), sim.read_record("DEMO1", 0, r));
            }
            QCOMPARE(g.grid().cell(1, 31), std::string());
            // What the user reads on the screen, converted from the register's code page.
            QCOMPARE(g.model().index(1, 2).data().toString(), u("Хліб білий"));
            QCOMPARE(g.Edit1->text(), u("00030"));
            QCOMPARE(g.Edit2->text(), u("1"));
            QCOMPARE(g.Edit3->text(), u("30"));
            QCOMPARE(g.Edit4->text(), u("1"));
            QVERIFY(g.Button4->isEnabled());
            QVERIFY(!g.Button6->isEnabled());
            QVERIFY(g.Button9->isEnabled());
            QCOMPARE(g.ProgressBar1->value(), 30);
        });
        QVERIFY(ran);
        t& goods = c.goods();
        QVERIFY(goods.get_has_data());
        QCOMPARE(goods.get_interval_end(), 30);
        QCOMPARE(stored_row(goods, 0), sim.read_record("DEMO1", 0, 1));
        QCOMPARE(goods.find_row(30), nullptr);
        QCOMPARE(int(c.main().state().transfer.buffer.stop_requested), 0);
        QCOMPARE(c.main().RadioGroup2->item_index(), -1);
    }

    void write_into_another_register() {
        sim_fixture sim(sample_register());
        sim.server().store().add_device("OTHER1");
        client c(sim.port(), "DEMO1");
        message_answerer user;
        QVERIFY(c.connect(user, "DEMO1"));
        QVERIFY(c.in_goods_window([](TForm3& g) {
            g.Edit3->setText(u("30"));
            QTest::mouseClick(g.Button9, Qt::LeftButton);
        }));
        c.disconnect();
        QVERIFY(!IsLinkUp(c.main()));
        QVERIFY(c.connect(user, "OTHER1"));

        const std::vector<std::string> blank = sim.read_record("OTHER1", 0, 31);
        QVERIFY(sim.read_record("OTHER1", 0, 3) == blank);
        QVERIFY(c.in_goods_window([&](TForm3& g) {
            // The table read from the first register comes back with its interval.
            QCOMPARE(g.Edit3->text(), u("30"));
            QVERIFY(g.Button4->isEnabled());
            // One price typed over in the grid goes out with the rest.
            QVERIFY(g.model().setData(g.model().index(3, 3), u("99.99")));
            QTest::mouseClick(g.Button4, Qt::LeftButton);
            QCOMPARE(g.Edit1->text(), u("00030"));
            QVERIFY(!g.Button6->isEnabled());
            QVERIFY(g.Button4->isEnabled());
        }));
        QCOMPARE(user.texts.size(), 2); // the two connections, nothing else
        for (int r = 1; r <= 30; ++r) {
            std::vector<std::string> expected = sim.read_record("DEMO1", 0, r);
            if (r == 3) {
                expected[2] = "99.99";
            }
            QCOMPARE(sim.read_record("OTHER1", 0, r), expected);
        }
        QCOMPARE(sim.read_record("OTHER1", 0, 31), blank);
        QCOMPARE(stored_row(c.goods(), 2)[2], std::string("99.99"));
    }

    void stop_during_a_read_keeps_the_rows_read() {
        sim_fixture sim(sample_register());
        client c(sim.port(), "DEMO1");
        message_answerer user;
        QVERIFY(c.connect(user, "DEMO1"));
        // Every answer takes a while: the user presses "Стоп" while the second one (records
        // 15 ... 28) is awaited, once the first answer's 14 records are in the grid.
        sim.set_faults("DEMO1", {.answer_delay_ms = 900});
        QVERIFY(c.in_goods_window([&](TForm3& g) {
            g.Edit3->setText(u("30"));
            bool pressed = false;
            // The counter follows the records at screen rate: the user presses "Стоп" once it
            // has passed the first answer's 14 records.
            QObject::connect(g.Edit1, &QLineEdit::textChanged, &g, [&](const QString& counter) {
                if (counter.toInt() >= 14 && !pressed) {
                    pressed = true;
                    QTest::mouseClick(g.Button6, Qt::LeftButton);
                }
            });
            QTest::mouseClick(g.Button9, Qt::LeftButton);
            QVERIFY(pressed);

            QCOMPARE(
                user.texts,
                (QStringList{u("Успешно!"), u("Операция прервана. Прочитано записей: 14 из 30.")}));
            QCOMPARE(user.captions.back(), u("Kaltrix"));
            // The stop ended the wait for the second answer: nothing of it was taken.
            QCOMPARE(g.Edit2->text(), u("1"));
            QCOMPARE(g.Edit3->text(), u("14"));
            QCOMPARE(g.Edit1->text(), u("00014"));
            QCOMPARE(grid_row(g, 14), sim.read_record("DEMO1", 0, 14));
            QCOMPARE(g.grid().cell(1, 15), std::string());
            QVERIFY(!g.Button6->isEnabled());
            QVERIFY(g.Button9->isEnabled());
            QVERIFY(g.Button4->isEnabled());
        }));
        t& goods = c.goods();
        QCOMPARE(goods.get_interval_end(), 14);
        QCOMPARE(stored_row(goods, 13), sim.read_record("DEMO1", 0, 14));
        QCOMPARE(goods.find_row(14), nullptr);
        QCOMPARE(int(c.main().state().transfer.buffer.stop_requested), 0);
        QVERIFY(IsLinkUp(c.main()));
    }

    // While a read runs, the message pump delivers the user's clicks and keys: none of them
    // may start a second operation (a write inside the read would blank the register's
    // records that were not read yet) or leave the buttons wrong afterwards.
    void nothing_starts_inside_a_running_read() {
        sim_fixture sim(sample_register());
        client c(sim.port(), "DEMO1");
        message_answerer user;
        QVERIFY(c.connect(user, "DEMO1"));
        std::vector<std::vector<std::string>> before;
        for (int r = 1; r <= 40; ++r) {
            before.push_back(sim.read_record("DEMO1", 0, r));
        }
        sim.set_faults("DEMO1", {.answer_delay_ms = 300});
        t* const goods = &c.goods();
        QVERIFY(c.in_goods_window([&](TForm3& g) {
            g.Edit3->setText(u("40"));
            bool tried = false;
            std::vector<bool> during;
            QString typed_cell;
            QObject::connect(g.Edit1, &QLineEdit::textChanged, &g, [&](const QString& counter) {
                if (counter.toInt() < 14 || tried) {
                    return;
                }
                tried = true;
                QTimer::singleShot(50, &g, [&] {
                    // A cell clicked and a digit typed while the next answer is awaited.
                    g.StringGrid1->setFocus();
                    g.StringGrid1->setCurrentIndex(g.model().index(39, 1));
                    QTest::keyClick(g.StringGrid1, Qt::Key_7);
                    QTest::keyClick(g.StringGrid1, Qt::Key_Return);
                    typed_cell = g.model().index(39, 1).data().toString();
                    during = managed_states(g);
                    // The handlers themselves refuse, whatever enabled their buttons.
                    g.Button4Click();
                    g.Button2Click();
                    g.Button16Click();
                    // The main window's list and connect button start nothing either.
                    c.main().RadioGroup2->click_item(2);
                    c.main().Button5Click();
                });
            });
            QTest::mouseClick(g.Button9, Qt::LeftButton);
            QVERIFY(tried);
            QCOMPARE(during, std::vector<bool>(managed_buttons.size(), false));
            QCOMPARE(typed_cell, QString());
            // Afterwards every button is as the read leaves it.
            QVERIFY(g.Button4->isEnabled());
            QVERIFY(g.Button9->isEnabled());
            QVERIFY(g.Button2->isEnabled());
            QVERIFY(g.Button3->isEnabled());
            QVERIFY(g.Button16->isEnabled());
            QVERIFY(!g.Button6->isEnabled());
            QVERIFY(!g.Button8->isEnabled());
            QCOMPARE(g.Edit1->text(), u("00040"));
            for (int r = 1; r <= 40; ++r) {
                QCOMPARE(grid_row(g, r), before[static_cast<std::size_t>(r - 1)]);
            }
            // The grid takes edits again.
            QVERIFY(g.model().setData(g.model().index(2, 1), u("5")));
        }));
        QCOMPARE(user.texts, QStringList{u("Успешно!")}); // no second message: nothing else ran
        for (int r = 1; r <= 40; ++r) {
            QCOMPARE(sim.read_record("DEMO1", 0, r), before[static_cast<std::size_t>(r - 1)]);
        }
        QCOMPARE(c.main().state().current_table, goods);
        QCOMPARE(c.main().RadioGroup2->item_index(), -1);
        QVERIFY(IsLinkUp(c.main()));
        // The next time the window opens, its buttons work as before.
        sim.set_faults("DEMO1", {});
        QVERIFY(c.in_goods_window([&](TForm3& g) {
            QVERIFY(g.Button9->isEnabled());
            QVERIFY(g.Button2->isEnabled());
            g.Edit3->setText(u("3"));
            QTest::mouseClick(g.Button9, Qt::LeftButton);
            QCOMPARE(g.Edit1->text(), u("00003"));
        }));
    }

    void lost_connection_closes_the_grid_window() {
        sim_fixture sim(sample_register());
        client c(sim.port(), "DEMO1");
        store_old_rows(c.goods(), 3);
        message_answerer user;
        QVERIFY(c.connect(user, "DEMO1"));
        // The first answer arrives (records 1 ... 14), then the server hangs up.
        sim.set_faults("DEMO1", {.close_after_frames = 1});
        bool closed_by_the_read = false;
        QVERIFY(c.in_goods_window([&](TForm3& g) {
            QCOMPARE(g.Edit3->text(), u("3"));
            g.Edit3->setText(u("30"));
            QTest::mouseClick(g.Button9, Qt::LeftButton);
            closed_by_the_read = !g.isVisible();
        }));
        QVERIFY(closed_by_the_read);
        QCOMPARE(user.texts, (QStringList{u("Успешно!"), u("Ошибка! Потеряно соединение TCP/IP!"),
                                          u("Прочитано записей: 14 из 30.")}));
        QCOMPARE(c.main().Shape2->fill(), QColor(255, 0, 0));
        QCOMPARE(c.main().Shape3->fill(), QColor(255, 0, 0));
        QCOMPARE(c.main().Label3->text(), u("Не подключена"));
        QCOMPARE(c.main().Button5->text(), u("Подключить"));
        QVERIFY(!c.grid().isVisible());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(c.main().RadioGroup2->item_index(), -1);
        QCOMPARE(int(c.main().state().transfer.buffer.stop_requested), 0);

        // The records that came are kept, as after "Стоп"; the rows after them are not read.
        t& goods = c.goods();
        for (int r = 0; r < 14; ++r) {
            QCOMPARE(stored_row(goods, r), sim.read_record("DEMO1", 0, r + 1));
        }
        QCOMPARE(goods.find_row(14), nullptr);
        QCOMPARE(goods.get_interval_end(), 14);
        // With the link down the lists refuse; the window cannot come back with stale data.
        c.main().RadioGroup2->click_item(0);
        QCOMPARE(user.texts.size(), 4);
        QCOMPARE(user.texts.back(), u("Нет подлючения!"));
    }

    // A read of the whole goods table: the counter, the bar and the grid follow the records
    // at screen rate, not once per record, and end on the last one.
    void a_whole_read_shows_its_progress_at_screen_rate() {
        sim_fixture sim(sample_register());
        client c(sim.port(), "DEMO1");
        message_answerer user;
        QVERIFY(c.connect(user, "DEMO1"));
        QVERIFY(c.in_goods_window([&](TForm3& g) {
            QCOMPARE(g.Edit3->text(), u("14000"));
            int counter_changes = 0;
            int cell_announcements = 0;
            QObject::connect(g.Edit1, &QLineEdit::textChanged, &g, [&] { ++counter_changes; });
            QObject::connect(&g.model(), &QAbstractItemModel::dataChanged, &g,
                             [&] { ++cell_announcements; });
            QTest::mouseClick(g.Button9, Qt::LeftButton);
            QCOMPARE(g.Edit1->text(), u("14000"));
            QCOMPARE(g.ProgressBar1->value(), g.ProgressBar1->maximum());
            QVERIFY(counter_changes >= 1);
            QVERIFY2(counter_changes < 1400, qPrintable(QString::number(counter_changes)));
            QVERIFY2(cell_announcements < 1400, qPrintable(QString::number(cell_announcements)));
            QCOMPARE(grid_row(g, 14000), sim.read_record("DEMO1", 0, 14000));
            QCOMPARE(g.model().index(1, 2).data().toString(), u("Хліб білий"));
        }));
        QCOMPARE(user.texts, QStringList{u("Успешно!")});
    }

    // ReadAhead=4 in Kaltrix.ini: the window's read keeps four requests out (as its trace
    // shows: four sent before an answer came) and shows the rows of one at a time.
    void a_read_with_requests_in_flight() {
        sim_fixture sim(sample_register());
        client c(sim.port(), "DEMO1");
        write_bytes(c.here.file(u("Kaltrix.ini")),
                    "[Communication]\r\nServerIP=127.0.0.1\r\nID_DEV=DEMO1\r\nReadAhead=4\r\n"
                    "[Diagnostics]\r\nTraceFile=trace.txt\r\n");
        message_answerer user;
        QVERIFY(c.connect(user, "DEMO1"));
        QVERIFY(c.in_goods_window([&](TForm3& g) {
            g.Edit3->setText(u("200"));
            QTest::mouseClick(g.Button9, Qt::LeftButton);
            for (int r = 1; r <= 200; ++r) {
                QCOMPARE(grid_row(g, r), sim.read_record("DEMO1", 0, r));
            }
            QCOMPARE(g.ProgressBar1->value(), 200);
        }));
        QCOMPARE(user.texts, QStringList{u("Успешно!")});
        QFile trace(c.here.file(u("trace.txt")));
        QVERIFY(trace.open(QIODevice::ReadOnly));
        int most = 0;
        int run = 0;
        for (const QByteArray& line : trace.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() < 2) {
                continue;
            }
            if (fields[1] == ">" && line.contains("\tR0;")) {
                most = std::max(most, ++run);
            } else if (fields[1] == "<") {
                run = 0;
            }
        }
        QCOMPARE(most, 4);
    }

    // "О программе" of the grid window: the box comes up above the modal grid window, takes
    // the user's click on its "Закрыть", and the grid window stays open beneath it.
    void about_box_closes_while_the_grid_window_stays() {
        sim_fixture sim(sample_register());
        client c(sim.port(), "DEMO1");
        message_answerer user;
        QVERIFY(c.connect(user, "DEMO1"));
        TForm2& about = c.windows.about_box();
        QVERIFY(c.in_goods_window([&](TForm3& g) {
            QTest::mouseClick(g.Button10, Qt::LeftButton);
            QVERIFY(about.isVisible());
            QCOMPARE(QApplication::activeModalWidget(), &about);
            QVERIFY(QTest::qWaitForWindowActive(&about));
            QTest::mouseClick(about.Button1, Qt::LeftButton);
            QVERIFY(!about.isVisible());
            QVERIFY(g.isVisible());
            QCOMPARE(QApplication::activeModalWidget(), &g);
        }));
        // From the main window the box is an ordinary window again.
        c.main().Button10Click();
        QVERIFY(about.isVisible());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        about.Button1Click();
    }

    void closing_during_a_read_waits_for_its_end() {
        sim_fixture sim(sample_register());
        client c(sim.port(), "DEMO1");
        message_answerer user;
        QVERIFY(c.connect(user, "DEMO1"));
        bool shown_while_reading = false;
        bool closed_after_the_read = false;
        // Answers that take a while, so that the counter moves several times during the read.
        sim.set_faults("DEMO1", {.answer_delay_ms = 100});
        QVERIFY(c.in_goods_window([&](TForm3& g) {
            g.Edit3->setText(u("30"));
            int close_asked_at = 0;
            QObject::connect(g.Edit1, &QLineEdit::textChanged, &g, [&](const QString& counter) {
                const int n = counter.toInt();
                if (n < 1 || n >= 30) {
                    return;
                }
                if (close_asked_at == 0) {
                    // The close box, clicked while records come in.
                    close_asked_at = n;
                    QTimer::singleShot(0, &g, [&g] { g.close(); });
                } else if (n > close_asked_at) {
                    shown_while_reading = g.isVisible() && g.Button6->isEnabled();
                }
            });
            QTest::mouseClick(g.Button9, Qt::LeftButton);
            closed_after_the_read = !g.isVisible() && !g.operation_running();
        }));
        QVERIFY(shown_while_reading);
        QVERIFY(closed_after_the_read);
        QCOMPARE(user.texts, QStringList{u("Успешно!")});
        QCOMPARE(c.goods().get_interval_end(), 30);
        QCOMPARE(stored_row(c.goods(), 29), sim.read_record("DEMO1", 0, 30));
        QCOMPARE(c.main().RadioGroup2->item_index(), -1);
    }

    void field_that_is_no_number() {
        // The operation, the field typed into, and what the user is told.
        struct bad_field {
            bool read;
            QLineEdit* TForm3::*field;
            const char* text;
            QStringList messages;
        };
        const std::vector<bad_field> cases{
            {true, &TForm3::Edit2, "abc", {u("«abc» — не целое число"), u("Ошибка данных!")}},
            {true, &TForm3::Edit4, "1x", {u("«1x» — не целое число"), u("Ошибка данных!")}},
            {false, &TForm3::Edit3, "", {u("«» — не целое число")}},
        };
        sim_fixture sim(sample_register());
        for (const bad_field& bad : cases) {
            client c(sim.port(), "DEMO1");
            store_old_rows(c.goods(), 3);
            message_answerer user;
            QVERIFY(c.connect(user, "DEMO1"));
            user.texts.clear();
            QVERIFY(c.in_goods_window([&](TForm3& g) {
                const std::vector<bool> before = managed_states(g);
                QVERIFY(g.Button4->isEnabled()); // the table holds data
                (g.*bad.field)->setText(u(bad.text));
                QTest::mouseClick(bad.read ? g.Button9 : g.Button4, Qt::LeftButton);
                QCOMPARE(user.texts, bad.messages);
                QCOMPARE(managed_states(g), before);
                QVERIFY(!g.Button6->isEnabled());
                QVERIFY(g.isVisible());
            }));
            QCOMPARE(stored_row(c.goods(), 0)[0], std::string("old1"));
            QCOMPARE(c.goods().get_interval_end(), 3);
            QCOMPARE(int(c.main().state().transfer.buffer.stop_requested), 0);
            QVERIFY(IsLinkUp(c.main()));
        }
    }

    // The whole goods table from the simulator program itself, as the demo runs it.
    void whole_table_from_the_simulator_program() {
#ifndef KALTRIX_RELAY_SIM_PATH
        QSKIP("no simulator program in this build");
#else
        QProcess sim;
        sim.setProgram(QString::fromUtf8(KALTRIX_RELAY_SIM_PATH));
        sim.setArguments(
            {u("--listen"), u("127.0.0.1:0"), u("--device"), u("DEMO1"), u("--sample")});
        sim.start();
        QVERIFY(sim.waitForStarted());
        // Its first line is the port it listens on.
        while (!sim.canReadLine() && sim.waitForReadyRead(10000)) {
        }
        bool number = false;
        const int port = QString::fromLatin1(sim.readLine()).trimmed().toInt(&number);
        QVERIFY(number && port > 0);

        client c(port, "DEMO1");
        message_answerer user;
        QVERIFY(c.connect(user, "DEMO1"));
        std::vector<std::string> last_good;
        QVERIFY(c.in_goods_window([&](TForm3& g) {
            QCOMPARE(g.Edit3->text(), u("14000"));
            QTest::mouseClick(g.Button9, Qt::LeftButton);
            QCOMPARE(user.texts, QStringList{u("Успешно!")});
            QCOMPARE(g.Edit1->text(), u("14000"));
            QCOMPARE(g.Edit3->text(), u("14000"));
            last_good = grid_row(g, 40);
            QCOMPARE(g.grid().cell(1, 14000), std::string("0"));
            QCOMPARE(g.grid().cell(2, 14000), std::string()); // "Название" is flagged

            const QByteArray shots = qgetenv("KALTRIX_SCREENSHOT_DIR");
            if (!shots.isEmpty()) {
                // As the read leaves it, at the table's end; then scrolled back to the goods.
                QTest::qWait(50);
                QVERIFY(g.grab().save(QString::fromLocal8Bit(shots) + u("/grid_read_end.png")));
                g.StringGrid1->verticalScrollBar()->setValue(0);
                QTest::qWait(50);
                QVERIFY(g.grab().save(QString::fromLocal8Bit(shots) + u("/grid_read.png")));
            }
        }));
        // The sample's last good, as the simulator keeps it.
        std::vector<std::string> expected;
        for (const sim::record_write& record : sim::sample_records()) {
            if (record.table == 0 && record.record == 40) {
                expected = record.fields;
            }
        }
        QVERIFY(!expected.empty());
        expected.resize(goods_columns, "0");
        QCOMPARE(last_good[0], expected[0]);
        QCOMPARE(last_good[1], expected[1]);
        QCOMPARE(last_good[2], expected[2]);
        QCOMPARE(c.goods().get_interval_end(), 14000);

        sim.terminate();
        QVERIFY(sim.waitForFinished(10000));
#endif
    }
};

QTEST_MAIN(GridTransfersTest)
#include "qtest_grid_transfers.moc"
