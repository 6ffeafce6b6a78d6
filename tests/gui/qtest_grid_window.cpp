// The grid window on real widgets: its components, the button-state handling, the interval
// fields, typing, clearing, column widths, cell drawing, the model, the read and write
// sequences, and the operations the buttons run by default.
#include "app/client_state.h"
#include "app/selection.h"
#include "base/errors.h"
#include "editor/grid_fill.h"
#include "editor/table_file_ops.h"
#include "gui/cell_delegate.h"
#include "gui/grid_model.h"
#include "gui/grid_window.h"
#include "gui/qt_text.h"
#include "link/headless_link_display.h"
#include "qt_test_support.h"
#include "recording_platform.h"
#include "tables/table.h"
#include "text/cp1251.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include <map>
#include <memory>
#include <stdexcept>

using namespace kaltrix;

namespace {

using kaltrix::test::u;

// The file dialogs as a user who cancels them.
struct cancelling_dialog : file_dialog {
    std::optional<std::filesystem::path> choose_open_file(const std::string&, const std::string&,
                                                          const dialog_setup&) override {
        ++asked;
        return std::nullopt;
    }
    std::optional<std::filesystem::path> choose_save_file(const std::string&, const std::string&,
                                                          const dialog_setup&) override {
        ++asked;
        return std::nullopt;
    }
    int asked = 0;
};

// A window on a shared state of its own, with a selection the test sets as the main window's
// lists would hold it.
struct grid_fixture {
    grid_fixture() {
        // "Основной", first page, "Таблица  товаров" selected.
        selection.radio_group2 = 0;
    }
    client_state state{nullptr};
    test::recording_platform ui;
    headless_link_display display;
    cancelling_dialog dialog;
    table_selection selection;
    int about_shown = 0;
    TForm3 form{grid_window_links{
        state, ui, display, dialog, [this] { return selection; }, {}, [this] { ++about_shown; }}};
};

// A table of three records and three columns, the middle title empty.
t small_table() {
    t table(1, 1, 1, 1, 3, 3, 900, 0);
    table.set_title(0, cp("Код"));
    table.set_title(2, cp("Очень длинное название столбца"));
    return table;
}

QRect ink_bounds(const QImage& image, QColor background) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) != background) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

// Rows of the image that hold ink, as [first, last] bands.
std::vector<std::pair<int, int>> ink_bands(const QImage& image, QColor background) {
    std::vector<std::pair<int, int>> bands;
    bool inside = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x) {
            ink = image.pixelColor(x, y) != background;
        }
        if (ink && !inside) {
            bands.push_back({y, y});
        } else if (ink) {
            bands.back().second = y;
        }
        inside = ink;
    }
    return bands;
}

// The in-place editor now open (closed ones linger until deleted).
QLineEdit* open_editor(QTableView* view) {
    for (QLineEdit* edit : view->viewport()->findChildren<QLineEdit*>()) {
        if (edit->isVisible()) {
            return edit;
        }
    }
    return nullptr;
}

QImage draw_cell(const QSize& size, const QString& text, QWidget& grid) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red); // what the grid drew before: the handler must erase it
    QPainter painter(&image);
    QFont font = grid.font();
    painter.setFont(font);
    painter.setBrush(Qt::white);
    painter.setPen(Qt::black);
    StringGrid1DrawCell(&grid, painter, QRect(QPoint(0, 0), size), text);
    painter.end();
    return image;
}

} // namespace

class GridWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initial_components() {
        grid_fixture f;
        TForm3& w = f.form;
        QCOMPARE(w.windowTitle(), u("Зорвель Remote "));
        QCOMPARE(w.size(), QSize(777, 545));
        // Resizable, down to a size that still shows every control.
        QVERIFY(w.minimumSize().width() < 777 && w.minimumSize().height() < 545);
        QCOMPARE(w.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        QCOMPARE(w.layoutDirection(), Qt::LeftToRight);
        QCOMPARE(w.StringGrid1->size(), QSize(769, 289));
        QVERIFY(w.GroupBox2->geometry().top() >= w.StringGrid1->geometry().bottom());
        QCOMPARE(w.GroupBox2->title(), u("Интервал кодирования"));
        QCOMPARE(w.Edit2->text(), u("1"));
        QCOMPARE(w.Edit3->text(), u("14000"));
        QCOMPARE(w.Edit4->text(), u("1"));
        QCOMPARE(w.Label3->text(), u("Номер первой записи в ЭККА:"));
        QVERIFY(w.CheckBox1->isHidden());
        QCOMPARE(w.CheckBox1->text(), u("Использовать"));
        QVERIFY(w.Edit1->isReadOnly());
        QVERIFY(w.Edit1->text().isEmpty());
        QCOMPARE(w.ProgressBar1->minimum(), 0);
        QCOMPARE(w.ProgressBar1->maximum(), 100);
        QCOMPARE(w.ProgressBar1->value(), 0);
        QVERIFY(w.reset_record_counter());
        QCOMPARE(w.caption_prefix(), cp("Зорвель Remote "));

        const std::map<QPushButton*, std::pair<const char*, bool>> buttons{
            {w.Button6, {"Стоп", false}},
            {w.Button4, {"Записать в ЭККА", false}},
            {w.Button8, {"Очистить", false}},
            {w.Button3, {"Открыть", true}},
            {w.Button9, {"Прочитать из ЭККА", true}},
            {w.Button16, {"Очистить таблицу", true}},
            {w.Button2, {"Сохранить", true}},
            {w.Button10, {"О программе", true}},
            {w.Button1, {"Закрыть", true}},
        };
        for (const auto& [button, expected] : buttons) {
            QCOMPARE(button->text(), u(expected.first));
            QCOMPARE(button->isEnabled(), expected.second);
            // In the lower right part, inside the window, and Enter presses none of them.
            QVERIFY(button->geometry().top() > w.GroupBox2->geometry().bottom());
            QVERIFY(w.rect().contains(button->geometry()));
            QVERIFY(!button->autoDefault());
        }
        QVERIFY(w.Edit1->geometry().left() > w.width() / 3);
        QVERIFY(w.ProgressBar1->geometry().left() > w.width() / 3);

        // Fixed row and column, in-place editing, Tab, range selection, resizable columns.
        QVERIFY(w.StringGrid1->tabKeyNavigation());
        QCOMPARE(w.StringGrid1->selectionMode(), QAbstractItemView::ContiguousSelection);
        QVERIFY(w.StringGrid1->editTriggers() & QAbstractItemView::AnyKeyPressed);
        QVERIFY(w.StringGrid1->showGrid());
        t table = small_table();
        LayoutGrid(w, table);
        QCOMPARE(w.StringGrid1->horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
    }

    void button_states_round_trip() {
        // Each pattern: the enabled state of the eight managed buttons in key order.
        const std::vector<std::array<bool, 8>> patterns{
            {true, true, true, true, true, true, true, true},
            {true, false, true, false, false, true, false, true},
            {false, false, false, false, false, false, false, false},
        };
        for (const auto& pattern : patterns) {
            grid_fixture f;
            for (std::size_t i = 0; i < managed_buttons.size(); ++i) {
                f.form.set_button_enabled(managed_buttons[i], pattern[i]);
            }
            f.form.set_stop_enabled(true);
            SaveButtonStates(f.form);
            DisableButtons(f.form);
            for (const int key : managed_buttons) {
                QVERIFY(!f.form.button_enabled(key));
            }
            QVERIFY(f.form.Button6->isEnabled()); // "Стоп" is not managed
            RestoreButtonStates(f.form);
            for (std::size_t i = 0; i < managed_buttons.size(); ++i) {
                QCOMPARE(f.form.button_enabled(managed_buttons[i]), pattern[i]);
            }
        }

        grid_fixture fresh;
        RestoreButtonStates(fresh.form);
        for (const int key : managed_buttons) {
            QVERIFY(!fresh.form.button_enabled(key));
        }
        QVERIFY(!fresh.form.Button1->isEnabled());
        QVERIFY(!fresh.form.Button9->isEnabled());
    }

    void interval_fields() {
        grid_fixture f;
        t table = small_table();
        f.form.Edit2->setText(u("+2"));
        f.form.Edit3->setText(u("3"));
        f.form.Edit4->setText(u("-7"));
        IntervalToTable(f.form, table);
        QCOMPARE(table.get_interval_start(), 2);
        QCOMPARE(table.get_interval_end(), 3);
        QCOMPARE(table.get_first_record(), -7);

        table.set_interval_start(11);
        table.set_interval_end(2000);
        table.set_first_record(5);
        TableToInterval(f.form, table);
        QCOMPARE(f.form.Edit2->text(), u("11"));
        QCOMPARE(f.form.Edit3->text(), u("2000"));
        QCOMPARE(f.form.Edit4->text(), u("5"));
    }

    void conversion_error_ends_the_operation_and_restores_the_window() {
        // Which field is bad, and the text the message names.
        const std::vector<std::pair<QLineEdit * TForm3::*, const char*>> cases{
            {&TForm3::Edit2, "abc"},
            {&TForm3::Edit3, "12x"},
            {&TForm3::Edit4, ""},
            {&TForm3::Edit3, "Конец"}};
        for (const auto& [field, text] : cases) {
            grid_fixture f;
            t table = small_table();
            table.set_interval_start(1);
            table.set_interval_end(1);
            table.set_first_record(1);
            (f.form.*field)->setText(u(text));
            f.form.Button4->setEnabled(true);
            f.state.transfer.buffer.stop_requested = 1;
            bool stop_enabled_inside = false;
            bool buttons_disabled_inside = false;
            run_operation(f.form, f.ui, f.state.transfer.buffer.stop_requested, [&] {
                stop_enabled_inside = f.form.Button6->isEnabled();
                buttons_disabled_inside = !f.form.Button1->isEnabled();
                IntervalToTable(f.form, table);
                QFAIL("IntervalToTable took a field that is no number");
            });
            QVERIFY(stop_enabled_inside);
            QVERIFY(buttons_disabled_inside);
            QCOMPARE(f.ui.messages().size(), std::size_t{1});
            QCOMPARE(f.ui.messages()[0].text, cp("«") + cp(text) + cp("» — не целое число"));
            // Nothing stored, the buttons as before, "Стоп" off, the stop request gone.
            QCOMPARE(table.get_interval_start(), 1);
            QCOMPARE(table.get_interval_end(), 1);
            QCOMPARE(table.get_first_record(), 1);
            QVERIFY(f.form.Button4->isEnabled());
            QVERIFY(f.form.Button1->isEnabled());
            QVERIFY(f.form.Button9->isEnabled());
            QVERIFY(!f.form.Button8->isEnabled());
            QVERIFY(!f.form.Button6->isEnabled());
            QCOMPARE(int(f.state.transfer.buffer.stop_requested), 0);
        }
    }

    void typing_marks_the_current_table() {
        grid_fixture f;
        t& goods = *f.state.tables.find(table_list::basic, 0);
        ShowTable(f.state.current_table, f.form, goods);
        QVERIFY(!goods.get_has_data());
        QVERIFY(!f.form.Button4->isEnabled());
        f.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.form));
        QTableView* view = f.form.StringGrid1;
        view->setCurrentIndex(f.form.model().index(2, 3));

        // A key without a character changes nothing.
        QTest::keyClick(view, Qt::Key_Down);
        QVERIFY(!goods.get_has_data());
        QVERIFY(!f.form.Button4->isEnabled());

        // A character opens the editor; Escape leaves the cell as it was, but the table is
        // marked all the same.
        QTest::keyClick(view, Qt::Key_X);
        QVERIFY(goods.get_has_data());
        QVERIFY(f.form.Button4->isEnabled());
        auto* editor = open_editor(view);
        QVERIFY(editor != nullptr);
        QTest::keyClick(editor, Qt::Key_Escape);
        QCOMPARE(f.form.grid().cell(3, 3), std::string());

        // Inside an open editor every character counts too.
        goods.set_has_data(false);
        f.form.Button4->setEnabled(false);
        view->edit(f.form.model().index(4, 2));
        editor = open_editor(view);
        QVERIFY(editor != nullptr);
        QTest::keyClick(editor, Qt::Key_5);
        QVERIFY(goods.get_has_data());
        QVERIFY(f.form.Button4->isEnabled());
        QTest::keyClick(editor, Qt::Key_Return); // committed from the event loop
        QTRY_COMPARE(f.form.grid().cell(2, 4), std::string("5"));
        // Typing changes the grid only, never the stored rows.
        QVERIFY(goods.find_row(3) == nullptr);

        // Tab in the editor moves to the next cell.
        view->setCurrentIndex(f.form.model().index(4, 2));
        view->edit(view->currentIndex());
        editor = open_editor(view);
        QVERIFY(editor != nullptr);
        QTest::keyClick(editor, Qt::Key_Tab);
        QTRY_COMPARE(view->currentIndex(), f.form.model().index(4, 3));
    }

    void clearing_the_table() {
        grid_fixture f;
        t& goods = *f.state.tables.find(table_list::basic, 0);
        t_base row(10);
        row.set_cell(0, "101");
        row.set_cell(1, cp("Хлеб"));
        goods.put_row(0, row);
        goods.set_interval_start(1);
        goods.set_interval_end(1);
        QVERIFY(ShowTable(f.state.current_table, f.form, goods));
        QCOMPARE(f.form.grid().cell(2, 1), cp("Хлеб"));

        f.form.Button16->click();
        QVERIFY(!goods.get_has_data());
        const string_grid& grid = f.form.grid();
        QCOMPARE(grid.row_count(), 14001);
        QCOMPARE(grid.cell(0, 0), cp(" Ряд "));
        QCOMPARE(grid.cell(2, 0), cp("Название"));
        QCOMPARE(grid.cell(0, 1), std::string());
        QCOMPARE(grid.cell(0, 14000), std::string());
        QCOMPARE(grid.cell(1, 1), std::string());
        QCOMPARE(grid.cell(2, 1), std::string());
        // The rows stay in the table; the vertical header shows no numbers any more.
        QCOMPARE(goods.get_row(0).get_cell(1), cp("Хлеб"));
        QCOMPARE(f.form.model().headerData(5, Qt::Vertical).toString(), QString());
        QCOMPARE(f.form.model().headerData(2, Qt::Horizontal).toString(), u("Название"));
    }

    void column_widths_follow_the_titles() {
        grid_fixture f;
        t table = small_table();
        LayoutGrid(f.form, table);
        const QFontMetrics metrics(f.form.StringGrid1->font());
        QCOMPARE(f.form.column_width(0), metrics.horizontalAdvance(u(" Ряд ")) + 5);
        QCOMPARE(f.form.column_width(1), metrics.horizontalAdvance(u("Код")) + 5);
        QCOMPARE(f.form.column_width(2), 5);
        QCOMPARE(f.form.column_width(3),
                 metrics.horizontalAdvance(u("Очень длинное название столбца")) + 5);
        // The grid's font is the form's.
        QCOMPARE(f.form.StringGrid1->font().family(), f.form.font().family());
        QCOMPARE(f.form.StringGrid1->font().pixelSize(), f.form.font().pixelSize());

        // A user can still drag a column wider; the next layout of the same table keeps that.
        f.form.StringGrid1->horizontalHeader()->resizeSection(1, 200);
        QCOMPARE(f.form.column_width(1), 200);
        LayoutGrid(f.form, table);
        QCOMPARE(f.form.column_width(1), 200);

        // Row numbers up to 14000 would not fit beside " Ряд ": that column grows to take
        // them with their margins.
        t& goods = *f.state.tables.find(table_list::basic, 0);
        LayoutGrid(f.form, goods);
        QVERIFY(f.form.column_width(0) >= metrics.horizontalAdvance(u("14000")) + 6);
        QVERIFY(f.form.column_width(0) > metrics.horizontalAdvance(u(" Ряд ")) + 5);
        LayoutGrid(f.form, table);
        QCOMPARE(f.form.column_width(0), metrics.horizontalAdvance(u(" Ряд ")) + 5);
    }

    void same_layout_again_keeps_the_fixed_cells_frozen() {
        grid_fixture f;
        t table = small_table();
        LayoutGrid(f.form, table);
        f.form.StringGrid1->horizontalHeader()->resizeSection(3, 300);
        f.form.set_cell(2, 2, "x");
        // A table of the same shape: no new model, the cells emptied, the widths fitted anew.
        t other(1, 1, 1, 1, 3, 3, 901, 0);
        other.set_title(0, cp("Другой"));
        LayoutGrid(f.form, other);
        QVERIFY(f.form.StringGrid1->isRowHidden(0));
        QVERIFY(f.form.StringGrid1->isColumnHidden(0));
        QCOMPARE(f.form.grid().cell(2, 2), std::string());
        QCOMPARE(f.form.grid().cell(1, 0), cp("Другой"));
        QCOMPARE(f.form.grid().cell(3, 0), std::string());
        QCOMPARE(f.form.grid().cell(0, 3), std::string("3"));
        QCOMPARE(f.form.column_width(3), 5);
        QCOMPARE(f.form.model().headerData(1, Qt::Horizontal).toString(), u("Другой"));
        // And a table of another shape: a new model layout, still frozen.
        LayoutGrid(f.form, *f.state.tables.find(table_list::basic, 0));
        QVERIFY(f.form.StringGrid1->isRowHidden(0));
        QVERIFY(f.form.StringGrid1->isColumnHidden(0));
        QCOMPARE(f.form.model().rowCount(), 14001);
    }

    void fixed_row_and_column_stay_while_scrolling() {
        grid_fixture f;
        t& goods = *f.state.tables.find(table_list::basic, 0);
        ShowTable(f.state.current_table, f.form, goods);
        f.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.form));
        QTableView* view = f.form.StringGrid1;
        QVERIFY(view->isRowHidden(0));
        QVERIFY(view->isColumnHidden(0));
        QCOMPARE(f.form.top_row(), 1);

        f.form.set_top_row(500);
        QCOMPARE(f.form.top_row(), 500);
        QCOMPARE(view->verticalHeader()->logicalIndexAt(0), 500);
        // The header rows are outside the scrolled area: titles and numbers still shown.
        QVERIFY(view->horizontalHeader()->isVisible());
        QVERIFY(view->verticalHeader()->isVisible());
        QCOMPARE(view->horizontalHeader()->logicalIndexAt(1), 1);

        f.form.set_top_row(1);
        QCOMPARE(f.form.top_row(), 1);
        // Rows past the end clamp; the grid shows its last rows.
        f.form.set_top_row(20000);
        QVERIFY(f.form.top_row() > 13980);
        QVERIFY(view->verticalScrollBar()->value() == view->verticalScrollBar()->maximum());

        // Keyboard moves never land on the fixed row or column.
        f.form.set_top_row(1);
        view->setCurrentIndex(f.form.model().index(1, 1));
        QTest::keyClick(view, Qt::Key_Up);
        QTest::keyClick(view, Qt::Key_Left);
        QCOMPARE(view->currentIndex(), f.form.model().index(1, 1));
        f.form.hide();
    }

    void model_passes_the_tester() {
        grid_model model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.resize(4, 5);
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.columnCount(), 4);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy header_changed(&model, &QAbstractItemModel::headerDataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.set_cell(2, 3, cp("Хлеб"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toModelIndex(), model.index(3, 2));
        QCOMPARE(changed[0][1].toModelIndex(), model.index(3, 2));
        QCOMPARE(header_changed.size(), 0);
        QCOMPARE(model.data(model.index(3, 2)).toString(), u("Хлеб"));
        model.set_cell(2, 3, cp("Хлеб")); // unchanged: no signal
        QCOMPARE(changed.size(), 1);
        model.set_cell(4, 0, "x"); // outside
        QCOMPARE(changed.size(), 1);

        model.set_cell(1, 0, cp("Цена"));
        model.set_cell(0, 2, "2");
        QCOMPARE(header_changed.size(), 2);
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), u("Цена"));
        QCOMPARE(model.headerData(2, Qt::Vertical).toString(), u("2"));
        QVERIFY(!model.headerData(4, Qt::Horizontal).isValid());
        QVERIFY(!model.headerData(-1, Qt::Vertical).isValid());

        QVERIFY(model.setData(model.index(1, 1), u("Молоко")));
        QCOMPARE(model.grid().cell(1, 1), cp("Молоко"));
        QVERIFY(!model.setData(model.index(0, 1), u("title")));
        QVERIFY(!model.setData(model.index(1, 0), u("7")));
        QVERIFY(model.flags(model.index(1, 1)) & Qt::ItemIsEditable);
        QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
        QVERIFY(!(model.flags(model.index(1, 0)) & Qt::ItemIsEditable));

        const auto before = changed.size();
        model.edit([](string_grid& g) { g.clear_rows(); });
        QCOMPARE(changed.size(), before + 1);
        QCOMPARE(changed.back()[0].toModelIndex(), model.index(0, 0));
        QCOMPARE(changed.back()[1].toModelIndex(), model.index(4, 3));
        QCOMPARE(reset.size(), 0);

        // The same size again: no reset, every cell empty, one change over the whole grid.
        model.set_cell(3, 4, "x");
        const auto before_same = changed.size();
        QVERIFY(!model.resize(4, 5));
        QCOMPARE(reset.size(), 0);
        QCOMPARE(changed.size(), before_same + 1);
        QCOMPARE(changed.back()[1].toModelIndex(), model.index(4, 3));
        QCOMPARE(model.grid().cell(3, 4), std::string());
        QCOMPARE(model.grid().cell(1, 0), std::string());

        model.edit([](string_grid& g) { g.resize(2, 2); }); // resizes: a reset
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.rowCount(), 2);
        QVERIFY(model.resize(11, 14001));
        QCOMPARE(reset.size(), 2);
        QCOMPARE(model.rowCount(), 14001);
        model.resize(0, 0);
        model.edit([](string_grid&) {});
        QCOMPARE(model.rowCount(), 0);
    }

    void drawing_a_cell() {
        QWidget grid;
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        grid.setFont(font);
        const QColor white(Qt::white);
        const QSize size(80, 40);

        // Filled with the brush, ink inside the 3-pixel inset, centred, from the top.
        const QImage narrow = draw_cell(size, u("12"), grid);
        for (const QPoint corner : {QPoint(0, 0), QPoint(79, 0), QPoint(0, 39), QPoint(79, 39)}) {
            QCOMPARE(narrow.pixelColor(corner), white);
        }
        const QRect ink = ink_bounds(narrow, white);
        QVERIFY(!ink.isEmpty());
        QVERIFY(qAbs((ink.left() + ink.right()) / 2 - 40) <= 2);
        QVERIFY(ink.top() >= 3 && ink.top() <= 8);
        QVERIFY(ink.bottom() < 20);

        // Wider than the cell: centred and cut on both sides at the inset.
        const QImage wide = draw_cell(size, u("ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ"), grid);
        const QRect wide_ink = ink_bounds(wide, white);
        QVERIFY2(wide_ink.left() >= 3 && wide_ink.left() <= 5,
                 qPrintable(QString::number(wide_ink.left())));
        QVERIFY2(wide_ink.right() <= 76 && wide_ink.right() >= 74,
                 qPrintable(QString::number(wide_ink.right())));
        QCOMPARE(ink_bands(wide, white).size(), std::size_t{1}); // no word wrap

        // Line breaks: one band per line, from the top.
        for (const char* text : {"1\n2", "1\r\n2", "1\r2"}) {
            const QImage lines = draw_cell(QSize(80, 60), u(text), grid);
            const auto bands = ink_bands(lines, white);
            QCOMPARE(bands.size(), std::size_t{2});
            QVERIFY(bands[0].first >= 3 && bands[0].first <= 8);
        }

        // Too little height: clipped at the bottom inset.
        const QImage low = draw_cell(QSize(80, 12), u("Ж"), grid);
        const QRect low_ink = ink_bounds(low, white);
        QVERIFY(low_ink.bottom() <= 8);
    }

    void read_and_write_sequences() {
        for (const bool read : {true, false}) {
            grid_fixture f;
            t& goods = *f.state.tables.find(table_list::basic, 0);
            ShowTable(f.state.current_table, f.form, goods);
            f.form.set_top_row(300);
            t* ran_on = nullptr;
            bool stop_enabled_inside = false;
            const auto transfer = [&](t& table) {
                ran_on = &table;
                stop_enabled_inside = f.form.Button6->isEnabled();
                f.form.Button6Click(); // the user presses "Стоп" meanwhile
                QCOMPARE(int(f.state.transfer.buffer.stop_requested), 1);
            };
            f.form.set_table_operations({transfer, transfer, {}, {}});
            f.selection.mode = 1;
            f.selection.page_control1 = 2;
            f.selection.radio_group6 = 20;
            if (read) {
                f.form.Button9->click();
            } else {
                f.form.Button4->setEnabled(true);
                f.form.Button4->click();
            }
            QCOMPARE(ran_on, f.state.tables.find(table_list::postal, 20));
            QVERIFY(stop_enabled_inside);
            QVERIFY(!f.form.Button6->isEnabled());
            QVERIFY(f.form.Button4->isEnabled());
            QCOMPARE(int(f.state.transfer.buffer.stop_requested), 0);
            QCOMPARE(f.form.top_row(), 1);
            QVERIFY(f.ui.messages().empty());

            // Nothing designated ("Основной" with a third page): no transfer, but the write
            // button ends up enabled all the same.
            ran_on = nullptr;
            f.selection.mode = 0;
            f.selection.page_control2 = 2;
            f.form.Button4->setEnabled(false);
            f.form.set_stop_enabled(true);
            f.state.transfer.buffer.stop_requested = 1;
            if (read) {
                f.form.Button9Click();
            } else {
                f.form.Button4Click();
            }
            QCOMPARE(ran_on, nullptr);
            QVERIFY(f.form.Button4->isEnabled());
            QVERIFY(!f.form.Button6->isEnabled());
            QCOMPARE(int(f.state.transfer.buffer.stop_requested), 0);

            // A failure that slips out of the transfer is shown, the window left usable.
            f.selection.page_control2 = 0;
            f.form.set_table_operations({[](t&) { throw link_error("lost"); },
                                         [](t&) { throw link_error("lost"); },
                                         {},
                                         {}});
            f.form.Button4->setEnabled(false);
            if (read) {
                f.form.Button9Click();
            } else {
                f.form.Button4Click();
            }
            QCOMPARE(f.ui.count("lost"), 1);
            QVERIFY(f.form.Button4->isEnabled());
            QVERIFY(!f.form.Button6->isEnabled());

            // Any other failure is not the window's to show: it goes on to the application's
            // handler, the window left usable on the way out.
            const auto broken = [](t&) { throw std::logic_error("broken invariant"); };
            f.form.set_table_operations({broken, broken, {}, {}});
            f.form.Button4->setEnabled(false);
            f.state.transfer.buffer.stop_requested = 1;
            const std::size_t shown = f.ui.messages().size();
            QVERIFY_THROWS_EXCEPTION(std::logic_error,
                                     read ? f.form.Button9Click() : f.form.Button4Click());
            QCOMPARE(f.ui.messages().size(), shown);
            QVERIFY(f.form.Button4->isEnabled());
            QVERIFY(!f.form.Button6->isEnabled());
            QCOMPARE(int(f.state.transfer.buffer.stop_requested), 0);
            // The next click runs its transfer again.
            ran_on = nullptr;
            f.form.set_table_operations({transfer, transfer, {}, {}});
            if (read) {
                f.form.Button9Click();
            } else {
                f.form.Button4Click();
            }
            QCOMPARE(ran_on, f.state.tables.find(table_list::basic, 0));
        }
    }

    void standard_operations_on_the_attached_state() {
        grid_fixture f;
        t& goods = *f.state.tables.find(table_list::basic, 0);
        ShowTable(f.state.current_table, f.form, goods);

        // No socket in this state: the transfers have nothing to run on.
        f.form.Button9->click();
        QVERIFY(f.ui.messages().empty());
        QVERIFY(f.form.Button4->isEnabled());
        QVERIFY(!goods.get_has_data());

        // The file operations run on it, through the dialog given to the window.
        cancelling_dialog& dialog = f.dialog;
        f.form.Button2->click();
        QCOMPARE(f.ui.count("Данные отсутствуют!!!"), 1);
        QCOMPARE(dialog.asked, 0);
        f.form.Edit2->setText(u("5"));
        f.form.Button3->click();
        QCOMPARE(dialog.asked, 1);
        QCOMPARE(goods.get_interval_start(), 5); // stored before the dialog
        QCOMPARE(f.form.Edit2->text(), u("1"));  // the refresh of a table without data
        QVERIFY(!f.form.Button6->isEnabled());

        // Nothing designated: nothing runs.
        f.selection.radio_group2 = -1;
        f.ui.clear();
        f.form.Button2->click();
        f.form.Button3->click();
        QVERIFY(f.ui.messages().empty());
    }

    // Widths the user set stay with their table through a new layout of it (as a read or an
    // open makes), another table gets the layout's widths, and fitting takes the longest text.
    void user_column_widths_stay_with_their_table() {
        grid_fixture f;
        t& goods = *f.state.tables.find(table_list::basic, 0);
        t& cashiers = *f.state.tables.find(table_list::basic, 2);
        ShowTable(f.state.current_table, f.form, goods);
        const int layout_width = f.form.column_width(2);
        f.form.StringGrid1->horizontalHeader()->resizeSection(2, layout_width + 77); // dragged
        ShowTable(f.state.current_table, f.form, goods);
        QCOMPARE(f.form.column_width(2), layout_width + 77);
        f.form.Button16Click(); // "Очистить таблицу"
        QCOMPARE(f.form.column_width(2), layout_width + 77);

        ShowTable(f.state.current_table, f.form, cashiers);
        const QFontMetrics metrics(f.form.StringGrid1->font());
        QCOMPARE(f.form.column_width(2),
                 metrics.horizontalAdvance(qt_text(cashiers.get_title(1))) + 5);

        ShowTable(f.state.current_table, f.form, goods);
        QCOMPARE(f.form.column_width(2), layout_width + 77);
        const std::string long_name = cp("Хліб житньо-пшеничний нарізний у пакеті, 750 г");
        f.form.set_cell(2, 7, long_name);
        f.form.fit_column_to_texts(2); // a double-click on its divider
        const int fitted = metrics.horizontalAdvance(qt_text(long_name)) + 7;
        QCOMPARE(f.form.column_width(2), fitted);
        ShowTable(f.state.current_table, f.form, goods);
        QCOMPARE(f.form.column_width(2), fitted);
    }

    // Ctrl+F opens the find bar; Enter and F3 find the next cell holding the text (case
    // ignored), Shift+F3 the previous one, coming round at the end.
    void find_bar() {
        grid_fixture f;
        t& goods = *f.state.tables.find(table_list::basic, 0);
        ShowTable(f.state.current_table, f.form, goods);
        f.form.set_cell(2, 5, cp("Хліб білий"));
        f.form.set_cell(2, 900, cp("Батон, хлІБ нарізний"));
        f.form.set_cell(10, 13000, "4820000001014");
        f.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.form));
        QVERIFY(!f.form.FindBar->isVisible());
        QTest::keyClick(&f.form, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(f.form.FindBar->isVisible());
        f.form.FindEdit->setText(u("хліб"));
        QTest::keyClick(f.form.FindEdit, Qt::Key_Return);
        QCOMPARE(f.form.StringGrid1->currentIndex(), f.form.model().index(5, 2));
        QTest::keyClick(&f.form, Qt::Key_F3);
        QCOMPARE(f.form.StringGrid1->currentIndex(), f.form.model().index(900, 2));
        QTest::keyClick(&f.form, Qt::Key_F3); // round to the first again
        QCOMPARE(f.form.StringGrid1->currentIndex(), f.form.model().index(5, 2));
        QTest::keyClick(&f.form, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(f.form.StringGrid1->currentIndex(), f.form.model().index(900, 2));
        // A barcode far down: found and scrolled into view.
        f.form.FindEdit->setText(u("001014"));
        QVERIFY(f.form.find_next());
        QCOMPARE(f.form.StringGrid1->currentIndex(), f.form.model().index(13000, 10));
        QApplication::processEvents();
        const QRect shown = f.form.StringGrid1->viewport()->rect();
        QVERIFY(shown.intersects(f.form.StringGrid1->visualRect(f.form.model().index(13000, 10))));
        f.form.FindEdit->setText(u("нема такого"));
        QVERIFY(!f.form.find_next());
        QCOMPARE(f.form.StatusLabel->text(), u("Не найдено: нема такого"));
        QVERIFY(f.ui.messages().empty());
        const QByteArray shots = qgetenv("KALTRIX_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            f.form.grab().save(QString::fromLocal8Bit(shots) + u("/grid_window_find_bar.png"));
        }
    }

    // Ctrl+C copies the selected block as tab-separated lines; Ctrl+V pastes such lines from
    // the current cell on, drops what lies beyond the table and says so, and counts as typing.
    void copy_and_paste_through_the_clipboard() {
        grid_fixture f;
        t table = small_table(); // 3 records, 3 columns
        ShowTable(f.state.current_table, f.form, table);
        f.form.set_cell(1, 1, "1");
        f.form.set_cell(2, 1, cp("Хліб"));
        f.form.set_cell(1, 2, "2");
        f.form.set_cell(2, 2, cp("Батон"));
        QItemSelectionModel* selection = f.form.StringGrid1->selectionModel();
        selection->select(QItemSelection(f.form.model().index(1, 1), f.form.model().index(2, 2)),
                          QItemSelectionModel::ClearAndSelect);
        f.form.StringGrid1->setFocus();
        QTest::keyClick(f.form.StringGrid1, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), u("1\tХліб\n2\tБатон\n"));
        QVERIFY(!f.form.Button4->isEnabled()); // copying is no typing

        // A block of 3 x 3 from row 2, column 2: one column and one row hang over the edge.
        QApplication::clipboard()->setText(u("a\tб\tc\r\nd\tе\tf\r\ng\th\ti\r\n"));
        f.form.StringGrid1->setCurrentIndex(f.form.model().index(2, 2));
        QTest::keyClick(f.form.StringGrid1, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(f.form.grid().cell(2, 2), std::string("a"));
        QCOMPARE(f.form.grid().cell(3, 2), cp("б"));
        QCOMPARE(f.form.grid().cell(2, 3), std::string("d"));
        QCOMPARE(f.form.grid().cell(3, 3), cp("е"));
        QCOMPARE(f.form.grid().cell(1, 2), std::string("2")); // left of the block: untouched
        QCOMPARE(f.form.StatusLabel->text(),
                 u("Вставлено ячеек: 4; за краем таблицы, не вставлено: 5"));
        QVERIFY(f.form.Button4->isEnabled());
        QVERIFY(table.get_has_data());
    }

    void stop_about_and_close() {
        grid_fixture f;
        f.form.Button10->click();
        QCOMPARE(f.about_shown, 1); // the about box start-up gave the window
        f.form.Button6->setEnabled(true);
        f.form.Button6->click();
        QCOMPARE(int(f.state.transfer.buffer.stop_requested), 1);

        f.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.form));
        QTest::keyClick(&f.form, Qt::Key_Escape); // as "Закрыть"
        QVERIFY(!f.form.isVisible());
        f.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.form));
        f.form.Button1->click();
        QVERIFY(!f.form.isVisible());
    }
};

QTEST_MAIN(GridWindowTest)
#include "qtest_grid_window.moc"
