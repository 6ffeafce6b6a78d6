// TForm5 — the logo window (unit F_logo)
#pragma once
// The logo window: the register's logo as a picture, loaded from picture files and saved as
// BMP files, read from and written into the register. The widgets are the single source of
// truth; the core's logo operations see them through logo_view. Image1 shows a loaded picture
// as the dots it will print, by the rule "Растрирование" chooses; the window keeps the picture
// as loaded, so that the box can be changed back and forth without losing anything.
#include "base/button_states.h"
#include "gui/picture/qt_picture.h"
#include "gui/qt_button_panel.h"
#include "gui/qt_placement.h"
#include "gui/window_operation.h"
#include "logo/logo_file_ops.h"
#include "logo/logo_transfer.h"
#include "transfer/transfer_control.h"

#include <QDialog>
#include <QImage>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kaltrix {

class file_dialog;
class grid_view;
class link_display;
class platform;
class qt_file_dialog;
class t;
struct client_state;

// Image1: a picture shown dot for dot from its top-left corner, clipped to the widget.
class logo_image : public QWidget {
    Q_OBJECT
public:
    explicit logo_image(QWidget* parent = nullptr);

    const QImage& picture() const { return picture_; }
    QImage& picture() { return picture_; }
    // Takes the picture as 32-bit RGB and shows it.
    void set_picture(const QImage& picture);
    // Pixels per dot: the picture shown as large as whole dots fit in the widget.
    int scale() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

// What the logo window works with, handed over by start-up.
struct logo_window_links {
    client_state& state;
    platform& ui;
    link_display& display; // the connection group a lost connection resets
    file_dialog& dialog;   // the grid window's OpenDialog1 and SaveDialog1, borrowed
    // The grid window, made after this one, which a lost connection closes; empty or nullptr:
    // none to close.
    std::function<grid_view*()> grid;
    // The transfer error dialog, made after this one: shown modally, returns once closed.
    std::function<void()> show_error_dialog;
    std::function<void()> show_about; // the about box, without waiting
};

class TForm5 : public QDialog, public qt_button_panel<logo_view> {
    Q_OBJECT
public:
    explicit TForm5(logo_window_links links, QWidget* parent = nullptr);
    ~TForm5() override;

    // How long the transfers wait for the register.
    void set_transfer_waits(const transfer_waits& waits) { waits_ = waits; }
    // True while a logo read, write, open or save runs.
    bool operation_running() const { return operation_->running(); }

    // Components
    QFrame* Panel1;
    logo_image* Image1;
    QCheckBox* CheckBox2; // "Печать логотипа"
    QCheckBox* CheckBox3; // "Растрирование": dithering instead of the plain threshold
    QCheckBox* CheckBox4; // "Вписать": a picture larger than the logo scaled down to fit
    QLabel* Label1;       // "ШиринаХ:"
    QLineEdit* Edit5;
    QLabel* Label2; // "ВысотаY:"
    QLineEdit* Edit6;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* StatusLabel; // what the last write, open or save did
    QProgressBar* ProgressBar1;
    QPushButton* Button6;  // "Стоп"
    QPushButton* Button4;  // "Записать в ЭККА"
    QPushButton* Button9;  // "Прочитать из ЭККА"
    QPushButton* Button3;  // "Открыть"
    QPushButton* Button2;  // "Сохранить"
    QPushButton* Button10; // "О программе"
    QPushButton* Button1;  // "Закрыть"
    // Kept from the grid window's layout, hidden and without function.
    QGroupBox* GroupBox2; // "Интервал кодирования"
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QCheckBox* CheckBox1;  // "Использовать"
    QLineEdit* Edit1;      // record counter
    QPushButton* Button8;  // "Очистить"
    QPushButton* Button16; // "Очистить таблицу"

    // Event handlers
    void Button9Click();   // read the logo
    void Button4Click();   // write the logo
    void Button3Click();   // load a picture file
    void Button2Click();   // save the picture as a 1-bit BMP
    void Button6Click();   // "Стоп"
    void Button10Click();  // the about box
    void Button1Click();   // close
    void CheckBox3Click(); // the loaded picture shown again by the rule now chosen
    void FormShow();

    // logo_view
    val_but& button_states() override { return button_states_; }
    int picture_width() const override;
    int picture_height() const override;
    void resize_picture(int width, int height) override;
    void set_dot(int x, int y, std::uint32_t rgb) override;
    void show_dots(const logo_dots& dots, std::int64_t first_dot, std::int64_t count) override;
    std::uint32_t dot_rgb(int x, int y) const override;
    void redraw_picture() override;
    void show_picture(const rgb_picture& picture) override;
    std::string width_text() const override;
    std::string height_text() const override;
    void set_size_texts(const std::string& width, const std::string& height) override;
    bool print_logo() const override;
    bool fit_to_logo() const override;
    void set_progress_range(int minimum, int maximum) override;
    void set_progress(int position) override;
    int progress() const override;
    void repaint_now() override;

public slots:
    // Escape and the close box: as "Закрыть".
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    t* logo_table() const;
    // The constructor's parts, in the order they run: the preview (Panel1, Image1), the size
    // labels, boxes and fields, the grid window's interval group kept hidden, the progress
    // bar and the buttons, the handlers, the operation machinery, the resizing rules.
    void make_preview();
    void make_picture_fields();
    void make_hidden_interval();
    void make_command_block();
    void connect_handlers();
    void make_operation();
    void arrange_for_resizing();
    follow_layout follow_;
    // Runs a logo read or write on the shared state. A close asked for meanwhile takes effect
    // once it has ended.
    void run_transfer(const std::function<void(logo_context&)>& operation);
    // Runs a logo file operation with the platform, the dialogs, the codec and the logo table
    // of the attached (or the main window's) state.
    void run_on_files(const std::function<void(logo_file_context&)>& operation);
    // One operation at a time; a close asked for meanwhile comes once it has ended.
    void run_exclusive(const std::function<void()>& operation);
    void show_pending_progress();
    picture_rule chosen_rule() const;
    // Image1 becomes the loaded picture's dots by the chosen rule.
    void show_loaded_picture();

    val_but button_states_;
    logo_window_links links_;
    qt_picture picture_codec_;
    transfer_waits waits_;
    window_operation* operation_ = nullptr;
    std::optional<std::filesystem::path> chosen_file_; // by the last file dialog
    std::optional<int> pending_progress_;              // the bar's value, shown at the next pass
    // The picture as "Открыть" loaded it, until a read or a dot set replaces what Image1 shows.
    std::optional<rgb_picture> loaded_picture_;
};

} // namespace kaltrix
