// A click on a list item, on the real grid window: the refusal while the link is down, the
// preparation of the grid for the chosen table, the modal showing and what follows it.
//
// The main window's side of a click (its "Закрыть" button and the clicked list's selection)
// is stood in for by the fixture below until the main window calls these operations itself.
#include "app/client_state.h"
#include "app/selection.h"
#include "gui/grid_model.h"
#include "gui/grid_window.h"
#include "gui/qt_file_dialog.h"
#include "link/headless_link_display.h"
#include "qt_test_support.h"
#include "recording_platform.h"
#include "tables/table.h"
#include "text/cp1251.h"

#include <QApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace kaltrix;

namespace {

using kaltrix::test::u;

// Stands in for the main window around a real grid window. Hooks and the clearing callback append
// to events, so a test checks the order of a whole click with one comparison. The hooks capture
// this, so the fixture has to stay in place and alive for as long as a click runs.
struct selection_fixture {
    // Both lamps have to be lime for a click to go through; the refusal test shows that one lime
    // lamp is not enough.
    void link_up() {
        link.set_socket_lamp(lamp_colour::lime, false);
        link.set_register_lamp(lamp_colour::lime, false);
    }

    // Built afresh for each click. The hooks read while_shown only when the window opens, so a
    // test may change it between clicks on one fixture.
    selection_context context() {
        selection_hooks hooks;
        hooks.focus_close_button = [this] { events.push_back("focus"); };
        hooks.show_grid_window = [this] {
            // Queued before exec() blocks, so it fires inside the modal loop. Without it exec()
            // would wait for a user and the test would hang.
            QTimer::singleShot(0, &form, [this] {
                // Only stored here and checked after the click: a failed check in this lambda
                // would leave the lambda, skip the closing click below and keep exec() running.
                modal_while_shown = QApplication::activeModalWidget() == &form;
                if (while_shown) {
                    while_shown();
                }
                // Ends exec(). It is reached even when a check in while_shown fails, since such a
                // check returns from the inner function only.
                form.Button1->click();
            });
            // Logged before exec(), with its counterpart after it, so that anything done too early
            // would show up between "grid" and "grid closed".
            events.push_back("grid");
            form.exec();
            events.push_back("grid closed");
        };
        hooks.set_logo_write_enabled = [this](bool enabled) { logo_write = enabled; };
        hooks.show_logo_window = [this] { events.push_back("logo"); };
        return {state, form, link, ui, hooks};
    }

    // Plays a user's click: the list selects the item first, then the operation runs, and its last
    // argument clears the selection. The item has to be a valid index of the list, as at() throws
    // otherwise.
    void click(table_list list, int item) {
        selected_item = item;
        selection_context ctx = context();
        // Blocks until the grid window closes when the item opens one, so the checks after click()
        // see the final state.
        list_click(ctx, list, item, item_texts(list).at(static_cast<std::size_t>(item)), [this] {
            selected_item = -1;
            events.push_back("cleared");
        });
    }

    // Declared ahead of form, as are ui, link and dialog: members are built in declaration order,
    // and form is initialised from these four.
    client_state state{nullptr};
    test::recording_platform ui;
    headless_link_display link;
    qt_file_dialog dialog; // never opened here
    // The selection callback gives a default table_selection, as there are no main window lists
    // here to ask.
    TForm3 form{
        grid_window_links{state, ui, link, dialog, [] { return table_selection{}; }, {}, {}}};
    std::vector<std::string> events;
    int selected_item = -1; // the clicked list's item index
    // Empty until the hook is called, which tells "not called" apart from "called with false".
    std::optional<bool> logo_write;
    bool modal_while_shown = false;
    // May stay empty: the window is then closed as soon as it is shown.
    std::function<void()> while_shown; // runs inside the grid window's modal loop
};

// With KALTRIX_SNAPSHOT_DIR set, the window as a user sees it goes into that folder.
void snapshot(QWidget& window, const char* name) {
    const QString folder = qEnvironmentVariable("KALTRIX_SNAPSHOT_DIR");
    if (!folder.isEmpty()) {
        const QString path = QDir(folder).filePath(QString::fromUtf8(name));
        // On failure this returns from snapshot only; the test is marked as failed while its
        // caller carries on.
        QVERIFY2(window.grab().save(path), qPrintable(path));
    }
}

// Focus and clearing come after the window has closed, not while it is open.
const std::vector<std::string> grid_sequence{"grid", "grid closed", "focus", "cleared"};

} // namespace

// Every slot makes its own fixtures, so no table, title or button state passes from one test to
// the next.
class SelectionTest : public QObject {
    Q_OBJECT
private slots:
    // Four lamp pairs by three lists give twelve clicks, each on a new fixture. A refusal shows
    // one message and leaves the grid alone, yet still moves the focus and clears the selection.
    void refused_while_the_link_is_down() {
        // Both lamps red, and each lamp lime alone.
        const std::vector<std::pair<lamp_colour, lamp_colour>> lamps{
            {lamp_colour::red, lamp_colour::red},
            {lamp_colour::lime, lamp_colour::red},
            {lamp_colour::lime, lamp_colour::yellow},
            {lamp_colour::red, lamp_colour::lime}};
        for (const auto& [socket, reg] : lamps) {
            for (const table_list list :
                 {table_list::basic, table_list::additional, table_list::postal}) {
                selection_fixture f;
                f.link.set_socket_lamp(socket, false);
                f.link.set_register_lamp(reg, false);
                const t* before = f.state.current_table;
                // A value other than 0, so that a reset of the progress bar would be noticed
                // below.
                f.form.set_progress(30);
                f.click(list, 1);
                QCOMPARE(f.ui.count("Нет подлючения!"), 1);
                QCOMPARE(f.ui.messages().size(), std::size_t{1});
                // No "grid" entry: the window was not opened.
                QCOMPARE(f.events, (std::vector<std::string>{"focus", "cleared"}));
                QCOMPARE(f.selected_item, -1);
                // Nothing prepared.
                QCOMPARE(f.state.current_table, before);
                QCOMPARE(f.form.grid().row_count(), 0);
                QCOMPARE(f.form.windowTitle(), u("Зорвель Remote "));
                QCOMPARE(f.form.progress(), 30);
            }
        }
    }

    // Covers a first choice of the largest table here: an empty numbered grid, the default
    // interval and every control reset.
    void goods_table_before_any_read() {
        selection_fixture f;
        f.link_up();
        // The bar, the button and the edit get values unlike the expected ones, so the checks
        // below prove a reset and not just an initial state.
        f.form.set_progress(55);
        f.form.Button4->setEnabled(true);
        f.form.Edit1->setText(u("00042"));
        // Set at the end of the lambda. A failed check inside returns early and leaves it false,
        // so the check after the click stops the test as well.
        bool checked = false;
        f.while_shown = [&] {
            const string_grid& grid = f.form.grid();
            QCOMPARE(f.selected_item, 0); // still selected while the window is open
            // 14000 records and a header row; 10 data columns and the row number column.
            QCOMPARE(grid.row_count(), 14001);
            QCOMPARE(grid.column_count(), 11);
            QCOMPARE(f.form.model().rowCount(), 14001);
            QCOMPARE(f.form.model().columnCount(), 11);
            QCOMPARE(grid.cell(0, 0), cp(" Ряд "));
            QCOMPARE(grid.cell(1, 0), cp("Код"));
            QCOMPARE(grid.cell(10, 0), cp("Штрих-код"));
            // Plain comparisons with QFAIL name the exact cell among the 14000 rows. Column 0
            // holds the row number and the other ten have to be empty.
            for (int r = 1; r <= 14000; ++r) {
                if (grid.cell(0, r) != std::to_string(r)) {
                    QFAIL(qPrintable(QString("row number of row %1").arg(r)));
                }
                for (int c = 1; c <= 10; ++c) {
                    if (!grid.cell(c, r).empty()) {
                        QFAIL(qPrintable(QString("cell %1,%2 not empty").arg(c).arg(r)));
                    }
                }
            }
            QCOMPARE(f.form.Edit2->text(), u("1"));
            QCOMPARE(f.form.Edit3->text(), u("14000"));
            QCOMPARE(f.form.Edit4->text(), u("1"));
            QCOMPARE(f.form.Edit1->text(), u("0001"));
            QVERIFY(!f.form.Button4->isEnabled());
            QCOMPARE(f.form.ProgressBar1->value(), 0);
            QCOMPARE(f.form.windowTitle(), u("Зорвель Remote ver.1.23 Таблица  товаров"));
            // Row 0 is the header, so the view starts at the first record.
            QCOMPARE(f.form.top_row(), 1);
            snapshot(f.form, "grid_view.png");
            checked = true;
        };
        f.click(table_list::basic, 0);
        QVERIFY(checked);
        QVERIFY(f.modal_while_shown);
        QVERIFY(!f.form.isVisible());
        QCOMPARE(f.events, grid_sequence);
        QCOMPARE(f.selected_item, -1);
        // The chosen table stays current after its window has closed.
        QCOMPARE(f.state.current_table, f.state.tables.find(table_list::basic, 0));
        QVERIFY(f.ui.messages().empty());
    }

    // One fixture goes through four clicks on the same item: stored data shown, cleared, shown
    // empty and marked by a key, then shown again.
    void a_table_shows_its_stored_data_again() {
        selection_fixture f;
        f.link_up();
        t& operators = *f.state.tables.find(table_list::basic, 2); // 30 records, 3 columns
        // What a read of records 5 ... 7 leaves in the table.
        for (int r = 4; r <= 6; ++r) {
            // put_row counts from 0 while the grid has a header row, so r = 4 is record 5, appears
            // in grid row 5 and holds "104". Cell 2 is left unset and has to come out empty in
            // grid column 3.
            t_base row(3);
            row.set_cell(0, std::to_string(100 + r));
            row.set_cell(1, cp("Иванов"));
            operators.put_row(r, row);
        }
        // The interval counts records from 1, unlike the row index above: 5 to 7 stands for rows 4
        // to 6.
        operators.set_interval_start(5);
        operators.set_interval_end(7);
        operators.set_first_record(2);

        // Used for the first and the last click, so both have to show exactly the same contents.
        // Grid row 4 is checked as empty because record 4 was not stored.
        const auto expect_stored = [&] {
            const string_grid& grid = f.form.grid();
            QCOMPARE(grid.row_count(), 31);
            QCOMPARE(grid.cell(1, 5), std::string("104"));
            QCOMPARE(grid.cell(2, 7), cp("Иванов"));
            QCOMPARE(grid.cell(3, 6), std::string());
            QCOMPARE(grid.cell(1, 4), std::string());
            QCOMPARE(f.form.Edit2->text(), u("5"));
            QCOMPARE(f.form.Edit3->text(), u("7"));
            QCOMPARE(f.form.Edit4->text(), u("2"));
            QVERIFY(f.form.Button4->isEnabled());
        };
        // Through both copies of the "Основные" list: the same table either way.
        f.while_shown = [&] {
            expect_stored();
            // Scroll position, current cell and a two by two selection only dress the window for
            // the snapshot; no check depends on them.
            f.form.set_top_row(3);
            f.form.StringGrid1->setCurrentIndex(f.form.model().index(6, 2));
            f.form.StringGrid1->selectionModel()->select(
                QItemSelection(f.form.model().index(5, 1), f.form.model().index(6, 2)),
                QItemSelectionModel::Select);
            snapshot(f.form, "grid_window_data.png");
        };
        f.click(table_list::basic, 2);
        QCOMPARE(f.events, grid_sequence);
        QCOMPARE(f.state.current_table, &operators);

        // "Очистить таблицу", then choosing it again: an empty grid, the default interval.
        f.while_shown = [&] { f.form.Button16->click(); };
        f.click(table_list::basic, 2);
        // Clearing lowers the has-data mark but keeps rows 5 to 7, the interval and the first
        // record in the table, as the last click shows.
        QVERIFY(!operators.get_has_data());
        f.while_shown = [&] {
            QCOMPARE(f.form.grid().cell(1, 5), std::string());
            // Row numbers are filled in even when the stored rows are held back.
            QCOMPARE(f.form.grid().cell(0, 5), std::string("5"));
            QCOMPARE(f.form.Edit2->text(), u("1"));
            QCOMPARE(f.form.Edit3->text(), u("30"));
            QCOMPARE(f.form.Edit4->text(), u("1"));
            QVERIFY(!f.form.Button4->isEnabled());
            // A key press in the grid marks it again.
            QTest::keyClick(f.form.StringGrid1, Qt::Key_A);
            QVERIFY(f.form.Button4->isEnabled());
        };
        f.click(table_list::basic, 2);
        // The mark set by the key press is in the table itself, so it outlives the window and
        // decides what the next click shows.
        QVERIFY(operators.get_has_data());
        // The kept rows and interval come back.
        f.while_shown = expect_stored;
        f.click(table_list::basic, 2);
    }

    // Run with and without data, because the table's mark decides whether the logo window may
    // write.
    void logo_item_opens_the_logo_window() {
        for (const bool has_data : {false, true}) {
            selection_fixture f;
            f.link_up();
            t& logo = *f.state.tables.find(table_list::additional, logo_item);
            QCOMPARE(logo.get_table_number(), 136);
            logo.set_has_data(has_data);
            // Set to the opposite of has_data: if the click passed the mark on to the grid
            // window's button, the check below would fail.
            f.form.Button4->setEnabled(!has_data);
            f.click(table_list::additional, logo_item);
            QCOMPARE(f.events, (std::vector<std::string>{"logo", "focus", "cleared"}));
            QCOMPARE(f.logo_write, std::optional<bool>(has_data));
            // The grid window is prepared and captioned for table 136 all the same, but not
            // shown, and its own write button is left alone.
            QCOMPARE(f.state.current_table, &logo);
            // One row more than the records, for the header.
            QCOMPARE(f.form.grid().row_count(), logo.get_record_count() + 1);
            QCOMPARE(f.form.windowTitle().toStdString(),
                     "Зорвель Remote ver.1.23 " +
                         cp1251_to_utf8(item_texts(table_list::additional)[logo_item]));
            QCOMPARE(f.form.Button4->isEnabled(), !has_data);
            QVERIFY(!f.form.isVisible());
        }
    }

    // A sample from all three lists. Items 7 and 9 of the additional list lie on either side of
    // item 8, which opens the logo window instead.
    void every_other_item_opens_the_grid_window() {
        const std::vector<std::pair<table_list, int>> items{
            {table_list::additional, 3}, {table_list::additional, 7}, {table_list::additional, 9},
            {table_list::postal, 0},     {table_list::postal, 20},    {table_list::basic, 18}};
        for (const auto& [list, item] : items) {
            selection_fixture f;
            f.link_up();
            std::string caption;
            // Copied while the window is up and compared after the click, where a failed check
            // ends the test itself.
            f.while_shown = [&] { caption = f.form.windowTitle().toStdString(); };
            f.click(list, item);
            QCOMPARE(f.events, grid_sequence);
            t* table = f.state.tables.find(list, item);
            QCOMPARE(f.state.current_table, table);
            QCOMPARE(f.form.grid().row_count(), table->get_record_count() + 1);
            QCOMPARE(f.form.grid().column_count(), table->get_column_count() + 1);
            QCOMPARE(caption, "Зорвель Remote ver.1.23 " +
                                  cp1251_to_utf8(item_texts(list)[static_cast<std::size_t>(item)]));
            // The logo hook was not called at all, not even with false.
            QVERIFY(f.logo_write == std::nullopt);
        }
        // "Почтовые" item 20, "Стандарт/Экспресс", is register table 95.
        selection_fixture f;
        f.link_up();
        f.click(table_list::postal, 20);
        QCOMPARE(f.state.current_table->get_table_number(), 95);
    }
};

// Makes the QApplication that the windows need, then runs the slots. The moc include is needed
// because the class with Q_OBJECT is defined in a source file.
QTEST_MAIN(SelectionTest)
#include "qtest_selection.moc"
