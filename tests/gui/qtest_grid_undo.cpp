// The grid window's edits kept from being lost: closing it, or the program, with changes
// neither written nor saved asks first; a close during an operation is told; Ctrl+Z and
// Ctrl+Y (and the cell context menu) undo and redo typing, pasting and "Очистить таблицу".
// The program's windows against the register simulator, driven as a user drives them.
#include "grid_client.h"

#include "base/file_dialog.h"
#include "editor/row_marks.h"
#include "gui/grid_model.h"
#include "gui/qt_text.h"
#include "text/cp1251.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace kaltrix;
using namespace kaltrix::test;
namespace fs = std::filesystem;

namespace {

// Interval fields set to rows first ... last, then the button.
void run_on_rows(TForm3& g, QPushButton* button, int first, int last) {
    g.Edit2->setText(QString::number(first));
    g.Edit3->setText(QString::number(last));
    g.Edit4->setText(QString::number(first));
    QTest::mouseClick(button, Qt::LeftButton);
}

// A cell typed into through the in-place editor, committed as Enter commits it.
void type_into(TForm3& g, int row, int column, const QString& text) {
    const QModelIndex cell = g.model().index(row, column);
    g.StringGrid1->setFocus();
    g.StringGrid1->setCurrentIndex(cell);
    g.StringGrid1->edit(cell);
    // The editor open now: one closed before may still wait to be deleted, hidden.
    QLineEdit* editor = nullptr;
    for (QLineEdit* line : g.StringGrid1->findChildren<QLineEdit*>()) {
        if (line->isVisible()) {
            editor = line;
        }
    }
    QVERIFY(editor != nullptr);
    editor->setText(text);
    // As Enter commits it and closes the editor.
    QAbstractItemDelegate* delegate = g.StringGrid1->itemDelegate();
    emit delegate->commitData(editor);
    emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    QCOMPARE(g.grid().cell(column, row), cp_text(text));
}

// Ctrl+V of text at grid cell (row, column).
void paste_at(TForm3& g, int row, int column, const QString& text) {
    QApplication::clipboard()->setText(text);
    g.StringGrid1->setFocus();
    g.StringGrid1->setCurrentIndex(g.model().index(row, column));
    QTest::keyClick(g.StringGrid1, Qt::Key_V, Qt::ControlModifier);
}

void undo_key(TForm3& g) {
    g.StringGrid1->setFocus();
    QTest::keyClick(g.StringGrid1, Qt::Key_Z, Qt::ControlModifier);
}
void redo_key(TForm3& g) {
    g.StringGrid1->setFocus();
    QTest::keyClick(g.StringGrid1, Qt::Key_Y, Qt::ControlModifier);
}

const char* const close_question = "Изменения в таблице не записаны в ЭККА и не сохранены в файл.";
const char* const busy = "Дождитесь окончания операции или нажмите «Стоп»";

bool tinted_as_edited(TForm3& g, int row) {
    return g.marks().at(row - 1).tint == row_tint::edited;
}

} // namespace

class GridUndoTest : public QObject {
    Q_OBJECT
private slots:
    // Rows 1 ... 3 read and row 2 typed into; then "Закрыть" (or the close box) and the
    // answer given: whether the window went, and what reached the register or a file.
    void closing_with_edits_asks_first() {
        struct case_t {
            const char* what;
            bool close_box; // the close box rather than "Закрыть"
            std::function<void(TForm3&)> before_close;
            QStringList presses;
            bool closed;
            int records_written;
            bool saved;     // a file was saved ...
            bool file_edit; // ... holding the typed cell
            QString status; // a part of the status line after the close was refused
        };
        const auto plain_save = [](TForm3& g) { QTest::mouseClick(g.Button2, Qt::LeftButton); };
        const std::vector<case_t> cases{
            {"\"Отмена\" keeps the window and its edits",
             false,
             {},
             {u("Отмена")},
             false,
             0,
             false,
             false,
             {}},
            {"the default answer is \"Отмена\"", true, {}, {}, false, 0, false, false, {}},
            {"\"Закрыть без сохранения\" closes",
             false,
             {},
             {u("Закрыть без сохранения")},
             true,
             0,
             false,
             false,
             {}},
            {"\"Записать\" writes, then closes",
             true,
             {},
             {u("Записать")},
             true,
             3,
             false,
             false,
             {}},
            {"\"Записать\" refused keeps the window",
             false,
             [](TForm3& g) { g.Edit3->setText(u("5")); }, // rows 4 and 5 never read
             {u("Записать")},
             false,
             0,
             false,
             false,
             u("не записаны")},
            {"\"Сохранить в файл\" saves the grid, then closes",
             false,
             {},
             {u("Сохранить в файл")},
             true,
             0,
             true,
             true,
             {}},
            {"\"Сохранить в файл\" cancelled keeps the window",
             false,
             {},
             {u("Сохранить в файл")},
             false,
             0,
             false,
             false,
             u("не сохранены")},
            // "Сохранить" writes the table's rows, which typing does not reach: still asked.
            {"a plain \"Сохранить\" before leaves the typed cell unsaved",
             false,
             plain_save,
             {u("Закрыть без сохранения")},
             true,
             0,
             true,
             false,
             {}},
        };
        for (const case_t& c : cases) {
            sim_fixture sim(sample_register());
            queued_dialog dialog;
            client cl(sim.port(), "DEMO1", &dialog);
            const QString file = cl.here.file(u("goods.ART"));
            if (c.saved) {
                dialog.answers = {path_of(file)};
            }
            message_answerer user;
            QVERIFY(cl.connect(user, "DEMO1"));
            bool closed = false;
            QVERIFY(cl.in_goods_window([&](TForm3& g) {
                run_on_rows(g, g.Button9, 1, 3);
                type_into(g, 2, 2, u("Правка-7"));
                QVERIFY(tinted_as_edited(g, 2));
                if (c.before_close) {
                    c.before_close(g);
                }
                user.texts.clear();
                user.presses = c.presses;
                if (c.close_box) {
                    g.close();
                } else {
                    QTest::mouseClick(g.Button1, Qt::LeftButton);
                }
                closed = !g.isVisible();
                QVERIFY2(!user.texts.isEmpty() && user.texts.front() == u(close_question), c.what);
                QVERIFY2(user.default_buttons.value(0) == u("Отмена"), c.what);
                if (!c.status.isEmpty()) {
                    QVERIFY2(g.StatusLabel->text().contains(c.status), c.what);
                }
                if (!closed) {
                    QVERIFY2(g.grid().cell(2, 2) == cp("Правка-7"), c.what);
                    user.presses = {u("Закрыть без сохранения")};
                }
            }));
            QVERIFY2(closed == c.closed, c.what);
            QVERIFY2(static_cast<int>(sim.write_records().size()) == c.records_written, c.what);
            QVERIFY2(QFile::exists(file) == c.saved, c.what);
            if (c.records_written > 0) {
                QVERIFY2(sim.read_record("DEMO1", 0, 2)[1] == cp("Правка-7"), c.what);
            }
            if (c.saved) {
                QVERIFY2((read_bytes(file).find(cp("Правка-7")) != std::string::npos) ==
                             c.file_edit,
                         c.what);
            }
        }
    }

    // Without edits, or once they are written or saved, the window closes at once.
    void closing_without_edits_asks_nothing() {
        struct case_t {
            const char* what;
            std::function<void(TForm3&)> steps;
        };
        const std::vector<case_t> cases{
            {"read only", [](TForm3& g) { run_on_rows(g, g.Button9, 1, 3); }},
            {"typed and written",
             [](TForm3& g) {
                 run_on_rows(g, g.Button9, 1, 3);
                 type_into(g, 2, 2, u("Правка-7"));
                 run_on_rows(g, g.Button4, 1, 3);
             }},
            {"typed and undone",
             [](TForm3& g) {
                 run_on_rows(g, g.Button9, 1, 3);
                 type_into(g, 2, 2, u("Правка-7"));
                 undo_key(g);
             }},
        };
        for (const case_t& c : cases) {
            sim_fixture sim(sample_register());
            client cl(sim.port(), "DEMO1");
            message_answerer user;
            QVERIFY(cl.connect(user, "DEMO1"));
            bool closed = false;
            QVERIFY(cl.in_goods_window([&](TForm3& g) {
                c.steps(g);
                user.texts.clear();
                QTest::mouseClick(g.Button1, Qt::LeftButton);
                closed = !g.isVisible();
            }));
            QVERIFY2(closed, c.what);
            QVERIFY2(user.texts.isEmpty(), c.what);
        }
    }

    // The program's close asks the grid window's question while the grid holds edits.
    void closing_the_program_with_edits_asks_first() {
        struct case_t {
            const char* what;
            QStringList presses;
            bool program_closed;
        };
        const std::vector<case_t> cases{
            {"\"Отмена\" keeps the program", {u("Отмена")}, false},
            {"\"Закрыть без сохранения\" ends it", {u("Закрыть без сохранения")}, true},
        };
        for (const case_t& c : cases) {
            sim_fixture sim(sample_register());
            client cl(sim.port(), "DEMO1");
            message_answerer user;
            QVERIFY(cl.connect(user, "DEMO1"));
            bool main_closed = false;
            bool asked = false;
            QVERIFY(cl.in_goods_window([&](TForm3& g) {
                run_on_rows(g, g.Button9, 1, 3);
                type_into(g, 1, 2, u("Правка-7"));
                user.texts.clear();
                user.presses = c.presses;
                cl.main().close(); // as the desktop asks every window to close at log-out
                main_closed = !cl.main().isVisible();
                asked = user.texts == QStringList{u(close_question)};
                user.presses = {u("Закрыть без сохранения")};
            }));
            QVERIFY2(asked, c.what);
            QVERIFY2(main_closed == c.program_closed, c.what);
        }
    }

    // A close during a read is told in the status line; the window goes once the read ended.
    // The program's close meanwhile is told the same and refused.
    void a_close_during_an_operation_is_told() {
        struct case_t {
            const char* what;
            bool program; // the main window's close rather than the grid window's
            bool grid_closed_after;
        };
        const std::vector<case_t> cases{
            {"the grid window's close box", false, true},
            {"the program's close", true, false},
        };
        for (const case_t& c : cases) {
            sim_fixture sim(sample_register());
            client cl(sim.port(), "DEMO1");
            message_answerer user;
            QVERIFY(cl.connect(user, "DEMO1"));
            sim.set_faults("DEMO1", {.answer_delay_ms = 100});
            QString told;
            bool visible_while_reading = false;
            bool main_visible = false;
            bool closed_after = false;
            QVERIFY(cl.in_goods_window([&](TForm3& g) {
                bool asked = false;
                QObject::connect(g.Edit1, &QLineEdit::textChanged, &g, [&](const QString& n) {
                    if (asked || n.toInt() < 2 || n.toInt() >= 30) {
                        return;
                    }
                    asked = true;
                    QTimer::singleShot(0, &g, [&] {
                        if (c.program) {
                            cl.main().close();
                        } else {
                            g.close();
                        }
                        told = g.StatusLabel->text();
                        visible_while_reading = g.isVisible() && g.operation_running();
                        main_visible = cl.main().isVisible();
                    });
                });
                run_on_rows(g, g.Button9, 1, 30);
                closed_after = !g.isVisible();
            }));
            QVERIFY2(told == u(busy), c.what);
            QVERIFY2(visible_while_reading, c.what);
            QVERIFY2(main_visible, c.what);
            QVERIFY2(closed_after == c.grid_closed_after, c.what);
            QVERIFY2(user.texts == QStringList{u("Успешно!")}, c.what);
        }
    }

    // Each case edits rows read from the register, then undoes (and redoes) it with the keys
    // or the cell context menu; the rows after each step, and their tints.
    void undo_and_redo_restore_rows_and_tints() {
        struct case_t {
            const char* what;
            std::function<void(TForm3&)> edit;
            std::vector<int> rows; // the rows the edit changes
        };
        const std::vector<case_t> cases{
            {"typing", [](TForm3& g) { type_into(g, 2, 2, u("Правка-7")); }, {2}},
            {"a paste over two rows",
             [](TForm3& g) { paste_at(g, 2, 1, u("902\tТест\n903\tДва\n")); },
             {2, 3}},
            {"\"Очистить таблицу\"",
             [](TForm3& g) { QTest::mouseClick(g.Button16, Qt::LeftButton); },
             {1, 2, 3, 4, 5}},
        };
        for (const bool by_menu : {false, true}) {
            for (const case_t& c : cases) {
                const QString what = u(c.what) + (by_menu ? u(", menu") : u(", keys"));
                sim_fixture sim(sample_register());
                client cl(sim.port(), "DEMO1");
                message_answerer user;
                QVERIFY(cl.connect(user, "DEMO1"));
                QVERIFY(cl.in_goods_window([&](TForm3& g) {
                    const auto undo = [&] { by_menu ? g.UndoAction->trigger() : undo_key(g); };
                    const auto redo = [&] { by_menu ? g.RedoAction->trigger() : redo_key(g); };
                    run_on_rows(g, g.Button9, 1, 5);
                    QVERIFY(!g.UndoAction->isEnabled()); // a read leaves nothing to undo
                    std::vector<std::vector<std::string>> read;
                    for (int r = 1; r <= 5; ++r) {
                        read.push_back(grid_row(g, r));
                    }
                    c.edit(g);
                    std::vector<std::vector<std::string>> edited;
                    for (int r = 1; r <= 5; ++r) {
                        edited.push_back(grid_row(g, r));
                    }
                    for (const int r : c.rows) {
                        QVERIFY2(edited[static_cast<std::size_t>(r - 1)] !=
                                     read[static_cast<std::size_t>(r - 1)],
                                 qPrintable(what));
                    }
                    QVERIFY2(g.UndoAction->isEnabled() && !g.RedoAction->isEnabled(),
                             qPrintable(what));

                    undo();
                    for (int r = 1; r <= 5; ++r) {
                        QVERIFY2(grid_row(g, r) == read[static_cast<std::size_t>(r - 1)],
                                 qPrintable(what));
                        QVERIFY2(!g.cell_tint(2, r).isValid(), qPrintable(what));
                    }
                    QVERIFY2(g.grid().cell(0, 3) == "3", qPrintable(what));
                    QVERIFY2(!g.UndoAction->isEnabled() && g.RedoAction->isEnabled(),
                             qPrintable(what));

                    redo();
                    for (int r = 1; r <= 5; ++r) {
                        QVERIFY2(grid_row(g, r) == edited[static_cast<std::size_t>(r - 1)],
                                 qPrintable(what));
                    }
                    for (const int r : c.rows) {
                        QVERIFY2(tinted_as_edited(g, r), qPrintable(what));
                    }

                    // Undone once more, the rows are the register's again, and a write of
                    // them goes through as after the read.
                    undo();
                    user.texts.clear();
                    run_on_rows(g, g.Button4, 1, 5);
                    QVERIFY2(user.texts.isEmpty(),
                             qPrintable(what + u(": ") + user.texts.join(u(" / "))));
                }));
                QVERIFY2(sim.write_records().size() == 5U, qPrintable(what));
            }
        }
    }

    // Undo follows the edits back newest first; a new edit drops what was undone; a read or
    // an open forgets them all; and the cell context menu holds the edit commands.
    void the_history_runs_since_the_last_read() {
        sim_fixture sim(sample_register());
        queued_dialog dialog;
        client cl(sim.port(), "DEMO1", &dialog);
        message_answerer user;
        QVERIFY(cl.connect(user, "DEMO1"));
        QVERIFY(cl.in_goods_window([&](TForm3& g) {
            QStringList menu;
            for (const QAction* action : g.CellMenu->actions()) {
                if (!action->isSeparator()) {
                    menu << action->text();
                }
            }
            QCOMPARE(menu,
                     (QStringList{u("Отменить"), u("Повторить"), u("Копировать"), u("Вставить")}));
            QCOMPARE(g.UndoAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
            QCOMPARE(g.RedoAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Y));

            run_on_rows(g, g.Button9, 1, 3);
            const std::string first = g.grid().cell(2, 1);
            type_into(g, 1, 2, u("Один"));
            type_into(g, 1, 2, u("Два"));
            type_into(g, 3, 2, u("Три"));
            undo_key(g);
            undo_key(g);
            QCOMPARE(g.grid().cell(2, 1), cp("Один"));
            QVERIFY(tinted_as_edited(g, 1)); // still holds the first typing
            type_into(g, 2, 2, u("Четыре"));
            redo_key(g); // nothing left to redo
            QCOMPARE(g.grid().cell(2, 1), cp("Один"));
            QCOMPARE(g.grid().cell(2, 3), sim.read_record("DEMO1", 0, 3)[1]);
            undo_key(g);
            undo_key(g);
            QCOMPARE(g.grid().cell(2, 1), first);
            QVERIFY(!tinted_as_edited(g, 1));
            QVERIFY(!g.UndoAction->isEnabled());
            const QByteArray shots = qgetenv("KALTRIX_SCREENSHOT_DIR");
            if (!shots.isEmpty()) {
                const QString folder = QString::fromLocal8Bit(shots);
                g.grab().save(folder + u("/grid_window_undone.png"));
                g.CellMenu->popup(g.mapToGlobal(QPoint(200, 150)));
                g.CellMenu->grab().save(folder + u("/grid_window_cell_menu.png"));
                g.CellMenu->hide();
            }

            // A save keeps the history; an open forgets it.
            type_into(g, 1, 2, u("Пять"));
            const QString opened = cl.here.file(u("opened.ART"));
            std::string lines;
            for (int r = 1; r <= 3; ++r) {
                lines += std::to_string(900 + r) + cp(";Из файла;;;;;;;;;\r\n");
            }
            write_bytes(opened, lines);
            dialog.answers = {path_of(cl.here.file(u("saved.ART"))), path_of(opened)};
            QTest::mouseClick(g.Button2, Qt::LeftButton);
            QVERIFY(QFile::exists(cl.here.file(u("saved.ART"))));
            QVERIFY(g.UndoAction->isEnabled());
            QTest::mouseClick(g.Button3, Qt::LeftButton);
            QCOMPARE(g.grid().cell(2, 1), cp("Из файла"));
            QVERIFY(!g.UndoAction->isEnabled());
            undo_key(g);
            QCOMPARE(g.grid().cell(2, 1), cp("Из файла"));

            type_into(g, 1, 2, u("Шесть"));
            run_on_rows(g, g.Button9, 1, 3);
            QVERIFY(!g.UndoAction->isEnabled());
            undo_key(g);
            QCOMPARE(g.grid().cell(2, 1), first);
        }));
    }

    // An edit undone after it was written: the grid no longer holds what the register does,
    // so the row is tinted as edited again and the close asks.
    void an_edit_undone_after_its_write_counts_as_unsaved() {
        sim_fixture sim(sample_register());
        client cl(sim.port(), "DEMO1");
        message_answerer user;
        QVERIFY(cl.connect(user, "DEMO1"));
        const std::string original = sim.read_record("DEMO1", 0, 2)[1];
        QVERIFY(cl.in_goods_window([&](TForm3& g) {
            run_on_rows(g, g.Button9, 1, 3);
            type_into(g, 2, 2, u("Правка-7"));
            run_on_rows(g, g.Button4, 1, 3);
            QCOMPARE(sim.read_record("DEMO1", 0, 2)[1], cp("Правка-7"));
            QVERIFY(!tinted_as_edited(g, 2));
            undo_key(g);
            QVERIFY(tinted_as_edited(g, 2));
            user.texts.clear();
            user.presses = {u("Записать")};
            QTest::mouseClick(g.Button1, Qt::LeftButton);
            QCOMPARE(user.texts, QStringList{u(close_question)});
            QVERIFY(!g.isVisible());
        }));
        QCOMPARE(sim.read_record("DEMO1", 0, 2)[1], original); // written back as it was read
    }
};

QTEST_MAIN(GridUndoTest)
#include "qtest_grid_undo.moc"
