// The windows on screens smaller than their layout: each opens on the screen, the grid and
// logo windows grow with the grid and the preview taking the room, and none shrinks below
// the size that shows all its controls. Two virtual screens side by side: 1024 x 768 and,
// right of it, 720 x 540.
#include "gui/about_box.h"
#include "gui/grid_window.h"
#include "gui/logo_window.h"
#include "gui/main_window.h"
#include "gui/qt_placement.h"
#include "gui/qt_startup.h"
#include "qt_test_support.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace kaltrix;

namespace {

const QRect big_screen(0, 0, 1024, 768);
const QRect small_screen(1024, 0, 720, 540);

// Every visible control of the window lies inside it, clear of the others it must not hide.
void all_controls_inside(const QWidget& window) {
    for (const QWidget* control : window.findChildren<QWidget*>()) {
        if (control->isVisibleTo(&window) && control->parentWidget() == &window) {
            QVERIFY2(window.rect().contains(control->geometry()),
                     qPrintable(control->objectName() + QLatin1Char(' ') +
                                QString::number(control->geometry().right())));
        }
    }
}

// With KALTRIX_SCREENSHOT_DIR set, the window's picture is kept there for a look.
void keep_picture(QWidget& window, const char* name) {
    const QByteArray shots = qgetenv("KALTRIX_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        window.grab().save(QString::fromLocal8Bit(shots) + QLatin1Char('/') + QLatin1String(name) +
                           QStringLiteral(".png"));
    }
}

QRect area_of(const QWidget& window) {
    return window.screen()->availableGeometry();
}

} // namespace

class ScreenFitTest : public QObject {
    Q_OBJECT
private slots:
    void the_screens_are_as_configured() {
        const QList<QScreen*> screens = QGuiApplication::screens();
        QCOMPARE(screens.size(), 2);
        QCOMPARE(screens[0]->geometry(), big_screen);
        QCOMPARE(screens[1]->geometry(), small_screen);
    }

    void a_frame_moves_as_little_as_needed_or_is_centred() {
        struct case_ {
            QRect wanted;
            QRect expected;
        };
        const case_ cases[] = {
            {{100, 100, 300, 200}, {100, 100, 300, 200}}, // fits where it is
            {{420, 179, 785, 575}, {239, 179, 785, 575}}, // off the right edge
            {{-50, -20, 300, 200}, {0, 0, 300, 200}},     // off the top left
            {{900, 700, 300, 200}, {724, 568, 300, 200}}, // off the bottom right
            {{10, 10, 1124, 200}, {-50, 10, 1124, 200}},  // wider than the screen: centred
            {{10, 600, 300, 868}, {10, -50, 300, 868}},   // taller: centred
        };
        for (const case_& c : cases) {
            QCOMPARE(fitted_frame(c.wanted, big_screen), c.expected);
        }
    }

    // The main window, laid out for 777 x 545 at 420, 179, lands on a 1024 x 768 screen with
    // every button on it; the grid window centred over it too.
    void main_and_grid_windows_open_on_the_screen() {
        test::scratch_folder here;
        application_windows windows(startup_options{});
        windows.show_main_window();
        TForm1& main = windows.main_window();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QVERIFY(area_of(main).contains(main.frameGeometry()));
        keep_picture(main, "fit_main_window");
        for (const QPushButton* button : main.findChildren<QPushButton*>()) {
            if (button->isVisible()) {
                const QRect on_screen(button->mapToGlobal(QPoint(0, 0)), button->size());
                QVERIFY2(big_screen.contains(on_screen), qPrintable(button->text()));
            }
        }

        TForm3& grid = windows.grid_view();
        centre_over(grid, main);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QVERIFY(area_of(grid).contains(grid.frameGeometry()));
        grid.hide();
    }

    // Started on a screen too small for its layout, the main window shrinks to the screen and
    // its controls scroll: each button can be brought onto the screen.
    void main_window_scrolls_on_a_small_screen() {
        test::scratch_folder here;
        application_windows windows(startup_options{});
        TForm1& main = windows.main_window();
        main.move(small_screen.topLeft() + QPoint(100, 50));
        windows.show_main_window();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QVERIFY(small_screen.contains(main.frameGeometry()));
        QVERIFY(main.height() < 545);
        auto* scroll = main.findChild<QScrollArea*>();
        QVERIFY(scroll != nullptr);
        for (QPushButton* button : {main.Button1, main.Button10, main.Button5}) {
            scroll->ensureWidgetVisible(button, 0, 0);
            QApplication::processEvents();
            const QRect on_screen(button->mapToGlobal(QPoint(0, 0)), button->size());
            QVERIFY2(small_screen.contains(on_screen), qPrintable(button->text()));
            QVERIFY(main.geometry().contains(on_screen));
        }
    }

    // On the 720 x 540 screen the grid window is made smaller to fit, the main window (fixed)
    // is centred, the about box stays where it fits.
    void on_a_small_screen() {
        test::scratch_folder here;
        application_windows windows(startup_options{});
        TForm1& main = windows.main_window();
        place_on_screen(main, small_screen.topLeft() + QPoint(100, 50));
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QVERIFY(std::abs(main.frameGeometry().center().x() - small_screen.center().x()) <= 1);

        TForm3& grid = windows.grid_view();
        centre_over(grid, main);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QVERIFY(small_screen.contains(grid.frameGeometry()));
        QVERIFY(grid.width() < 777);
        all_controls_inside(grid);
        grid.hide();

        TForm2 about;
        about.move(small_screen.topLeft() + QPoint(30, 40));
        about.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.pos(), small_screen.topLeft() + QPoint(30, 40));
        about.move(small_screen.topLeft() + QPoint(500, 400));
        about.hide();
        about.Show();
        QVERIFY(small_screen.contains(about.frameGeometry()));
    }

    // Made larger, the grid window gives the room to the grid: the buttons stay in the lower
    // right corner, the interval group below the grid; its minimum still shows every control.
    void the_grid_window_grows_and_shrinks() {
        test::scratch_folder here;
        application_windows windows(startup_options{});
        TForm3& grid = windows.grid_view();
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        const QSize base = grid.size();
        const QSize grid_base = grid.StringGrid1->size();
        const QPoint close_base = grid.Button1->pos();
        grid.resize(base + QSize(200, 150));
        QTRY_COMPARE(grid.StringGrid1->size(), grid_base + QSize(200, 150));
        QCOMPARE(grid.Button1->pos(), close_base + QPoint(200, 150));
        QCOMPARE(grid.rect().bottomRight() - grid.Button1->geometry().bottomRight(),
                 QPoint(base.width() - 1, base.height() - 1) -
                     QRect(close_base, grid.Button1->size()).bottomRight());
        QVERIFY(grid.GroupBox2->geometry().top() > grid.StringGrid1->geometry().bottom());
        QCOMPARE(grid.GroupBox2->width(), grid.StringGrid1->width());
        all_controls_inside(grid);
        keep_picture(grid, "fit_grid_window_grown");

        grid.resize(1, 1);
        QTRY_COMPARE(grid.size(), grid.minimumSize());
        all_controls_inside(grid);
        QVERIFY(grid.StringGrid1->height() >= 4 * 24);
        keep_picture(grid, "fit_grid_window_smallest");
        QVERIFY(!grid.FindBar->geometry().intersects(grid.Edit1->geometry()));
        for (const QWidget* field : {grid.Edit2, grid.Edit3, grid.Edit4}) {
            QVERIFY(grid.GroupBox2->rect().contains(field->geometry()));
        }
        grid.hide();
    }

    // The logo window gives the room to the preview, which shows the logo in whole dots,
    // twice as large once there is room for it; smaller than laid out it does not go.
    void the_logo_window_grows() {
        test::scratch_folder here;
        application_windows windows(startup_options{});
        TForm5& logo = windows.logo_view();
        logo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&logo));
        const QSize base = logo.size();
        QCOMPARE(logo.Image1->scale(), 1);
        logo.resize(base + QSize(400, 120));
        QTRY_COMPARE(logo.Panel1->size(), QSize(784, 216));
        QCOMPARE(logo.Image1->size(), logo.Panel1->size());
        QCOMPARE(logo.Image1->scale(), 2);
        all_controls_inside(logo);
        keep_picture(logo, "fit_logo_window_grown");
        QVERIFY(logo.Label3->geometry().left() > logo.Panel1->geometry().right());
        QVERIFY(logo.CheckBox2->geometry().top() > logo.Panel1->geometry().bottom());

        logo.resize(100, 100);
        QTRY_COMPARE(logo.size(), base);
        all_controls_inside(logo);
        logo.hide();
    }
};

int main(int argc, char** argv) {
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        return 1;
    }
    file.write(R"({"windowFrameMargins": true, "screens": [
        {"name": "big", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96},
        {"name": "small", "x": 1024, "y": 0, "width": 720, "height": 540, "logicalDpi": 96}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication app(argc, argv);
    ScreenFitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "qtest_screen_fit.moc"
