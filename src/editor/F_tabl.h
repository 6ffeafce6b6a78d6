#pragma once
#include "app/selection.h"
#include "editor/grid_window.h"
#include "tables/Val_but.h"
#include <QDialog>
#include <functional>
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
class grid_model;
class platform;
class t;
struct client_state;

// What the grid window's four operation buttons run on the table they resolve. Until the
// transfers and the table files are wired in, each tells the user that it is not there yet.
struct table_operations {
    std::function<void(t&)> read;  // read_into_grid
    std::function<void(t&)> write; // write_table
    std::function<void(t&)> save;  // SaveTableFile
    std::function<void(t&)> open;  // OpenTableFile
};

// The grid window: one register table as an editable grid, and the buttons that read,
// write, save and open it. The widgets are the single source of truth for the core, which
// sees them through grid_window.
class TForm3 : public QDialog, public grid_window {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
    ~TForm3() override;

    // The shared state, the platform and the main window's current list selection. Without
    // them the window takes all three from the main window Form1; with neither, the buttons
    // find no table and typing only enables "Записать в ЭККА".
    void attach(client_state& state, platform& ui, std::function<table_selection()> selection);
    void set_table_operations(table_operations operations);
    const table_operations& operations() const { return operations_; }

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
    bool button_enabled(int key) const override;
    void set_button_enabled(int key, bool enabled) override;
    void set_stop_enabled(bool enabled) override;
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    client_state* shared_state() const;
    platform* ui() const;
    QPushButton* managed_button(int key) const;
    void freeze_fixed_cells();
    void not_yet_available(const QString& operation);

    grid_model* model_;
    cell_delegate* delegate_;
    QAbstractButton* corner_ = nullptr;
    val_but button_states_;
    std::string caption_prefix_;
    bool reset_record_counter_ = true;
    client_state* state_ = nullptr;
    platform* ui_ = nullptr;
    std::function<table_selection()> selection_;
    table_operations operations_;
};

extern TForm3* Form3;

} // namespace kaltrix
