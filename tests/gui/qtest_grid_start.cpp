// What the grid window shows of a table once it is read, opened or chosen: its first rows, and
// columns as wide as their texts unless the user gave them a width, which the next run keeps.
#include "grid_client.h"

#include "app/column_widths.h"
#include "relay-sim/sample_data.h"
#include "text/cp1251.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace kaltrix;
using namespace kaltrix::test;

namespace {

// XDG_STATE_HOME pointed at a folder of the test's own, put back afterwards.
class state_folder {
public:
    state_folder()
        : old_(qgetenv("XDG_STATE_HOME")), had_(qEnvironmentVariableIsSet("XDG_STATE_HOME")) {
        qputenv("XDG_STATE_HOME", dir_.path().toLocal8Bit());
    }
    ~state_folder() {
        if (had_) {
            qputenv("XDG_STATE_HOME", old_);
        } else {
            qunsetenv("XDG_STATE_HOME");
        }
    }
    state_folder(const state_folder&) = delete;
    state_folder& operator=(const state_folder&) = delete;
    QString file() const { return dir_.path() + u("/kaltrix/columns.ini"); }

private:
    QTemporaryDir dir_;
    QByteArray old_;
    bool had_;
};

int text_width(const TForm3& g, const std::string& text) {
    return QFontMetrics(g.StringGrid1->font()).horizontalAdvance(qt_text(text));
}

} // namespace

class GridStartTest : public QObject {
    Q_OBJECT
private slots:
    // A read that followed its records down the grid ends with row 1 at the top, and every
    // column as wide as its widest text, none wider than a third of the window.
    void a_read_shows_its_first_rows_and_fitted_columns() {
        const state_folder state;
        sim_fixture sim(sample_register());
        client c(sim.port(), "DEMO1");
        message_answerer user;
        QVERIFY(c.connect(user, "DEMO1"));
        QVERIFY(c.in_goods_window([&](TForm3& g) {
            g.Edit3->setText(u("400"));
            QTest::mouseClick(g.Button9, Qt::LeftButton);
            QCOMPARE(g.grid().cell(1, 400), sim.read_record("DEMO1", 0, 400).front());
            QCOMPARE(g.top_row(), 1);
            QCOMPARE(g.StringGrid1->rowAt(0), 1);
            const int bound = std::max(80, g.width() / 3);
            for (int column = 1; column <= goods_columns; ++column) {
                const int title = text_width(g, g.grid().cell(column, 0)) + 5;
                int widest = 0;
                for (int r = 1; r <= 400; ++r) {
                    widest = std::max(widest, text_width(g, g.grid().cell(column, r)) + 7);
                }
                QCOMPARE(g.column_width(column), std::max(title, std::min(widest, bound)));
            }
            // The names are wider than their title and now show whole.
            QVERIFY(g.column_width(2) > text_width(g, g.grid().cell(2, 0)) + 5);
            // Scrolled down by hand, then the table chosen again: its start once more.
            g.StringGrid1->verticalScrollBar()->setValue(300);
            QVERIFY(g.top_row() > 250);
        }));
        QVERIFY(c.in_goods_window([&](TForm3& g) { QCOMPARE(g.top_row(), 1); }));
    }

    // A width dragged by the user is kept beside the settings, wins over the fitting after a
    // read, and comes back in the next run; Kaltrix.ini holds none of it.
    void user_widths_outlive_the_run() {
        const state_folder state;
        sim_fixture sim(sample_register());
        {
            client c(sim.port(), "DEMO1");
            message_answerer user;
            QVERIFY(c.connect(user, "DEMO1"));
            QVERIFY(c.in_goods_window([&](TForm3& g) {
                g.StringGrid1->horizontalHeader()->resizeSection(2, 33);
                g.Edit3->setText(u("50"));
                QTest::mouseClick(g.Button9, Qt::LeftButton);
                QCOMPARE(g.column_width(2), 33);
            }));
            QVERIFY(read_bytes(state.file()).find("[Table0]\n2=33\n") != std::string::npos);
            QVERIFY(read_bytes(c.here.file(u("Kaltrix.ini"))).find("33") == std::string::npos);
        }
        client next(sim.port(), "DEMO1");
        message_answerer user;
        QVERIFY(next.connect(user, "DEMO1"));
        QVERIFY(next.in_goods_window([&](TForm3& g) {
            QCOMPARE(g.column_width(2), 33);
            QVERIFY(g.column_width(3) != 33);
        }));
    }
};

QTEST_MAIN(GridStartTest)
#include "qtest_grid_start.moc"
