// TForm3 — the grid window (unit F_tabl)
#pragma once
#include "app/column_widths.h"
#include "app/selection.h"
#include "app/settings.h"
#include "base/button_states.h"
#include "editor/edit_history.h"
#include "editor/grid_view.h"
#include "gui/qt_button_panel.h"
#include "gui/qt_placement.h"
#include "gui/window_operation.h"
#include <QColor>
#include <QDialog>
#include <QModelIndex>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

class QAbstractButton;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableView;
class QToolButton;

namespace kaltrix {

class cell_delegate;
class file_dialog;
class grid_model;
class platform;
class link_display;
class row_marks;
class t;
struct client_state;
struct table_file_context;
struct transfer_context;

// What the grid window's four operation buttons run on the table they resolve. By default
// the transfers and the table files on the window's shared state (standard_operations).
struct table_operations {
    std::function<void(t&)> read;  // read_into_grid
    std::function<void(t&)> write; // write_table
    std::function<void(t&)> save;  // SaveTableFile
    std::function<void(t&)> open;  // OpenTableFile
};

// What the grid window works with, handed over by start-up.
struct grid_window_links {
    client_state& state;
    platform& ui;
    link_display& display; // the connection group a lost connection resets
    file_dialog& dialog;   // OpenDialog1 and SaveDialog1, shared with the logo window
    // The main window's choice in its lists; empty: no table selected.
    std::function<table_selection()> selection;
    // "Пакетная обработка"; empty: ticked.
    std::function<bool()> batch_write;
    std::function<void()> show_about; // the about box, without waiting
};

// The grid window: one register table as an editable grid, and the buttons that read,
// write, save and open it. The widgets are the single source of truth for the core, which
// sees them through grid_view.
class TForm3 : public QDialog, public qt_button_panel<grid_view> {
    Q_OBJECT
public:
    explicit TForm3(grid_window_links links, QWidget* parent = nullptr);
    ~TForm3() override;

    // Start-up leaves the standard operations; the window tests put their own in, to drive
    // the handlers' machinery (buttons, stop, failures) without a register.
    void set_table_operations(table_operations operations);
    // read_into_grid, write_table, SaveTableFile and OpenTableFile on the shared state, with
    // this window, the platform, the connection display and the file dialogs.
    table_operations standard_operations();

    // The table the read, write, save and open act on now; nullptr for none.
    t* selected_table() const;

    // Width of a grid column in pixels; column 0 is the fixed row-number column.
    int column_width(int column) const;
    grid_model& model() { return *model_; }

    // Components
    QTableView* StringGrid1;
    QGroupBox* GroupBox2;
    QLabel* Label1; // "Начало"
    QLabel* Label2; // "Конец"
    QLabel* Label3; // "Номер первой записи в ЭККА:"
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QCheckBox* CheckBox1;
    QLineEdit* Edit1;
    QProgressBar* ProgressBar1;
    QPushButton* Button6;  // "Стоп"
    QPushButton* Button4;  // "Записать в ЭККА"
    QPushButton* Button8;  // "Очистить"
    QPushButton* Button3;  // "Открыть"
    QPushButton* Button9;  // "Прочитать из ЭККА"
    QPushButton* Button16; // "Очистить таблицу"
    QPushButton* Button2;  // "Сохранить"
    QPushButton* Button10; // "О программе"
    QPushButton* Button1;  // "Закрыть"

    // Event handlers
    void Button9Click();
    void Button4Click();
    void Button2Click();
    void Button3Click();
    void Button6Click();
    void Button16Click();
    void Button10Click();
    void Button1Click();
    // Every key press that gives a character, in the grid or its in-place editor.
    void StringGrid1KeyPress(const QString& key);

    // Beyond the form's layout, in the free space left of the button block: the find bar
    // (Ctrl+F; F3 and Shift+F3 find the next and the previous cell holding its text, case
    // ignored) and a line for the grid's status messages.
    QWidget* FindBar;
    QLineEdit* FindEdit;
    QToolButton* FindClose; // closes the bar, as Escape does
    QLabel* StatusLabel;
    void show_find_bar();
    void hide_find_bar();
    // Ctrl+G: the row asked for becomes the current one, at the top of the grid.
    void ask_row_to_go_to();
    void go_to_row(int row);
    // The next (or previous) cell after the current one holding the find bar's text; false,
    // with a status message, when there is none.
    bool find_next(bool backwards = false);
    // Ctrl+C: the selected cells as tab-separated lines. Ctrl+V: such lines from the current
    // cell on; what lies beyond the table is dropped (a status message says how much). A
    // paste counts as typing; while an operation runs the grid takes none.
    void copy_cells();
    void paste_cells();
    // Double-click on a column divider, and the title context menu: the column, or every
    // column, as wide as its longest text. Widths set so or dragged by the user stay for
    // the table, in this run and the next ones.
    void fit_column_to_texts(int column);
    void fit_all_columns_to_texts();

    // Ctrl+Z and Ctrl+Y in the grid, and the cell context menu: typing, pastes and
    // "Очистить таблицу" undone and redone, back to the last read, open or choice of a
    // table. While an operation runs nothing is undone.
    QMenu* CellMenu;
    QAction* UndoAction; // "Отменить"
    QAction* RedoAction; // "Повторить"
    void undo_edit();
    void redo_edit();

    // Whether the grid window, or the program, may close now. While an operation runs the
    // status line says to wait or stop it (false). Changes neither written nor saved ask
    // first: "Записать" and "Сохранить в файл" run the write or the save and give true once
    // no change is left, "Закрыть без сохранения" true, "Отмена" false.
    bool may_close();
    // Rows typed or pasted into, neither written nor saved, and not given up by
    // "Закрыть без сохранения".
    bool unsaved_edits();

    // grid_view
    val_but& button_states() override { return button_states_; }
    std::string start_text() const override;
    std::string end_text() const override;
    std::string first_text() const override;
    void set_interval_texts(const std::string& start, const std::string& end,
                            const std::string& first) override;
    void set_record_counter(const std::string& text) override;
    void set_progress_range(int minimum, int maximum) override;
    void set_progress(int position) override;
    int progress() const override;
    const string_grid& grid() const override;
    void resize_grid(int columns, int rows) override;
    void edit_grid(const std::function<void(string_grid&)>& change) override;
    void set_cell(int column, int row, std::string text) override;
    void set_layout_table(std::int32_t table_number) override;
    void fit_column_to(int column, const std::string& text) override;
    void set_top_row(int row) override;
    int top_row() const override;
    bool reset_record_counter() const override { return reset_record_counter_; }
    void set_reset_record_counter(bool reset) override { reset_record_counter_ = reset; }
    std::string caption_prefix() const override { return caption_prefix_; }
    void set_caption(const std::string& caption) override;
    void repaint_now() override;
    void close_window() override;

    // True while one of the four operations runs.
    bool operation_running() const { return operation_->running(); }

    // The background of grid cell (column, row): a number column's cell whose text the
    // register would not read as a number, and rows edited, left unconfirmed or found
    // different by a write, or not read (holding text no read or open put there); invalid
    // for the plain one.
    QColor cell_tint(int column, int row) const;
    // Where the current table's grid rows came from.
    row_marks& marks();

public slots:
    // The close box and "Закрыть" come here (may_close). Asked for while an operation runs,
    // the window closes once the operation has ended, if may_close then allows it.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // "Прочитать из ЭККА" and "Записать в ЭККА": the transfer on the selected table.
    void run_transfer_handler(const std::function<void(t&)>& transfer);
    // Runs a transfer on the shared state; nothing without a socket.
    // With Kaltrix.ini's transfer keys as they stand now, read once for the transfer.
    void
    run_on_link(const std::function<void(transfer_context&, const transfer_settings&)>& transfer);
    void run_on_files(const std::function<void(table_file_context&)>& operation);
    // The status line after a save or an open: what was done, how many records, which file.
    void say_file_done(const char* what_utf8, std::int32_t records,
                       const std::filesystem::path& file);
    std::optional<std::filesystem::path> chosen_file_; // by the last file dialog
    // Grid row `row` of the current table was typed or pasted into.
    void note_edited_row(int row);
    // A cell typed or pasted into: its row is edited, and a number the register would not
    // read is named in the status line.
    void cell_changed(int column, int row);
    // The status line's word on the tints the grid shows now.
    void show_tint_legend();
    // "Записать в ЭККА": with WriteChangedOnly=1 only the table's changed rows go out; the
    // rows the write got through count as unchanged afterwards.
    // With verify (VerifyWrites=1) a write that went through is read back: the rows that
    // differ are marked and counted ("Не совпало после записи: K из N.").
    void write_changed(transfer_context& ctx, t& table, bool changed_only, bool verify);
    // Runs an operation's handler; a close asked for meanwhile comes once it has ended.
    void run_operation_handler(const std::function<void()>& handler);
    // A close asked for while the operation ran, carried out now that it has ended.
    void close_after_operation();
    void freeze_fixed_cells();
    // The controls placed to follow the window's resizing, and its smallest size.
    // The constructor's parts, in the order they run: StringGrid1 with its headers and the
    // editing it reports, the interval group, the record counter, progress bar and buttons
    // with their handlers, the find bar and the status line with the keys, the columns'
    // widths kept and fitted, the resizing rules.
    void make_grid();
    void connect_grid_editing();
    void make_interval_group();
    void make_command_block();
    void make_find_bar();
    void make_column_width_rules();
    void arrange_for_resizing();
    follow_layout follow_;

    // The grid and the current table's row marks, changed rows and has_data, for the undo
    // history; nullopt without a current table.
    std::optional<edit_source> edit_state();
    // An edit of grid rows first ... last (every row: first > last) as one undoable step.
    void record_edit(int first_row, int last_row, const std::function<void()>& change);
    void take_back(bool undoing);
    void update_edit_actions();
    void make_cell_menu();
    // Grid row `row` holds what the table stores for it.
    bool grid_row_stored(const t& table, int row) const;
    // The clipboard's lines from cell start on (paste_cells).
    void paste_lines(const QModelIndex& start, const QStringList& lines);

    grid_model* model_;
    cell_delegate* delegate_;
    QAbstractButton* corner_ = nullptr;
    val_but button_states_;
    std::string caption_prefix_;
    bool reset_record_counter_ = true;
    grid_window_links links_;
    table_operations operations_;
    window_operation* operation_ = nullptr;
    // A close asked for while an operation ran: by the user (asks then) or by the core (a
    // lost connection, which closes).
    enum class pending_close : std::uint8_t { none, user, link };
    pending_close close_pending_ = pending_close::none;
    edit_history history_;
    std::optional<edit_snapshot> typing_before_; // the cell the view is committing into
    bool edits_discarded_ = false; // "Закрыть без сохранения" since the last edit

    void remember_width(int column, int width);
    void set_width(int column, int width); // programmatic: not remembered as the user's
    bool user_set_width(int column) const; // of the table the grid is laid out for
    int widest_text(int column) const;     // of the column's cells below the title
    // After a read or an open: each column the user gave no width as wide as its texts,
    // within a third of the window.
    void fit_columns_to_contents();
    // The user's widths go to the state file when the window closes and at the end.
    void store_user_widths();
    column_widths user_widths_; // by table number, by column
    std::filesystem::path widths_file_;
    bool widths_loaded_ = false;
    bool widths_changed_ = false;
    bool setting_widths_ = false;
    std::int32_t layout_table_ = -1; // the table the grid is laid out for

    // While an operation runs, the record counter, the progress bar and the grid's scrolling
    // follow the records at screen rate, not per record: the latest values wait here for
    // the next pass of the event loop (at most one per pump of the platform).
    void schedule_view();
    void show_pending_view();
    void apply_top_row(int row);
    static constexpr int view_interval_ms = 33;
    std::optional<std::string> pending_counter_;
    std::optional<int> pending_top_row_;
    std::optional<int> pending_progress_;
    int progress_position_ = 0; // the last set_progress, unclamped
};

} // namespace kaltrix
