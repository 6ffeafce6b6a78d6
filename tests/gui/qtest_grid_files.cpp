// The grid window's "Сохранить" and "Открыть" as a user meets them: a table read from the
// register simulator saved to a table file in a temporary folder and opened back, through a
// dialog the test answers and through the window's own Qt file dialogs.
#include "grid_client.h"

#include "editor/table_file_ops.h"
#include "gui/grid_model.h"
#include "gui/qt_file_dialog.h"
#include "text/cp1251.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace kaltrix;
using namespace kaltrix::test;
namespace fs = std::filesystem;

namespace {

// A file dialog whose user has made up their mind: each use returns the next answer
// (nullopt: cancelled) and notes which dialog was asked with which filter and title.
class answering_dialog : public file_dialog {
public:
    struct use {
        bool save;
        std::string filter;
        std::string title;
    };
    std::vector<std::optional<fs::path>> answers;
    std::vector<use> uses;

    std::optional<fs::path> choose_open_file(const std::string& filter, const std::string& title,
                                             const dialog_setup&) override {
        return next({false, filter, title});
    }
    std::optional<fs::path> choose_save_file(const std::string& filter, const std::string& title,
                                             const dialog_setup&) override {
        return next({true, filter, title});
    }

private:
    std::optional<fs::path> next(use u) {
        uses.push_back(std::move(u));
        if (answers.empty()) {
            return std::nullopt;
        }
        std::optional<fs::path> answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

// The line a table file holds for a record: every field followed by ";", then CR LF.
std::string file_line(const std::vector<std::string>& fields) {
    std::string line;
    for (const std::string& field : fields) {
        line += field + ";";
    }
    return line + "\r\n";
}

// "Конец" set to 3 and "Прочитать из ЭККА": records 1 ... 3 of the sample goods.
void read_three(TForm3& g) {
    g.Edit3->setText(u("3"));
    QTest::mouseClick(g.Button9, Qt::LeftButton);
}

// The register record numbers of the goods write records the simulator got after the first
// `seen` of them; seen moves past them.
std::vector<int> new_writes(const sim_fixture& sim, std::size_t& seen) {
    const std::vector<std::string> records = sim.write_records();
    std::vector<int> numbers;
    for (std::size_t i = seen; i < records.size(); ++i) {
        const std::string& record = records[i];
        const std::size_t a = record.find(';');
        numbers.push_back(std::stoi(record.substr(a + 1)));
    }
    seen = records.size();
    return numbers;
}

const char* const goods_filter = "Файлы артикулов(*.art)|*.ART|Все файлы (*.*)|*.*";
const char* const goods_title = "Открыть файл артикулов";
// The filter as the window's dialogs offer it, CSV beside the table's own kind.
const char* const goods_filter_with_csv =
    "Файлы артикулов(*.art)|*.ART|Файлы CSV (*.csv)|*.CSV|Все файлы (*.*)|*.*";
const char* const goods_save_title = "Сохранить файл артикулов";

} // namespace

class GridFilesTest : public QObject {
    Q_OBJECT
private slots:
    void save_then_open_back() {
        sim_fixture sim(sample_register());
        answering_dialog dialog;
        client c(sim.port(), "DEMO1", &dialog);
        message_answerer user;
        QVERIFY(c.connect(user, "DEMO1"));
        const QString folder = c.here.path();

        std::string expected;
        for (int r = 1; r <= 3; ++r) {
            expected += file_line(sim.read_record("DEMO1", 0, r));
        }
        QVERIFY(c.in_goods_window([&](TForm3& g) {
            read_three(g);
            dialog.answers = {path_of(folder + u("/goods.txt"))};
            QTest::mouseClick(g.Button2, Qt::LeftButton);
            QCOMPARE(dialog.uses.size(), std::size_t{1});
            QVERIFY(dialog.uses[0].save);
            QCOMPARE(dialog.uses[0].filter, cp(goods_filter_with_csv));
            QCOMPARE(dialog.uses[0].title, cp(goods_save_title));
            QCOMPARE(g.StatusLabel->text(), u("Сохранено записей: 3, файл goods.ART"));
            QVERIFY(!g.Button6->isEnabled());
            QVERIFY(g.Button2->isEnabled());

            // Into rows 4 ... 6 now; rows 1 ... 3 keep what the read gave them.
            g.Edit2->setText(u("4"));
            g.Edit3->setText(u("6"));
            dialog.answers = {path_of(folder + u("/goods.ART"))};
            QTest::mouseClick(g.Button3, Qt::LeftButton);
            QCOMPARE(dialog.uses.size(), std::size_t{2});
            QVERIFY(!dialog.uses[1].save);
            QCOMPARE(dialog.uses[1].title, cp(goods_title));
            QCOMPARE(g.StatusLabel->text(), u("Загружено записей: 3, файл goods.ART"));
            for (int r = 1; r <= 3; ++r) {
                QCOMPARE(grid_row(g, r + 3), sim.read_record("DEMO1", 0, r));
                QCOMPARE(grid_row(g, r), sim.read_record("DEMO1", 0, r));
            }
            QCOMPARE(g.model().index(4, 2).data().toString(), u("Хліб білий"));
            QCOMPARE(g.Edit2->text(), u("4"));
            QCOMPARE(g.Edit3->text(), u("6"));
            QVERIFY(g.Button4->isEnabled());
            QVERIFY(!g.Button6->isEnabled());
        }));
        // The table's own extension, CR LF line ends, the register's code page byte for byte.
        QVERIFY(!QFile::exists(folder + u("/goods.txt")));
        const std::string bytes = read_bytes(folder + u("/goods.ART"));
        QCOMPARE(bytes, expected);
        QVERIFY(bytes.find(cp("Хліб білий")) != std::string::npos);
        QCOMPARE(user.texts, QStringList{u("Успешно!")});
        QCOMPARE(stored_row(c.goods(), 3), sim.read_record("DEMO1", 0, 1));
        QCOMPARE(c.goods().get_interval_start(), 4);
    }

    // A name ending in .csv is written as CSV with the separator Kaltrix.ini names, its name
    // kept, and read back whatever its separator; a UTF-8 table file reads as the 1251 one.
    void csv_and_utf8_files_beside_the_table_file() {
        sim_fixture sim(sample_register());
        answering_dialog dialog;
        client c(sim.port(), "DEMO1", &dialog);
        message_answerer user;
        QVERIFY(c.connect(user, "DEMO1"));
        const QString folder = c.here.path();
        write_bytes(folder + u("/Kaltrix.ini"), "[Communication]\r\nCsvSeparator=;\r\n");
        QVERIFY(c.in_goods_window([&](TForm3& g) {
            read_three(g);
            dialog.answers = {path_of(folder + u("/goods.csv"))};
            QTest::mouseClick(g.Button2, Qt::LeftButton);
            g.Edit2->setText(u("4"));
            g.Edit3->setText(u("6"));
            dialog.answers = {path_of(folder + u("/goods.csv"))};
            QTest::mouseClick(g.Button3, Qt::LeftButton);
            for (int r = 1; r <= 3; ++r) {
                QCOMPARE(grid_row(g, r + 3), sim.read_record("DEMO1", 0, r));
            }
            // The table file as a Linux editor saves it: UTF-8 with a byte order mark.
            write_bytes(folder + u("/utf8.ART"),
                        "\xEF\xBB\xBF" + cp1251_to_utf8(file_line(sim.read_record("DEMO1", 0, 2))));
            g.Edit2->setText(u("7"));
            g.Edit3->setText(u("7"));
            dialog.answers = {path_of(folder + u("/utf8.ART"))};
            QTest::mouseClick(g.Button3, Qt::LeftButton);
            QCOMPARE(grid_row(g, 7), sim.read_record("DEMO1", 0, 2));
        }));
        QVERIFY(!QFile::exists(folder + u("/goods.ART")));
        const std::string csv = read_bytes(folder + u("/goods.csv"));
        QVERIFY2(csv.starts_with("Код;Название;Цена;"), csv.c_str());
        QVERIFY(csv.find("Хліб білий") != std::string::npos);
        QCOMPARE(user.texts, QStringList{u("Успешно!")});
    }

    void cancelled_open_still_refreshes() {
        sim_fixture sim(sample_register());
        answering_dialog dialog;
        client c(sim.port(), "DEMO1", &dialog);
        message_answerer user;
        QVERIFY(c.connect(user, "DEMO1"));
        QVERIFY(c.in_goods_window([&](TForm3& g) {
            read_three(g);
            // Typed into the grid only; the table still holds what was read.
            QVERIFY(g.model().setData(g.model().index(2, 1), u("999")));
            g.Edit2->setText(u("2"));
            QTest::mouseClick(g.Button3, Qt::LeftButton);
            QCOMPARE(dialog.uses.size(), std::size_t{1});
            QCOMPARE(g.grid().cell(1, 2), sim.read_record("DEMO1", 0, 2)[0]);
            QCOMPARE(g.Edit2->text(), u("2"));
            QCOMPARE(g.Edit3->text(), u("3"));
            QVERIFY(g.Button4->isEnabled());
        }));
        QCOMPARE(c.goods().get_interval_start(), 2); // stored before the dialog
        QCOMPARE(user.texts, QStringList{u("Успешно!")});
    }

    // A file that is not text: the window shows the refusal, and its grid, the table and the
    // buttons stay as they were.
    void open_refuses_a_file_that_is_not_text() {
        sim_fixture sim(sample_register());
        answering_dialog dialog;
        client c(sim.port(), "DEMO1", &dialog);
        message_answerer user;
        QVERIFY(c.connect(user, "DEMO1"));
        const QString chosen = c.here.path() + u("/goods.ART");
        write_bytes(chosen, std::string("901;x;") + '\0' + ";;;;;;;;\r\n902;y;;;;;;;;;\r\n");
        QVERIFY(c.in_goods_window([&](TForm3& g) {
            read_three(g);
            std::vector<std::vector<std::string>> shown;
            for (int r = 1; r <= 6; ++r) {
                shown.push_back(grid_row(g, r));
            }
            g.Edit2->setText(u("4"));
            g.Edit3->setText(u("5"));
            dialog.answers = {path_of(chosen)};
            QTest::mouseClick(g.Button3, Qt::LeftButton);
            QCOMPARE(dialog.uses.size(), std::size_t{1});
            for (int r = 1; r <= 6; ++r) {
                QCOMPARE(grid_row(g, r), shown[static_cast<std::size_t>(r - 1)]);
            }
            QVERIFY(g.Button3->isEnabled());
            QVERIFY(g.Button4->isEnabled());
            QVERIFY(!g.Button6->isEnabled());
        }));
        QCOMPARE(user.texts,
                 (QStringList{u("Успешно!"),
                              u("Файл не является текстовым файлом таблицы: ") + chosen}));
        for (int r = 1; r <= 3; ++r) {
            QCOMPARE(stored_row(c.goods(), r - 1), sim.read_record("DEMO1", 0, r));
        }
        QVERIFY(c.goods().find_row(3) == nullptr);
        QVERIFY(c.goods().find_row(4) == nullptr);
    }

    void failed_save_names_the_file_as_chosen() {
        sim_fixture sim(sample_register());
        answering_dialog dialog;
        client c(sim.port(), "DEMO1", &dialog);
        message_answerer user;
        QVERIFY(c.connect(user, "DEMO1"));
        const QString chosen = c.here.path() + u("/нет такой папки/goods.txt");
        QVERIFY(c.in_goods_window([&](TForm3& g) {
            read_three(g);
            dialog.answers = {path_of(chosen)};
            QTest::mouseClick(g.Button2, Qt::LeftButton);
            QVERIFY(g.Button2->isEnabled());
            QVERIFY(g.Button9->isEnabled());
            QVERIFY(!g.Button6->isEnabled());
        }));
        QCOMPARE(user.texts, (QStringList{u("Успешно!"), u("Невозможно открыть файл ") + chosen +
                                                             u(" (No such file or directory)")}));
        QVERIFY(!QFileInfo::exists(QFileInfo(chosen).absolutePath()));
    }

    // The window's own dialogs: the table's filter and title, no question before replacing a
    // file, the folder kept from one use to the next and made the current directory, which
    // moves no settings file.
    void the_windows_own_dialogs() {
        sim_fixture sim(sample_register());
        client c(sim.port(), "DEMO1");
        message_answerer user;
        QVERIFY(c.connect(user, "DEMO1"));
        QVERIFY(QDir(c.here.path()).mkdir(u("out")));
        const QString out = c.here.file(u("out"));
        QStringList seen_filters;
        QString seen_title;
        QString second_folder;
        QString open_title;
        QVERIFY(c.in_goods_window([&](TForm3& g) {
            read_three(g);
            when_file_dialog([&](QFileDialog& d) {
                seen_filters = d.nameFilters();
                seen_title = d.windowTitle();
                d.setDirectory(out);
                type_file_name(d, u("goods.txt"));
                press_accept(d);
            });
            QTest::mouseClick(g.Button2, Qt::LeftButton);
            QCOMPARE(QDir::currentPath(), out);

            // Again, onto the file just written: the dialog opens where it was left, and asks
            // before the file is replaced.
            write_bytes(out + u("/goods.ART"), "old");
            when_file_dialog([&](QFileDialog& d) {
                second_folder = d.directory().absolutePath();
                type_file_name(d, u("goods.ART"));
                user.presses << u("Да");
                press_accept(d);
            });
            QTest::mouseClick(g.Button2, Qt::LeftButton);

            when_file_dialog([&](QFileDialog& d) {
                open_title = d.windowTitle();
                d.setDirectory(out);
                type_file_name(d, u("goods.ART"));
                press_accept(d);
            });
            g.Edit2->setText(u("11"));
            g.Edit3->setText(u("13"));
            QTest::mouseClick(g.Button3, Qt::LeftButton);
            QCOMPARE(grid_row(g, 11), sim.read_record("DEMO1", 0, 1));
        }));
        QCOMPARE(seen_title, u(goods_save_title));
        QCOMPARE(seen_filters, (QStringList{u("Файлы артикулов(*.art)"), u("Файлы CSV (*.csv)"),
                                            u("Все файлы (*.*)")}));
        QCOMPARE(second_folder, out);
        QCOMPARE(open_title, u(goods_title));
        QCOMPARE(user.texts,
                 (QStringList{u("Успешно!"), u("Файл goods.ART уже существует. Заменить его?")}));
        QCOMPARE(user.captions, (QStringList{u("Kaltrix"), u("Kaltrix")}));
        QCOMPARE(user.default_buttons, QStringList{u("Нет")});
        QVERIFY(read_bytes(out + u("/goods.ART"))
                    .starts_with(file_line(sim.read_record("DEMO1", 0, 1))));
        // Back in the main window, the settings file is still the one found at start-up.
        QTRY_VERIFY(QApplication::activeWindow() == &c.main());
        QCOMPARE(QString::fromStdString(c.main().state().settings_file.string()),
                 c.here.file(u("Kaltrix.ini")));
        QVERIFY(!QFile::exists(out + u("/Kaltrix.ini")));
    }

    void dialog_settings_between_uses() {
        QFileDialog dialog;
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        qt_file_dialog::prepare(dialog, cp(goods_filter), cp(goods_title));
        QCOMPARE(dialog.windowTitle(), u(goods_title));
        dialog.selectNameFilter(u("Все файлы (*.*)"));

        // Another table's filter: the second entry stays chosen.
        qt_file_dialog::prepare(dialog, cp("Файлы кассиров(*.opr)|*.OPR|Все файлы (*.*)|*.*"),
                                cp("Открыть файл кассиров"));
        QCOMPARE(dialog.nameFilters().size(), 2);
        QCOMPARE(dialog.selectedNameFilter(), u("Все файлы (*.*)"));
        QCOMPARE(dialog.windowTitle(), u("Открыть файл кассиров"));

        // A table without file texts: no filter in force, the dialog's own title.
        qt_file_dialog::prepare(dialog, "", "");
        QVERIFY(dialog.nameFilters().isEmpty() || dialog.nameFilters() == QStringList{u("*")});
        auto* files = dialog.findChild<QFileSystemModel*>();
        QVERIFY(files != nullptr);
        QCOMPARE(files->nameFilters(), QStringList{u("*")});
        QCOMPARE(dialog.windowTitle(), QFileDialog::tr("Save As"));
        QFileDialog open_dialog;
        qt_file_dialog::prepare(open_dialog, "", "");
        QCOMPARE(open_dialog.windowTitle(), QFileDialog::tr("Open"));
    }

    // A use that names a folder and the first filter (the logo window's way) gets both; a use
    // without them leaves the dialog where that one put it.
    void dialog_setup_of_a_use() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u("логотипы")));
        const QString folder = QDir(dir.path()).canonicalPath() + u("/логотипы");
        QFileDialog dialog;
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        qt_file_dialog::prepare(dialog, cp(goods_filter), cp(goods_title));
        dialog.selectNameFilter(u("Все файлы (*.*)"));

        qt_file_dialog::prepare(dialog, cp(goods_filter), cp(goods_title),
                                {.folder = path_of(folder), .first_filter = true});
        QCOMPARE(dialog.selectedNameFilter(), u("Файлы артикулов(*.art)"));
        QCOMPARE(dialog.directory().absolutePath(), folder);

        dialog.selectNameFilter(u("Все файлы (*.*)"));
        qt_file_dialog::prepare(dialog, cp(goods_filter), cp(goods_title));
        QCOMPARE(dialog.selectedNameFilter(), u("Все файлы (*.*)"));
        QCOMPARE(dialog.directory().absolutePath(), folder);
    }

    void write_changed_only_sends_the_rows_edited_or_opened_since_the_last_read_or_write() {
        struct changed_case {
            const char* name;
            const char* keys; // added to [Communication] of Kaltrix.ini
            bool gathered;
            std::vector<int> after_edits, again, after_open, after_read, after_short_open;
            const char* first_status; // after the first write
        };
        const std::vector<int> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        const changed_case cases[] = {
            {"changed rows only",
             "WriteChangedOnly=1\r\n",
             false,
             {3, 7},
             {},
             {1, 2},
             {},
             {1, 2, 3},
             "Записано изменённых записей: 2, без изменений: 8."},
            {"changed rows only, gathered",
             "WriteChangedOnly=1\r\nGatherWrites=1\r\n",
             true,
             {3, 7},
             {},
             {1, 2},
             {},
             {1, 2, 3},
             "Записано изменённых записей: 2, без изменений: 8."},
            {"every row, as by default", "", false, ten, ten, {1, 2}, {1, 2}, {1, 2, 3, 4, 5}, ""},
        };
        for (const changed_case& k : cases) {
            sim_fixture sim(sample_register());
            answering_dialog dialog;
            client c(sim.port(), "DEMO1", &dialog);
            write_bytes(c.here.file(u("Kaltrix.ini")),
                        std::string("[Communication]\r\nServerIP=127.0.0.1\r\nID_DEV=DEMO1\r\n") +
                            k.keys);
            message_answerer user;
            QVERIFY2(c.connect(user, "DEMO1"), k.name);
            const QString file = c.here.file(u("two.ART"));
            write_bytes(file, file_line({"1", "a", "1", "1", "1", "1", "0", "0", "1", "1"}) +
                                  file_line({"2", "b", "2", "2", "2", "2", "0", "0", "1", "2"}));
            std::size_t seen = 0;
            QVERIFY(c.in_goods_window([&](TForm3& g) {
                g.Edit3->setText(u("10"));
                QTest::mouseClick(g.Button9, Qt::LeftButton);
                QCOMPARE(new_writes(sim, seen), std::vector<int>{}); // a read marks nothing
                QVERIFY(g.model().setData(g.model().index(3, 3), u("99.99")));
                QVERIFY(g.model().setData(g.model().index(7, 2), u("x")));
                const std::size_t frames_before = sim.write_frames().size();
                QTest::mouseClick(g.Button4, Qt::LeftButton);
                const std::size_t frames = sim.write_frames().size() - frames_before;
                QCOMPARE(new_writes(sim, seen), k.after_edits);
                // GatherWrites=1: the records of the write share frames.
                QCOMPARE(frames, k.gathered ? std::size_t{1} : k.after_edits.size());
                QCOMPARE(g.StatusLabel->text(), u(k.first_status));
                QTest::mouseClick(g.Button4, Qt::LeftButton);
                QCOMPARE(new_writes(sim, seen), k.again);
                // Rows from a file count as changed.
                g.Edit3->setText(u("2"));
                dialog.answers = {path_of(file)};
                QTest::mouseClick(g.Button3, Qt::LeftButton);
                QTest::mouseClick(g.Button4, Qt::LeftButton);
                QCOMPARE(new_writes(sim, seen), k.after_open);
                // A read after them shows them as the register holds them.
                QTest::mouseClick(g.Button9, Qt::LeftButton);
                QTest::mouseClick(g.Button4, Qt::LeftButton);
                QCOMPARE(new_writes(sim, seen), k.after_read);
                QCOMPARE(sim.read_record("DEMO1", 0, 3).at(2), std::string("99.99"));
                QCOMPARE(sim.read_record("DEMO1", 0, 2).at(1), std::string("b"));
                // A file shorter than the interval fills its records and the one after them
                // (empty, as the grid then shows it); only those count as changed, not the
                // rows past them, which keep what they held.
                g.Edit3->setText(u("5"));
                dialog.answers = {path_of(file)};
                QTest::mouseClick(g.Button3, Qt::LeftButton);
                QTest::mouseClick(g.Button4, Qt::LeftButton);
                QCOMPARE(new_writes(sim, seen), k.after_short_open);
            }));
            // The connection, and for a changed-only write each time nothing had changed.
            const bool only_changed = k.again.empty();
            QStringList expected{u("Успешно!")};
            if (only_changed) {
                expected << u("Изменений нет — ничего не записано.")
                         << u("Изменений нет — ничего не записано.");
            }
            QCOMPARE(user.texts, expected);
            QCOMPARE(sim.read_record("DEMO1", 0, 3).at(1), std::string());
        }
    }
};

QTEST_MAIN(GridFilesTest)
#include "qtest_grid_files.moc"
