// The grid window without a selection of its own finds its table from the real main
// window's mode switch, page controls and lists, and reaches the main window's state.
#include "app/Unit1.h"
#include "app/client_state.h"
#include "editor/F_tabl.h"
#include "tables/T.h"

#include <QPushButton>
#include <QtTest>

using namespace kaltrix;

class GridWindowMainTest : public QObject {
    Q_OBJECT
private slots:
    void buttons_act_on_the_main_windows_selection() {
        TForm1 main;
        Form1 = &main;
        TForm3 grid;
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
        Form1 = nullptr;
    }
};

QTEST_MAIN(GridWindowMainTest)
#include "qtest_selection_main_window.moc"
