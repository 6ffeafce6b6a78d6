// TForm1 — the main window (unit Unit1)
#include "gui/main_window.h"
#include "app/selection.h"
#include "app/settings.h"
#include "base/version.h"
#include "editor/table_file_ops.h"
#include "gui/qt_placement.h"
#include "link/link_text.h"
#include "link/tcp_channel.h"
#include "link/tracing_channel.h"
#include "tables/catalogue.h"
#include "text/cp1251.h"
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QPalette>
#include <QTimer>
#include <utility>

namespace kaltrix {

namespace {

// lamp_state compares a lamp's fill with these exact values, so a lamp filled with another shade
// of lime or yellow would read back as red.
const QColor red_colour(255, 0, 0);
const QColor lime_colour(0, 255, 0);
const QColor yellow_colour(255, 255, 0);
const QColor purple_colour(128, 0, 128);
const QColor green_colour(0, 128, 0);

// Keeps the order of item_texts, so a radio button's index is also the table's index in that list,
// which list_item_clicked hands on.
QStringList list_items(table_list list) {
    QStringList items;
    for (const std::string& text : item_texts(list)) {
        items << qt_text(text);
    }
    return items;
}

// Red leaves the switch for the final return, so a value outside the enumerators shows as red too.
QColor lamp_fill(lamp_colour colour) {
    switch (colour) {
    case lamp_colour::lime:
        return lime_colour;
    case lamp_colour::yellow:
        return yellow_colour;
    case lamp_colour::red:
        break;
    }
    return red_colour;
}

// The lamp widget itself holds the state, and this is the inverse of lamp_fill. A fill that is
// neither lime nor yellow reads as red, the colour both lamps are made with.
lamp_colour lamp_state(const lamp& l) {
    if (l.fill() == lime_colour) {
        return lamp_colour::lime;
    }
    if (l.fill() == yellow_colour) {
        return lamp_colour::yellow;
    }
    return lamp_colour::red;
}

void set_text_colour(QLabel* label, const QColor& colour) {
    // The palette is copied, changed in the text role alone and set back, so the label's other
    // colours stay as they were.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

// An auto-sized label at a position, as the layout places them.
QLabel* make_label(const QString& text, QWidget* parent, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->move(left, top);
    // These labels are in no layout, so nothing else fits their size to the text.
    label->adjustSize();
    return label;
}

QPushButton* make_button(const QString& text, QWidget* parent, int left, int top) {
    auto* button = new QPushButton(text, parent);
    button->setGeometry(left, top, 75, 25);
    return button;
}

// Empty room before the tabs of a page control.
class tab_indent final : public QWidget {
public:
    tab_indent(int width, QWidget* parent) : QWidget(parent), width_(width) {}
    // The tab widget sizes its corner widget by this hint, so width_ is what pushes the tabs to
    // the right.
    QSize sizeHint() const override { return {width_, 1}; }

private:
    int width_;
};

radio_group* make_list(QWidget* page, int left, int top, int width, int height, table_list list) {
    auto* group = new radio_group(utf8_text("Таблицы"), 2, page);
    group->setGeometry(left, top, width, height);
    group->set_items(list_items(list));
    return group;
}

} // namespace

// Without a socket the window makes its own tcp_channel; a given one takes its place. Either way
// the tracing channel wraps it and is handed trace_, which Button5Click opens at each connect.
TForm1::TForm1(std::unique_ptr<channel> socket, main_window_links links, QWidget* parent)
    : QWidget(parent), state_(std::make_unique<tracing_channel>(
                           socket ? std::move(socket) : std::make_unique<tcp_channel>(), trace_)),
      platform_(this), links_(std::move(links)) {
    // CustomizeWindowHint switches off the default title bar, so only the hints named here apply:
    // a title, the system menu and a close button, with no minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(utf8_text("Kaltrix"));
    setFont(form_font());
    setFixedSize(777, 545);
    move(420, 179);

    // The widgets have to exist before the handlers are connected and before RadioGroup6 is filled
    // below, as both use the pointers set in these two calls.
    make_table_lists();
    make_connection_group();
    Button10 = make_button(utf8_text("О программе"), this, 608, 512);
    Button1 = make_button(utf8_text("Закрыть"), this, 688, 512);

    // The "Почтовые" list comes from the catalogue, whatever the layout gave it.
    RadioGroup6->set_items(list_items(table_list::postal));
    // On a screen too small for the layout (or at a large scale factor) start-up lets the
    // window shrink: its controls then scroll instead of lying off the screen.
    scroll_controls(*this);

    // Connected after the starting values are set, so nothing chosen while the window is built
    // reaches a handler.
    connect_handlers();
    start_idle_watch();
    // Installed on the application, not on one widget, so that eventFilter also sees the program's
    // other windows come and go.
    qApp->installEventFilter(this);
}

void TForm1::make_table_lists() {
    // "Почтовый": three pages. The control starts 8 pixels left of the window, so its tabs
    // are moved in by as much to stay readable.
    PageControl1 = new QTabWidget(this);
    // The right edge still meets the window's: -8 + 785 = 777, the fixed width.
    PageControl1->setGeometry(-8, 0, 785, 273);
    PageControl1->setCornerWidget(new tab_indent(8, PageControl1), Qt::TopLeftCorner);
    // Made without a parent; addTab below hands each page to the page control, which then owns it.
    TabSheet1 = new QWidget;
    TabSheet2 = new QWidget;
    TabSheet3 = new QWidget;
    PageControl1->addTab(TabSheet1, utf8_text("Основные"));
    PageControl1->addTab(TabSheet2, utf8_text("Дополнительные"));
    PageControl1->addTab(TabSheet3, utf8_text("Почтовые"));
    RadioGroup5 = make_list(TabSheet1, 8, 8, 745, 225, table_list::basic);
    RadioGroup4 = make_list(TabSheet2, 8, 0, 705, 241, table_list::additional);
    // Left empty here; the constructor fills it from the catalogue.
    RadioGroup6 = new radio_group(utf8_text("Таблицы"), 2, TabSheet3);
    RadioGroup6->setGeometry(8, 8, 745, 225);
    PageControl1->setCurrentWidget(TabSheet3);

    // "Основной": two pages.
    PageControl2 = new QTabWidget(this);
    // Takes the same place as PageControl1. The two never share the screen: the mode in
    // RadioGroup1 decides which one is visible.
    PageControl2->setGeometry(0, 0, 777, 273);
    TabSheet4 = new QWidget;
    TabSheet5 = new QWidget;
    PageControl2->addTab(TabSheet4, utf8_text("Основные"));
    PageControl2->addTab(TabSheet5, utf8_text("Дополнительные"));
    RadioGroup2 = make_list(TabSheet4, 8, 8, 745, 225, table_list::basic);
    RadioGroup3 = make_list(TabSheet5, 8, 0, 705, 241, table_list::additional);
    PageControl2->setCurrentWidget(TabSheet4);

    RadioGroup1 = new radio_group(utf8_text("Режим"), 2, this);
    RadioGroup1->setGeometry(8, 272, 401, 33);
    RadioGroup1->set_items({utf8_text("Основной"), utf8_text("Почтовый")});
    // Index 0 is "Основной", so PageControl1, the postal one, is hidden just below. FormActivate
    // sets both again from this index.
    RadioGroup1->set_item_index(0);
    PageControl1->hide();
}

void TForm1::make_connection_group() {
    GroupBox1 = new group_box(utf8_text("Подключить Datecs "), this);
    // The group ends at the window's lower edge: 376 + 169 = 545.
    GroupBox1->setGeometry(8, 376, 313, 169);
    Label1 = make_label(utf8_text("IPAddress:"), GroupBox1, 8, 24);
    Edit88 = new QLineEdit(GroupBox1);
    Edit88->setGeometry(80, 22, 81, 21);
    Label2 = make_label(utf8_text("ID_DEV"), GroupBox1, 8, 48);
    Edit89 = new QLineEdit(GroupBox1);
    Edit89->setGeometry(80, 48, 81, 21);
    Label4 = make_label(utf8_text("Номер ЭККА:"), GroupBox1, 8, 80);
    ComboBox3 = new QComboBox(GroupBox1);
    ComboBox3->setEditable(true);
    ComboBox3->setGeometry(80, 72, 137, 21);
    ComboBox3->addItems(
        {utf8_text("1"), utf8_text("2"), utf8_text("3"), utf8_text("4"), utf8_text("5")});
    ComboBox3->setCurrentIndex(0);
    Label23 = make_label(utf8_text("Тип ЭККА:"), GroupBox1, 8, 104);
    ComboBox4 = new QComboBox(GroupBox1);
    ComboBox4->setEditable(true);
    ComboBox4->setGeometry(80, 96, 137, 21);
    ComboBox4->addItems({utf8_text("KESTA-9"), utf8_text("Datecs MP-01")});
    // The type is free text with no list item behind it. Clearing the index of an editable box
    // also clears its text, so the text has to be set afterwards.
    ComboBox4->setCurrentIndex(-1);
    ComboBox4->setEditText(utf8_text("KESTA-9"));
    Label83 = make_label(utf8_text("Сокет:"), GroupBox1, 184, 28);
    Shape2 = new lamp(GroupBox1, red_colour);
    Shape2->setGeometry(264, 24, 41, 17);
    Label84 = make_label(utf8_text("Регистратор:"), GroupBox1, 184, 50);
    Shape3 = new lamp(GroupBox1, red_colour);
    Shape3->setGeometry(264, 48, 41, 17);
    Label3 = make_label(utf8_text("Не подключена"), GroupBox1, 8, 128);
    set_text_colour(Label3, red_colour);
    CheckBox15 = new QCheckBox(utf8_text("Пакетная обработка"), GroupBox1);
    CheckBox15->setGeometry(16, 144, 201, 17);
    // Checked and then hidden: batch_processing() reads true, and the user has no control to
    // change it.
    CheckBox15->setChecked(true);
    CheckBox15->hide();
    btnCancelConnect = make_button(utf8_text("Отмена"), GroupBox1, 152, 136);
    // The cancel request is kept as a property of the button: 0 for none, 1 once closeEvent asks a
    // waiting attempt to end. cancel_tag and set_cancel_tag read and write it.
    btnCancelConnect->setProperty("Tag", 0);
    // This text must equal link_text::connect_caption, since Button5Click and the Enter handler
    // compare the two to tell a connect from a disconnect.
    Button5 = make_button(utf8_text("Подключить"), GroupBox1, 232, 136);
}

void TForm1::connect_handlers() {
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(btnCancelConnect, &QPushButton::clicked, this, &TForm1::btnCancelConnectClick);
    // Enter in the address or the identifier connects; it never disconnects.
    for (QLineEdit* field : {Edit88, Edit89}) {
        connect(field, &QLineEdit::returnPressed, this, [this] {
            // Enter still arrives from the fields while Button5 is disabled, so the enabled state
            // is checked here as well.
            if (Button5->isEnabled() && connect_caption() == cp(link_text::connect_caption)) {
                Button5Click();
            }
        });
    }
    connect(RadioGroup1, &radio_group::clicked, this, &TForm1::RadioGroup1Click);
    connect(RadioGroup2, &radio_group::clicked, this, &TForm1::RadioGroup2Click);
    connect(RadioGroup3, &radio_group::clicked, this, &TForm1::RadioGroup3Click);
    connect(RadioGroup4, &radio_group::clicked, this, &TForm1::RadioGroup4Click);
    connect(RadioGroup5, &radio_group::clicked, this, &TForm1::RadioGroup5Click);
    connect(RadioGroup6, &radio_group::clicked, this, &TForm1::RadioGroup6Click);
}

void TForm1::start_idle_watch() {
    // A connection the relay drops while nobody uses it (an idle timeout) shows as lost
    // within a second, so that the next table asks to connect instead of failing.
    idle_watch_ = new QTimer(this);
    idle_watch_->setInterval(idle_watch_ms);
    connect(idle_watch_, &QTimer::timeout, this, &TForm1::watch_idle_link);
    idle_watch_->start();
}

void TForm1::watch_idle_link() {
    // The timer can fire while a connection attempt is waiting, because events are still handled
    // then. Without this check the watch could touch the socket in the middle of it.
    if (connecting_ || window_operation_running()) {
        return; // the operation's own waits see a drop
    }
    notice_idle_drop(*state_.socket, *this);
}

TForm1::~TForm1() {
    // Done in the destructor's body, so that no event reaches eventFilter once the members are
    // being destroyed.
    qApp->removeEventFilter(this);
}

// A snapshot of the mode, the open pages and the six lists, taken at the call. A list with no item
// chosen gives -1.
table_selection TForm1::selection() const {
    table_selection s;
    s.mode = RadioGroup1->item_index();
    s.page_control1 = PageControl1->currentIndex();
    s.page_control2 = PageControl2->currentIndex();
    s.radio_group2 = RadioGroup2->item_index();
    s.radio_group3 = RadioGroup3->item_index();
    s.radio_group4 = RadioGroup4->item_index();
    s.radio_group5 = RadioGroup5->item_index();
    s.radio_group6 = RadioGroup6->item_index();
    return s;
}

bool TForm1::batch_processing() const {
    return CheckBox15->isChecked();
}

lamp_colour TForm1::socket_lamp() const {
    return lamp_state(*Shape2);
}
lamp_colour TForm1::register_lamp() const {
    return lamp_state(*Shape3);
}

void TForm1::set_socket_lamp(lamp_colour colour, bool repaint_now) {
    Shape2->set_fill(lamp_fill(colour));
    if (repaint_now) {
        // repaint() paints before it returns, for a caller that does not get back to the event
        // loop soon.
        Shape2->repaint();
    }
}

void TForm1::set_register_lamp(lamp_colour colour, bool repaint_now) {
    Shape3->set_fill(lamp_fill(colour));
    if (repaint_now) {
        Shape3->repaint();
    }
}

void TForm1::set_status(const std::string& text, status_colour colour) {
    switch (colour) {
    case status_colour::red:
        set_text_colour(Label3, red_colour);
        break;
    case status_colour::purple:
        set_text_colour(Label3, purple_colour);
        break;
    case status_colour::green:
        set_text_colour(Label3, green_colour);
        break;
    }
    Label3->setText(qt_text(text));
    // Without this the label would keep the size of the previous text and cut off a longer one.
    Label3->adjustSize();
}

// The caption doubles as state: as long as it equals link_text::connect_caption, a click on
// Button5 counts as a connect.
std::string TForm1::connect_caption() const {
    return cp_text(Button5->text());
}
void TForm1::set_connect_caption(const std::string& caption) {
    Button5->setText(qt_text(caption));
}
void TForm1::set_connect_enabled(bool enabled) {
    Button5->setEnabled(enabled);
}

void TForm1::set_register_choice_enabled(bool enabled) {
    ComboBox3->setEnabled(enabled);
    ComboBox4->setEnabled(enabled);
}

std::string TForm1::address_text() const {
    return cp_text(Edit88->text());
}
std::string TForm1::identifier_text() const {
    return cp_text(Edit89->text());
}
std::string TForm1::register_type_text() const {
    return cp_text(ComboBox4->currentText());
}

int TForm1::cancel_tag() const {
    return btnCancelConnect->property("Tag").toInt();
}
void TForm1::set_cancel_tag(int tag) {
    btnCancelConnect->setProperty("Tag", tag);
}

// Run by event() at the first activation and on each return from another window of the program.
// The settings file has to be found first, as every later step reads or checks it.
void TForm1::FormActivate() {
    const bool basic_mode = RadioGroup1->item_index() == 0;
    PageControl1->setVisible(!basic_mode);
    PageControl2->setVisible(basic_mode);
    setWindowTitle(utf8_text("Программирование KESTA-9 v.") + utf8_text(version_number));
    if (!settings_found_) {
        settings_found_ = true;
        // Found once: a file dialog that moves the current directory later moves nothing.
        use_settings_file(find_settings_file(settings_search_here(config_option_)).file);
    }
    // The edits keep what the user typed unless Kaltrix.ini changed since the program last
    // read or wrote it.
    if (const std::optional<connection_settings> values =
            reload_settings(state_.settings_file, settings_seen_)) {
        Edit88->setText(qt_text(values->address));
        Edit89->setText(qt_text(values->identifier));
    }
    // Checked at every activation, though the user is told only once; tell_settings_not_writable
    // sees to that.
    if (!settings_file_writable(state_.settings_file)) {
        tell_settings_not_writable();
    }
    // Read afresh at each activation but used by Button5Click, so a changed port or trace file
    // counts from the next connect and leaves an open connection alone.
    const link_settings link = load_link_settings(state_.settings_file, default_port_);
    state_.port = link.port;
    trace_path_ = link.trace_file;
}

// Called by closeEvent once the close is allowed. The address and identifier are stored as they
// stand in the fields, whether or not a connection was ever made with them.
void TForm1::FormClose() {
    if (state_.socket->is_open()) {
        state_.socket->close();
    }
    if (!store_settings(state_.settings_file, {address_text(), identifier_text()},
                        settings_seen_)) {
        tell_settings_not_writable();
    }
}

// The folder is derived from the file, so both are set here together and cannot drift apart.
void TForm1::use_settings_file(const std::filesystem::path& file) {
    state_.settings_file = file;
    state_.settings_dir = settings_dir_of(file);
}

void TForm1::tell_settings_not_writable() {
    if (settings_trouble_told_ || state_.settings_file.empty()) {
        return;
    }
    // Set before the message is shown: when the message window goes, this window can be activated
    // again, and FormActivate would come back here and tell it twice.
    settings_trouble_told_ = true;
    platform_.show_message(settings_not_writable_message(state_.settings_file));
}

void TForm1::Button1Click() {
    // close() returns false when closeEvent ignored the event because may_close refused; the
    // program then goes on.
    if (close()) {
        emit terminate_requested();
    }
}

void TForm1::Button10Click() {
    // An empty link leaves the button without effect; calling an empty std::function would throw.
    if (links_.show_about) {
        links_.show_about();
    }
}

void TForm1::RadioGroup1Click() {
    // mode_switch decides, and this only applies its answer. The page of PageControl1 changes only
    // when the answer names one; otherwise the page last open stays.
    const mode_view view = mode_switch(RadioGroup1->item_index());
    PageControl2->setVisible(view.page_control2_visible);
    PageControl1->setVisible(view.page_control1_visible);
    if (view.page_control1_page) {
        PageControl1->setCurrentIndex(*view.page_control1_page);
    }
}

// The kind passed by each of these handlers must be the one its list was filled with, because the
// item index is handed on together with it.
void TForm1::RadioGroup2Click() {
    list_item_clicked(RadioGroup2, table_list::basic);
}
void TForm1::RadioGroup3Click() {
    list_item_clicked(RadioGroup3, table_list::additional);
}
void TForm1::RadioGroup4Click() {
    list_item_clicked(RadioGroup4, table_list::additional);
}
void TForm1::RadioGroup5Click() {
    list_item_clicked(RadioGroup5, table_list::basic);
}
void TForm1::RadioGroup6Click() {
    list_item_clicked(RadioGroup6, table_list::postal);
}

bool TForm1::window_operation_running() const {
    // An empty link counts as no operation running.
    return links_.operation_running && links_.operation_running();
}

// The common path of the five table lists: refuse the click during a window operation, find the
// grid window, then let list_click act on the chosen table through the hooks and the context built
// here.
void TForm1::list_item_clicked(radio_group* list, table_list which) {
    if (window_operation_running()) {
        list->set_item_index(-1); // as the click found the list: no item chosen
        return;
    }
    const int item = list->item_index();
    grid_view* grid = links_.grid ? links_.grid() : nullptr;
    // A main window on its own (no grid window made) has nothing to prepare or show.
    if (item < 0 || grid == nullptr) {
        return;
    }
    selection_hooks hooks;
    hooks.focus_close_button = [this] { Button1->setFocus(); };
    hooks.show_grid_window = links_.show_grid;
    hooks.set_logo_write_enabled = links_.set_logo_write_enabled;
    hooks.show_logo_window = links_.show_logo;
    selection_context ctx{state_, *grid, *this, platform_, hooks};
    // The last argument lets list_click take the choice back, to the same "no item" state as the
    // refused click above.
    list_click(ctx, which, item, cp_text(list->item_text(item)),
               [list] { list->set_item_index(-1); });
}

void TForm1::Button5Click() {
    // Connecting or disconnecting under a running transfer would pull its socket away.
    if (window_operation_running()) {
        return;
    }
    // Read before connect_button_click, which may change the caption; the steps after it still
    // need to know which way the click went.
    const bool connecting = connect_caption() == cp(link_text::connect_caption);
    // The values the connection goes out with: stored once it is up, so that the file, and
    // what a later activation shows, name the register actually connected.
    const connection_settings used{address_text(), identifier_text()};
    if (connecting) {
        // Opened at each connect, so that a file named since, or made writable, is used.
        if (const std::optional<std::string> reason = trace_->open(trace_path_)) {
            // A trace that cannot be opened is only reported; the connection is attempted all the
            // same.
            platform_.show_message(trace_open_failure(file_name_text(trace_path_), *reason));
        }
    }
    connecting_ = true;
    // Clears connecting_ on every way out, an exception included. Left set, it would stop
    // watch_idle_link from ever checking the link again.
    struct connecting_end {
        bool& flag;
        ~connecting_end() { flag = false; }
    } end{connecting_};
    connect_button_click(*state_.socket, *this, platform_, state_.port, timing_);
    // A disconnect or a failed attempt stores nothing, so the file keeps the values it had.
    if (connecting && IsLinkUp(*this)) {
        if (!store_settings(state_.settings_file, used, settings_seen_)) {
            tell_settings_not_writable();
        }
    }
}

void TForm1::btnCancelConnectClick() {
    cancel_connect(*this);
}

// The first activation runs FormActivate. Switching to another program and back does not, as
// neither flag asks for it. Closing the about box does: eventFilter set other_window_active_ when
// that box became active.
bool TForm1::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && (!activated_once_ || other_window_active_)) {
        // Coming back from the program's own windows, not from another program.
        activated_once_ = true;
        // Cleared before FormActivate, which can show a message window; that window sets the flag
        // again for its own return.
        other_window_active_ = false;
        FormActivate();
    }
    return QWidget::event(event);
}

// Only watches: it notes another window's activation and, when one hides, arranges for the
// activation to be reclaimed. The event itself goes on to its receiver.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched != this && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // Top-level widgets only; a page control or button hiding inside a window does not count.
        if (widget->isWindow()) {
            if (event->type() == QEvent::WindowActivate) {
                other_window_active_ = true;
            } else if (event->type() == QEvent::Hide && isVisible()) {
                // The Hide event comes while the window is still going away. The zero timer waits
                // for the next pass of the event loop, when it is settled which window is active.
                QTimer::singleShot(0, this, &TForm1::reclaim_activation);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A window of ours has gone: when nothing else took the activation (no window manager, or
// the offscreen platform), the modal window still open or this one gets it.
void TForm1::reclaim_activation() {
    // This window may itself have been hidden or closed between the timer's start and this call.
    if (!isVisible()) {
        return;
    }
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) {
        return;
    }
    // An open modal window goes first, since it blocks input to this one.
    QWidget* target = QApplication::activeModalWidget();
    (target ? target : this)->activateWindow();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Asked before anything is changed, so a refused close leaves the connection and the settings
    // untouched. An empty link means the window may close.
    if (links_.may_close && !links_.may_close()) {
        event->ignore();
        return;
    }
    set_cancel_tag(1); // a connection attempt still waiting ends at its next slice
    FormClose();
    event->accept();
    // Emitted here so that the title bar's close box ends the program too. main connects it queued
    // to quit, so this handler finishes first.
    emit terminate_requested();
}

} // namespace kaltrix
