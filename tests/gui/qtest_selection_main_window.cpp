// The table selection on the real main window: the mode switch, the list clicks with the
// grid and logo windows shown modally, and the grid window finding its table from the main
// window's mode switch, page controls and lists.
#include "app/client_state.h"
#include "gui/grid_window.h"
#include "gui/logo_window.h"
#include "gui/main_window.h"
#include "gui/qt_startup.h"
#include "tables/table.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace kaltrix;

namespace {

// Runs action once the next modal window is up, as a user would act on it.
void when_modal(std::function<void(QWidget*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start();
}

// The windows as start-up makes and links them, the main window shown.
struct windows {
    // Shown as the program shows it: at its place, moved onto the screen.
    windows() { all.show_main_window(); }
    void link_up() {
        main.set_socket_lamp(lamp_colour::lime, false);
        main.set_register_lamp(lamp_colour::lime, false);
    }
    application_windows all;
    TForm1& main = all.main_window();
    TForm5& logo = all.logo_view();
    TForm3& grid = all.grid_view();
};

} // namespace

class GridWindowMainTest : public QObject {
    Q_OBJECT
private slots:
    void mode_switch() {
        windows w;
        w.main.PageControl2->setCurrentIndex(1);
        w.main.PageControl1->setCurrentIndex(0);
        w.main.RadioGroup1->click_item(1);
        QVERIFY(w.main.PageControl1->isVisible());
        QVERIFY(!w.main.PageControl2->isVisible());
        QCOMPARE(w.main.PageControl1->currentIndex(), 2);
        w.main.PageControl1->setCurrentIndex(1);
        w.main.RadioGroup1->click_item(0);
        QVERIFY(!w.main.PageControl1->isVisible());
        QVERIFY(w.main.PageControl2->isVisible());
        QCOMPARE(w.main.PageControl2->currentIndex(), 1);
        w.main.RadioGroup1->click_item(1);
        QCOMPARE(w.main.PageControl1->currentIndex(), 2);
    }

    void list_click_while_the_link_is_down() {
        windows w;
        QString shown;
        when_modal([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                shown = box->text();
                box->accept();
            }
        });
        w.main.RadioGroup1->setFocus();
        w.main.RadioGroup2->click_item(4);
        QCOMPARE(shown, QString::fromUtf8("Нет подлючения!"));
        QCOMPARE(w.main.RadioGroup2->item_index(), -1);
        QTRY_VERIFY(w.main.Button1->hasFocus());
        QCOMPARE(w.grid.grid().row_count(), 0); // nothing prepared
    }

    void list_click_opens_the_grid_window() {
        windows w;
        w.link_up();
        w.main.RadioGroup1->click_item(1);
        w.main.PageControl1->setCurrentIndex(0);
        bool seen = false;
        when_modal([&](QWidget* modal) {
            QCOMPARE(modal, &w.grid);
            // The clicked item stays selected and designates the table while the window is up.
            QCOMPARE(w.main.RadioGroup5->item_index(), 0);
            QCOMPARE(w.grid.selected_table(), w.main.state().tables.find(table_list::basic, 0));
            QCOMPARE(w.grid.grid().row_count(), 14001);
            QCOMPARE(w.grid.windowTitle(),
                     QString::fromUtf8("Зорвель Remote ver.1.23 Таблица  товаров"));
            QVERIFY(!w.grid.Button4->isEnabled());
            // Centred over the main window, which lies on the screen, and there is room.
            QVERIFY((w.grid.geometry().center() - w.main.geometry().center()).manhattanLength() <=
                    40);
            QVERIFY(w.grid.screen()->availableGeometry().contains(w.grid.frameGeometry()));
            seen = true;
            w.grid.Button1->click();
        });
        w.main.RadioGroup5->click_item(0);
        QVERIFY(seen);
        QVERIFY(!w.grid.isVisible());
        QCOMPARE(w.main.RadioGroup5->item_index(), -1);
        QTRY_VERIFY(w.main.Button1->hasFocus());
        QCOMPARE(w.main.state().current_table, w.main.state().tables.find(table_list::basic, 0));
    }

    void logo_item_opens_the_logo_window() {
        for (const bool has_data : {false, true}) {
            windows w;
            w.link_up();
            w.main.PageControl2->setCurrentIndex(1);
            w.main.state().tables.find(table_list::additional, 8)->set_has_data(has_data);
            w.logo.Button4->setEnabled(!has_data);
            bool seen = false;
            when_modal([&](QWidget* modal) {
                QCOMPARE(modal, &w.logo);
                QCOMPARE(w.logo.Button4->isEnabled(), has_data);
                seen = true;
                w.logo.reject();
            });
            w.main.RadioGroup3->click_item(8);
            QVERIFY(seen);
            QCOMPARE(w.main.RadioGroup3->item_index(), -1);
            QTRY_VERIFY(w.main.Button1->hasFocus());
            QCOMPARE(w.main.state().current_table->get_table_number(), 136);
            QVERIFY(!w.grid.isVisible());
        }
    }

    void buttons_act_on_the_main_windows_selection() {
        application_windows all;
        TForm1& main = all.main_window();
        TForm3& grid = all.grid_view();
        t* ran_on = nullptr;
        const auto record = [&](t& table) { ran_on = &table; };
        grid.set_table_operations({record, record, record, record});
        catalogue& tables = main.state().tables;

        // "Основной", second page, item 3 of RadioGroup3.
        main.RadioGroup1->set_item_index(0);
        main.PageControl2->setCurrentIndex(1);
        main.RadioGroup3->set_item_index(3);
        grid.Button9Click();
        QCOMPARE(ran_on, tables.find(table_list::additional, 3));
        QVERIFY(grid.Button4->isEnabled());
        QVERIFY(!grid.Button6->isEnabled());

        // "Почтовый", "Почтовые" page, its last item: for the save as well.
        main.RadioGroup1->set_item_index(1);
        main.PageControl1->setCurrentIndex(2);
        main.RadioGroup6->set_item_index(20);
        ran_on = nullptr;
        grid.Button2Click();
        QCOMPARE(ran_on, tables.find(table_list::postal, 20));
        QCOMPARE(ran_on->get_table_number(), 95);

        // The list's selection cleared: nothing to act on.
        main.RadioGroup6->set_item_index(-1);
        ran_on = nullptr;
        grid.Button3Click();
        grid.Button4Click();
        QCOMPARE(ran_on, nullptr);

        // Typing and "Стоп" reach the main window's state.
        main.state().current_table = tables.find(table_list::basic, 2);
        main.state().current_table->set_has_data(false);
        grid.StringGrid1KeyPress(QStringLiteral("a"));
        QVERIFY(main.state().current_table->get_has_data());
        grid.Button6Click();
        QCOMPARE(int(main.state().transfer.buffer.stop_requested), 1);
    }
};

QTEST_MAIN(GridWindowMainTest)
#include "qtest_selection_main_window.moc"
