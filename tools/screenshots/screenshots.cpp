// kaltrix-screenshots — pictures of the main window, the grid window and the logo window as a
// user sees them: the program's own windows, connected to a register simulator, the goods
// table read, the logo read; and the whole screen with the main window on it.
//   kaltrix-screenshots OUT_DIR
// Run in a folder whose Kaltrix.ini names the simulator and its register (./run.sh
// screenshots makes one); writes OUT_DIR/main-window.png, OUT_DIR/grid-window.png,
// OUT_DIR/logo-window.png and OUT_DIR/screen.png.
#include "gui/grid_window.h"
#include "gui/logo_window.h"
#include "gui/main_window.h"
#include "gui/qt_application.h"
#include "gui/qt_startup.h"
#include "link/link_display.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <cstdio>

namespace {

// The steps, in order, taken by a timer that also fires inside the windows' modal loops. A
// step that blocks (a click that runs a modal loop or a transfer) runs from a single shot of
// its own, since a timer does not fire again while its own handler has not returned.
enum class step {
    connect,
    shoot_main,
    open_grid,
    read,
    shoot_grid,
    close_grid,
    open_logo,
    read_logo,
    shoot_logo,
    close_logo,
    quit,
    busy
};

bool save(QWidget& window, const QString& file) {
    if (!window.grab().save(file)) {
        std::fprintf(stderr, "kaltrix-screenshots: cannot write %s\n", qPrintable(file));
        return false;
    }
    std::fprintf(stderr, "kaltrix-screenshots: %s\n", qPrintable(file));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    kaltrix::qt_application app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kaltrix-screenshots OUT_DIR\n");
        return 2;
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    kaltrix::application_windows windows;
    kaltrix::TForm1& main = windows.main_window();
    kaltrix::TForm3& grid = windows.grid_view();
    kaltrix::TForm5& logo = windows.logo_view();
    QObject::connect(&main, &kaltrix::TForm1::terminate_requested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    int status = 0;
    const auto fail = [&status](const char* why) {
        std::fprintf(stderr, "kaltrix-screenshots: %s\n", why);
        status = 1;
        QCoreApplication::exit(1);
    };

    // "Успешно!" and any other message box: read, then OK, as a user would.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box->isVisible()) {
            box->done(QMessageBox::Ok);
        }
    });
    answer.start(100);

    step next = step::connect;
    int waits = 0;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        switch (next) {
        case step::connect:
            // Ready once the first activation has read Kaltrix.ini. Without a window manager
            // the window may never be made active: then it is activated by hand.
            if (main.Edit89->text().isEmpty()) {
                if (++waits == 15) {
                    main.FormActivate();
                }
                return;
            }
            next = step::busy;
            QTimer::singleShot(0, [&] {
                main.Button5->click(); // "Подключить"
                if (!kaltrix::IsLinkUp(main)) {
                    fail("the simulator did not answer");
                    return;
                }
                next = step::shoot_main;
            });
            return;
        case step::shoot_main:
            if (modal != nullptr) {
                return;
            }
            // The screen too: where the window lies on it, its frame and buttons.
            if (!main.screen()->grabWindow(0).save(out + QStringLiteral("/screen.png"))) {
                status = 1;
            }
            next =
                save(main, out + QStringLiteral("/main-window.png")) ? step::open_grid : step::quit;
            return;
        case step::open_grid:
            next = step::read;
            QTimer::singleShot(0, [&] {
                main.RadioGroup2->click_item(0); // "Таблица  товаров": until the grid closes
                next = step::open_logo;
            });
            return;
        case step::read:
            if (modal != &grid) {
                return;
            }
            next = step::busy;
            QTimer::singleShot(0, [&] {
                grid.Edit3->setText(QStringLiteral("30"));
                grid.Button9->click(); // "Прочитать из ЭККА"
                next = step::shoot_grid;
            });
            return;
        case step::shoot_grid:
            if (modal != &grid) {
                return;
            }
            // The read follows its records down; the picture starts at the table's top.
            grid.StringGrid1->scrollToTop();
            if (!save(grid, out + QStringLiteral("/grid-window.png"))) {
                status = 1;
            }
            next = step::close_grid;
            return;
        case step::close_grid:
            next = step::busy;
            grid.Button1->click(); // "Закрыть"
            return;
        case step::open_logo:
            if (modal != nullptr) {
                return;
            }
            next = step::busy;
            QTimer::singleShot(0, [&] {
                main.PageControl2->setCurrentIndex(1); // "Дополнительные"
                main.RadioGroup3->click_item(8);       // the logo: until its window closes
                next = step::quit;
            });
            next = step::read_logo;
            return;
        case step::read_logo:
            if (modal != &logo) {
                return;
            }
            next = step::busy;
            QTimer::singleShot(0, [&] {
                logo.Button9->click(); // "Прочитать из ЭККА"
                next = step::shoot_logo;
            });
            return;
        case step::shoot_logo:
            if (modal != &logo) {
                return;
            }
            if (!save(logo, out + QStringLiteral("/logo-window.png"))) {
                status = 1;
            }
            next = step::close_logo;
            return;
        case step::close_logo:
            next = step::busy;
            logo.Button1->click(); // "Закрыть"
            return;
        case step::quit:
            if (modal != nullptr) {
                return;
            }
            next = step::busy;
            main.Button1->click(); // "Закрыть": the socket closed, the settings stored
            return;
        case step::busy:
            return;
        }
    });
    drive.start(200);
    QTimer::singleShot(60000, [&fail] { fail("the windows did not get through in 60 s"); });

    windows.show_main_window();
    const int exit_code = kaltrix::qt_application::exec();
    return status != 0 ? status : exit_code;
}
