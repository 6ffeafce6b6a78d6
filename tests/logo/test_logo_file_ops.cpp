// "Открыть" and "Сохранить" of the logo window as the core runs them: the headless logo
// window, the QImage codec, real picture files in a temporary folder written by Qt itself,
// and a dialog that answers as a user would.
#include "logo/logo_file_ops.h"

#include "gui/picture/qt_picture.h"
#include "logo/headless_logo_view.h"
#include "logo/logo_transfer.h"
#include "plain_files.h"
#include "recording_platform.h"
#include "scripted_dialog.h"
#include "tables/catalogue.h"
#include "tables/table.h"
#include "temp_dir.h"
#include "text/cp1251.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace kaltrix {
namespace {

namespace fs = std::filesystem;

using test::files_in;
using test::read_plain;
using test::write_plain;

using test::scripted_dialog;

// Picture files as Qt writes them.
void save_image(const QImage& image, const fs::path& path, const char* format) {
    // A fatal failure here ends this helper, not the calling test. The format is given apart from
    // the name, so a file's name and content may disagree.
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), format)) << path;
}

// w x h dots of a fixed scatter, black where (x * 3 + y * 5) % 7 < 3.
bool scatter_black(int x, int y) {
    // The pattern repeats after 7 dots along a row and down a column, out of step with bytes of 8
    // dots, so a shifted bit or row shows. Dot (1, 1): 8 % 7 = 1, black; dot (1, 0): 3, white.
    return (x * 3 + y * 5) % 7 < 3;
}

// The scatter in colours that print (dark red, lightness 40) and do not (olive, 177).
QImage scatter_image(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.setPixel(x, y, scatter_black(x, y) ? qRgb(133, 0, 0) : qRgb(200, 200, 0));
        }
    }
    return image;
}

// The expected dots come straight from the scatter, without QImage or the codec, so comparing them
// with a loaded picture checks the decoding independently.
logo_dots scatter_dots(int w, int h) {
    logo_dots dots(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            dots.set(x, y, scatter_black(x, y));
        }
    }
    return dots;
}

// Puts one logo window into a known state for the file operations, which get it through ctx. A
// test queues paths in dialog.answers, runs an operation, then compares window, table flag,
// messages and dialog.uses. The member order matters: dialog refers to window, logo_table to
// tables, and ctx to members declared before it.
class logo_file_ops_test : public ::testing::Test {
protected:
    test::temp_dir dir;
    test::recording_platform ui;
    headless_logo_view window;
    scripted_dialog dialog{window};
    qt_picture codec;
    catalogue tables;
    t& logo_table = *tables.find_number(logo_table_number);
    logo_file_context ctx{window, ui, dialog, codec, logo_table};

    // A pattern no operation produces by itself: what every end must give back.
    const std::map<int, bool> before{{1, true}, {2, true},  {3, false}, {4, false},
                                     {8, true}, {9, false}, {10, true}, {16, true}};
    // The picture before an operation: a 10 x 4 one with a single black dot.
    logo_dots first_picture{10, 4};

    void SetUp() override {
        ASSERT_EQ(logo_table.get_default_ext(), ".BMP");
        for (const auto& [key, enabled] : before) {
            window.set_button_enabled(key, enabled);
        }
        first_picture.set(3, 2, true);
        window.set_picture(first_picture);
        // The fields say 50 x 20 while the picture is 10 x 4, so a field filled from the picture
        // cannot pass for an untouched one.
        window.set_size_texts("50", "20");
    }

    // The buttons as expected, "Записать в ЭККА" as given.
    void expect_buttons(bool write_enabled) const {
        // The comparison is with the pattern SetUp applied; write_button alone takes the value the
        // caller expects. As the buttons are off during the dialog, this also shows that they were
        // put back.
        for (const auto& [key, enabled] : before) {
            EXPECT_EQ(window.button_enabled(key), key == write_button ? write_enabled : enabled)
                << "button " << key;
        }
        EXPECT_FALSE(window.stop_enabled());
    }

    // Nothing of the window or the table changed.
    void expect_untouched() const {
        EXPECT_EQ(window.picture().width, first_picture.width);
        EXPECT_EQ(window.picture().black, first_picture.black);
        EXPECT_EQ(window.width_text(), "50");
        EXPECT_EQ(window.height_text(), "20");
        EXPECT_FALSE(logo_table.get_has_data());
    }

    void expect_dialog_use(bool save) const {
        // Exactly one showing, so a test with several cases clears dialog.uses between them. With
        // no showing the assertion returns before uses[0] is read.
        ASSERT_EQ(dialog.uses.size(), 1u);
        const scripted_dialog::use& u = dialog.uses[0];
        EXPECT_EQ(u.save, save);
        // The open dialog offers every picture first, then the table's filter.
        EXPECT_EQ(u.filter,
                  save ? logo_table.get_file_filter()
                       : cp(logo_text::images_filter) + "|" + logo_table.get_file_filter());
        EXPECT_EQ(u.title, save ? save_dialog_title(logo_table.get_dialog_title())
                                : logo_table.get_dialog_title());
        EXPECT_TRUE(u.setup.first_filter);
        // Only the save dialog starts in the current folder.
        EXPECT_EQ(u.setup.folder, save ? fs::current_path() : fs::path());
        EXPECT_TRUE(u.buttons_disabled);
        EXPECT_FALSE(u.stop_enabled);
    }
};

TEST_F(logo_file_ops_test, open_refuses_sizes_before_anything) {
    // The fields may hold 1 ... 384 and 1 ... 96: 385 and 97 are one past the limits, 0 and -1
    // below them. A text that is no number gets the other message, load_failed.
    const struct {
        const char* x;
        const char* y;
        const char* message;
    } cases[] = {
        {"0", "96", logo_text::load_bad_size},  {"385", "96", logo_text::load_bad_size},
        {"384", "0", logo_text::load_bad_size}, {"384", "97", logo_text::load_bad_size},
        {"-1", "5", logo_text::load_bad_size},  {"abc", "96", logo_text::load_failed},
        {"384", "", logo_text::load_failed},
    };
    for (const auto& c : cases) {
        ui.clear();
        window.set_size_texts(c.x, c.y);
        // An answer is ready although none may be taken. Assigning replaces the list, so unused
        // answers do not pile up from case to case.
        dialog.answers = {dir.path() / "never.bmp"};
        EXPECT_EQ(OpenLogoFile(ctx), file_result::refused) << c.x << " x " << c.y;
        EXPECT_EQ(ui.texts_utf8(), std::vector<std::string>{c.message}) << c.x << " x " << c.y;
        EXPECT_TRUE(dialog.uses.empty()) << c.x << " x " << c.y;
        EXPECT_EQ(window.width_text(), c.x);
        EXPECT_EQ(window.picture().black, first_picture.black);
        EXPECT_FALSE(logo_table.get_has_data());
        expect_buttons(false);
    }
}

TEST_F(logo_file_ops_test, open_loads_a_picture_of_any_format) {
    // 37 is no multiple of 8: a one-bit row needs 5 bytes and is padded to 8 in a BMP, so ignoring
    // the padding would garble the rows after the first.
    QImage mono(37, 21, QImage::Format_Mono);
    // In a mono image setPixel takes an index into this table, not a colour: 0 is black and 1
    // white, hence 0U for a black dot.
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 37; ++x) {
            mono.setPixel(x, y, scatter_black(x, y) ? 0U : 1U);
        }
    }
    save_image(mono, dir.path() / "mono.bmp", "BMP");
    save_image(scatter_image(37, 21), dir.path() / "colour.BMP", "BMP");
    save_image(scatter_image(37, 21), dir.path() / "colour.png", "PNG");
    // A PNG under a BMP's name: the content decides.
    save_image(scatter_image(37, 21), dir.path() / "png.bmp", "PNG");
    for (const char* name : {"mono.bmp", "colour.BMP", "colour.png", "png.bmp"}) {
        SCOPED_TRACE(name);
        // The four files hold the same dots, so without this reset the picture left by one load
        // would meet the checks for the next.
        window.set_picture(first_picture);
        window.set_size_texts("50", "20");
        logo_table.set_has_data(false);
        dialog.uses.clear();
        dialog.answers = {dir.path() / name};

        EXPECT_EQ(OpenLogoFile(ctx), file_result::done);

        EXPECT_TRUE(ui.messages().empty());
        expect_dialog_use(false);
        EXPECT_EQ(window.picture().width, 37);
        EXPECT_EQ(window.picture().height, 21);
        EXPECT_EQ(window.picture().black, scatter_dots(37, 21).black);
        EXPECT_EQ(window.width_text(), "37");
        EXPECT_EQ(window.height_text(), "21");
        EXPECT_TRUE(logo_table.get_has_data());
        expect_buttons(true);
    }
}

// A picture larger than the logo: its top-left part, said so, or with "Вписать" the whole
// picture scaled down into the logo, keeping its proportions.
TEST_F(logo_file_ops_test, open_of_a_large_picture_caps_the_fields_says_so_or_fits_it) {
    // Without fit the window keeps the whole picture and each field is capped on its own: 800 x 50
    // gives 384 x 50. With fit the smaller ratio scales both sides: for 1000 x 100 that is 384 /
    // 1000 = 0.384, not 96 / 100, so the height 38.4 becomes 38; for 100 x 400 it is 96 / 400 =
    // 0.24, so 24 x 96.
    const struct {
        int w, h;
        bool fit;
        const char* x;
        const char* y;
        int shown_w, shown_h; // the picture the window then holds
        const char* message;  // UTF-8; nullptr: none
    } cases[] = {
        {500, 200, false, "384", "96", 500, 200,
         "Рисунок 500 x 200 больше логотипа: будет записана его левая верхняя часть 384 x 96."},
        {800, 50, false, "384", "50", 800, 50,
         "Рисунок 800 x 50 больше логотипа: будет записана его левая верхняя часть 384 x 50."},
        {384, 96, false, "384", "96", 384, 96, nullptr},
        {383, 95, false, "383", "95", 383, 95, nullptr},
        {800, 200, true, "384", "96", 384, 96, nullptr},
        {1000, 100, true, "384", "38", 384, 38, nullptr},
        {100, 400, true, "24", "96", 24, 96, nullptr},
        {200, 50, true, "200", "50", 200, 50, nullptr}, // fits already: as it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + (c.fit ? ", fit" : ""));
        ui.clear();
        window.set_fit_to_logo(c.fit);
        window.set_size_texts("384", "96");
        QImage image(c.w, c.h, QImage::Format_RGB32);
        image.fill(Qt::white);
        // The right half black: scaled or not, the right half of what is shown prints.
        for (int y = 0; y < c.h; ++y) {
            for (int x = c.w / 2; x < c.w; ++x) {
                image.setPixel(x, y, qRgb(0, 0, 0));
            }
        }
        save_image(image, dir.path() / "big.png", "PNG");
        dialog.answers.push_back(dir.path() / "big.png");
        EXPECT_EQ(OpenLogoFile(ctx), file_result::done);
        EXPECT_EQ(window.width_text(), c.x);
        EXPECT_EQ(window.height_text(), c.y);
        EXPECT_EQ(window.picture().width, c.shown_w);
        EXPECT_EQ(window.picture().height, c.shown_h);
        // Opposite corners lie well away from the border between white and black, where scaling
        // may mix the two.
        EXPECT_FALSE(window.picture().get(0, 0));
        EXPECT_TRUE(window.picture().get(c.shown_w - 1, c.shown_h - 1));
        EXPECT_EQ(ui.texts_utf8(),
                  c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }
}

TEST_F(logo_file_ops_test, open_of_a_file_that_is_no_picture_changes_nothing) {
    const std::string cut = codec.encode_bmp(scatter_dots(37, 21));
    // A 37 x 21 one-bit BMP has 62 bytes of headers and 21 rows of 8 bytes, 230 in all. Without
    // the last five, the final stored row loses its 3 padding bytes and 2 bytes of dots, while the
    // header still announces the full picture.
    write_plain(dir.path() / "cut.bmp", cut.substr(0, cut.size() - 5));
    write_plain(dir.path() / "notes.bmp", "BM but nothing else");
    write_plain(dir.path() / "empty.bmp", "");
    fs::create_directory(dir.path() / "folder.bmp");
    // missing.bmp is never created. The window is not reset between the names, so a failure that
    // changed it would also show in the cases after it.
    for (const char* name : {"cut.bmp", "notes.bmp", "empty.bmp", "missing.bmp", "folder.bmp"}) {
        SCOPED_TRACE(name);
        ui.clear();
        dialog.uses.clear();
        dialog.answers = {dir.path() / name};
        EXPECT_EQ(OpenLogoFile(ctx), file_result::failed);
        EXPECT_EQ(ui.texts_utf8(), std::vector<std::string>{logo_text::load_failed});
        expect_dialog_use(false);
        expect_untouched();
        expect_buttons(false);
    }
}

TEST_F(logo_file_ops_test, cancelled_open_still_enables_the_write) {
    // No answer is queued, which the dialog treats as a cancel. The write button goes on although
    // nothing was loaded, unlike after a refused or failed open.
    EXPECT_EQ(OpenLogoFile(ctx), file_result::cancelled);
    EXPECT_TRUE(ui.messages().empty());
    expect_dialog_use(false);
    expect_untouched();
    expect_buttons(true);
}

TEST_F(logo_file_ops_test, save_writes_a_one_bit_bmp_under_the_logo_extension) {
    // The dot in the folder's name must not be taken for the start of the file's extension, or
    // old.pictures/logo would end up as old.BMP.
    fs::create_directory(dir.path() / "old.pictures");
    // default_extension puts .BMP in place of the typed extension, even of one differing only in
    // case; as_chosen keeps the name whole. The logo.bmp case relies on a file system that tells
    // case apart, since that name must not exist beside logo.BMP.
    const struct {
        const char* chosen;
        const char* written;
        save_naming naming;
    } cases[] = {
        {"logo.txt", "logo.BMP", save_naming::default_extension},
        {"logo", "logo.BMP", save_naming::default_extension},
        {"logo.bmp", "logo.BMP", save_naming::default_extension},
        {"old.pictures/logo", "old.pictures/logo.BMP", save_naming::default_extension},
        {"exact.txt", "exact.txt", save_naming::as_chosen},
    };
    window.set_picture(scatter_dots(208, 50));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        dialog.uses.clear();
        dialog.answers = {dir.path() / c.chosen};

        EXPECT_EQ(SaveLogoFile(ctx, c.naming), file_result::done);

        EXPECT_TRUE(ui.messages().empty()) << "no message reports success";
        expect_dialog_use(true);
        const fs::path written = dir.path() / c.written;
        ASSERT_TRUE(fs::is_regular_file(written));
        if (std::string(c.chosen) != c.written) {
            EXPECT_FALSE(fs::exists(dir.path() / c.chosen));
        }
        const std::string file = read_plain(written);
        EXPECT_EQ(file, logo_picture_bmp(window, codec));
        ASSERT_GT(file.size(), 30u);
        // Byte 28 is the low byte of the bits-per-pixel field: 14 bytes of file header, then 14
        // into the info header.
        EXPECT_EQ(file[28], 1) << "bits a dot";
        const auto back = codec.decode(file);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(dots_of_picture(*back).black, scatter_dots(208, 50).black);
        expect_buttons(false);
        // Three cases write logo.BMP; removing it makes the next one create the file anew and
        // keeps the listing after the loop down to the folder.
        fs::remove(written);
    }
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"old.pictures"});
}

TEST_F(logo_file_ops_test, cancelled_save_writes_nothing) {
    EXPECT_EQ(SaveLogoFile(ctx), file_result::cancelled);
    expect_dialog_use(true);
    EXPECT_TRUE(files_in(dir.path()).empty());
    EXPECT_TRUE(ui.messages().empty());
    expect_buttons(false);
}

// A save that fails half-way names the file as chosen and leaves the old one byte for byte.
TEST_F(logo_file_ops_test, failed_save_names_the_chosen_file_and_keeps_the_old_one) {
    const std::string old = "an old logo";
    write_plain(dir.path() / "logo.BMP", old);
    window.set_picture(scatter_dots(384, 96)); // 4670 bytes as a file

    // A file size limit binds every user, root included: the write stops part-way.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // The picture takes 62 bytes of headers and 96 rows of 48, so 4096 lets the file be started
    // but not finished.
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process. When it is ignored, the write past the limit fails with
    // EFBIG instead, the reason expected below.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    dialog.answers = {dir.path() / "logo.txt"};
    // The result is checked later because the limit binds the whole process: it is lifted before
    // the test's own output might be written to a file.
    const file_result result = SaveLogoFile(ctx);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    // The name as chosen, and the system's reason.
    const auto named = [](const fs::path& chosen, int error) {
        return std::string(logo_text::cannot_open_file) + chosen.string() + " (" +
               std::strerror(error) + ")";
    };
    EXPECT_EQ(result, file_result::failed);
    EXPECT_EQ(ui.texts_utf8(), std::vector<std::string>{named(dir.path() / "logo.txt", EFBIG)});
    EXPECT_EQ(read_plain(dir.path() / "logo.BMP"), old);
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"logo.BMP"}) << "no temporary left";
    expect_buttons(false);

    // A folder that does not exist.
    ui.clear();
    dialog.uses.clear();
    // The message must show the name without the .BMP that the save adds, just as logo.txt was
    // shown above.
    dialog.answers = {dir.path() / "missing" / "logo"};
    EXPECT_EQ(SaveLogoFile(ctx), file_result::failed);
    EXPECT_EQ(ui.texts_utf8(),
              std::vector<std::string>{named(dir.path() / "missing" / "logo", ENOENT)});
    expect_buttons(false);
}

} // namespace
} // namespace kaltrix
