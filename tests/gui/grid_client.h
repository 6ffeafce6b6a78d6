#pragma once
// The program's windows as main() builds them, for the grid window tests: a folder of their
// own, the main window pointed at a simulator, and the grid window opened by a list click.
#include "app/client_state.h"
#include "gui/grid_window.h"
#include "gui/main_window.h"
#include "gui/qt_startup.h"
#include "qt_test_support.h"
#include "sim_fixture.h"
#include "tables/table.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <string>
#include <vector>

namespace kaltrix::test {

inline constexpr int goods_columns = 10;

// One register, DEMO1, holding the sample data set.
inline sim_fixture::options sample_register() {
    sim_fixture::options opts;
    opts.devices = {"DEMO1"};
    opts.sample = true;
    return opts;
}

// The program's windows in a folder of their own whose Kaltrix.ini names the device, the main
// window pointed at the simulator's port and shown.
struct client {
    // dialog: what "Сохранить" and "Открыть" ask; nullptr: the Qt file dialogs.
    client(int port, const std::string& device, file_dialog* dialog = nullptr)
        : windows(startup_options{nullptr, dialog}) {
        write_bytes(here.file(u("Kaltrix.ini")),
                    "[Communication]\r\nServerIP=127.0.0.1\r\nID_DEV=" + device + "\r\n");
        main().set_port(port);
        windows.show_main_window();
    }
    TForm1& main() { return windows.main_window(); }
    TForm3& grid() { return windows.grid_view(); }
    t& goods() { return *main().state().tables.find(table_list::basic, 0); }

    // "Подключить" as the user clicks it; true once both lamps are lime.
    bool connect(message_answerer& user, const std::string& device) {
        if (!QTest::qWaitForWindowActive(&main())) {
            return false;
        }
        main().Edit89->setText(QString::fromStdString(device));
        const qsizetype before = user.texts.size();
        QTest::mouseClick(main().Button5, Qt::LeftButton);
        return user.texts.size() == before + 1 && user.texts.back() == u("Успешно!") &&
               IsLinkUp(main());
    }
    void disconnect() { QTest::mouseClick(main().Button5, Qt::LeftButton); }

    // Clicks "Основные" item 0, "Таблица  товаров", and runs steps once the grid window is up;
    // closes it with "Закрыть" afterwards unless the steps closed it. False when the window
    // never came.
    bool in_goods_window(const std::function<void(TForm3&)>& steps) {
        bool ran = false;
        auto* timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [this, timer, &ran, &steps] {
            if (QApplication::activeModalWidget() != &grid()) {
                return;
            }
            timer->stop();
            timer->deleteLater();
            ran = true;
            steps(grid());
            if (grid().isVisible()) {
                // Edits the steps left unwritten would make "Закрыть" ask; the steps that
                // test that question close the window themselves.
                if (grid().unsaved_edits()) {
                    grid().done(QDialog::Rejected);
                } else {
                    QTest::mouseClick(grid().Button1, Qt::LeftButton);
                }
            }
        });
        timer->start();
        main().RadioGroup2->click_item(0);
        if (!ran) {
            timer->stop();
            timer->deleteLater();
        }
        return ran;
    }

    scratch_folder here; // before the windows: the first activation reads Kaltrix.ini
    application_windows windows;
};

// Grid row `row`, columns 1 ... 10, and stored row `row` of the goods table.
inline std::vector<std::string> grid_row(const TForm3& form, int row) {
    std::vector<std::string> cells;
    for (int c = 1; c <= goods_columns; ++c) {
        cells.push_back(form.grid().cell(c, row));
    }
    return cells;
}

inline std::vector<std::string> stored_row(const t& table, int row) {
    std::vector<std::string> cells;
    const t_base* stored = table.find_row(row);
    for (int c = 0; c < goods_columns; ++c) {
        cells.push_back(stored != nullptr ? stored->get_cell(c) : std::string());
    }
    return cells;
}

} // namespace kaltrix::test
