// "Сохранить" and "Открыть" as the grid window runs them: the headless window, the real
// ShowTable on a client state, real files in a temporary folder and a dialog that answers as
// a user would.
#include "app/client_state.h"
#include "editor/grid_fill.h"
#include "editor/headless_grid_view.h"
#include "editor/table_file_ops.h"
#include "link/tcp_channel.h"
#include "plain_files.h"
#include "recording_platform.h"
#include "scripted_dialog.h"
#include "tables/catalogue.h"
#include "temp_dir.h"
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kaltrix {
namespace {

namespace fs = std::filesystem;

using test::files_in;
using test::read_plain;
using test::write_plain;

// Cells past the end of the list stay as the constructor left them, so {"103", "a;b"} with 10
// columns gives a record whose last eight cells are written as empty. The list must not be longer
// than columns, because each index goes straight to set_cell.
t_base row_of(int columns, const std::vector<std::string>& cells) {
    t_base row(columns);
    for (std::size_t c = 0; c < cells.size(); ++c) {
        row.set_cell(static_cast<int>(c), cells[c]);
    }
    return row;
}

// Reads every column through get_cell, so two records compare equal when their cell texts agree.
// The row index counts from 0, one less than the record number shown in the grid.
std::vector<std::string> cells_of(const t& table, int row) {
    std::vector<std::string> cells;
    for (int c = 0; c < table.get_column_count(); ++c) {
        cells.push_back(table.get_row(row).get_cell(c));
    }
    return cells;
}

using test::scripted_dialog;

// Every test gets its own folder, window, client state and dialog, so nothing carries over between
// tests. Within one test they are shared: a loop over cases has to clear the messages, the dialog
// uses and the refresh count itself, or the next case sees the leftovers.
class table_file_ops_test : public ::testing::Test {
protected:
    test::temp_dir dir;
    test::recording_platform ui;
    headless_grid_view window;
    client_state state{std::make_unique<tcp_channel>()};
    // Holds on to the window, so window has to be declared before it.
    scripted_dialog dialog{window};
    int refreshes = 0;
    // Declared after window, ui, dialog and state because its initialiser uses all four and
    // members are built in declaration order. It is given the same stop_requested that the tests
    // set and check through state.
    table_file_context ctx{window, ui, dialog, state.transfer.buffer.stop_requested,
                           [this](t& table) {
                               // Counting here lets a test tell "the grid was redrawn once" from
                               // "the grid happens to look right". The redraw itself is the real
                               // ShowTable, which also moves state.current_table.
                               ++refreshes;
                               return ShowTable(state.current_table, window, table);
                           }};
    // These references point into state.tables, so they are good only while state lives. The
    // indexes used with put_row and get_row run from 0, while intervals and grid rows run from 1.
    t& goods = *state.tables.find(table_list::basic, 0);     // 10 columns, 14000 records
    t& discounts = *state.tables.find(table_list::basic, 3); // no file texts
    t& operators = *state.tables.find(table_list::basic, 2); // 3 columns, 30 records

    // A pattern no operation produces by itself: what every end must give back.
    const std::map<int, bool> before{{1, true},  {2, true},  {3, false}, {4, true},
                                     {8, false}, {9, false}, {10, true}, {16, true}};

    // A failed ASSERT here stops the test body from running. The file names expected below depend
    // on both facts: goods forces .ART, and discounts has no file texts.
    void SetUp() override {
        ASSERT_EQ(goods.get_default_ext(), ".ART");
        ASSERT_TRUE(discounts.get_file_filter().empty());
        for (const auto& [key, enabled] : before) {
            window.set_button_enabled(key, enabled);
        }
        // A stale request: both operations clear it at their end.
        state.transfer.buffer.stop_requested = 1;
    }

    // Checks more than the map it is given: the stop button must be off and the stop request back
    // at 0. The request is set to 1 before an operation so that the 0 can only come from the
    // operation.
    void expect_buttons_restored(const std::map<int, bool>& expected) const {
        for (const auto& [key, enabled] : expected) {
            EXPECT_EQ(window.button_enabled(key), enabled) << "button " << key;
        }
        EXPECT_FALSE(window.stop_enabled());
        EXPECT_EQ(state.transfer.buffer.stop_requested, 0);
    }

    void set_fields(const std::string& start, const std::string& end, const std::string& first) {
        window.set_interval_texts(start, end, first);
    }

    // What a read, write or open leaves in the table: data and the interval it covered.
    void store_interval(t& table, int start, int end, int first) {
        table.set_interval_start(start);
        table.set_interval_end(end);
        table.set_first_record(first);
    }

    // Takes record numbers from 1 and stores at index r - 1, so fill_goods(1, 3, "old") puts "old
    // 1" at index 0 and "old 3" at index 2. The "k" in the tenth cell makes the record end in a
    // filled column.
    void fill_goods(int from, int to, const std::string& tag) {
        for (int r = from; r <= to; ++r) {
            goods.put_row(r - 1, row_of(10, {tag + " " + std::to_string(r), cp("Хлеб"), "", "", "",
                                             "", "", "", "", "k"}));
        }
    }

    // The message with the system's reason for the failure.
    std::string message_named(const fs::path& chosen, const std::string& reason) const {
        // Callers pass the path as the dialog answered it, not the path after the extension rule:
        // a save chosen as goods.txt is reported as goods.txt even though goods.ART is the target.
        return "Невозможно открыть файл " + chosen.string() + " (" + reason + ")";
    }
};

TEST_F(table_file_ops_test, save_writes_the_stored_interval_under_the_tables_extension) {
    goods.put_row(0, row_of(10, {"101", cp("Хлеб"), "2.50", "", "", "", "", "", "", "X"}));
    // Index 1 is left out on purpose: a record inside the interval that was never stored must
    // still produce a line, or the later records would move up by one when the file is read back.
    goods.put_row(2, row_of(10, {"103", "a;b"}));
    store_interval(goods, 1, 3, 1);
    // The fields say something else by now; only Edit4 counts, for the first-record check.
    set_fields("5", "9", "1");
    // A copy, not a reference, so the comparisons at the end would notice a save that changed the
    // interval or added rows to the table.
    const t kept = goods;
    dialog.answers = {dir.path() / "goods.txt"};

    EXPECT_EQ(SaveTableFile(ctx, goods), file_result::done);

    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"goods.ART"});
    // Each cell is followed by a separator, the last one included, so an empty record of 10
    // columns is ten semicolons. The semicolon inside "a;b" is written as it is, which gives the
    // third line eleven.
    EXPECT_EQ(read_plain(dir.path() / "goods.ART"), "101;" + cp("Хлеб") + ";2.50;;;;;;;X;\r\n" +
                                                        ";;;;;;;;;;\r\n" + "103;a;b;;;;;;;;;\r\n");
    EXPECT_TRUE(ui.messages().empty()) << "no message reports success";
    ASSERT_EQ(dialog.uses.size(), 1u);
    EXPECT_TRUE(dialog.uses[0].save);
    EXPECT_EQ(dialog.uses[0].filter, goods.get_file_filter());
    EXPECT_EQ(dialog.uses[0].title, cp("Сохранить файл артикулов"));
    EXPECT_TRUE(dialog.uses[0].buttons_disabled);
    EXPECT_TRUE(dialog.uses[0].stop_enabled);
    EXPECT_TRUE(dialog.uses[0].left_as_it_was());
    expect_buttons_restored(before);
    // A save leaves the table alone, so there is nothing to redraw.
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(goods.get_interval_start(), kept.get_interval_start());
    EXPECT_EQ(goods.get_interval_end(), kept.get_interval_end());
    EXPECT_EQ(goods.rows().size(), kept.rows().size());
}

TEST_F(table_file_ops_test, save_names_the_file_by_the_extension_rule) {
    // The table is a pointer so that one list can mix goods, which has an extension, with
    // discounts, which has none.
    struct case_t {
        const char* what;
        t* table;
        std::string chosen;  // under the temporary folder
        std::string written; // likewise
        save_naming naming;
    };
    // The dot in the folder name is the trap: a rule that cut the whole path at its last dot would
    // turn data.old/goods into data.ART. The folder must exist before the save, which fails when
    // the folder is missing.
    fs::create_directory(dir.path() / "data.old");
    const std::vector<case_t> cases{
        {"typed extension replaced", &goods, "goods.txt", "goods.ART",
         save_naming::default_extension},
        {"no extension: appended", &goods, "plain", "plain.ART", save_naming::default_extension},
        {"a dotted folder is not an extension", &goods, "data.old/goods", "data.old/goods.ART",
         save_naming::default_extension},
        {"no file texts: the extension goes", &discounts, "x.txt", "x",
         save_naming::default_extension},
        {"as chosen: nothing forced", &goods, "exact.txt", "exact.txt", save_naming::as_chosen},
    };
    // The files pile up in one folder over the cases and are listed together at the end, so a
    // stray file from any case would show there.
    for (const case_t& c : cases) {
        t& table = *c.table;
        // Only the first two cells are filled, which makes the expected line depend on the column
        // count alone: "1;2;" and then one separator for each remaining column, eight of them for
        // goods.
        table.put_row(0, row_of(table.get_column_count(), {"1", "2"}));
        store_interval(table, 1, 1, 1);
        dialog.uses.clear();
        dialog.answers = {dir.path() / c.chosen};

        EXPECT_EQ(SaveTableFile(ctx, table, c.naming), file_result::done) << c.what;
        const fs::path written = dir.path() / c.written;
        EXPECT_TRUE(fs::is_regular_file(written)) << c.what;
        EXPECT_EQ(read_plain(written),
                  "1;2;" +
                      std::string(static_cast<std::size_t>(table.get_column_count() - 2), ';') +
                      "\r\n")
            << c.what;
        // When the rule changes the name, the name as typed must not appear as a second file. The
        // as_chosen case is left out, since there both names are the same.
        if (c.chosen != c.written) {
            EXPECT_FALSE(fs::exists(dir.path() / c.chosen)) << c.what;
        }
        ASSERT_EQ(dialog.uses.size(), 1u) << c.what;
        EXPECT_EQ(dialog.uses[0].filter, table.get_file_filter()) << c.what;
        EXPECT_EQ(dialog.uses[0].title, save_dialog_title(table.get_dialog_title())) << c.what;
    }
    // The listing shows the folder data.old but not the goods.ART inside it, which is checked by
    // its full path in the loop.
    EXPECT_EQ(files_in(dir.path()),
              (std::vector<std::string>{"data.old", "exact.txt", "goods.ART", "plain.ART", "x"}));
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(table_file_ops_test, save_refusals_ask_for_no_file_and_restore_the_buttons) {
    struct case_t {
        const char* what;
        bool has_data;
        int start, end; // stored with the table
        std::string edit4;
        std::string message; // UTF-8; empty: the save goes ahead
    };
    // The first-record check asks whether the interval, moved to start at Edit4, still ends within
    // the table. Records 1 ... 3 span two steps, so 13998 ends at 14000 and passes, while 13999
    // would end at 14001. The third case's 14001 is one past the last record in the same way.
    const std::vector<case_t> cases{
        {"no data", false, 1, 3, "1", "Данные отсутствуют!!!"},
        // Typing sets has_data, but the interval stays 0 ... 0 until a read, write or open.
        {"typed into, never read", true, 0, 0, "1", "Проверьте интервал кодирования!!!"},
        {"stored end beyond the table", true, 1, 14001, "1", "Проверьте интервал кодирования!!!"},
        {"bad interval wins over a bad Edit4", true, 3, 2, "x",
         "Проверьте интервал кодирования!!!"},
        {"Edit4 too high for the stored interval", true, 1, 3, "13999",
         "Проверьте номер первой записи в ЭККА!!!"},
        {"Edit4 just high enough", true, 1, 3, "13998", ""},
        {"Edit4 no number", true, 1, 3, "x", "«x» — не целое число"},
    };
    for (const case_t& c : cases) {
        ui.clear();
        dialog.uses.clear();
        dialog.answers = {dir.path() / "out.txt"};
        // Set directly, without storing a row, so that the flag and the interval can be combined
        // freely, including a table that claims data but holds no rows.
        goods.set_has_data(c.has_data);
        store_interval(goods, c.start, c.end, 1);
        // The interval fields hold a valid range throughout, so a refusal about the interval can
        // only come from the values stored in the table.
        set_fields("1", "14000", c.edit4);
        // Raised again for every case because the operation before it cleared it; without this the
        // check for 0 would pass even if a refusal left the request standing.
        state.transfer.buffer.stop_requested = 1;

        const file_result result = SaveTableFile(ctx, goods);
        if (c.message.empty()) {
            EXPECT_EQ(result, file_result::done) << c.what;
            EXPECT_TRUE(ui.messages().empty()) << c.what;
            // No rows stored: three lines of ten separators.
            EXPECT_EQ(read_plain(dir.path() / "out.ART"),
                      ";;;;;;;;;;\r\n;;;;;;;;;;\r\n;;;;;;;;;;\r\n")
                << c.what;
            // Removed so that the empty-folder check below holds for this case as for the refused
            // ones.
            fs::remove(dir.path() / "out.ART");
        } else {
            EXPECT_EQ(result, file_result::refused) << c.what;
            EXPECT_EQ(ui.texts_utf8(), std::vector<std::string>{c.message}) << c.what;
            EXPECT_TRUE(dialog.uses.empty()) << c.what << ": the dialog is not shown";
        }
        EXPECT_TRUE(files_in(dir.path()).empty()) << c.what;
        expect_buttons_restored(before);
    }
}

// No answer is queued, and the scripted dialog then acts as a user who cancels. The dialog is
// still shown once, because the data and the interval are in order.
TEST_F(table_file_ops_test, cancelled_save_writes_nothing) {
    fill_goods(1, 2, "r");
    store_interval(goods, 1, 2, 1);
    EXPECT_EQ(SaveTableFile(ctx, goods), file_result::cancelled);
    EXPECT_EQ(dialog.uses.size(), 1u);
    EXPECT_TRUE(files_in(dir.path()).empty());
    EXPECT_TRUE(ui.messages().empty());
    expect_buttons_restored(before);
}

// The old file is truncated only by a complete new one: a save that fails half-way names the
// file as chosen and leaves the old one byte for byte.
TEST_F(table_file_ops_test, failed_save_names_the_chosen_file_and_keeps_the_old_one) {
    const std::string old = "101;" + cp("Хлеб") + ";;;;;;;;;\r\n";
    write_plain(dir.path() / "goods.ART", old);
    // A record here takes at least 22 bytes, so 1000 of them come to over 22000 and run well past
    // the 4096 bytes allowed below. With few records the save would fit and succeed.
    fill_goods(1, 1000, "new");
    store_interval(goods, 1, 1000, 1);

    // A file size limit binds every user, root included: the write stops part-way.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    small.rlim_cur = 4096;
    // By default this signal ends the process when a write passes the limit. Ignored, the write
    // fails with EFBIG instead, which is the error the save has to report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    dialog.answers = {dir.path() / "goods.txt"};
    // The result is only kept here and checked after the limit and the signal handler are put
    // back, so the limit covers nothing but the save.
    const file_result result = SaveTableFile(ctx, goods);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(result, file_result::failed);
    // The message gives goods.txt, the user's choice, although the file being replaced is
    // goods.ART.
    EXPECT_EQ(ui.texts_utf8(), std::vector<std::string>{
                                   message_named(dir.path() / "goods.txt", std::strerror(EFBIG))});
    EXPECT_EQ(read_plain(dir.path() / "goods.ART"), old);
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"goods.ART"}) << "no temporary left";
    expect_buttons_restored(before);

    // A folder that does not exist.
    ui.clear();
    // The rows and the stored interval from the first half are still in place, so this save also
    // gets past its checks and fails only at the file.
    dialog.uses.clear();
    dialog.answers = {dir.path() / "missing" / "goods"};
    EXPECT_EQ(SaveTableFile(ctx, goods), file_result::failed);
    EXPECT_EQ(ui.texts_utf8(), std::vector<std::string>{message_named(
                                   dir.path() / "missing" / "goods", std::strerror(ENOENT))});
}

// Runs body in a child process as the user "nobody" (a read-only folder does not stop root)
// and gives its exit status, or nullopt when the child cannot change its user.
std::optional<int> run_as_nobody(const std::function<int()>& body) {
    // The child works on a copy of the memory: whatever body changes in the table, the window or
    // the messages is lost to the parent, and the exit status is the only report. Files it touches
    // are real and can be checked afterwards.
    const pid_t pid = ::fork();
    if (pid < 0) {
        return std::nullopt;
    }
    // The child leaves through _exit in every case, so it runs none of the exit handlers or static
    // destructors it inherited from the test program.
    if (pid == 0) {
        // The group is changed before the user, because after setuid the process no longer has the
        // right to change its group. A process that is not root skips both and runs body as it is.
        // Status 77 is reserved for a failed change, so body must not return it.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(77);
        }
        ::_exit(body());
    }
    int status = 0;
    // waitpid can come back early when a signal interrupts it; the loop waits again until the
    // child's status is there.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 77) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

TEST_F(table_file_ops_test, save_into_a_read_only_folder_keeps_the_old_file) {
    const fs::path folder = dir.path() / "locked";
    fs::create_directory(folder);
    const std::string old = "101;" + cp("Хлеб") + ";;;;;;;;;\r\n";
    write_plain(folder / "goods.ART", old);
    // The old file is writable by its owner, so overwriting it in place would succeed. The failure
    // expected below therefore comes from the folder, which refuses the new file the save needs to
    // create first.
    fs::permissions(folder / "goods.ART", fs::perms::owner_read | fs::perms::owner_write |
                                              fs::perms::group_read | fs::perms::others_read);
    // The user's own file, writable by the user, in a folder that takes no new files.
    if (::geteuid() == 0) {
        // Under root the child becomes user 65534, so the file is handed to that user to make it
        // the child's own.
        ASSERT_EQ(::chown((folder / "goods.ART").c_str(), 65534, 65534), 0);
    }
    // The child must be able to pass through the outer folder to reach "locked"; otherwise the
    // save would fail for a different reason with the same error code.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec); // 0555
    // Filled before the fork, so the child finds the rows and the interval in its copy of the
    // table.
    fill_goods(1, 5, "new");
    store_interval(goods, 1, 5, 1);
    dialog.answers = {folder / "goods.txt"};

    // The child reports: 0 the save failed with the right message, 1 it was taken for done,
    // 2 the message was wrong.
    const std::string expected = message_named(folder / "goods.txt", std::strerror(EACCES));
    // gtest checks made in the child would not count in the parent, so the body turns its findings
    // into numbers.
    const std::optional<int> status = run_as_nobody([&] {
        if (SaveTableFile(ctx, goods) != file_result::failed) {
            return 1;
        }
        return ui.texts_utf8() == std::vector<std::string>{expected} ? 0 : 2;
    });
    // Restored before the skip and the checks, so that whichever way the test ends the folder can
    // be listed and removed.
    fs::permissions(folder, fs::perms::owner_all);
    if (!status) {
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    }
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(read_plain(folder / "goods.ART"), old);
    EXPECT_EQ(files_in(folder), std::vector<std::string>{"goods.ART"});
}

TEST_F(table_file_ops_test, open_reads_the_typed_interval_and_refreshes_the_grid) {
    // The old records reach beyond the interval on both sides, which shows that records 1 ... 4
    // and 11 ... 12 are not touched.
    fill_goods(1, 12, "old");
    store_interval(goods, 1, 12, 1);
    // Switched off first, so that finding it on at the end proves the refresh enabled it.
    window.set_button_enabled(write_button, false);
    std::string file;
    for (int k = 1; k <= 8; ++k) { // two lines more than the interval takes
        file += "new " + std::to_string(k) + ";" + cp("Сыр") + ";;;;;;;;n;\r\n";
    }
    write_plain(dir.path() / "six.ART", file);
    set_fields("5", "10", "3");
    dialog.answers = {dir.path() / "six.ART"};

    EXPECT_EQ(OpenTableFile(ctx, goods), file_result::done);

    EXPECT_TRUE(ui.messages().empty());
    ASSERT_EQ(dialog.uses.size(), 1u);
    EXPECT_FALSE(dialog.uses[0].save);
    EXPECT_EQ(dialog.uses[0].filter, goods.get_file_filter());
    EXPECT_EQ(dialog.uses[0].title, goods.get_dialog_title());
    EXPECT_TRUE(dialog.uses[0].buttons_disabled);
    EXPECT_TRUE(dialog.uses[0].left_as_it_was());
    EXPECT_EQ(goods.get_interval_start(), 5);
    EXPECT_EQ(goods.get_interval_end(), 10);
    EXPECT_EQ(goods.get_first_record(), 3);
    for (int r = 1; r <= 12; ++r) {
        const bool inside = r >= 5 && r <= 10;
        // The first line of the file goes to the first record of the interval, not to record 1:
        // record 5 gets "new 1", record 10 gets "new 6", and record 11 keeps "old 11".
        const std::string code =
            inside ? "new " + std::to_string(r - 4) : "old " + std::to_string(r);
        EXPECT_EQ(goods.get_row(r - 1).get_cell(0), code) << "row " << r;
        // The grid keeps row 0 and column 0 for its headings, so the cell at index 0 of stored row
        // r - 1 appears in column 1 of grid row r.
        EXPECT_EQ(window.grid().cell(1, r), code) << "grid row " << r;
        EXPECT_EQ(window.grid().cell(2, r), inside ? cp("Сыр") : cp("Хлеб")) << "grid row " << r;
    }
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(state.current_table, &goods);
    EXPECT_EQ(window.start_text(), "5");
    EXPECT_EQ(window.end_text(), "10");
    EXPECT_EQ(window.first_text(), "3");
    // Restored as before, then "Записать в ЭККА" enabled because the table holds data.
    std::map<int, bool> after = before;
    // Indexing the map sets the entry or adds it, so the check covers this button whether or not
    // the pattern in before names it.
    after[write_button] = true;
    expect_buttons_restored(after);
}

// Unlike a save, an open takes the interval from the fields and stores it before checking it. A
// refused interval therefore stays in the table, and only the rows and the grid are left as they
// were.
TEST_F(table_file_ops_test, open_refusals_store_the_interval_and_do_not_refresh) {
    struct case_t {
        const char* what;
        std::string start, end, first;
        std::string message; // UTF-8
        int stored_start, stored_end, stored_first;
    };
    // In the third case ten records starting at 13992 would end at 14001, one past the table;
    // 13991 would just fit. In the last case the valid start "1" is not stored either, so all
    // three fields must be read as numbers before the first is stored.
    const std::vector<case_t> cases{
        {"start 0", "0", "5", "1", "Проверьте интервал кодирования!!!", 0, 5, 1},
        {"end before start", "6", "5", "1", "Проверьте интервал кодирования!!!", 6, 5, 1},
        {"first record too high", "1", "10", "13992", "Проверьте номер первой записи в ЭККА!!!", 1,
         10, 13992},
        // A field that is no number stores nothing.
        {"no number", "1", "a5", "1", "«a5» — не целое число", 7, 8, 9},
    };
    write_plain(dir.path() / "f.ART", "a;;;;;;;;;;\r\n");
    for (const case_t& c : cases) {
        ui.clear();
        dialog.uses.clear();
        dialog.answers = {dir.path() / "f.ART"};
        // The values 7, 8 and 9 occur in no field, so a stored number shows at once whether it was
        // overwritten.
        store_interval(goods, 7, 8, 9);
        set_fields(c.start, c.end, c.first);
        window.set_button_enabled(write_button, false);
        state.transfer.buffer.stop_requested = 1;

        EXPECT_EQ(OpenTableFile(ctx, goods), file_result::refused) << c.what;
        EXPECT_EQ(ui.texts_utf8(), std::vector<std::string>{c.message}) << c.what;
        EXPECT_TRUE(dialog.uses.empty()) << c.what;
        EXPECT_EQ(goods.get_interval_start(), c.stored_start) << c.what;
        EXPECT_EQ(goods.get_interval_end(), c.stored_end) << c.what;
        EXPECT_EQ(goods.get_first_record(), c.stored_first) << c.what;
        // No row was ever put into goods in this test, so a single stored row would mean the file
        // was read in spite of the refusal.
        EXPECT_TRUE(goods.rows().empty()) << c.what;
        EXPECT_EQ(refreshes, 0) << c.what;
        std::map<int, bool> after = before;
        after[write_button] = false;
        expect_buttons_restored(after);
    }
}

TEST_F(table_file_ops_test, open_of_a_missing_file_changes_no_row_and_does_not_refresh) {
    // These rows are in the interval the open asks for, so reading that cleared or replaced rows
    // before opening the file would show.
    fill_goods(1, 3, "old");
    window.set_button_enabled(write_button, false);
    set_fields("1", "3", "1");
    const fs::path missing = dir.path() / "missing.ART";
    dialog.answers = {missing};

    EXPECT_EQ(OpenTableFile(ctx, goods), file_result::failed);
    EXPECT_EQ(ui.texts_utf8(),
              std::vector<std::string>{message_named(missing, std::strerror(ENOENT))});
    EXPECT_EQ(goods.get_row(0).get_cell(0), "old 1");
    EXPECT_EQ(refreshes, 0);
    std::map<int, bool> after = before;
    after[write_button] = false; // as before the operation, although the table has data
    expect_buttons_restored(after);
}

// A file that is not text is refused before a row is stored: the table and the grid stay as
// they were, without a refresh. Tab, Ctrl-Z and the code page 1251 bytes are text.
TEST_F(table_file_ops_test, open_refuses_a_file_that_is_not_text_and_keeps_table_and_grid) {
    struct case_t {
        const char* what;
        std::string bytes;
        bool text;
    };
    // The bytes with NULs need care: one is appended as a character and the other string is given
    // its length of 16, because building a string from a plain literal stops at the first NUL.
    const std::vector<case_t> cases{
        {"a NUL in the middle", std::string("new 1;a;") + '\0' + ";;;;;;;;\r\nnew 2;;;;;;;;;;\r\n",
         false},
        {"a control character", "new 1;\x02;;;;;;;;;\r\n", false},
        {"DEL", "new 1;\x7f;;;;;;;;;\r\n", false},
        {"the start of a BMP picture", std::string("BM6\0\0\0\0\0\0\x00\x36\0\0\0(\0", 16), false},
        {"tab, code page 1251, Ctrl-Z", "new 1;\t" + cp("Сыр") + "\xFF;a b;;;;;;;;\r\n\x1a", true},
    };
    const fs::path path = dir.path() / "in.ART";
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        write_plain(path, c.bytes);
        fill_goods(1, 3, "old");
        // The grid has to show the old rows before the open, or the check that it stayed the same
        // would mean nothing. The buttons are set afterwards, so whatever the drawing did to them
        // is overwritten. This direct call does not raise the refresh count.
        ShowTable(state.current_table, window, goods);
        for (const auto& [key, enabled] : before) {
            window.set_button_enabled(key, enabled);
        }
        window.set_button_enabled(write_button, false);
        state.transfer.buffer.stop_requested = 1;
        set_fields("1", "3", "1");
        ui.clear();
        refreshes = 0;
        dialog.answers = {path};
        dialog.uses.clear();

        const file_result result = OpenTableFile(ctx, goods);

        std::map<int, bool> after = before;
        // Only the accepted file leads to a refresh, and the refresh is what enables this button;
        // a refusal puts back the disabled state.
        after[write_button] = c.text;
        expect_buttons_restored(after);
        if (!c.text) {
            EXPECT_EQ(result, file_result::refused);
            EXPECT_EQ(ui.texts_utf8(),
                      std::vector<std::string>{"Файл не является текстовым файлом таблицы: " +
                                               path.string()});
            EXPECT_EQ(refreshes, 0);
            for (int r = 1; r <= 3; ++r) {
                EXPECT_EQ(goods.get_row(r - 1).get_cell(0), "old " + std::to_string(r));
                EXPECT_EQ(window.grid().cell(1, r), "old " + std::to_string(r));
            }
            continue;
        }
        EXPECT_EQ(result, file_result::done);
        EXPECT_TRUE(ui.messages().empty());
        EXPECT_EQ(refreshes, 1);
        // The tab and the byte FF must come through unchanged, and the space inside "a b" must not
        // split the cell.
        EXPECT_EQ(cells_of(goods, 0),
                  (std::vector<std::string>{"new 1", "\t" + cp("Сыр") + "\xFF", "a b", "", "", "",
                                            "", "", "", ""}));
        EXPECT_EQ(window.grid().cell(1, 1), "new 1");
        // Ctrl-Z ended the input: row 2 is the empty record the reader stores there.
        EXPECT_EQ(goods.get_row(1).get_cell(0), "");
        // Reading stops after the one empty record that marks the end of the input, so record 3
        // keeps its old content although it lies within the interval.
        EXPECT_EQ(goods.get_row(2).get_cell(0), "old 3");
    }
}

TEST_F(table_file_ops_test, cancelled_open_stores_the_interval_and_still_refreshes) {
    // A table without data: the refresh puts the default interval back into the fields.
    set_fields("3", "7", "2");
    window.set_button_enabled(write_button, false);
    // The interval is stored before the dialog appears, so cancelling does not undo it. The table
    // then holds 3 ... 7 while the fields show 1 ... 14000, because the refresh shows the default
    // for a table without data.
    EXPECT_EQ(OpenTableFile(ctx, goods), file_result::cancelled);
    EXPECT_EQ(goods.get_interval_start(), 3);
    EXPECT_EQ(goods.get_interval_end(), 7);
    EXPECT_EQ(goods.get_first_record(), 2);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(state.current_table, &goods);
    EXPECT_EQ(window.start_text(), "1");
    EXPECT_EQ(window.end_text(), "14000");
    EXPECT_EQ(window.first_text(), "1");
    EXPECT_EQ(window.record_counter(), "0001");
    // One heading row and 14000 records.
    EXPECT_EQ(window.grid().row_count(), 14001);
    EXPECT_TRUE(ui.messages().empty());
    std::map<int, bool> after = before;
    after[write_button] = false;
    expect_buttons_restored(after);

    // A table with data: the fields show the interval just stored, the rows come back and
    // "Записать в ЭККА" is enabled.
    operators.put_row(3, row_of(3, {"4", cp("Иванов"), "1"}));
    // Index 3 is record 4, which the refresh shows in grid row 4; the name, at cell index 1,
    // appears in column 2.
    set_fields("2", "5", "1");
    EXPECT_EQ(OpenTableFile(ctx, operators), file_result::cancelled);
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(state.current_table, &operators);
    EXPECT_EQ(window.start_text(), "2");
    EXPECT_EQ(window.end_text(), "5");
    EXPECT_EQ(window.grid().row_count(), 31);
    EXPECT_EQ(window.grid().cell(2, 4), cp("Иванов"));
    // The same map goes on from the first half, so apart from this button the second open must
    // leave the pattern as it was.
    after[write_button] = true;
    expect_buttons_restored(after);
}

TEST_F(table_file_ops_test, saved_and_opened_again_gives_the_same_cells) {
    for (int r = 1; r <= 40; ++r) {
        t_base row(10);
        for (int c = 0; c < 10; ++c) {
            // Leaves out every third cell, shifted by one from record to record: record 3 lacks
            // columns 0, 3, 6 and 9, record 4 lacks 2, 5 and 8. Each column is thus empty in some
            // records and filled in others, and r * 10 + c makes a shifted cell visible.
            if ((r + c) % 3 != 0) {
                row.set_cell(c, cp("Товар ") + std::to_string(r * 10 + c) + " \t\xB9\xFF");
            }
        }
        goods.put_row(r - 1, std::move(row));
    }
    store_interval(goods, 3, 40, 1);
    // Answers are taken in order, the first by the save and the second by the open. The save turns
    // round.txt into round.ART, so the open must name the file by its final name.
    dialog.answers = {dir.path() / "round.txt", dir.path() / "round.ART"};
    ASSERT_EQ(SaveTableFile(ctx, goods), file_result::done);

    catalogue other; // a goods table that never held these rows
    t& reopened = *other.find(table_list::basic, 0);
    // The file does not say which records it holds, so the fields must repeat the saved interval;
    // any other start would put the rows at other indexes.
    set_fields("3", "40", "1");
    ASSERT_EQ(OpenTableFile(ctx, reopened), file_result::done);
    for (int r = 3; r <= 40; ++r) {
        EXPECT_EQ(cells_of(reopened, r - 1), cells_of(goods, r - 1)) << "row " << r;
    }
    // These rows hold no cells at all, which is stricter than cells that read as empty: the open
    // must not create records outside its interval.
    EXPECT_TRUE(reopened.get_row(0).cells().empty());
    EXPECT_TRUE(reopened.get_row(1).cells().empty());
    // Saved again from the reopened table, the file is the same byte for byte.
    const std::string first_file = read_plain(dir.path() / "round.ART");
    dialog.answers.push_back(dir.path() / "again");
    // Works without setting an interval, because the open stored 3 ... 40 in the reopened table
    // and a save uses the stored one.
    ASSERT_EQ(SaveTableFile(ctx, reopened), file_result::done);
    EXPECT_EQ(read_plain(dir.path() / "again.ART"), first_file);
}

// The store and load hooks reach the disk; what they throw is a failure of the file only when
// it comes from std::filesystem or a file stream. Anything else goes on to the caller.
TEST_F(table_file_ops_test, only_failures_of_the_file_show_cannot_open_and_others_pass) {
    struct failure_case {
        const char* name;
        std::function<void()> fail; // run inside the hook
        const char* escapes;        // what() of the exception that comes out; nullptr: none
        std::string reason{};       // the reason the message gives when none escapes
    };
    const fs::path none = dir.path() / "none";
    // The first two fail on a path that does not exist and throw filesystem_error and
    // ios_base::failure. The stream's exception carries the general stream error code rather than
    // ENOENT, so its expected reason differs from the first.
    const std::vector<failure_case> cases{
        {"std::filesystem", [&] { static_cast<void>(fs::file_size(none)); }, nullptr,
         std::strerror(ENOENT)},
        {"a file stream",
         [&] {
             std::ifstream in;
             in.exceptions(std::ios::failbit);
             in.open(none);
         },
         nullptr, std::make_error_code(std::io_errc::stream).message()},
        {"a broken invariant", [] { throw std::logic_error("broken invariant"); },
         "broken invariant"},
        {"out of memory", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
    };
    const std::string old = "101;" + cp("Хлеб") + ";;;;;;;;;\r\n";
    for (const auto& c : cases) {
        for (const bool save : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (save ? ", save" : ", open"));
            ui.clear();
            refreshes = 0;
            for (const auto& [key, enabled] : before) {
                window.set_button_enabled(key, enabled);
            }
            state.transfer.buffer.stop_requested = 1;
            fill_goods(1, 3, "old");
            store_interval(goods, 1, 3, 1);
            set_fields("1", "3", "1");
            write_plain(dir.path() / "goods.ART", old);
            // Replaces the step that writes the file. The return after fail() would report
            // success, so a case that failed to throw would come out as done and fail the test.
            ctx.store = [&](const fs::path&, std::string_view) {
                c.fail();
                return true;
            };
            ctx.load = [&](const fs::path&, std::uint64_t) -> file_read {
                c.fail();
                return {.bytes = "new;"};
            };
            const fs::path chosen = dir.path() / (save ? "goods.txt" : "goods.ART");
            dialog.answers = {chosen};
            dialog.uses.clear();

            // Stays empty when an exception leaves the operation, which keeps that apart from each
            // of the results it can return.
            std::optional<file_result> result;
            try {
                result = save ? SaveTableFile(ctx, goods) : OpenTableFile(ctx, goods);
                EXPECT_EQ(c.escapes, nullptr) << "nothing escaped";
            } catch (const std::exception& e) {
                // Reached for the logic error and bad_alloc, which must arrive here unchanged,
                // with the text they were thrown with.
                ASSERT_NE(c.escapes, nullptr) << e.what();
                EXPECT_STREQ(e.what(), c.escapes);
            }
            if (c.escapes == nullptr) {
                EXPECT_EQ(result, file_result::failed);
                EXPECT_EQ(ui.texts_utf8(),
                          std::vector<std::string>{message_named(chosen, c.reason)});
            } else {
                EXPECT_TRUE(ui.messages().empty());
            }
            // Neither the file nor the table took anything; the buttons are back.
            EXPECT_EQ(read_plain(dir.path() / "goods.ART"), old);
            EXPECT_EQ(goods.get_row(0).get_cell(0), "old 1");
            EXPECT_EQ(refreshes, 0);
            // Holds for the escaping exceptions too: the buttons and the stop request must be put
            // back on the way out, not only on a normal return.
            expect_buttons_restored(before);
        }
    }
}

} // namespace
} // namespace kaltrix
