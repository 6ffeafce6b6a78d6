// TForm5 — the logo window (unit F_logo)
#include "gui/logo_window.h"

#include "app/client_state.h"
#include "base/files.h"
#include "base/utf8_path.h"
#include "gui/qt_file_dialog.h"
#include "gui/qt_platform.h"
#include "logo/logo_codec.h"
#include "logo/picture.h"
#include "tables/table.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>
#include <utility>

namespace kaltrix {

namespace {

// The window's outer size; the frame takes 4 pixels at each side and 27 for the caption.
constexpr int outer_width = 793;
constexpr int outer_height = 583;
// Room inside the frame: 793 less 4 pixels at each side leaves 785. The controls are placed in
// these client coordinates, not in the outer size.
constexpr int client_width = outer_width - 8;
// 583 less the 27 of the caption and the 4 of the lower edge leaves 552.
constexpr int client_height = outer_height - 31;

constexpr int margin = 12;
// The button block is placed from the lower right corner inwards, so a change of the window size
// or of the block's own size moves it without touching the other numbers.
constexpr int block_left = client_width - margin - block_width;
constexpr int buttons_top = client_height - margin - block_height;
// The bar is 24 pixels high and ends 14 above the first row of buttons.
constexpr int progress_top = buttons_top - 14 - 24;

const QColor white_dot(255, 255, 255);

// A new QImage holds undefined pixels until it is filled, so the fill has to come before the
// picture is shown or read.
QImage white_picture(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(white_dot);
    return picture;
}

} // namespace

// Image1

logo_image::logo_image(QWidget* parent) : QWidget(parent) {}

// Whatever format comes in, the picture is kept as 32-bit RGB, so set_dot and dot_rgb can work on
// plain colour values. update() only asks for a paint; the drawing happens on a later pass of the
// event loop.
void logo_image::set_picture(const QImage& picture) {
    picture_ = picture.convertToFormat(QImage::Format_RGB32);
    update();
}

// Pixels per dot, the largest whole number at which the picture fits both ways. A 384 by 96
// picture in a widget of 800 by 250 gives 800 / 384 = 2 and 250 / 96 = 2, so 2. A picture larger
// than the widget would give 0; it is raised to 1 and the picture is cut off at the edge instead
// of vanishing.
int logo_image::scale() const {
    if (picture_.isNull()) {
        return 1;
    }
    return std::max(1, std::min(width() / std::max(1, picture_.width()),
                                height() / std::max(1, picture_.height())));
}

void logo_image::paintEvent(QPaintEvent*) {
    // Whole dots only, each a square of scale() pixels: the preview grows with the window
    // without blurring a dot into its neighbours.
    QPainter painter(this);
    const int factor = scale();
    // Drawn from the upper left corner; what the picture does not cover shows the panel behind.
    painter.drawImage(QRect(0, 0, picture_.width() * factor, picture_.height() * factor), picture_);
}

// The window

TForm5::TForm5(logo_window_links links, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      links_(std::move(links)) {
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(utf8_text("Зорвель Remote "));
    setFont(form_font());
    resize(client_width, client_height);
    setSizeGripEnabled(false);

    // The order matters: the later steps use the widgets the earlier ones create, and the resizing
    // rules come last because they need them all. The resize above reaches resizeEvent only when
    // the window is first shown, by which time Image1 and the rules exist.
    make_preview();
    make_picture_fields();
    make_hidden_interval();
    make_command_block();
    connect_handlers();
    make_operation();
    arrange_for_resizing();
}

void TForm5::make_preview() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(16, 16, logo_max_width, logo_max_height);
    // Without this a child widget does not paint its own Window colour, and the palette change
    // below would have no effect.
    Panel1->setAutoFillBackground(true);
    QPalette panel_palette = Panel1->palette();
    panel_palette.setColor(QPalette::Window, panel_palette.color(QPalette::Mid));
    Panel1->setPalette(panel_palette);
    Image1 = new logo_image(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, logo_max_width, logo_max_height);
    // A full-size white picture from the start, so the size and the dots can be asked for before
    // anything is loaded or read.
    Image1->set_picture(white_picture(logo_max_width, logo_max_height));
}

void TForm5::make_picture_fields() {
    // Right of the preview, whose left edge is at 16, with a gap of 24.
    const int info_left = 16 + logo_max_width + 24;
    Label3 = new QLabel(utf8_text("Максимальный размер по Х: 384 пикселя"), this);
    Label3->move(info_left, 24);
    Label3->adjustSize();
    Label4 = new QLabel(utf8_text("Максимальный размер по Y: 96 пикселей"), this);
    Label4->move(info_left, 48);
    Label4->adjustSize();

    CheckBox2 = new QCheckBox(utf8_text("Печать логотипа"), this);
    CheckBox2->setGeometry(16, 128, 160, 21);
    CheckBox2->setChecked(true);
    // In the free space right of "Печать логотипа", above the size fields.
    CheckBox3 = new QCheckBox(utf8_text("Растрирование"), this);
    CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
    CheckBox3->setGeometry(180, 128, 160, 21);
    CheckBox3->setChecked(false);
    // Beside the size fields it changes: a larger picture is scaled into them when loaded.
    CheckBox4 = new QCheckBox(utf8_text("Вписать"), this);
    CheckBox4->setObjectName(QStringLiteral("CheckBox4"));
    CheckBox4->setGeometry(310, 162, 100, 21);
    CheckBox4->setChecked(false);
    Label1 = new QLabel(utf8_text("ШиринаХ:"), this);
    Label1->setGeometry(16, 162, 60, 21);
    Edit5 = new QLineEdit(utf8_text("384"), this);
    Edit5->setObjectName(QStringLiteral("Edit5"));
    Edit5->setGeometry(80, 162, 60, 21);
    Label2 = new QLabel(utf8_text("ВысотаY:"), this);
    Label2->setGeometry(164, 162, 60, 21);
    Edit6 = new QLineEdit(utf8_text("96"), this);
    Edit6->setObjectName(QStringLiteral("Edit6"));
    Edit6->setGeometry(228, 162, 60, 21);
}

void TForm5::make_hidden_interval() {
    // The grid window's interval group and record counter, kept hidden.
    GroupBox2 = new QGroupBox(utf8_text("Интервал кодирования"), this);
    GroupBox2->setGeometry(16, 200, client_width - 32, 58);
    Edit2 = new QLineEdit(utf8_text("1"), GroupBox2);
    Edit2->setGeometry(60, 26, 70, 22);
    Edit3 = new QLineEdit(utf8_text("14000"), GroupBox2);
    Edit3->setGeometry(200, 26, 70, 22);
    Edit4 = new QLineEdit(utf8_text("1"), GroupBox2);
    Edit4->setGeometry(480, 26, 70, 22);
    CheckBox1 = new QCheckBox(utf8_text("Использовать"), GroupBox2);
    CheckBox1->setGeometry(580, 26, 120, 22);
    GroupBox2->hide();
    Edit1 = new QLineEdit(this);
    Edit1->setReadOnly(true);
    // The same place as the progress bar's left end; the two do not collide because this field is
    // hidden.
    Edit1->setGeometry(block_left, progress_top, 80, 24);
    Edit1->hide();
}

void TForm5::make_command_block() {
    // Left of the buttons, below the size fields.
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setGeometry(16, buttons_top, block_left - 32, 40);
    StatusLabel->setWordWrap(true);
    StatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    // The width comes out as block_width, since block_left is client_width - margin - block_width:
    // the bar is exactly as wide as the buttons below it.
    ProgressBar1->setGeometry(block_left, progress_top, client_width - margin - block_left, 24);

    // Column and row count from 0 within the button block.
    const auto make_button = [&](const char* caption, int column, int row) {
        return make_block_button(this, caption, {block_left, buttons_top}, column, row);
    };
    Button9 = make_button("Прочитать из ЭККА", 0, 0);
    Button4 = make_button("Записать в ЭККА", 1, 0);
    Button6 = make_button("Стоп", 2, 0);
    Button3 = make_button("Открыть", 0, 1);
    Button2 = make_button("Сохранить", 1, 1);
    Button8 = make_button("Очистить", 2, 1);
    // Shares column 2, row 1 with Button8; both are hidden below, so the place stays empty.
    Button16 = make_button("Очистить таблицу", 2, 1);
    Button10 = make_button("О программе", 1, 2);
    Button1 = make_button("Закрыть", 2, 2);
    // The stop button is handed over apart from the others, because it is the one meant for use
    // while an operation runs.
    set_panel_buttons({Button1, Button2, Button3, Button4, Button8, Button9, Button10, Button16},
                      Button6);
    Button6->setEnabled(false);
    Button4->setEnabled(false);
    Button8->setEnabled(false);
    Button8->hide();
    Button16->hide();
    const std::pair<QPushButton*, const char*> tips[] = {
        {Button9, "Прочитать логотип из ЭККА"},    {Button4, "Записать логотип в ЭККА"},
        {Button6, "Остановить идущую операцию"},   {Button3, "Загрузить картинку из файла"},
        {Button2, "Сохранить логотип в BMP-файл"}, {Button10, "Сведения о программе"},
        {Button1, "Закрыть окно (Esc)"},
    };
    for (const auto& [button, tip] : tips) {
        button->setToolTip(utf8_text(tip));
    }
}

void TForm5::connect_handlers() {
    connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    // toggled, unlike clicked, also comes when code changes the box, so the preview follows the
    // rule however it was set.
    connect(CheckBox3, &QCheckBox::toggled, this, [this] { CheckBox3Click(); });
}

void TForm5::make_operation() {
    // The rule box is held still while an operation runs: a write sends what Image1 shows
    // when its records go.
    operation_ =
        new window_operation(this, 0,
                             {[this, rule_enabled = true](bool running) mutable {
                                  if (running) {
                                      // Remembers whether the box was enabled before the run, so
                                      // the end of the run restores that state and does not enable
                                      // a box that was disabled. The value lives in the mutable
                                      // lambda between the two calls. A second call with true
                                      // during one run would store the disabled state set here and
                                      // leave the box disabled afterwards.
                                      rule_enabled = CheckBox3->isEnabled();
                                  }
                                  CheckBox3->setEnabled(!running && rule_enabled);
                              },
                              [this] { show_pending_progress(); }, [this] { QDialog::reject(); }});
}

void TForm5::arrange_for_resizing() {
    // The preview takes the room the window gains; what lies right of it moves right, what
    // lies below it moves down, the progress bar and the buttons keep to the lower right
    // corner. Smaller than laid out, something would be hidden.
    follow_ = follow_layout(QSize(client_width, client_height));
    follow_.add(Panel1, follow_layout::grow);
    follow_.add(Label3, follow_layout::move_right);
    follow_.add(Label4, follow_layout::move_right);
    for (QWidget* below : std::initializer_list<QWidget*>{CheckBox2, CheckBox3, Label1, Edit5,
                                                          Label2, Edit6, GroupBox2, StatusLabel}) {
        follow_.add(below, follow_layout::move_down);
    }
    for (QWidget* corner :
         std::initializer_list<QWidget*>{Edit1, ProgressBar1, Button9, Button4, Button6, Button3,
                                         Button2, Button8, Button16, Button10, Button1}) {
        follow_.add(corner, follow_layout::move_right | follow_layout::move_down);
    }
    setMinimumSize(client_width, client_height);
}

// The panel has to get its new size first, because Image1 is then stretched to the panel's
// rectangle. The dot size needs no step here: paintEvent works it out anew.
void TForm5::resizeEvent(QResizeEvent* event) {
    follow_.apply(size());
    Image1->setGeometry(Panel1->rect());
    QDialog::resizeEvent(event);
}

TForm5::~TForm5() = default;

// Looked up on each call; nullptr when the state holds no table of that number, which run_on_files
// takes as nothing to do.
t* TForm5::logo_table() const {
    return links_.state.tables.find_number(logo_table_number);
}

void TForm5::run_on_files(const std::function<void(logo_file_context&)>& operation) {
    t* table = logo_table();
    if (table == nullptr || operation_->running()) {
        return;
    }
    // Forgets the file of the previous operation. The handlers test chosen_file_ afterwards, and a
    // stale name would be reported as the file just loaded or saved.
    chosen_file_.reset();
    naming_dialog dialog(links_.dialog, chosen_file_);
    logo_file_context files{*this, links_.ui, dialog, picture_codec_, *table};
    // The context and the dialog live on this stack frame and are captured by reference, so the
    // operation has to end before this function returns.
    run_exclusive([&] { operation(files); });
}

void TForm5::run_exclusive(const std::function<void()>& operation) {
    // Cleared before the run, not after it: the handlers write their result from inside the
    // operation, and a later clear would wipe it.
    StatusLabel->clear(); // what it said belongs to the operation before
    operation_->run(operation);
}

// Gathers what a logo transfer needs from the shared state and runs the operation on it. Without a
// socket, without a grid window or while another operation runs, it returns with nothing changed,
// not even the status line.
void TForm5::run_transfer(const std::function<void(logo_context&)>& operation) {
    client_state& s = links_.state;
    // links_.grid may be an empty function, and calling one would throw.
    grid_view* grid = links_.grid ? links_.grid() : nullptr;
    if (!s.socket || grid == nullptr || operation_->running()) {
        return;
    }
    transfer_context transfer{s.transfer, *s.socket, links_.ui, *grid, links_.display};
    transfer.waits = waits_;
    transfer.current_table = s.current_table;
    logo_context ctx = make_logo_context(s, transfer, *this, links_.show_error_dialog);
    run_exclusive([&] { operation(ctx); });
}

// Handlers

void TForm5::Button9Click() {
    run_transfer([](logo_context& ctx) { read_logo(ctx); });
}

void TForm5::Button4Click() {
    run_transfer([this](logo_context& ctx) {
        // Only a completed write is reported; after any other end the status line keeps whatever
        // else was put there.
        if (write_logo(ctx) == logo_end::completed) {
            // Counted from the size in the context, not from the size fields, whose text the user
            // can edit.
            const int records = logo_record_count(ctx.logo_width, ctx.logo_height);
            StatusLabel->setText(
                qt_text(count_message(logo_text::records_written, records, records)));
        }
    });
}

void TForm5::Button3Click() {
    run_on_files([this](logo_file_context& files) {
        // Both conditions are needed: the optional is dereferenced for the name, and it is empty
        // if no file was chosen.
        if (OpenLogoFile(files) == file_result::done && chosen_file_) {
            StatusLabel->setText(utf8_text("Загружено из файла ") +
                                 QString::fromStdString(utf8_of(chosen_file_->filename())));
        }
    });
}

void TForm5::Button2Click() {
    run_on_files([this](logo_file_context& files) {
        if (SaveLogoFile(files) == file_result::done && chosen_file_) {
            // The message names the file with the table's default extension applied, not the bare
            // name from the dialog.
            const std::filesystem::path saved =
                with_default_extension(*chosen_file_, files.logo_table.get_default_ext());
            StatusLabel->setText(utf8_text("Сохранено в файл ") +
                                 QString::fromStdString(utf8_of(saved.filename())));
        }
    });
}

// Only a request, placed in the shared transfer buffer; the window returns to its idle state when
// the operation itself ends.
void TForm5::Button6Click() {
    request_stop(links_.state.transfer.buffer);
}

void TForm5::Button10Click() {
    if (links_.show_about) {
        links_.show_about();
    }
}

void TForm5::Button1Click() {
    reject();
}

void TForm5::CheckBox3Click() {
    // Only a picture loaded from a file can be converted again under the other rule. Once set_dot
    // or resize_picture has run, the stored picture is gone and the dots shown stay as they are.
    if (loaded_picture_) {
        show_loaded_picture();
    }
}

void TForm5::FormShow() {
    ProgressBar1->setValue(0);
}

void TForm5::reject() {
    // The close button and Escape arrive here. When the close is deferred, the operation's last
    // callback calls QDialog::reject directly once the run is over.
    if (operation_->defer_close()) {
        return; // the window goes once the operation has ended
    }
    QDialog::reject();
}

void TForm5::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TForm5::closeEvent(QCloseEvent* event) {
    // The close box comes this way. The event must be ignored explicitly, or Qt would take it as
    // accepted and hide the window under the running operation.
    if (operation_->defer_close()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// logo_view

int TForm5::picture_width() const {
    return Image1->picture().width();
}

int TForm5::picture_height() const {
    return Image1->picture().height();
}

// Starts an empty picture of the given size for dots to be set into. A width or height of zero or
// less gives a null picture: its size reads as 0 by 0, and set_dot then changes nothing.
void TForm5::resize_picture(int width, int height) {
    loaded_picture_.reset();
    if (width <= 0 || height <= 0) {
        Image1->set_picture(QImage());
        return;
    }
    Image1->set_picture(white_picture(width, height));
}

void TForm5::set_dot(int x, int y, std::uint32_t rgb) {
    // The picture no longer matches the loaded file, so the rule box must not bring that file back
    // over the new dots.
    loaded_picture_.reset();
    QImage& picture = Image1->picture();
    if (picture.valid(x, y)) {
        // The upper byte is forced to opaque and only the lower 24 bits are taken: 0x00123456 is
        // stored as 0xFF123456. Nothing is repainted here; redraw_picture or repaint_now does that
        // after a batch of dots.
        picture.setPixel(x, y, 0xFF000000U | (rgb & 0xFFFFFFU));
    }
}

void TForm5::show_dots(const logo_dots& dots, std::int64_t first_dot, std::int64_t count) {
    // Each dot goes through set_dot, so dots outside the picture are skipped there.
    paint_dots(dots, first_dot, count,
               [this](int x, int y, std::uint32_t rgb) { set_dot(x, y, rgb); });
}

std::uint32_t TForm5::dot_rgb(int x, int y) const {
    const QImage& picture = Image1->picture();
    // The opaque byte is stripped again, so a dot reads back as the 24-bit value set_dot was
    // given. Outside the picture the answer is white.
    return picture.valid(x, y) ? static_cast<std::uint32_t>(picture.pixel(x, y)) & 0xFFFFFFU
                               : logo_white_rgb;
}

void TForm5::redraw_picture() {
    Image1->update();
}

void TForm5::show_picture(const rgb_picture& picture) {
    // The full-colour source is kept, not just the dots, so that a change of the rule can convert
    // it afresh.
    loaded_picture_ = picture;
    show_loaded_picture();
}

picture_rule TForm5::chosen_rule() const {
    return CheckBox3->isChecked() ? picture_rule::dither : picture_rule::threshold;
}

// Needs loaded_picture_ to be set, since it is dereferenced unchecked; show_picture sets it and
// CheckBox3Click tests it first.
void TForm5::show_loaded_picture() {
    const logo_dots dots = dots_of_picture(*loaded_picture_, chosen_rule());
    QImage image(dots.width, dots.height, QImage::Format_RGB32);
    for (int y = 0; y < dots.height; ++y) {
        // Written straight into the image's rows, one QRgb per dot. Going through set_dot would
        // drop loaded_picture_ at the first dot and end the choice between the rules.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < dots.width; ++x) {
            line[x] = 0xFF000000U | (dots.get(x, y) ? logo_black_rgb : logo_white_rgb);
        }
    }
    Image1->set_picture(image);
}

// The field's text as typed, neither parsed nor checked against the largest size.
std::string TForm5::width_text() const {
    return cp_text(Edit5->text());
}

std::string TForm5::height_text() const {
    return cp_text(Edit6->text());
}

void TForm5::set_size_texts(const std::string& width, const std::string& height) {
    Edit5->setText(qt_text(width));
    Edit6->setText(qt_text(height));
}

bool TForm5::print_logo() const {
    return CheckBox2->isChecked();
}

bool TForm5::fit_to_logo() const {
    return CheckBox4->isChecked();
}

void TForm5::set_progress_range(int minimum, int maximum) {
    // Takes effect at once, while positions may wait. QProgressBar ignores a value outside its
    // range, so the range should be set before the positions that belong to it.
    ProgressBar1->setRange(minimum, maximum);
}

void TForm5::set_progress(int position) {
    // A logo moves the bar once per dot: while an operation runs, the bar follows at screen
    // rate, on the next pass of the event loop.
    if (operation_->running()) {
        // Each new position replaces the one still waiting: after 10, 11 and 12 within one pass
        // only 12 is drawn.
        pending_progress_ = position;
        operation_->schedule_view();
        return;
    }
    ProgressBar1->setValue(position);
}

int TForm5::progress() const {
    // The waiting position counts before the drawn one, so a caller reading back what it has just
    // set gets that value even though the bar lags behind.
    return pending_progress_ ? *pending_progress_ : ProgressBar1->value();
}

void TForm5::show_pending_progress() {
    if (pending_progress_) {
        ProgressBar1->setValue(*pending_progress_);
        // Emptied once drawn, so progress() goes back to reading the bar itself.
        pending_progress_.reset();
    }
}

void TForm5::repaint_now() {
    // The waiting position has to reach the bar first, or the immediate repaint would still show
    // the old one.
    show_pending_progress();
    Image1->update();
    repaint();
}

} // namespace kaltrix
