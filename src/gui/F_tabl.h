#pragma once
#include "app/selection.h"
#include "editor/grid_window.h"
#include "gui/qt_button_panel.h"
#include "link/headless_link_display.h"
#include "base/Val_but.h"
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QAbstractButton;
class QCheckBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace kaltrix {

class cell_delegate;
class file_dialog;
class grid_model;
class platform;
class qt_file_dialog;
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

// The grid window: one register table as an editable grid, and the buttons that read,
// write, save and open it. The widgets are the single source of truth for the core, which
// sees them through grid_window.
class TForm3 : public QDialog, public qt_button_panel<grid_window> {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
    ~TForm3() override;

    // The shared state, the platform, the main window's current list selection and the
    // connection display a lost connection resets. Without them the window takes all four
    // from the main window Form1; with neither, the buttons find no table and typing only
    // enables "Записать в ЭККА". A window attached without a display resets one of its own.
    void attach(client_state& state, platform& ui, std::function<table_selection()> selection,
                link_display* display = nullptr);
    void set_table_operations(table_operations operations);
    const table_operations& operations() const { return operations_; }
    // read_into_grid, write_table, SaveTableFile and OpenTableFile on the shared state, with
    // this window, the platform, the connection display and the file dialogs.
    table_operations standard_operations();

    // The dialogs "Сохранить" and "Открыть" ask for a file with: OpenDialog1 and SaveDialog1
    // unless another is given (nullptr: back to those).
    void set_file_dialog(file_dialog* dialog);
    file_dialog& table_file_dialog();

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
    // Kept from one use to the next (folder, filter); the logo window borrows them too.
    QFileDialog* OpenDialog1;
    QFileDialog* SaveDialog1;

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

    // grid_window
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
    bool operation_running() const { return running_ > 0; }

public slots:
    // The close box and close_window come here. Asked for while an operation runs, the
    // window closes once the operation has ended.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    client_state* shared_state() const;
    platform* ui() const;
    link_display& display();
    bool batch_write() const;
    // Runs a transfer on the shared state; nothing without a state, a platform or a socket.
    void run_on_link(const std::function<void(transfer_context&, client_state&)>& transfer);
    void run_on_files(const std::function<void(table_file_context&)>& operation);
    // Runs an operation's handler; a close asked for meanwhile comes once it has ended.
    void run_operation_handler(const std::function<void()>& handler);
    void freeze_fixed_cells();

    grid_model* model_;
    cell_delegate* delegate_;
    QAbstractButton* corner_ = nullptr;
    val_but button_states_;
    std::string caption_prefix_;
    bool reset_record_counter_ = true;
    client_state* state_ = nullptr;
    platform* ui_ = nullptr;
    std::function<table_selection()> selection_;
    link_display* display_ = nullptr;
    headless_link_display spare_display_;
    std::unique_ptr<qt_file_dialog> own_dialog_;
    file_dialog* dialog_ = nullptr;
    table_operations operations_;
    int running_ = 0;
    bool close_pending_ = false;
};

extern TForm3* Form3;

} // namespace kaltrix
