// TForm1 — the main window (unit Unit1)
#pragma once
// The main window: the hub that owns the program's shared state (client_state), shows the
// mode switch, the table lists and the connection group, and implements the connection
// group's link_display over its widgets.
#include "app/client_state.h"
#include "app/selection.h"
#include "app/settings.h"
#include "gui/qt_platform.h"
#include "gui/qt_widgets.h"
#include "link/connection.h"
#include "link/link_display.h"
#include "link/trace.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace kaltrix {

class grid_view;

// What the main window reaches of the windows start-up makes after it (the about box, the
// grid window, the logo window). Empty: the main window on its own, whose list clicks have
// nothing to prepare or show.
struct main_window_links {
    std::function<void()> show_about;                 // without waiting
    std::function<grid_view*()> grid;                 // the grid window the list clicks prepare
    std::function<void()> show_grid;                  // modal; returns once closed
    std::function<void(bool)> set_logo_write_enabled; // the logo window's "Записать в ЭККА"
    std::function<void()> show_logo;                  // modal; returns once closed
    // True while an operation of the grid or logo window runs: the main window then starts
    // nothing (the message pump inside a transfer still delivers its clicks).
    std::function<bool()> operation_running;
    // Asked before the program closes: false keeps it running (an operation runs, or the
    // user kept the grid's unsaved edits). Empty: it may.
    std::function<bool()> may_close;
};

class TForm1 : public QWidget, public link_display {
    Q_OBJECT
public:
    // socket: the channel to the relay server; a tcp_channel when none is given.
    explicit TForm1(std::unique_ptr<channel> socket = nullptr, main_window_links links = {},
                    QWidget* parent = nullptr);
    ~TForm1() override;

    client_state& state() { return state_; }
    const client_state& state() const { return state_; }
    platform& ui_platform() { return platform_; }
    // The relay server's port when Kaltrix.ini names none (34949); tests point it at a
    // simulator on another one.
    void set_port(int port) {
        default_port_ = port;
        state_.port = port;
    }
    void set_connection_timing(const connection_timing& timing) { timing_ = timing; }
    // The value of --config, before the first activation, which finds the settings file.
    void set_config_option(std::string file) { config_option_ = std::move(file); }
    // The choice as the mode switch, the page controls and the lists hold it now.
    table_selection selection() const;
    // "Пакетная обработка": ticked and never shown, so table writes run in batch mode.
    bool batch_processing() const;

    // Components, under their layout names.
    QTabWidget* PageControl1; // mode "Почтовый"
    QWidget* TabSheet1;       //   "Основные"
    QWidget* TabSheet2;       //   "Дополнительные"
    QWidget* TabSheet3;       //   "Почтовые"
    radio_group* RadioGroup5; //   "Основные" list
    radio_group* RadioGroup4; //   "Дополнительные" list
    radio_group* RadioGroup6; //   "Почтовые" list
    QTabWidget* PageControl2; // mode "Основной"
    QWidget* TabSheet4;       //   "Основные"
    QWidget* TabSheet5;       //   "Дополнительные"
    radio_group* RadioGroup2; //   "Основные" list
    radio_group* RadioGroup3; //   "Дополнительные" list
    radio_group* RadioGroup1; // "Режим": 0 "Основной", 1 "Почтовый"
    group_box* GroupBox1;     // the connection group
    QLabel* Label1;
    QLineEdit* Edit88; // relay server address
    QLabel* Label2;
    QLineEdit* Edit89; // ID_DEV
    QLabel* Label4;
    QComboBox* ComboBox3; // register number
    QLabel* Label23;
    QComboBox* ComboBox4; // register type
    QLabel* Label83;
    lamp* Shape2; // socket lamp
    QLabel* Label84;
    lamp* Shape3;   // register lamp
    QLabel* Label3; // link status
    QPushButton* btnCancelConnect;
    QPushButton* Button5;  // "Подключить" / "Отключить"
    QCheckBox* CheckBox15; // "Пакетная обработка", ticked, never shown
    QPushButton* Button10; // "О программе"
    QPushButton* Button1;  // "Закрыть"

    // link_display over the widgets above.
    lamp_colour socket_lamp() const override;
    lamp_colour register_lamp() const override;
    void set_socket_lamp(lamp_colour colour, bool repaint_now) override;
    void set_register_lamp(lamp_colour colour, bool repaint_now) override;
    void set_status(const std::string& text, status_colour colour) override;
    std::string connect_caption() const override;
    void set_connect_caption(const std::string& caption) override;
    void set_connect_enabled(bool enabled) override;
    void set_register_choice_enabled(bool enabled) override;
    std::string address_text() const override;
    std::string identifier_text() const override;
    std::string register_type_text() const override;
    int cancel_tag() const override;
    void set_cancel_tag(int tag) override;

public slots:
    // Runs whenever this window becomes the program's active window coming from another
    // window of the program (or for the first time): page control of the mode, caption,
    // Kaltrix.ini into Edit88 and Edit89.
    void FormActivate();
    // Runs when the window closes: the socket closed, then the two edits stored.
    void FormClose();
    void Button1Click();  // "Закрыть"
    void Button10Click(); // "О программе"
    void Button5Click();  // connect or disconnect
    void btnCancelConnectClick();
    // The mode switch: the page control of the mode shown, "Почтовые" active for "Почтовый".
    void RadioGroup1Click();
    // The list clicks: refused while the link is down, else the grid window (or, for the logo
    // item, the logo window) prepared for the item's table and shown modally.
    void RadioGroup2Click();
    void RadioGroup3Click();
    void RadioGroup4Click();
    void RadioGroup5Click();
    void RadioGroup6Click();

signals:
    // The window has closed: the application is to end.
    void terminate_requested();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The constructor's parts: the two modes' table lists and the mode switch, the connection
    // group, the handlers, the watch over an idle connection.
    void make_table_lists();
    void make_connection_group();
    void connect_handlers();
    void start_idle_watch();
    void reclaim_activation();
    void list_item_clicked(radio_group* list, table_list which);
    bool window_operation_running() const;
    void use_settings_file(const std::filesystem::path& file);
    // Once a run: a settings file that cannot be made or written is told, then borne.
    void tell_settings_not_writable();
    void watch_idle_link();

    // Before state_, whose channel writes into it.
    std::shared_ptr<trace_file> trace_ = std::make_shared<trace_file>();
    client_state state_;
    qt_platform platform_;
    main_window_links links_;
    settings_snapshot settings_seen_; // Kaltrix.ini as last read or written
    connection_timing timing_;
    int default_port_ = default_relay_port;
    std::filesystem::path trace_path_; // TraceFile of Kaltrix.ini at the last activation
    std::string config_option_;
    bool settings_found_ = false;
    bool settings_trouble_told_ = false;
    bool activated_once_ = false;
    bool other_window_active_ = false; // another window of ours was active since ours was
    bool connecting_ = false;          // the connect or disconnect sequence runs
    static constexpr int idle_watch_ms = 1000;
    QTimer* idle_watch_ = nullptr;
};

} // namespace kaltrix
