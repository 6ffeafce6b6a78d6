// The grid's current cell and selection as they reach the screen: the pixels of the grid
// after a click and after a range selection, in every style Qt offers here.
#include "app/client_state.h"
#include "app/selection.h"
#include "base/file_dialog.h"
#include "editor/grid_fill.h"
#include "gui/cell_delegate.h"
#include "gui/grid_window.h"
#include "link/headless_link_display.h"
#include "recording_platform.h"
#include "tables/table.h"
#include "text/cp1251.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QTableView>
#include <QtTest>

#include <array>

using namespace kaltrix;

namespace {

struct no_dialog : file_dialog {
    std::optional<std::filesystem::path> choose_open_file(const std::string&, const std::string&,
                                                          const dialog_setup&) override {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> choose_save_file(const std::string&, const std::string&,
                                                          const dialog_setup&) override {
        return std::nullopt;
    }
};

struct cursor_fixture {
    cursor_fixture() {
        selection.radio_group2 = 0;
        for (int c = 0; c < 4; ++c) {
            table.set_title(c, cp("Столбец с названием"));
        }
        LayoutGrid(form, table);
        form.show();
        form.activateWindow();
    }
    client_state state{nullptr};
    test::recording_platform ui;
    headless_link_display display;
    no_dialog dialog;
    table_selection selection;
    t table{1, 1, 1, 1, 6, 4, 900, 0};
    TForm3 form{
        grid_window_links{state, ui, display, dialog, [this] { return selection; }, {}, {}}};
};

QImage grid_pixels(QTableView* view) {
    return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The rectangle the delegate paints for a cell (the grid line lies outside it).
QRect cell_rect(QTableView* view, int row, int column) {
    return view->visualRect(view->model()->index(row, column));
}

// Colours on the cell's four edges, two pixels deep, at the middle of each side.
bool framed_in(const QImage& image, const QRect& cell, const QColor& colour) {
    const QPoint middle = cell.center();
    const std::array<QPoint, 8> edge{
        QPoint(cell.left(), middle.y()),   QPoint(cell.left() + 1, middle.y()),
        QPoint(cell.right(), middle.y()),  QPoint(cell.right() - 1, middle.y()),
        QPoint(middle.x(), cell.top()),    QPoint(middle.x(), cell.top() + 1),
        QPoint(middle.x(), cell.bottom()), QPoint(middle.x(), cell.bottom() - 1),
    };
    for (const QPoint& p : edge) {
        if (image.pixel(p) != colour.rgb()) {
            return false;
        }
    }
    return true;
}

// Inside the frame, clear of the (empty) text.
QColor fill_of(const QImage& image, const QRect& cell) {
    return image.pixelColor(cell.left() + 4, cell.center().y());
}

void click_cell(QTableView* view, int row, int column, Qt::KeyboardModifiers modifiers = {}) {
    const QRect rect = view->visualRect(view->model()->index(row, column));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, rect.center());
}

} // namespace

class GridCursorTest : public QObject {
    Q_OBJECT
private slots:
    void current_cell_and_selection_data() {
        QTest::addColumn<QString>("style");
        for (const QString& name : QStyleFactory::keys()) {
            QTest::newRow(qPrintable(name)) << name;
        }
    }

    // A clicked cell is filled and framed; a 2 x 2 selection fills all four cells, the
    // current one framed among them; without the focus the frame stays, in the mid colour.
    void current_cell_and_selection() {
        QFETCH(QString, style);
        QApplication::setStyle(QStyleFactory::create(style));
        cursor_fixture f;
        QTableView* view = f.form.StringGrid1;
        QVERIFY(QTest::qWaitForWindowActive(&f.form));
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        const QPalette palette = view->palette();
        const QColor text = palette.color(QPalette::Active, QPalette::Text);
        const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
        const QColor base = palette.color(QPalette::Active, QPalette::Base);

        click_cell(view, 2, 2);
        QImage image = grid_pixels(view);
        QVERIFY(framed_in(image, cell_rect(view, 2, 2), text));
        QCOMPARE(fill_of(image, cell_rect(view, 2, 2)), highlight);
        QCOMPARE(fill_of(image, cell_rect(view, 3, 2)), base);
        QVERIFY(!framed_in(image, cell_rect(view, 3, 2), text));

        click_cell(view, 3, 3, Qt::ShiftModifier);
        image = grid_pixels(view);
        for (const auto& [row, column] : {std::pair{2, 2}, {2, 3}, {3, 2}, {3, 3}}) {
            QCOMPARE(fill_of(image, cell_rect(view, row, column)), highlight);
        }
        QCOMPARE(fill_of(image, cell_rect(view, 4, 2)), base);
        QCOMPARE(fill_of(image, cell_rect(view, 2, 4)), base);
        // Shift+click moves the current cell to the clicked one.
        QVERIFY(framed_in(image, cell_rect(view, 3, 3), text));
        QVERIFY(!framed_in(image, cell_rect(view, 2, 2), text));

        f.form.Edit2->setFocus();
        QTRY_VERIFY(!view->hasFocus());
        image = grid_pixels(view);
        const QColor mid = palette.color(QPalette::Active, QPalette::Mid);
        QVERIFY(framed_in(image, cell_rect(view, 3, 3), mid));
    }
};

QTEST_MAIN(GridCursorTest)
#include "qtest_grid_cursor.moc"
