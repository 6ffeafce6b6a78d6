// What the grid window lets reach a register: cells no record carries are refused in typing
// and paste, rows the grid holds no content for are never written, and odd writes (numbers
// the register cannot read, empty records) ask first. The program's windows against the
// register simulator, driven as a user drives them.
#include "grid_client.h"

#include "gui/grid_model.h"
#include "text/cp1251.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace kaltrix;
using namespace kaltrix::test;

namespace {

// "Прочитать из ЭККА" of rows first ... last.
void read_rows(TForm3& g, int first, int last) {
    g.Edit2->setText(QString::number(first));
    g.Edit3->setText(QString::number(last));
    g.Edit4->setText(QString::number(first));
    QTest::mouseClick(g.Button9, Qt::LeftButton);
}

// Ctrl+V of text at grid cell (row, column).
void paste_at(TForm3& g, int row, int column, const QString& text) {
    QApplication::clipboard()->setText(text);
    g.StringGrid1->setFocus();
    g.StringGrid1->setCurrentIndex(g.model().index(row, column));
    QTest::keyClick(g.StringGrid1, Qt::Key_V, Qt::ControlModifier);
}

// "Записать в ЭККА" of rows first ... last into the same register records.
void write_rows(TForm3& g, int first, int last) {
    g.Edit2->setText(QString::number(first));
    g.Edit3->setText(QString::number(last));
    g.Edit4->setText(QString::number(first));
    QTest::mouseClick(g.Button4, Qt::LeftButton);
}

// Key presses that each give one character, as a keyboard layout of any language gives them.
void type_text(QWidget* widget, const QString& text) {
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
    }
}

int separators(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), ';'));
}

} // namespace

class GridGuardsTest : public QObject {
    Q_OBJECT
private slots:
    // Each case prepares the grid as a user would and then writes: what the user is told
    // after the connection, and the write records that reach the register.
    void what_a_write_sends_or_refuses() {
        struct case_t {
            const char* what;
            std::function<void(TForm3&)> steps;
            QStringList presses;  // the answers to the questions asked
            QStringList messages; // after "Успешно!"
            int records_written;
        };
        const QString blank_row = QString(u("\t")).repeated(goods_columns - 1);
        const std::vector<case_t> cases{
            {"a write after a failed read sends nothing",
             [](TForm3& g) {
                 read_rows(g, 1, 5);
                 g.Edit2->setText(u("abc"));
                 QTest::mouseClick(g.Button9, Qt::LeftButton);
                 write_rows(g, 1, 5);
             },
             {},
             {u("«abc» — не целое число"), u("Ошибка данных!"),
              u("Строки не прочитаны из ЭККА и не заполнены: 5. Прочитайте или откройте их; "
                "запись не выполнена.")},
             0},
            {"\"Очистить таблицу\" then a write sends nothing",
             [](TForm3& g) {
                 read_rows(g, 1, 5);
                 QTest::mouseClick(g.Button16, Qt::LeftButton);
                 write_rows(g, 1, 5);
             },
             {},
             {u("Строки не прочитаны из ЭККА и не заполнены: 5. Прочитайте или откройте их; "
                "запись не выполнена.")},
             0},
            {"a row typed into after a failed read is written, its neighbours refused",
             [](TForm3& g) {
                 g.Edit2->setText(u("abc"));
                 QTest::mouseClick(g.Button9, Qt::LeftButton);
                 QVERIFY(g.model().setData(g.model().index(2, 1), u("77")));
                 write_rows(g, 2, 2);
                 write_rows(g, 1, 3);
             },
             {},
             {u("«abc» — не целое число"), u("Ошибка данных!"),
              u("Строки не прочитаны из ЭККА и не заполнены: 2. Прочитайте или откройте их; "
                "запись не выполнена.")},
             1},
            {"only empty records ask, and \"Нет\" sends nothing",
             [&](TForm3& g) {
                 read_rows(g, 1, 2);
                 paste_at(g, 1, 1, blank_row + u("\n") + blank_row + u("\n"));
                 write_rows(g, 1, 2);
             },
             {u("Нет")},
             {u("Записать в ЭККА 2 пустых записей?")},
             0},
            {"only empty records ask, and \"Да\" sends them",
             [&](TForm3& g) {
                 read_rows(g, 1, 2);
                 paste_at(g, 1, 1, blank_row + u("\n") + blank_row + u("\n"));
                 write_rows(g, 1, 2);
             },
             {u("Да")},
             {u("Записать в ЭККА 2 пустых записей?")},
             2},
            {"a letter in a number column asks",
             [](TForm3& g) {
                 read_rows(g, 1, 3);
                 QVERIFY(g.model().setData(g.model().index(2, 4), u("Ж")));
                 write_rows(g, 1, 3);
             },
             {u("Нет")},
             {u("Не число в числовом столбце: строка 2 «Наличное количество». Записать в ЭККА?")},
             0},
        };
        for (const case_t& c : cases) {
            sim_fixture sim(sample_register());
            client cl(sim.port(), "DEMO1");
            message_answerer user;
            QVERIFY(cl.connect(user, "DEMO1"));
            user.texts.clear();
            user.presses = c.presses;
            QVERIFY(cl.in_goods_window(c.steps));
            QVERIFY2(user.texts == c.messages, c.what);
            // Every question asked has "Нет" as its default.
            for (const QString& button : user.default_buttons) {
                QCOMPARE(button, u("Нет"));
            }
            QVERIFY2(static_cast<int>(sim.write_records().size()) == c.records_written, c.what);
        }
    }

    // Pasting "902⇥Тест два; с точкой с запятой⇥2.22" into row 8 leaves the name out and says
    // so; the write that follows sends a record of exactly ten fields.
    void a_pasted_semicolon_never_reaches_the_wire() {
        sim_fixture sim(sample_register());
        client cl(sim.port(), "DEMO1");
        message_answerer user;
        QVERIFY(cl.connect(user, "DEMO1"));
        const std::vector<std::string> before = sim.read_record("DEMO1", 0, 8);
        QVERIFY(cl.in_goods_window([&](TForm3& g) {
            read_rows(g, 1, 8);
            paste_at(g, 8, 1, u("902\tТест два; с точкой с запятой\t2.22"));
            QCOMPARE(g.grid().cell(1, 8), std::string("902"));
            QCOMPARE(g.grid().cell(2, 8), before[1]);
            QCOMPARE(g.grid().cell(3, 8), std::string("2.22"));
            QVERIFY(g.StatusLabel->text().contains(u("строка 8 «Название»")));
            write_rows(g, 8, 8);
        }));
        const std::vector<std::string> written = sim.write_records();
        QCOMPARE(written.size(), std::size_t{1});
        QCOMPARE(separators(written[0]), 2 + goods_columns);
        std::vector<std::string> expected = before;
        expected[0] = "902";
        expected[2] = "2.22";
        QCOMPARE(sim.read_record("DEMO1", 0, 8), expected);
    }

    // The in-place editor takes no ";" and no character outside the code page, and says so.
    void typing_refuses_what_no_record_carries() {
        sim_fixture sim(sample_register());
        client cl(sim.port(), "DEMO1");
        message_answerer user;
        QVERIFY(cl.connect(user, "DEMO1"));
        QVERIFY(cl.in_goods_window([&](TForm3& g) {
            const QModelIndex cell = g.model().index(1, 2);
            g.StringGrid1->setCurrentIndex(cell);
            g.StringGrid1->edit(cell);
            auto* editor = g.StringGrid1->findChild<QLineEdit*>();
            QVERIFY(editor != nullptr);
            editor->clear();
            type_text(editor, u("a;b日c\u0402d"));
            QCOMPARE(editor->text(), u("abcd"));
            emit g.StringGrid1->itemDelegate()->commitData(editor); // as Enter commits it
            QCOMPARE(g.grid().cell(2, 1), std::string("abcd"));
            QVERIFY(g.StatusLabel->text().startsWith(u("Символ не принят")));
            // Whatever editor offers it, the model takes none of them either.
            QVERIFY(!g.model().setData(cell, u("x;y")));
            QVERIFY(!g.model().setData(cell, u("x\ny")));
            QCOMPARE(g.grid().cell(2, 1), std::string("abcd"));
        }));
    }

    // A stopped read's rows past the stop still show the old read's text, tinted as not read;
    // a number the register cannot read is tinted too. The screenshot shows them.
    void rows_not_read_and_misfit_numbers_are_tinted() {
        sim_fixture sim(sample_register());
        client cl(sim.port(), "DEMO1");
        message_answerer user;
        QVERIFY(cl.connect(user, "DEMO1"));
        QVERIFY(cl.in_goods_window([&](TForm3& g) {
            read_rows(g, 1, 20);
            QVERIFY(!g.cell_tint(2, 18).isValid());
            // A second read, stopped after the first answer's 14 records.
            sim.set_faults("DEMO1", {.answer_delay_ms = 600});
            bool pressed = false;
            QObject::connect(g.Edit1, &QLineEdit::textChanged, &g, [&](const QString& counter) {
                if (counter.toInt() >= 14 && !pressed) {
                    pressed = true;
                    QTest::mouseClick(g.Button6, Qt::LeftButton);
                }
            });
            read_rows(g, 1, 20);
            QVERIFY(pressed);
            sim.clear_faults("DEMO1");
            QVERIFY(!g.cell_tint(2, 14).isValid());
            QVERIFY(g.cell_tint(2, 18).isValid()); // old text, not read by this read
            QVERIFY(g.grid().cell(2, 18) != std::string());
            QVERIFY(g.model().setData(g.model().index(3, 4), u("Ж")));
            QVERIFY(g.cell_tint(4, 3).isValid());
            QVERIFY(g.cell_tint(4, 3) != g.cell_tint(2, 18));
            QVERIFY(g.StatusLabel->text().contains(u("«Наличное количество»")));
            user.texts.clear();
            write_rows(g, 10, 20);
            QCOMPARE(user.texts,
                     QStringList{u("Строки не прочитаны из ЭККА и не заполнены: 6. Прочитайте или "
                                   "откройте их; запись не выполнена.")});
            const QByteArray shots = qgetenv("KALTRIX_SCREENSHOT_DIR");
            if (!shots.isEmpty()) {
                g.StringGrid1->scrollTo(g.model().index(10, 1), QAbstractItemView::PositionAtTop);
                g.grab().save(QString::fromLocal8Bit(shots) + u("/grid_window_not_read.png"));
            }
        }));
    }
};

QTEST_MAIN(GridGuardsTest)
#include "qtest_grid_guards.moc"
