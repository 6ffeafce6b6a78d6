// The logo window on real widgets: its components, BMP pictures of every depth and row order,
// PNG, GIF and JPEG in, 1-bit BMP out, through a dialog the test answers and through the
// window's own Qt dialogs, the refusals of "Открыть", a grey ramp and a photograph shown and
// written by each rule of "Растрирование", the logo written into the simulator and read back,
// "Стоп", a deferred close, and the transfer error dialog answered each way.
#include "app/client_state.h"
#include "base/file_dialog.h"
#include "connect_rig.h"
#include "editor/headless_grid_view.h"
#include "gif_file.h"
#include "gui/about_box.h"
#include "gui/grid_window.h"
#include "gui/logo_window.h"
#include "gui/main_window.h"
#include "gui/picture/qt_picture.h"
#include "gui/qt_file_dialog.h"
#include "gui/qt_platform.h"
#include "gui/qt_startup.h"
#include "gui/transfer_error_dialog.h"
#include "logo/logo_transfer.h"
#include "logo/picture.h"
#include "qt_test_support.h"
#include "recording_platform.h"
#include "relay-sim/sample_data.h"
#include "sim_fixture.h"
#include "tables/table.h"
#include "text/cp1251.h"
#include "transfer_support.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

using namespace kaltrix;
using namespace kaltrix::test;
namespace fs = std::filesystem;

namespace {

using kaltrix::test::u;

using texts = std::vector<std::string>;
const std::string device = test::sim_fixture::default_device;

// What the window asked its file dialog for.
struct file_request {
    bool save = false;
    QString title;
    QString filter;    // as the catalogue holds it
    QString directory; // the folder to start in; empty: wherever the dialog was left
    bool first_filter = false;
};

struct logo_fixture;

// The window's file dialogs as the test's user answers them.
class answering_dialog final : public file_dialog {
public:
    explicit answering_dialog(logo_fixture& f) : f_(f) {}
    std::optional<fs::path> choose_open_file(const std::string& filter, const std::string& title,
                                             const dialog_setup& setup) override {
        return ask(false, filter, title, setup);
    }
    std::optional<fs::path> choose_save_file(const std::string& filter, const std::string& title,
                                             const dialog_setup& setup) override {
        return ask(true, filter, title, setup);
    }

private:
    std::optional<fs::path> ask(bool save, const std::string& filter, const std::string& title,
                                const dialog_setup& setup);
    logo_fixture& f_;
};

// The windows the logo window works with (main window, about box, transfer error dialog),
// linked as start-up links them, but with a recording platform, a grid window without
// widgets and a file dialog the test answers.
struct logo_fixture {
    logo_fixture() { main.state().current_table = &logo_table(); }
    logo_fixture(const logo_fixture&) = delete;
    logo_fixture& operator=(const logo_fixture&) = delete;

    // "Подключить" with the simulator's address and register typed in.
    void connect(const test::sim_fixture& sim) {
        main.Edit88->setText(QString::fromLatin1(sim.host()));
        main.Edit89->setText(QString::fromStdString(sim.device()));
        test::connect_to(sim, *main.state().socket, main, ui);
    }
    void connect(int port) { test::open_to(port, *main.state().socket); }

    t& logo_table() { return *main.state().tables.find_number(logo_table_number); }
    transfer_buffer& buffer() { return main.state().transfer.buffer; }
    // The enabled state of the eight managed buttons and "Стоп" (key 6).
    std::map<int, bool> button_states() const {
        std::map<int, bool> states;
        for (const int key : managed_buttons) {
            states[key] = form.button_enabled(key);
        }
        states[6] = form.Button6->isEnabled();
        return states;
    }
    // Picks this file in the next dialog.
    void choose(const QString& path) {
        chooser = [path](const file_request&) { return path; };
    }

    test::recording_platform ui;
    headless_grid_view grid;
    TForm1 main;
    TForm2 about;
    TForm4 dialog{main.state().transfer.buffer};
    answering_dialog files{*this};
    logo_window_links links{main.state(),
                            ui,
                            main,
                            files,
                            [this]() -> grid_view* { return &grid; },
                            [this] { dialog.exec(); },
                            [this] { about.Show(); }};
    TForm5 form{links};
    // Answers each use with a file name; empty, or none set: cancelled.
    std::function<QString(const file_request&)> chooser;
    std::vector<file_request> requests;
    std::map<int, bool> buttons_in_dialog;
};

std::optional<fs::path> answering_dialog::ask(bool save, const std::string& filter,
                                              const std::string& title, const dialog_setup& setup) {
    const file_request request{save, qt_text(title), qt_text(filter),
                               QString::fromStdString(setup.folder.string()), setup.first_filter};
    f_.requests.push_back(request);
    f_.buttons_in_dialog = f_.button_states();
    const QString chosen = f_.chooser ? f_.chooser(request) : QString();
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return path_of(chosen);
}

const char* const logo_filter = "BMP files (*.BMP)|*.BMP|All files (*.*)|*.*";
// The open dialog's: every picture first.
const char* const logo_open_filter =
    "Изображения (*.bmp *.png *.jpg *.jpeg *.gif)|*.bmp;*.png;*.jpg;*.jpeg;*.gif|"
    "BMP files (*.BMP)|*.BMP|All files (*.*)|*.*";
const char* const logo_title = "Загрузка логотипа из BMP-файла";
const char* const logo_save_title = "Сохранение логотипа в файл"; // the save dialog's

// Independent of the core's packing: the 24 values of record k of a w x h logo, first dot of
// a byte worth 128.
texts expected_values(int w, int h, int k, const std::function<bool(int, int)>& black) {
    texts values;
    for (int b = 0; b < 24; ++b) {
        int value = 0;
        for (int i = 0; i < 8; ++i) {
            const long n = 192L * (k - 1) + 8L * b + i;
            if (n < static_cast<long>(w) * h &&
                black(static_cast<int>(n % w), static_cast<int>(n / w))) {
                value += 128 >> i;
            }
        }
        values.push_back(std::to_string(value));
    }
    return values;
}

// The dots of the form's picture as the write would take them, one flag per dot.
std::vector<bool> form_dots(const TForm5& form, int w, int h) {
    const logo_dots dots = picture_dots(form, w, h);
    std::vector<bool> flags;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            flags.push_back(dots.get(x, y));
        }
    }
    return flags;
}

// Image1's picture as shown: true for a black dot; nullopt when a dot is neither pure black nor
// pure white.
std::optional<std::vector<bool>> shown_dots(const TForm5& form) {
    const QImage& picture = form.Image1->picture();
    std::vector<bool> flags;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y) & 0xFFFFFFU;
            if (c != 0x000000U && c != 0xFFFFFFU) {
                return std::nullopt;
            }
            flags.push_back(c == 0x000000U);
        }
    }
    return flags;
}

void put16(QByteArray& data, int at, int value) {
    const auto v = static_cast<quint32>(value);
    data[at] = static_cast<char>(v & 0xFFU);
    data[at + 1] = static_cast<char>((v >> 8) & 0xFFU);
}

void put32(QByteArray& data, int at, int value) {
    const auto v = static_cast<quint32>(value);
    for (int i = 0; i < 4; ++i) {
        data[at + i] = static_cast<char>((v >> (8 * i)) & 0xFFU);
    }
}

// A BMP file made byte by byte: file header, 40-byte info header, the palette (depths up to 8),
// rows padded to four bytes, stored from the bottom row up unless top_down (negative height).
QByteArray bmp_file(int w, int h, int bits, bool top_down, const QList<QRgb>& palette,
                    const std::function<QRgb(int, int)>& colour) {
    const int row_bytes = (w * bits + 31) / 32 * 4;
    const int colours = bits <= 8 ? 1 << bits : 0;
    const int offset = 14 + 40 + 4 * colours;
    const int size = offset + row_bytes * h;
    QByteArray data(size, '\0');
    data[0] = 'B';
    data[1] = 'M';
    put32(data, 2, size);
    put32(data, 10, offset);
    put32(data, 14, 40);
    put32(data, 18, w);
    put32(data, 22, top_down ? -h : h);
    put16(data, 26, 1);
    put16(data, 28, bits);
    put32(data, 30, 0); // BI_RGB
    put32(data, 34, row_bytes * h);
    put32(data, 38, 2835);
    put32(data, 42, 2835);
    put32(data, 46, colours);
    for (int i = 0; i < palette.size() && i < colours; ++i) {
        data[54 + 4 * i] = static_cast<char>(qBlue(palette[i]));
        data[54 + 4 * i + 1] = static_cast<char>(qGreen(palette[i]));
        data[54 + 4 * i + 2] = static_cast<char>(qRed(palette[i]));
    }
    for (int y = 0; y < h; ++y) {
        const int base = offset + (top_down ? y : h - 1 - y) * row_bytes;
        for (int x = 0; x < w; ++x) {
            const QRgb c = colour(x, y);
            if (bits >= 24) {
                const int at = base + x * (bits / 8);
                data[at] = static_cast<char>(qBlue(c));
                data[at + 1] = static_cast<char>(qGreen(c));
                data[at + 2] = static_cast<char>(qRed(c));
            } else {
                const int index = static_cast<int>(palette.indexOf(c));
                const int at = base + x * bits / 8;
                const int shift = 8 - bits - x * bits % 8;
                data[at] = static_cast<char>(static_cast<unsigned char>(data[at]) | index << shift);
            }
        }
    }
    return data;
}

const QList<QRgb> two_colours{qRgb(0, 0, 0), qRgb(255, 255, 255)};
// Black and white, dark red that prints (lightness 40) and olive that does not (177).
const QList<QRgb> four_colours{qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(133, 0, 0),
                               qRgb(200, 200, 0)};

// A fixed scatter of palette colours.
std::function<QRgb(int, int)> scatter(const QList<QRgb>& palette) {
    return [palette](int x, int y) {
        const auto i = static_cast<qsizetype>((x * 7 + y * 13 + (x * y) % 5) % palette.size());
        return palette[i];
    };
}

// A dot prints when its Rec. 601 luma is below 128 of 255.
bool darker_than_middle_grey(QRgb c) {
    return 299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c) < 128000;
}

std::vector<bool> printed(int w, int h, const std::function<QRgb(int, int)>& colour) {
    std::vector<bool> flags;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            flags.push_back(darker_than_middle_grey(colour(x, y)));
        }
    }
    return flags;
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A 384 x 96 black-on-white picture with lettering and shapes.
QImage lettering() {
    QImage picture(384, 96, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    font.setBold(true);
    font.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawRect(2, 2, 379, 91);
    painter.drawText(QRect(0, 0, 384, 70), Qt::AlignCenter, QStringLiteral("KALTRIX"));
    font.setPixelSize(16);
    painter.setFont(font);
    painter.drawText(QRect(0, 62, 384, 28), Qt::AlignCenter, u("Пошта · каса 7"));
    painter.setBrush(Qt::black);
    painter.drawEllipse(14, 34, 24, 24);
    painter.drawEllipse(346, 34, 24, 24);
    return picture;
}

// A 384 x 96 grey ramp, black at the left to white at the right: column x has the grey level
// round(x * 255 / 383).
int ramp_level(int x) {
    return (x * 255 + 191) / 383;
}

QImage grey_ramp() {
    QImage picture(384, 96, QImage::Format_RGB32);
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 384; ++x) {
            picture.setPixel(x, y, qRgb(ramp_level(x), ramp_level(x), ramp_level(x)));
        }
    }
    return picture;
}

// Something like a photograph: a soft light falling across a face-like shape, with grain.
QImage photograph() {
    QImage picture(384, 96, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient sky(0, 0, 384, 96);
    sky.setColorAt(0, QColor(40, 60, 120));
    sky.setColorAt(1, QColor(250, 230, 200));
    painter.fillRect(picture.rect(), sky);
    QRadialGradient face(QPointF(120, 48), 44, QPointF(106, 36));
    face.setColorAt(0, QColor(255, 224, 196));
    face.setColorAt(1, QColor(90, 50, 30));
    painter.setBrush(face);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(120, 48), 36, 44);
    QRadialGradient sun(QPointF(300, 30), 40);
    sun.setColorAt(0, QColor(255, 255, 255));
    sun.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setBrush(sun);
    painter.drawEllipse(QPointF(300, 30), 40, 40);
    painter.end();
    QRandomGenerator grain(17);
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 384; ++x) {
            const QColor c = picture.pixelColor(x, y);
            const int d = grain.bounded(-12, 13);
            picture.setPixelColor(x, y,
                                  QColor(std::clamp(c.red() + d, 0, 255),
                                         std::clamp(c.green() + d, 0, 255),
                                         std::clamp(c.blue() + d, 0, 255)));
        }
    }
    return picture;
}

// The dots the core gives a picture file by a rule, one flag per dot.
std::vector<bool> core_dots(const QString& path, picture_rule rule) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    const std::optional<rgb_picture> picture = qt_picture().decode(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!picture) {
        return {};
    }
    const logo_dots dots = dots_of_picture(*picture, rule);
    std::vector<bool> flags;
    for (int y = 0; y < dots.height; ++y) {
        for (int x = 0; x < dots.width; ++x) {
            flags.push_back(dots.get(x, y));
        }
    }
    return flags;
}

} // namespace

class LogoWindowTest : public QObject {
    Q_OBJECT

private slots:
    void components_and_their_first_state();
    void showing_resets_the_progress_bar();
    void about_box_opens_without_waiting();
    void pictures_of_every_depth_row_order_and_format_load_to_the_same_dots();
    void large_picture_caps_the_size_fields();
    void open_refuses_sizes_without_touching_the_buttons();
    void open_of_a_file_that_is_no_picture_restores_the_buttons();
    void cancelled_open_still_enables_the_write();
    void save_forces_the_bmp_extension();
    void save_writes_one_bit_dots_by_lightness();
    void save_that_cannot_write_says_so();
    void the_windows_own_dialogs();
    void dialogs_shared_with_the_grid_window();
    void logo_written_to_the_simulator_reads_back_the_same();
    void grey_ramp_is_shown_and_written_by_the_chosen_rule();
    void photograph_dithered_on_screen();
    void stop_button_ends_the_read_after_the_current_record();
    void nothing_starts_inside_a_running_read();
    void close_during_a_write_waits_for_its_end();
    void transfer_error_dialog_answered_each_way();
};

void LogoWindowTest::components_and_their_first_state() {
    logo_fixture f;
    TForm5& form = f.form;
    QCOMPARE(form.windowTitle(), u("Зорвель Remote "));
    QCOMPARE(form.size(), QSize(785, 552)); // 793 x 583 with the frame
    QVERIFY(form.minimumSize() != form.maximumSize());
    QCOMPARE(form.font().family(), form_font().family());
    QCOMPARE(form.Panel1->size(), QSize(384, 96));
    QCOMPARE(form.Image1->parentWidget(), form.Panel1);
    QCOMPARE(form.Image1->geometry(), QRect(0, 0, 384, 96));
    QCOMPARE(form.picture_width(), 384);
    QCOMPARE(form.picture_height(), 96);
    QCOMPARE(form.CheckBox2->text(), u("Печать логотипа"));
    QVERIFY(form.CheckBox2->isChecked());
    QCOMPARE(form.CheckBox2->geometry(), QRect(16, 128, 160, 21));
    QCOMPARE(form.CheckBox3->text(), u("Растрирование"));
    QVERIFY(!form.CheckBox3->isChecked());
    QVERIFY(form.CheckBox3->isEnabled());
    QVERIFY(!form.CheckBox3->isHidden());
    QCOMPARE(form.CheckBox3->parentWidget(), &form);
    QCOMPARE(form.CheckBox3->geometry(), QRect(180, 128, 160, 21));
    // In free space: it covers no other component the window shows.
    for (const QWidget* other : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other != form.CheckBox3 && !other->isHidden()) {
            QVERIFY2(!other->geometry().intersects(form.CheckBox3->geometry()),
                     qPrintable(other->objectName() + u(" ") + other->metaObject()->className()));
        }
    }
    QCOMPARE(form.Label1->text(), u("ШиринаХ:"));
    QCOMPARE(form.Edit5->text(), u("384"));
    QCOMPARE(form.Label2->text(), u("ВысотаY:"));
    QCOMPARE(form.Edit6->text(), u("96"));
    QCOMPARE(form.Label3->text(), u("Максимальный размер по Х: 384 пикселя"));
    QCOMPARE(form.Label4->text(), u("Максимальный размер по Y: 96 пикселей"));
    QCOMPARE(form.ProgressBar1->minimum(), 0);
    QCOMPARE(form.ProgressBar1->maximum(), 100);
    QCOMPARE(form.ProgressBar1->value(), 0);

    const struct {
        QPushButton* button;
        const char* caption;
        bool enabled;
        bool shown;
    } buttons[] = {
        {form.Button6, "Стоп", false, true},
        {form.Button4, "Записать в ЭККА", false, true},
        {form.Button9, "Прочитать из ЭККА", true, true},
        {form.Button3, "Открыть", true, true},
        {form.Button2, "Сохранить", true, true},
        {form.Button10, "О программе", true, true},
        {form.Button1, "Закрыть", true, true},
        {form.Button8, "Очистить", false, false},
        {form.Button16, "Очистить таблицу", true, false},
    };
    for (const auto& b : buttons) {
        QCOMPARE(b.button->text(), u(b.caption));
        QCOMPARE(b.button->isEnabled(), b.enabled);
        QCOMPARE(b.button->isHidden(), !b.shown);
    }
    QVERIFY(form.GroupBox2->isHidden());
    QCOMPARE(form.GroupBox2->title(), u("Интервал кодирования"));
    QCOMPARE(form.CheckBox1->text(), u("Использовать"));
    QVERIFY(form.Edit1->isHidden());

    // The managed buttons by their keys, as the button-state handling sees them.
    SaveButtonStates(form);
    DisableButtons(form);
    for (const int key : managed_buttons) {
        QVERIFY(!form.button_enabled(key));
    }
    RestoreButtonStates(form);
    QVERIFY(!form.Button4->isEnabled());
    QVERIFY(!form.Button8->isEnabled());
    QVERIFY(form.Button1->isEnabled() && form.Button2->isEnabled() && form.Button3->isEnabled() &&
            form.Button9->isEnabled() && form.Button10->isEnabled() && form.Button16->isEnabled());
}

void LogoWindowTest::showing_resets_the_progress_bar() {
    logo_fixture f;
    f.form.ProgressBar1->setValue(40);
    f.form.show();
    QCOMPARE(f.form.ProgressBar1->value(), 0);
    f.form.hide();
    f.form.ProgressBar1->setValue(60);
    f.form.show();
    QCOMPARE(f.form.ProgressBar1->value(), 0);
    f.form.hide();
}

void LogoWindowTest::about_box_opens_without_waiting() {
    logo_fixture f;
    f.form.Button10->click();
    QVERIFY(f.about.isVisible());
    f.about.hide();
}

void LogoWindowTest::pictures_of_every_depth_row_order_and_format_load_to_the_same_dots() {
    constexpr int w = 37; // rows of odd length need padding at every depth
    constexpr int h = 21;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    struct Case {
        QString name;
        QByteArray file;
        std::function<QRgb(int, int)> colour;
    };
    std::vector<Case> cases;
    for (const bool top_down : {false, true}) {
        const QString order = top_down ? QStringLiteral("top-down") : QStringLiteral("bottom-up");
        for (const int bits : {1, 4, 8, 24, 32}) {
            const QList<QRgb>& palette = bits == 1 ? two_colours : four_colours;
            cases.push_back({QStringLiteral("%1 bits, %2").arg(bits).arg(order),
                             bmp_file(w, h, bits, top_down, palette, scatter(palette)),
                             scatter(palette)});
        }
    }
    // As Qt writes them (bottom-up for BMP).
    const auto qt_written = [&](QImage image, const QList<QRgb>& palette,
                                const char* format = "BMP") {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const QRgb c = scatter(palette)(x, y);
                if (image.colorCount() > 0) {
                    image.setPixel(x, y, static_cast<uint>(palette.indexOf(c)));
                } else {
                    image.setPixel(x, y, c);
                }
            }
        }
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        image.save(&out, format);
        return bytes;
    };
    QImage mono(w, h, QImage::Format_Mono);
    mono.setColorTable(two_colours);
    QImage indexed(w, h, QImage::Format_Indexed8);
    indexed.setColorTable(four_colours);
    cases.push_back(
        {QStringLiteral("Qt mono"), qt_written(mono, two_colours), scatter(two_colours)});
    cases.push_back(
        {QStringLiteral("Qt indexed"), qt_written(indexed, four_colours), scatter(four_colours)});
    cases.push_back({QStringLiteral("Qt RGB"),
                     qt_written(QImage(w, h, QImage::Format_RGB32), four_colours),
                     scatter(four_colours)});
    cases.push_back({QStringLiteral("Qt ARGB"),
                     qt_written(QImage(w, h, QImage::Format_ARGB32), four_colours),
                     scatter(four_colours)});
    // Any format Qt reads, whatever the file's name says.
    cases.push_back({QStringLiteral("PNG"),
                     qt_written(QImage(w, h, QImage::Format_RGB32), four_colours, "PNG"),
                     scatter(four_colours)});
    cases.push_back({QStringLiteral("indexed PNG"), qt_written(indexed, four_colours, "PNG"),
                     scatter(four_colours)});
    // GIF, which Qt reads but does not write.
    const std::vector<std::uint32_t> gif_palette(four_colours.begin(), four_colours.end());
    const std::string gif = test::gif_file(w, h, gif_palette, [](int x, int y) {
        return static_cast<int>(four_colours.indexOf(scatter(four_colours)(x, y)));
    });
    cases.push_back({QStringLiteral("GIF"), QByteArray::fromStdString(gif), scatter(four_colours)});
    // JPEG, at its best quality, of uniform 8 x 8 blocks of greys that its compression keeps
    // on their side of the middle grey.
    const auto grey_blocks = [](int x, int y) {
        const int levels[] = {0, 255, 96, 176};
        const int g = levels[(x / 8 + 3 * (y / 8)) % 4];
        return qRgb(g, g, g);
    };
    QImage blocks(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            blocks.setPixel(x, y, grey_blocks(x, y));
        }
    }
    QByteArray jpeg;
    QBuffer jpeg_out(&jpeg);
    jpeg_out.open(QIODevice::WriteOnly);
    QImageWriter jpeg_writer(&jpeg_out, "jpeg");
    jpeg_writer.setQuality(100);
    QVERIFY(jpeg_writer.write(blocks));
    cases.push_back({QStringLiteral("JPEG"), jpeg, grey_blocks});

    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("picture.BMP"));
        QVERIFY(write_file(path, c.file));
        logo_fixture f;
        f.choose(path);
        f.form.Button3Click();
        QVERIFY2(f.ui.messages().empty(), qPrintable(c.name));
        QVERIFY2(f.form.Edit5->text() == QString::number(w), qPrintable(c.name));
        QVERIFY2(f.form.Edit6->text() == QString::number(h), qPrintable(c.name));
        QVERIFY2(f.form.picture_width() == w && f.form.picture_height() == h, qPrintable(c.name));
        QVERIFY2(form_dots(f.form, w, h) == printed(w, h, c.colour), qPrintable(c.name));
        // Shown as it will print.
        QVERIFY2(shown_dots(f.form) == printed(w, h, c.colour), qPrintable(c.name));
        QVERIFY2(f.logo_table().get_has_data(), qPrintable(c.name));
        QVERIFY2(f.form.Button4->isEnabled(), qPrintable(c.name));
    }
}

void LogoWindowTest::large_picture_caps_the_size_fields() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bmp"));
    QImage big(500, 200, QImage::Format_RGB32);
    big.fill(Qt::white);
    big.setPixel(499, 199, qRgb(0, 0, 0));
    QVERIFY(big.save(path, "BMP"));
    logo_fixture f;
    f.form.Edit5->setText(u("10"));
    f.form.Edit6->setText(u("10"));
    f.choose(path);
    f.form.Button3Click();
    QCOMPARE(f.form.Edit5->text(), u("384"));
    QCOMPARE(f.form.Edit6->text(), u("96"));
    QCOMPARE(f.form.picture_width(), 500);
    QCOMPARE(f.form.picture_height(), 200);
    QCOMPARE(f.form.dot_rgb(499, 199), logo_black_rgb);
    // Said when loaded, not done in silence.
    QCOMPARE(f.ui.texts_utf8(),
             texts{"Рисунок 500 x 200 больше логотипа: будет записана его левая верхняя часть "
                   "384 x 96."});

    // "Вписать": scaled down into the logo, keeping its proportions; nothing to say. A black
    // right half shows as the right half of the scaled picture.
    QVERIFY(!f.form.CheckBox4->isChecked());
    QCOMPARE(f.form.CheckBox4->text(), u("Вписать"));
    QVERIFY(f.form.CheckBox4->isVisible() || !f.form.isVisible());
    for (int y = 0; y < 200; ++y) {
        for (int x = 250; x < 500; ++x) {
            big.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
    QVERIFY(big.save(path, "BMP"));
    f.ui.clear();
    f.form.CheckBox4->setChecked(true);
    f.form.Button3Click();
    QVERIFY(f.ui.messages().empty());
    QCOMPARE(f.form.Edit5->text(), u("240"));
    QCOMPARE(f.form.Edit6->text(), u("96"));
    QCOMPARE(f.form.picture_width(), 240);
    QCOMPARE(f.form.picture_height(), 96);
    QCOMPARE(f.form.dot_rgb(0, 0), logo_white_rgb);
    QCOMPARE(f.form.dot_rgb(239, 95), logo_black_rgb);
    if (const QByteArray out = qgetenv("KALTRIX_SCREENSHOT_DIR"); !out.isEmpty()) {
        f.form.show();
        QVERIFY(f.form.grab().save(QString::fromLocal8Bit(out) + u("/logo_fit.png")));
        f.form.hide();
    }
}

void LogoWindowTest::open_refuses_sizes_without_touching_the_buttons() {
    const struct {
        const char* x;
        const char* y;
        const char* message;
    } cases[] = {
        {"0", "96", logo_text::load_bad_size},  {"385", "96", logo_text::load_bad_size},
        {"384", "0", logo_text::load_bad_size}, {"384", "97", logo_text::load_bad_size},
        {"abc", "96", logo_text::load_failed},  {"384", "", logo_text::load_failed},
    };
    for (const auto& c : cases) {
        logo_fixture f; // first use of the window: no button states were ever saved
        f.form.Edit5->setText(u(c.x));
        f.form.Edit6->setText(u(c.y));
        const std::map<int, bool> before = f.button_states();
        f.form.Button3->click();
        QCOMPARE(f.ui.texts_utf8(), texts{c.message});
        QVERIFY(f.requests.empty());
        QVERIFY(f.button_states() == before);
        QCOMPARE(f.form.Edit5->text(), u(c.x));
        QVERIFY(!f.logo_table().get_has_data());
    }
}

void LogoWindowTest::open_of_a_file_that_is_no_picture_restores_the_buttons() {
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.bmp"));
    QVERIFY(write_file(text, QByteArray("BM but nothing else")));
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QByteArray bmp;
    QBuffer out(&bmp);
    out.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&out, "BMP"));
    const QString cut = dir.filePath(QStringLiteral("cut.bmp"));
    QVERIFY(write_file(cut, bmp.left(bmp.size() - 1))); // its last row one byte short
    for (const QString& path : {text, cut, dir.filePath(QStringLiteral("missing.bmp"))}) {
        logo_fixture f;
        f.choose(path);
        const std::map<int, bool> before = f.button_states();
        f.form.Button3->click();
        QCOMPARE(f.ui.texts_utf8(), texts{logo_text::load_failed});
        QVERIFY(f.button_states() == before);
        QCOMPARE(f.form.picture_width(), 384);
        QCOMPARE(f.form.Edit5->text(), u("384"));
        QVERIFY(!f.logo_table().get_has_data());
    }
}

void LogoWindowTest::cancelled_open_still_enables_the_write() {
    logo_fixture f;
    f.chooser = [](const file_request&) { return QString(); };
    f.form.Button3->click();
    QVERIFY(f.ui.messages().empty());
    QVERIFY(f.form.Button4->isEnabled());
    QVERIFY(!f.logo_table().get_has_data());
    QCOMPARE(f.requests.size(), std::size_t{1});
    const file_request& r = f.requests.front();
    QVERIFY(!r.save);
    QCOMPARE(r.title, u(logo_title));
    QCOMPARE(r.filter, u(logo_open_filter));
    QVERIFY(r.first_filter);
    QVERIFY(r.directory.isEmpty()); // the open dialog stays where it was
    // While the dialog ran, every managed button was disabled.
    for (const int key : managed_buttons) {
        QVERIFY(!f.buttons_in_dialog.at(key));
    }
}

void LogoWindowTest::save_forces_the_bmp_extension() {
    QTemporaryDir dir;
    const struct {
        const char* typed;
        const char* written;
    } cases[] = {
        {"logo.txt", "logo.BMP"},
        {"logo", "logo.BMP"},
        {"logo.bmp", "logo.BMP"},
        {"old.pictures/logo", "old.pictures/logo.BMP"},
    };
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("old.pictures")));
    for (const auto& c : cases) {
        logo_fixture f;
        const QImage picture = lettering();
        f.form.Image1->set_picture(picture);
        f.form.Button4->setEnabled(true);
        const std::map<int, bool> before = f.button_states();
        f.choose(dir.filePath(u(c.typed)));
        f.form.Button2->click();
        QVERIFY(f.ui.messages().empty());
        const QString written = dir.filePath(u(c.written));
        QVERIFY2(QFile::exists(written), qPrintable(written));
        if (QString::fromUtf8(c.typed) != QString::fromUtf8(c.written)) {
            QVERIFY(!QFile::exists(dir.filePath(u(c.typed))));
        }
        // A black and white picture comes back as it was.
        QImage back;
        QVERIFY(back.load(written, "BMP"));
        QCOMPARE(back.convertToFormat(QImage::Format_RGB32), picture);
        QVERIFY(f.button_states() == before);
        const file_request& r = f.requests.front();
        QVERIFY(r.save);
        QCOMPARE(r.directory, QDir::currentPath());
        QCOMPARE(r.title, u(logo_save_title));
        QCOMPARE(r.filter, u(logo_filter));
        QVERIFY(r.first_filter);
        QFile::remove(written);
    }
}

// The file holds what the logo write would print: a 1-bit picture, black where a dot is darker
// than the middle grey, whatever colours Image1 shows.
void LogoWindowTest::save_writes_one_bit_dots_by_lightness() {
    constexpr int w = 37;
    constexpr int h = 21;
    QImage colours(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            colours.setPixel(x, y, scatter(four_colours)(x, y));
        }
    }
    QTemporaryDir dir;
    logo_fixture f;
    f.form.Image1->set_picture(colours);
    f.choose(dir.filePath(QStringLiteral("colours")));
    f.form.Button2->click();
    QVERIFY(f.ui.messages().empty());
    QFile file(dir.filePath(QStringLiteral("colours.BMP")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.size() > 30);
    QCOMPARE(int(bytes[28]), 1); // bits a dot
    QImage back;
    QVERIFY(back.loadFromData(bytes, "BMP"));
    QCOMPARE(back.size(), QSize(w, h));
    std::vector<bool> black;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            black.push_back(back.pixel(x, y) == qRgb(0, 0, 0));
            QVERIFY(back.pixel(x, y) == qRgb(0, 0, 0) || back.pixel(x, y) == qRgb(255, 255, 255));
        }
    }
    QVERIFY(black == printed(w, h, scatter(four_colours)));
    // The window keeps its colours.
    QCOMPARE(f.form.Image1->picture(), colours);
}

void LogoWindowTest::save_that_cannot_write_says_so() {
    QTemporaryDir dir;
    logo_fixture f;
    const QString typed = dir.filePath(QStringLiteral("no-such-folder/logo.txt"));
    f.choose(typed);
    const std::map<int, bool> before = f.button_states();
    f.form.Button2->click();
    QCOMPARE(f.ui.texts_utf8(), texts{"Невозможно открыть файл " + typed.toStdString() +
                                      " (No such file or directory)"});
    QVERIFY(f.button_states() == before);
}

// On the Qt dialogs: the logo table's filters with the first one chosen at every use, the
// save dialog in the program's current folder, and the chosen file's folder made the current
// one.
void LogoWindowTest::the_windows_own_dialogs() {
    test::scratch_folder here;
    QVERIFY(QDir(here.path()).mkdir(u("out")));
    const QString out = here.file(u("out"));
    logo_fixture f;
    qt_file_dialog qt_dialogs;
    TForm5 form{logo_window_links{f.main.state(), f.ui, f.main, qt_dialogs, f.links.grid,
                                  f.links.show_error_dialog, f.links.show_about}};
    const QImage drawn = lettering();
    form.Image1->set_picture(drawn);
    struct seen {
        QString title;
        QStringList filters;
        QString selected;
        QString folder;
    };
    const auto look = [](QFileDialog& d) {
        return seen{d.windowTitle(), d.nameFilters(), d.selectedNameFilter(),
                    d.directory().absolutePath()};
    };
    const QStringList filters{u("BMP files (*.BMP)"), u("All files (*.*)")};

    seen first;
    when_file_dialog([&](QFileDialog& d) {
        first = look(d);
        d.selectNameFilter(filters[1]); // the user looks at every file
        d.setDirectory(out);
        type_file_name(d, u("logo.txt"));
        press_accept(d);
    });
    form.Button2->click();
    QVERIFY(f.ui.messages().empty());
    QCOMPARE(first.title, u(logo_save_title));
    QCOMPARE(first.filters, filters);
    QCOMPARE(first.selected, filters[0]);
    QCOMPARE(first.folder, here.path());
    QVERIFY(QFile::exists(out + u("/logo.BMP")));
    QCOMPARE(QDir::currentPath(), out);

    // Saved again from another current folder: the dialog starts there, at the first filter,
    // not where the last use left it.
    QDir::setCurrent(here.path());
    seen second;
    when_file_dialog([&](QFileDialog& d) {
        second = look(d);
        d.reject();
    });
    form.Button2->click();
    QCOMPARE(second.selected, filters[0]);
    QCOMPARE(second.folder, here.path());

    // Opened back into a blank picture.
    form.resize_picture(10, 10);
    seen open;
    when_file_dialog([&](QFileDialog& d) {
        open = look(d);
        d.setDirectory(out);
        type_file_name(d, u("logo.BMP"));
        press_accept(d);
    });
    form.Button3->click();
    QVERIFY(f.ui.messages().empty());
    QCOMPARE(open.title, u(logo_title));
    QCOMPARE(open.filters, (QStringList{u("Изображения (*.bmp *.png *.jpg *.jpeg *.gif)"),
                                        filters[0], filters[1]}));
    QCOMPARE(open.selected, u("Изображения (*.bmp *.png *.jpg *.jpeg *.gif)"));
    QCOMPARE(form.Image1->picture(), drawn);
    QCOMPARE(QDir::currentPath(), out);
}

// Start-up hands the grid window and the logo window one pair of dialogs.
void LogoWindowTest::dialogs_shared_with_the_grid_window() {
    test::scratch_folder here;
    struct recording_dialog final : file_dialog {
        std::optional<fs::path> choose_open_file(const std::string&, const std::string& title,
                                                 const dialog_setup&) override {
            titles.push_back(cp1251_to_utf8(title));
            return std::nullopt;
        }
        std::optional<fs::path> choose_save_file(const std::string&, const std::string& title,
                                                 const dialog_setup&) override {
            titles.push_back(cp1251_to_utf8(title));
            return std::nullopt;
        }
        std::vector<std::string> titles;
    } dialog;
    application_windows windows(startup_options{nullptr, &dialog});
    windows.logo_view().Button3->click();
    windows.logo_view().Button2->click();
    windows.main_window().RadioGroup2->set_item_index(0); // "Таблица  товаров"
    windows.grid_view().Button3->click();
    const t& goods = *windows.main_window().state().tables.find(table_list::basic, 0);
    QCOMPARE(dialog.titles,
             (texts{logo_title, logo_save_title, cp1251_to_utf8(goods.get_dialog_title())}));
}

void LogoWindowTest::logo_written_to_the_simulator_reads_back_the_same() {
    test::sim_fixture sim;
    logo_fixture f;
    f.connect(sim);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logo.bmp"));
    const QImage drawn = lettering();
    QVERIFY(drawn.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither).save(path, "BMP"));
    f.choose(path);
    f.form.show();
    f.form.Button3->click();
    QVERIFY(f.ui.messages().empty());
    QCOMPARE(f.form.StatusLabel->text(), QString::fromUtf8("Загружено из файла logo.bmp"));
    const std::vector<bool> loaded = form_dots(f.form, 384, 96);

    f.form.Button4->click();
    QVERIFY2(f.ui.messages().empty(),
             f.ui.texts_utf8().empty() ? "" : f.ui.texts_utf8()[0].c_str());
    // No box for a write that went through, but a word in the status line.
    QCOMPARE(f.form.StatusLabel->text(),
             QString::fromUtf8("Записано записей логотипа: 192 из 192."));
    QCOMPARE(sim.read_record(device, 5, 1)[1], std::string("384"));
    for (int k = 1; k <= 192; ++k) {
        QVERIFY2(sim.read_record(device, 136, k) ==
                     expected_values(
                         384, 96, k,
                         [&](int x, int y) { return darker_than_middle_grey(drawn.pixel(x, y)); }),
                 qPrintable(QStringLiteral("record %1").arg(k)));
    }

    // A blank picture, then the register's logo read into it.
    f.form.resize_picture(100, 10);
    f.form.Button9->click();
    QCOMPARE(f.ui.texts_utf8(), texts{"Успешно!"});
    QVERIFY(f.form.StatusLabel->text().isEmpty()); // the write's word is gone with the read
    QCOMPARE(f.form.picture_width(), 384);
    QCOMPARE(f.form.picture_height(), 96);
    QVERIFY(form_dots(f.form, 384, 96) == loaded);
    f.choose(dir.filePath(QStringLiteral("copy")));
    f.form.Button2->click();
    QCOMPARE(f.form.StatusLabel->text(), QString::fromUtf8("Сохранено в файл copy.BMP"));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("copy.BMP"))));
    QCOMPARE(f.form.ProgressBar1->value(), 0);
    QVERIFY(f.form.Button2->isEnabled() && f.form.Button4->isEnabled());
    QVERIFY(!f.form.Button6->isEnabled());
    QCOMPARE(f.buffer().stop_requested, 0);

    QApplication::processEvents();
    const QImage shot = f.form.grab().toImage();
    // The logo is shown dot for dot where Panel1 lies.
    const QPoint origin = f.form.Image1->mapTo(&f.form, QPoint(0, 0));
    const qreal scale = shot.devicePixelRatio();
    for (int y = 0; y < 96; y += 5) {
        for (int x = 0; x < 384; x += 3) {
            const QColor shown = shot.pixelColor(static_cast<int>((origin.x() + x) * scale),
                                                 static_cast<int>((origin.y() + y) * scale));
            QCOMPARE(shown == QColor(Qt::black),
                     bool(loaded[static_cast<std::size_t>(y * 384 + x)]));
        }
    }
    if (const QByteArray out = qgetenv("KALTRIX_LOGO_SCREENSHOT"); !out.isEmpty()) {
        QVERIFY(shot.save(QString::fromLocal8Bit(out), "PNG"));
    }
    f.form.hide();
}

// A grey ramp loaded with "Растрирование" unticked and ticked: Image1 shows the dots by the
// chosen rule (the plain threshold: exactly the columns darker than 50 %), changing the box
// shows the other rule's dots from the picture as loaded and back again without loss, and
// "Записать в ЭККА" sends exactly the dots shown, read back dot by dot from table 136.
void LogoWindowTest::grey_ramp_is_shown_and_written_by_the_chosen_rule() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ramp.png"));
    QVERIFY(grey_ramp().save(path, "PNG"));
    std::vector<bool> below_half;
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 384; ++x) {
            below_half.push_back(ramp_level(x) < 128);
        }
    }
    const std::vector<bool> dithered = core_dots(path, picture_rule::dither);
    QCOMPARE(dithered.size(), below_half.size());
    QVERIFY(dithered != below_half);
    // The dithered ramp prints in each band of 48 columns about as much as it is dark.
    for (int band = 0; band < 8; ++band) {
        double darkness = 0;
        int printed_dots = 0;
        for (int x = band * 48; x < band * 48 + 48; ++x) {
            darkness += (255.0 - ramp_level(x)) / 255.0 * 96.0;
            for (int y = 0; y < 96; ++y) {
                printed_dots += dithered[static_cast<std::size_t>(y * 384 + x)] ? 1 : 0;
            }
        }
        QVERIFY2(std::abs(printed_dots - darkness) < 0.02 * 48 * 96,
                 qPrintable(QStringLiteral("band %1").arg(band)));
    }

    const auto sent = [](const test::sim_fixture& sim) {
        std::vector<bool> flags;
        for (int k = 1; k <= 192; ++k) {
            for (const std::string& value : sim.read_record(device, 136, k)) {
                const int byte = std::stoi(value);
                for (int bit = 7; bit >= 0; --bit) {
                    flags.push_back(((byte >> bit) & 1) != 0);
                }
            }
        }
        return flags;
    };

    const struct {
        const char* name;
        bool ticked;
        const std::vector<bool>& shown;
        const std::vector<bool>& other;
    } cases[] = {
        {"unticked", false, below_half, dithered},
        {"ticked", true, dithered, below_half},
    };
    for (const auto& c : cases) {
        test::sim_fixture sim;
        logo_fixture f;
        f.connect(sim);
        f.form.CheckBox3->setChecked(c.ticked);
        f.choose(path);
        f.form.Button3->click();
        QVERIFY2(f.ui.messages().empty(), c.name);
        QVERIFY2(shown_dots(f.form) == c.shown, c.name);

        bool box_enabled_while_writing = false;
        f.ui.on_each_process_call(
            [&](int) { box_enabled_while_writing |= f.form.CheckBox3->isEnabled(); });
        f.form.Button4->click();
        f.ui.on_each_process_call([](int) {});
        QVERIFY2(f.ui.messages().empty(), c.name);
        QVERIFY2(!box_enabled_while_writing, c.name);
        QVERIFY2(f.form.CheckBox3->isEnabled(), c.name);
        QCOMPARE(sim.read_record(device, 5, 1)[1], std::string("384"));
        QVERIFY2(sent(sim) == c.shown, c.name);

        // The other rule and back, from the picture as loaded.
        f.form.CheckBox3->click();
        QVERIFY2(shown_dots(f.form) == c.other, c.name);
        f.form.CheckBox3->click();
        QVERIFY2(shown_dots(f.form) == c.shown, c.name);
        f.form.CheckBox3->click();
        f.form.Button4->click();
        QVERIFY2(sent(sim) == c.other, c.name);

        // A logo read from the register is the register's: the box does not change it.
        f.form.Button9->click();
        QCOMPARE(f.ui.texts_utf8(), texts{"Успешно!"});
        QVERIFY2(shown_dots(f.form) == c.other, c.name);
        f.form.CheckBox3->click();
        QVERIFY2(shown_dots(f.form) == c.other, c.name);
    }
}

// A photograph loaded with "Растрирование" ticked: the window on screen shows its dithered dots
// dot for dot where Panel1 lies. With KALTRIX_LOGO_DITHER_SCREENSHOT set, the window's picture
// is saved there as a PNG.
void LogoWindowTest::photograph_dithered_on_screen() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    QVERIFY(photograph().save(path, "PNG"));
    const std::vector<bool> dithered = core_dots(path, picture_rule::dither);
    QCOMPARE(dithered.size(), std::size_t{384 * 96});
    logo_fixture f;
    f.form.show();
    f.form.CheckBox3->click();
    f.choose(path);
    f.form.Button3->click();
    QVERIFY(f.ui.messages().empty());
    QVERIFY(shown_dots(f.form) == dithered);

    QApplication::processEvents();
    const QImage shot = f.form.grab().toImage();
    const QPoint origin = f.form.Image1->mapTo(&f.form, QPoint(0, 0));
    const qreal scale = shot.devicePixelRatio();
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 384; ++x) {
            const QColor shown = shot.pixelColor(static_cast<int>((origin.x() + x) * scale),
                                                 static_cast<int>((origin.y() + y) * scale));
            QVERIFY(shown == QColor(Qt::black) || shown == QColor(Qt::white));
            QCOMPARE(shown == QColor(Qt::black),
                     bool(dithered[static_cast<std::size_t>(y * 384 + x)]));
        }
    }
    if (const QByteArray out = qgetenv("KALTRIX_LOGO_DITHER_SCREENSHOT"); !out.isEmpty()) {
        QVERIFY(shot.save(QString::fromLocal8Bit(out), "PNG"));
    }
    f.form.hide();
}

void LogoWindowTest::stop_button_ends_the_read_after_the_current_record() {
    test::sim_fixture::options options;
    options.sample = true;
    test::sim_fixture sim(options);
    logo_fixture f;
    f.connect(sim);
    bool stop_was_enabled = false;
    f.ui.at_process_call(5, [&] {
        stop_was_enabled = f.form.Button6->isEnabled();
        f.form.Button6->click();
    });
    f.form.Button9->click();
    QVERIFY(stop_was_enabled);
    const std::vector<std::uint8_t> sample = sim::sample_logo_dots();
    // Not "Успешно!": the picture holds five of the logo's records.
    QCOMPARE(f.ui.texts_utf8(), texts{"Операция прервана. Прочитано записей логотипа: 5 из " +
                                      std::to_string((sample.size() + 191) / 192) + "."});
    const std::vector<bool> shown = form_dots(f.form, 384, 96);
    for (std::size_t n = 0; n < sample.size(); ++n) {
        QCOMPARE(bool(shown[n]), n < 5 * 192 && sample[n] != 0);
    }
    QVERIFY(!f.form.Button6->isEnabled());
    QCOMPARE(f.buffer().stop_requested, 0);
}

// Inside a running read, whatever enabled a button, no second logo operation starts: no write
// into the register, no file dialog.
void LogoWindowTest::nothing_starts_inside_a_running_read() {
    test::sim_fixture::options options;
    options.sample = true;
    test::sim_fixture sim(options);
    logo_fixture f;
    f.connect(sim);
    const std::vector<std::string> receipt = sim.read_record(sim.device(), 5, 1);
    f.ui.at_process_call(5, [&] {
        f.form.Button4->setEnabled(true);
        f.form.Button4Click();
        f.form.Button3Click();
        f.form.Button2Click();
        f.form.Button9Click();
    });
    f.form.Button9->click();
    QCOMPARE(f.ui.texts_utf8(), texts{"Успешно!"});
    QVERIFY(f.requests.empty());
    QCOMPARE(sim.read_record(sim.device(), 5, 1), receipt);
    QVERIFY(!f.form.operation_running());
    QVERIFY(f.form.Button9->isEnabled());
    QVERIFY(!f.form.Button6->isEnabled());
}

void LogoWindowTest::close_during_a_write_waits_for_its_end() {
    test::sim_fixture sim;
    logo_fixture f;
    f.connect(sim);
    f.form.Image1->set_picture(lettering());
    f.form.Button4->setEnabled(true); // the logo table has data
    f.form.open();                    // modal, as the main window shows it
    bool clicked = false;
    bool visible_after_click = false;
    bool close_enabled = false;
    f.ui.on_each_process_call([&](int) {
        // Once the receipt parameters are written, while the logo records go out: the progress
        // moves only in the record loop, which starts after their write has returned (the
        // register storing them comes earlier, before the client has its answer).
        if (!clicked && f.form.progress() > 0) {
            clicked = true;
            close_enabled = f.form.Button1->isEnabled();
            f.form.Button1->click();
            visible_after_click = f.form.isVisible();
        }
    });
    f.form.Button4->click();
    QVERIFY(clicked);
    QVERIFY(close_enabled);
    QVERIFY(visible_after_click);
    QVERIFY(f.ui.messages().empty());
    QCOMPARE(f.form.ProgressBar1->value(), 384 * 96); // the write went to its end
    QCOMPARE(sim.read_record(device, 5, 1)[1], std::string("384"));
    QVERIFY(!f.form.isVisible());
    QCOMPARE(f.form.result(), int(QDialog::Rejected));
}

void LogoWindowTest::transfer_error_dialog_answered_each_way() {
    enum class answer { skip, repeat, end, title_bar };
    const struct {
        const char* name;
        std::vector<answer> answers;
        int receipt_writes;
        int logo_writes;
        texts told;
    } cases[] = {
        {"Пропустить", {answer::skip}, 10, 1, {}},
        {"Повторить, Пропустить", {answer::repeat, answer::skip}, 20, 1, {}},
        // The write ended by the user says, once, that none of its logo records went.
        {"Завершить операцию",
         {answer::end},
         10,
         0,
         {"Операция прервана. Записано записей логотипа: 0 из 1."}},
        {"title bar", {answer::title_bar}, 10, 1, {}},
    };
    for (const auto& c : cases) {
        // The register never answers the write of its receipt parameters.
        test::script_server server([](const std::string& request, int) -> test::scripted_answer {
            const std::string p = test::payload_of(request);
            if (p.rfind("R5;", 0) == 0) {
                return {{test::read_answer({"5;1;1;8;8;0;1;1;0;0;0;1;50;2;"})}};
            }
            if (p.rfind("W136;", 0) == 0) {
                return {{build_frame("OK")}};
            }
            return {};
        });
        logo_fixture f;
        f.connect(server.port());
        transfer_waits waits;
        waits.read_wait_ms = 1000;
        // Long enough for the logo record's "OK" on a loaded machine; the receipt's writes,
        // never answered, each wait it out.
        waits.write_wait_ms = 30;
        waits.count = 1;
        f.form.set_transfer_waits(waits);
        f.form.Edit5->setText(u("8"));
        f.form.Edit6->setText(u("2"));
        f.form.Button4->setEnabled(true);

        std::size_t shown = 0;
        std::function<void()> answer_dialog;
        answer_dialog = [&] {
            if (!f.dialog.isVisible()) { // not up yet: look again
                QTimer::singleShot(5, &f.dialog, answer_dialog);
                return;
            }
            const answer a = c.answers.at(shown++);
            switch (a) {
            case answer::skip:
                f.dialog.Button1->click();
                break;
            case answer::repeat:
                f.dialog.Button3->click();
                break;
            case answer::end:
                f.dialog.Button2->click();
                break;
            case answer::title_bar:
                f.dialog.close();
                break;
            }
            if (shown < c.answers.size()) {
                QTimer::singleShot(0, &f.dialog, answer_dialog);
            }
        };
        QTimer::singleShot(0, &f.dialog, answer_dialog);
        f.form.Button4->click();

        QVERIFY2(shown == c.answers.size(), c.name);
        // The server may take in the last request after the client has stopped waiting for
        // its answer, so the count waits for the read and the writes.
        server.wait_for_requests(static_cast<std::size_t>(1 + c.receipt_writes + c.logo_writes));
        int receipt_writes = 0;
        int logo_writes = 0;
        for (const auto& request : server.requests()) {
            const std::string p = test::payload_of(request);
            receipt_writes += p == "W5;1;1;8;2;0;1;1;0;0;0;1;50;2;" ? 1 : 0;
            logo_writes += p.rfind("W136;", 0) == 0 ? 1 : 0;
        }
        QVERIFY2(receipt_writes == c.receipt_writes, c.name);
        QVERIFY2(logo_writes == c.logo_writes, c.name);
        QVERIFY2(f.ui.texts_utf8() == c.told, c.name);
        QCOMPARE(f.buffer().stop_requested, 0);
        QCOMPARE(f.buffer().skip_requested, 0);
        QCOMPARE(f.buffer().repeat_requested, 0);
        QVERIFY(!f.form.Button6->isEnabled());
        QVERIFY(f.form.Button9->isEnabled());
    }
}

QTEST_MAIN(LogoWindowTest)
#include "qtest_logo_window.moc"
