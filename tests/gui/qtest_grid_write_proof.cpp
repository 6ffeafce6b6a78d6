// The grid window's write with VerifyWrites=1 and BackupDir= in Kaltrix.ini: a register that
// keeps fields cut short is found out and its rows tinted, and the before-image the window
// keeps equals the register before the write and, opened and written back, restores it. The
// program's windows against the register simulator, driven as a user drives them.
#include "grid_client.h"

#include "base/file_dialog.h"
#include "editor/row_marks.h"
#include "gui/grid_model.h"
#include "register_files.h"
#include "text/cp1251.h"

#include <QDir>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace kaltrix;
using namespace kaltrix::test;
namespace fs = std::filesystem;

namespace {

// Kaltrix.ini of the client's folder with more [Communication] keys.
void settings_with(client& cl, const std::string& device, const std::string& keys) {
    write_bytes(cl.here.file(u("Kaltrix.ini")),
                "[Communication]\r\nServerIP=127.0.0.1\r\nID_DEV=" + device + "\r\n" + keys);
}

// Records 1 ... 3 of the goods with short fields, none longer than five bytes.
void short_records(sim_fixture& sim) {
    for (int r = 1; r <= 3; ++r) {
        sim.write_record("DEMO1", 0, r, {std::to_string(100 + r), cp("Хлеб"), "1.5"});
    }
}

// Interval fields set to rows first ... last, then the button.
void run_on_rows(TForm3& g, QPushButton* button, int first, int last) {
    g.Edit2->setText(QString::number(first));
    g.Edit3->setText(QString::number(last));
    g.Edit4->setText(QString::number(first));
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

class GridWriteProofTest : public QObject {
    Q_OBJECT
private slots:
    // Rows 1 ... 3 read, a long name typed into row 2, written back: what the user is told
    // and which rows end tinted as found different.
    void verified_writes_find_a_register_that_cuts_fields() {
        struct case_t {
            const char* what;
            const char* keys; // of [Communication]
            int cut;          // the register keeps fields of at most this many bytes; 0: all
            QStringList messages;
            std::vector<int> mismatched_rows;
        };
        const std::vector<case_t> cases{
            {"verified, honest register", "VerifyWrites=1\r\n", 0, {}, {}},
            {"verified, register cuts fields",
             "VerifyWrites=1\r\n",
             5,
             {u("Не совпало после записи: 1 из 3.")},
             {2}},
            {"verified with gathered writes",
             "VerifyWrites=1\r\nGatherWrites=1\r\n",
             5,
             {u("Не совпало после записи: 1 из 3.")},
             {2}},
            {"not verified, register cuts fields", "VerifyWrites=0\r\n", 5, {}, {}},
        };
        for (const case_t& c : cases) {
            sim_fixture sim(sample_register());
            short_records(sim);
            client cl(sim.port(), "DEMO1");
            settings_with(cl, "DEMO1", c.keys);
            message_answerer user;
            QVERIFY(cl.connect(user, "DEMO1"));
            QVERIFY(cl.in_goods_window([&](TForm3& g) {
                run_on_rows(g, g.Button9, 1, 3);
                QVERIFY(g.model().setData(g.model().index(2, 2), u("Длинное имя")));
                sim.set_faults("DEMO1", {.cut_fields = c.cut});
                user.texts.clear();
                run_on_rows(g, g.Button4, 1, 3);
                QVERIFY2(user.texts == c.messages,
                         qPrintable(u(c.what) + u(": ") + user.texts.join(u(" / "))));
                for (int r = 1; r <= 3; ++r) {
                    const bool expected =
                        std::find(c.mismatched_rows.begin(), c.mismatched_rows.end(), r) !=
                        c.mismatched_rows.end();
                    QVERIFY2((g.marks().at(r - 1).tint == row_tint::mismatched) == expected,
                             c.what);
                    QVERIFY2(g.cell_tint(1, r).isValid() == expected, c.what);
                }
                if (!c.mismatched_rows.empty()) {
                    QVERIFY2(g.StatusLabel->text().contains(u("красные строки")), c.what);
                }
            }));
            // The register got the write in every case: the typed name, cut or whole.
            const std::string held = sim.read_record("DEMO1", 0, 2)[1];
            QVERIFY2(held == (c.cut > 0 ? cp("Длинн") : cp("Длинное имя")), c.what);
        }
    }

    // BackupDir=images: the window's write leaves images/DEMO1-0-<time>.ART holding the
    // register's records as they were; opened and written, it restores them.
    void the_before_image_restores_what_a_write_overwrote() {
        sim_fixture sim(sample_register());
        queued_dialog dialog;
        client cl(sim.port(), "DEMO1", &dialog);
        settings_with(cl, "DEMO1", "BackupDir=images\r\n");
        QVERIFY(QDir(cl.here.path()).mkdir(u("images")));
        message_answerer user;
        QVERIFY(cl.connect(user, "DEMO1"));
        const std::string before = expected_table_file(sim, cl.goods(), "DEMO1", 1, 5);
        std::vector<std::vector<std::string>> records;
        for (int r = 1; r <= 5; ++r) {
            records.push_back(sim.read_record("DEMO1", 0, r));
        }
        QVERIFY(cl.in_goods_window([&](TForm3& g) {
            run_on_rows(g, g.Button9, 1, 5);
            QVERIFY(g.model().setData(g.model().index(1, 2), u("Не тот товар")));
            QVERIFY(g.model().setData(g.model().index(4, 1), u("999")));
            run_on_rows(g, g.Button4, 1, 5);
        }));
        QCOMPARE(sim.read_record("DEMO1", 0, 4)[0], std::string("999"));
        const QStringList kept = QDir(cl.here.file(u("images"))).entryList(QDir::Files);
        QCOMPARE(kept.size(), 1);
        QVERIFY2(kept[0].startsWith(u("DEMO1-0-")) && kept[0].endsWith(u(".ART")),
                 qPrintable(kept[0]));
        QCOMPARE(kept[0].size(), u("DEMO1-0-yyyymmdd-hhmmss.ART").size());
        const QString image = cl.here.file(u("images/") + kept[0]);
        QVERIFY(read_bytes(image) == before);

        // Undone from the image, as the README shows it in the window: "Открыть", "Записать".
        settings_with(cl, "DEMO1", "");
        dialog.answers = {path_of(image)};
        QVERIFY(cl.in_goods_window([&](TForm3& g) {
            g.Edit2->setText(u("1"));
            g.Edit4->setText(u("1"));
            QTest::mouseClick(g.Button3, Qt::LeftButton);
            QCOMPARE(g.grid().cell(2, 1), records[0][1]);
            run_on_rows(g, g.Button4, 1, 5);
        }));
        for (int r = 1; r <= 5; ++r) {
            QVERIFY(sim.read_record("DEMO1", 0, r) == records[static_cast<std::size_t>(r - 1)]);
        }
    }

    // A BackupDir that takes no file stops the write before anything is sent.
    void a_before_image_that_cannot_be_kept_stops_the_write() {
        sim_fixture sim(sample_register());
        client cl(sim.port(), "DEMO1");
        settings_with(cl, "DEMO1", "BackupDir=/proc\r\n");
        message_answerer user;
        QVERIFY(cl.connect(user, "DEMO1"));
        const std::vector<std::string> record = sim.read_record("DEMO1", 0, 1);
        QVERIFY(cl.in_goods_window([&](TForm3& g) {
            run_on_rows(g, g.Button9, 1, 2);
            QVERIFY(g.model().setData(g.model().index(1, 1), u("555")));
            user.texts.clear();
            run_on_rows(g, g.Button4, 1, 2);
            QCOMPARE(user.texts.size(), 1);
            QVERIFY2(user.texts[0].startsWith(u("Копия записей перед записью не сохранена: ")) &&
                         user.texts[0].endsWith(u(". Запись не выполнена.")),
                     qPrintable(user.texts[0]));
        }));
        QVERIFY(sim.write_records().empty());
        QVERIFY(sim.read_record("DEMO1", 0, 1) == record);
    }
};

QTEST_MAIN(GridWriteProofTest)
#include "qtest_grid_write_proof.moc"
