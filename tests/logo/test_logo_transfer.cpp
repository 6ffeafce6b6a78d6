// The logo read and write loops and the receipt parameters on the headless logo window,
// against the simulator and, where requests must be counted or answers be odd, a scripted
// relay server. Record values are checked on the register side by an independent packing.
#include "logo/logo_transfer.h"

#include "logo/headless_logo_view.h"
#include "relay-sim/sample_data.h"
#include "text/cp1251.h"
#include "transfer_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace kaltrix {
namespace {

using test::payload_of;
using test::register_answer;
using test::script_server;
using test::scripted_answer;
using test::sim_fixture;

// The simulator is asked about this device's records, and logo_rig's display starts with the same
// one, so both sides mean one register.
const std::string device = sim_fixture::default_device;

// The view copies a run of dots at once where both pictures have one width; what it shows
// must be what setting the dots one by one shows, whatever the sizes and the run.
TEST(HeadlessLogoView, ShowDotsSetsWhatSetDotWould) {
    // The fixed seed makes a failure repeatable: the generator's sequence is laid down by the
    // standard.
    std::mt19937 random(7);
    // Three sizes share the width 5, which allows the copy at once, with more or fewer rows than
    // the source; 4 and 7 force the other way, and 0 x 0 has no dots at all.
    struct Size {
        int width, height;
    } const sizes[] = {{5, 2}, {5, 3}, {5, 1}, {4, 2}, {7, 2}, {0, 0}};
    // Each pair is the first dot and the count. {-3, 5} begins before the picture, {8, 192} runs
    // past its end, {10, 5} begins right behind the last dot of 5 x 2, and {3, 0} is empty. With
    // {2, INT64_MAX} the sum of the two no longer fits 64 bits, so an end computed as first +
    // count would overflow.
    const std::int64_t runs[][2] = {
        {0, 10},  {4, 3},        {-3, 5},        {8, 192},
        {10, 5},  {3, 0},        {INT64_MIN, 5}, {INT64_MAX - 1, INT64_MAX},
        {-5, 20}, {2, INT64_MAX}};
    for (const Size from : sizes) {
        logo_dots dots(from.width, from.height);
        for (std::uint8_t& dot : dots.black) {
            dot = static_cast<std::uint8_t>(random() % 2);
        }
        for (const Size to : sizes) {
            for (const auto& run : runs) {
                headless_logo_view shown;
                headless_logo_view reference;
                // Both views get the same size and the same black dots, so a later difference can
                // come only from the two ways of showing the run.
                for (headless_logo_view* view : {&shown, &reference}) {
                    view->resize_picture(to.width, to.height);
                    // Dots already black stay so outside the run.
                    view->set_dot(0, 0, logo_black_rgb);
                    // For 0 x 0 this names dot (-1, -1) and the line before it dot (0, 0), both
                    // outside the picture: set_dot has to ignore them.
                    view->set_dot(to.width - 1, to.height - 1, logo_black_rgb);
                }
                shown.show_dots(dots, run[0], run[1]);
                // The reference takes the slow way: paint_dots hands over one dot at a time with
                // its colour, and set_dot places it by coordinates.
                paint_dots(dots, run[0], run[1],
                           [&](int x, int y, std::uint32_t rgb) { reference.set_dot(x, y, rgb); });
                EXPECT_EQ(shown.picture().black, reference.picture().black)
                    << from.width << "x" << from.height << " onto " << to.width << "x" << to.height
                    << ", dots " << run[0] << " + " << run[1];
            }
        }
    }
}

// The main window's state with headless windows around one logo context, the logo table
// current as it is while the logo window is open.
struct logo_rig {
    // The members are built in this order and refer to earlier ones: transfer to state, ui, grid
    // and display, ctx to state, transfer and window. The callback inside ctx also holds this, so
    // a rig has to stay where it was built; a copy's callback would still point to the first rig.
    test::recording_platform ui;
    headless_grid_view grid;
    headless_link_display display{"127.0.0.1", sim_fixture::default_device};
    client_state state{std::make_unique<tcp_channel>()};
    transfer_context transfer{state.transfer, *state.socket, ui, grid, display};
    headless_logo_view window;
    std::function<void()> dialog; // the transfer error dialog, as the test answers it
    // With no dialog set, the callback returns without a choice, as when the user closes the
    // dialog by its title bar. The test may assign dialog later, since it is looked up when
    // called.
    logo_context ctx = make_logo_context(state, transfer, window, [this] {
        if (dialog) {
            dialog();
        }
    });

    logo_rig() {
        // The table is found once and set in both places, as the state and the transfer context
        // each hold a current table of their own.
        state.current_table = state.tables.find_number(logo_table_number);
        transfer.current_table = state.current_table;
        // Limits for tests that expect an answer. Tests of silence set shorter ones after
        // connecting, tests of "Стоп" much longer ones.
        transfer.waits.read_wait_ms = 1000;
        transfer.waits.write_wait_ms = 1000;
    }
    // The first form connects to the simulator, the second to a scripted server's port. Both open
    // the socket owned by state, which transfer refers to.
    void connect(const sim_fixture& sim) { test::connect_to(sim, *state.socket, display, ui); }
    void connect(int port) { test::open_to(port, *state.socket, &display); }
    void size(const std::string& x, const std::string& y) { window.set_size_texts(x, y); }
    t& logo_table() { return *state.tables.find_number(logo_table_number); }
    std::vector<std::string> messages() const { return ui.texts_utf8(); }
};

using texts = std::vector<std::string>;

// A register with the sample data set: a 384 x 96 logo and its receipt parameters.
sim_fixture::options sample_data() {
    sim_fixture::options options;
    options.sample = true;
    return options;
}

// A given seed yields the same picture on each run, so a wrong record can be reproduced.
logo_dots random_dots(int width, int height, unsigned seed) {
    logo_dots dots(width, height);
    std::mt19937 gen(seed);
    for (auto& d : dots.black) {
        d = static_cast<std::uint8_t>(gen() & 1U);
    }
    return dots;
}

logo_dots filled(int width, int height, bool black) {
    logo_dots dots(width, height);
    std::fill(dots.black.begin(), dots.black.end(), black ? 1 : 0);
    return dots;
}

// Register side: the 24 values record k must hold for a w x h logo whose dot (x, y) prints
// when black(x, y), written out bit by bit (first dot of a byte = 128).
std::vector<std::string> expected_values(int w, int h, int k,
                                         const std::function<bool(int, int)>& black) {
    // Dots are numbered along the rows, 192 to a record. For 200 x 50, record 53 begins at dot 192
    // x 52 = 9984, which is row 49, column 184. Its first 16 dots fill two values; the 176 after
    // dot 9999 lie outside and leave the other 22 values at 0.
    std::vector<std::string> values;
    for (int b = 0; b < 24; ++b) {
        int value = 0;
        for (int i = 0; i < 8; ++i) {
            const long n = 192L * (k - 1) + 8L * b + i;
            const bool inside = n < static_cast<long>(w) * h;
            // The range test comes first, so black is never asked about a row below the logo and a
            // test may pass the picture's own get.
            if (inside && black(static_cast<int>(n % w), static_cast<int>(n / w))) {
                value += 128 >> i;
            }
        }
        values.push_back(std::to_string(value));
    }
    return values;
}

std::vector<std::string> repeated(const std::string& value, int times) {
    return std::vector<std::string>(static_cast<std::size_t>(times), value);
}

// To be called after any end of a read or write. A stop request left in the buffer would end the
// next operation, so it must be back to 0. Buttons 2 and write_button are left to the tests, as
// their state depends on how the operation ended.
void expect_buttons_restored(const logo_rig& rig) {
    EXPECT_FALSE(rig.window.stop_enabled());
    EXPECT_EQ(rig.state.transfer.buffer.stop_requested, 0);
    EXPECT_TRUE(rig.window.button_enabled(1));
    EXPECT_TRUE(rig.window.button_enabled(3));
    EXPECT_TRUE(rig.window.button_enabled(9));
    EXPECT_TRUE(rig.window.button_enabled(10));
}

// A relay server holding a logo: table 5 record 1 answers "5;1;" + receipt (no answer at all
// when receipt is nullopt), table 136 records "136;k;" + logo(k) in batches as asked, every
// write acknowledged unless write_answered says otherwise.
struct logo_server_script {
    // What the server says, with defaults for a register that answers. logo and logo_answered get
    // record numbers, the latter the first one of a request; write_answered gets the payload, so a
    // test can silence one table or one record by its prefix.
    std::optional<std::string> receipt;
    std::function<std::string(int)> logo = [](int) { return std::string(); };
    std::function<bool(int)> logo_answered = [](int) { return true; };
    std::function<bool(const std::string&)> write_answered = [](const std::string&) {
        return true;
    };
};

script_server logo_server(logo_server_script script) {
    // The script is captured by value, because the server goes on calling this function after
    // logo_server has returned. An empty result means no answer, which the client sees as silence
    // on an open connection.
    return script_server([script](const std::string& request, int) -> scripted_answer {
        const std::string p = payload_of(request);
        // rfind with position 0 can match only at the start of the text, so it serves as a prefix
        // test.
        if (p.rfind("R5;", 0) == 0) {
            if (!script.receipt) {
                return {};
            }
            return {{test::read_answer({"5;1;" + *script.receipt})}};
        }
        if (p.rfind("R136;", 0) == 0) {
            // One request may cover several records; the first one decides whether the whole batch
            // is answered.
            if (!script.logo_answered(test::parse_read(request).first)) {
                return {};
            }
            return {{register_answer(request, 192, script.logo)}};
        }
        // A write that write_answered rejects falls through to the empty answer below.
        if (p.rfind("W", 0) == 0 && script.write_answered(p)) {
            return {{build_frame("OK")}};
        }
        return {};
    });
}

std::vector<std::string> request_payloads(const script_server& server) {
    std::vector<std::string> result;
    for (const auto& r : server.requests()) {
        result.push_back(payload_of(r));
    }
    return result;
}

// Prefixes end in ";" so that a record number is matched whole: "R136;1;" does not count a request
// for record 11.
int count_prefix(const std::vector<std::string>& payloads, const std::string& prefix) {
    return static_cast<int>(std::count_if(payloads.begin(), payloads.end(),
                                          [&](const auto& p) { return p.rfind(prefix, 0) == 0; }));
}

// --- round trip -----------------------------------------------------------------------------

TEST(LogoTransfer, PictureWrittenToTheSimulatorReadsBackDotForDot) {
    sim_fixture sim;
    // The print flag and the size differ from what the write must store, 1, 384 and 96. The nine
    // values after them must come back unchanged, which shows that the write reads this record
    // first and keeps its tail.
    sim.write_record(device, 5, 1, {"0", "8", "8", "0", "1", "1", "0", "0", "0", "1", "50", "2"});
    logo_rig writer;
    writer.connect(sim);
    // The size fields are not set here: the window's own are 384 x 96, which the receipt record
    // checked below confirms.
    const logo_dots picture = random_dots(384, 96, 7);
    writer.window.set_picture(picture);
    writer.window.set_button_enabled(write_button, true);

    EXPECT_EQ(write_logo(writer.ctx), logo_end::completed);
    EXPECT_EQ(writer.messages(), texts{});
    EXPECT_EQ(sim.read_record(device, 5, 1),
              (texts{"1", "384", "96", "0", "1", "1", "0", "0", "0", "1", "50", "2"}));
    // 384 x 96 = 36864 dots, and 36864 / 192 = 192 records, the largest logo.
    for (int k = 1; k <= 192; ++k) {
        ASSERT_EQ(sim.read_record(device, 136, k),
                  expected_values(384, 96, k, [&](int x, int y) { return picture.get(x, y); }))
            << "record " << k;
    }
    expect_buttons_restored(writer);
    // After a write the progress stays at the number of dots, whereas a completed read puts it
    // back to 0.
    EXPECT_EQ(writer.window.progress(), 384 * 96);

    // A second rig with its own window and state, so nothing of the written picture can reach the
    // checks except through the register.
    logo_rig reader;
    reader.connect(sim);
    EXPECT_EQ(read_logo(reader.ctx), logo_end::completed);
    EXPECT_EQ(reader.messages(), texts{"Успешно!"});
    EXPECT_EQ(reader.window.picture().width, 384);
    EXPECT_EQ(reader.window.picture().height, 96);
    EXPECT_EQ(reader.window.picture().black, picture.black);
    // The tail starts behind the height and keeps a ";" after each of its nine values, ready to be
    // appended when the parameters are written back.
    EXPECT_EQ(reader.state.receipt_tail, "0;1;1;0;0;0;1;50;2;");
    EXPECT_TRUE(reader.logo_table().get_has_data());
    EXPECT_TRUE(reader.window.button_enabled(2));
    EXPECT_TRUE(reader.window.button_enabled(write_button));
    EXPECT_EQ(reader.window.progress(), 0);
    expect_buttons_restored(reader);
}

// --- writing ---------------------------------------------------------------------------------

TEST(LogoWrite, SizeFieldsDecideTheStoredWidthTheRecordsAndThePadding) {
    // The stored width is the field rounded up to whole bytes: 201 becomes 26 x 8 = 208. The
    // records follow from it, rounded up as well: 208 x 50 = 10400 dots, 10400 / 192 = 54.2, so
    // 55; 1 x 1 is stored as 8 x 1 and takes one record.
    struct Case {
        int x, y;
        bool print;
        int stored_width, records;
    } const cases[] = {
        {384, 96, true, 384, 192}, // the whole table
        {200, 50, true, 200, 53},  // the last record carries 176 dots beyond the picture
        {201, 50, false, 208, 55}, // rows of 208 dots, 201 ... 207 white
        {1, 1, true, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y));
        sim_fixture sim;
        for (int k = 1; k <= 192; ++k) {
            sim.write_record(device, 136, k, repeated("7", 24)); // untouched records show it
        }
        logo_rig rig;
        rig.connect(sim);
        // The picture is black to its edges and no larger than the fields, so a white dot in a
        // record can only be padding.
        rig.window.set_picture(filled(c.x, c.y, true));
        rig.window.set_print_logo(c.print);
        rig.size(std::to_string(c.x), std::to_string(c.y));

        EXPECT_EQ(write_logo(rig.ctx), logo_end::completed);
        EXPECT_EQ(rig.messages(), texts{});
        const texts receipt = sim.read_record(device, 5, 1);
        EXPECT_EQ(receipt[0], c.print ? "1" : "0");
        EXPECT_EQ(receipt[1], std::to_string(c.stored_width));
        EXPECT_EQ(receipt[2], std::to_string(c.y));
        EXPECT_EQ(rig.state.logo_width, c.stored_width);
        const int w = c.stored_width;
        for (int k = 1; k <= c.records; ++k) {
            // The row does not matter, as the padding is the same in each: with x = 201, columns
            // 201 ... 207 must be 0.
            ASSERT_EQ(sim.read_record(device, 136, k),
                      expected_values(w, c.y, k, [&](int x, int) { return x < c.x; }))
                << "record " << k;
        }
        // Records behind the logo must still hold the 7s: the write sends as many records as the
        // size needs, not the whole table.
        for (int k = c.records + 1; k <= 192; ++k) {
            ASSERT_EQ(sim.read_record(device, 136, k), repeated("7", 24)) << "record " << k;
        }
    }
}

TEST(LogoWrite, ByteValuesGoOutInDecimalWithoutLeadingZeros) {
    sim_fixture sim;
    logo_rig rig;
    rig.connect(sim);
    logo_dots picture(384, 1);
    // One row of bits for a value, the first bit being the leftmost dot and worth 128: 64 + 32 + 4
    // + 1 = 101. The zero inside 101 must survive, while the leading zeros of 11 must not appear.
    const int bits[][8] = {{0, 1, 1, 0, 0, 1, 0, 1}, // 101, never 11
                           {0, 0, 0, 0, 1, 0, 1, 1}, // 11
                           {1, 0, 0, 0, 0, 0, 0, 0}, // 128
                           {0, 0, 0, 0, 0, 0, 0, 0}};
    for (int b = 0; b < 4; ++b) {
        for (int i = 0; i < 8; ++i) {
            picture.set(8 * b + i, 0, bits[b][i] != 0);
        }
    }
    rig.window.set_picture(picture);
    // One row of 384 dots makes two records; the four values under test open the first.
    rig.size("384", "1");

    EXPECT_EQ(write_logo(rig.ctx), logo_end::completed);
    const texts record = sim.read_record(device, 136, 1);
    EXPECT_EQ(texts(record.begin(), record.begin() + 4), (texts{"101", "11", "128", "0"}));
}

TEST(LogoWrite, LargerPictureGivesItsTopLeftCorner) {
    sim_fixture sim;
    logo_rig rig;
    rig.connect(sim);
    // The picture is wider than the logo, so the two count rows differently: the logo's dot 384 is
    // (0, 1), which is dot 500 of the picture. A writer stepping through the picture by the logo's
    // width would shear it.
    const logo_dots picture = random_dots(500, 200, 3);
    rig.window.set_picture(picture);
    rig.size("384", "96");

    EXPECT_EQ(write_logo(rig.ctx), logo_end::completed);
    for (int k = 1; k <= 192; ++k) {
        ASSERT_EQ(sim.read_record(device, 136, k),
                  expected_values(384, 96, k, [&](int x, int y) { return picture.get(x, y); }))
            << "record " << k;
    }
}

TEST(LogoWrite, StopEndsBeforeTheNextRecordSayingHowManyWereWritten) {
    sim_fixture sim;
    for (int k = 1; k <= 192; ++k) {
        sim.write_record(device, 136, k, repeated("7", 24));
    }
    logo_rig rig;
    rig.connect(sim);
    rig.window.set_picture(filled(384, 96, true));
    // "Стоп" as soon as the register holds record 3.
    rig.ui.on_each_process_call([&](int) {
        // The picture is black, so a first value of 255 instead of the 7 put there means that
        // record 3 has been stored, even if its answer has not been taken yet.
        if (sim.read_record(device, 136, 3)[0] == "255") {
            request_stop(rig.state.transfer.buffer);
        }
    });

    EXPECT_EQ(write_logo(rig.ctx), logo_end::stopped);
    // Seen while record 3's answer was awaited (two records confirmed), or at the top of
    // record 4 (three): one message either way.
    const texts two{"Операция прервана. Записано записей логотипа: 2 из 192."};
    const texts three{"Операция прервана. Записано записей логотипа: 3 из 192."};
    EXPECT_TRUE(rig.messages() == two || rig.messages() == three)
        << ::testing::PrintToString(rig.messages());
    for (int k = 1; k <= 3; ++k) {
        // Record 3 is in the register in either case, although the message may count just two: it
        // counts confirmed records.
        EXPECT_EQ(sim.read_record(device, 136, k), repeated("255", 24)) << "record " << k;
    }
    EXPECT_EQ(sim.read_record(device, 136, 4), repeated("7", 24));
    expect_buttons_restored(rig);
}

// The relay closing during the write: one message for the lost connection, the link shown
// down, no transfer error dialog, and how many logo records the register now holds.
TEST(LogoWrite, LostConnectionEndsTheWriteAtOnceAndSaysHowManyRecordsWereWritten) {
    // Two frames go to the receipt parameters, their read and their write, and one to each logo
    // record: 5 frames are 2 + 3 records, 7 are 2 + 5. With a single frame, the connection is lost
    // while the parameters are being written.
    struct Case {
        const char* name;
        int frames; // answered before the server closes: the receipt read, its write, records
        int written;
    } const cases[] = {
        {"while the receipt parameters are written", 1, 0},
        {"after three logo records", 5, 3},
        {"after five logo records", 7, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_fixture sim;
        sim.set_faults(device, {.close_after_frames = c.frames});
        logo_rig rig;
        rig.connect(sim);
        rig.window.set_picture(filled(384, 96, true));
        // The error dialog offers to repeat or skip, which has no use on a closed connection, so
        // the count has to stay 0.
        int dialogs = 0;
        rig.dialog = [&] { ++dialogs; };

        EXPECT_EQ(write_logo(rig.ctx), logo_end::failed);
        EXPECT_EQ(rig.messages(),
                  (texts{"Ошибка! Потеряно соединение TCP/IP!",
                         "Записано записей логотипа: " + std::to_string(c.written) + " из 192."}));
        EXPECT_EQ(dialogs, 0);
        EXPECT_FALSE(IsLinkUp(rig.display));
        EXPECT_EQ(rig.display.status_text(), cp("Не подключена"));
        EXPECT_EQ(rig.display.connect_caption(), cp("Подключить"));
        for (int k = 1; k <= c.written; ++k) {
            EXPECT_EQ(sim.read_record(device, 136, k), repeated("255", 24)) << "record " << k;
        }
        // The register holds zeros until a record is written, and a black picture would have put
        // 255 there.
        EXPECT_EQ(sim.read_record(device, 136, c.written + 1), repeated("0", 24));
        expect_buttons_restored(rig);
    }
}

TEST(LogoWrite, RecordTheRegisterDoesNotAnswerEndsTheWrite) {
    script_server server =
        logo_server({.receipt = "1;384;96;", .write_answered = [](const std::string& p) {
                         return p.rfind("W136;3;", 0) != 0;
                     }});
    logo_rig rig;
    rig.connect(server.port());
    // Record 3 is waited for in vain, so a short limit keeps the test quick.
    rig.transfer.waits.write_wait_ms = 10;
    rig.window.set_picture(filled(384, 96, true));

    EXPECT_EQ(write_logo(rig.ctx), logo_end::failed);
    EXPECT_EQ(rig.messages(),
              texts{"Ошибка записи логотипа! Записано записей логотипа: 2 из 192."});
    const std::vector<std::string> payloads = request_payloads(server);
    // Three requests for three records: an unanswered logo record is not sent again, unlike the
    // receipt parameters, which get ten attempts. The connection itself is intact, so the link
    // stays up.
    EXPECT_EQ(count_prefix(payloads, "W136;"), 3);
    EXPECT_TRUE(IsLinkUp(rig.display));
    expect_buttons_restored(rig);
}

// "Стоп" while a logo record's answer is awaited from a register that has stopped answering:
// the loop ends at that pump, as a stop between records ends it.
TEST(LogoTransfer, StopWhileARecordIsAwaitedEndsWithinASlice) {
    struct Case {
        const char* name;
        bool write;
        texts messages;
    } const cases[] = {
        {"read", false, {"Операция прервана. Прочитано записей логотипа: 0 из 192."}},
        {"write", true, {"Операция прервана. Записано записей логотипа: 0 из 192."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Table 5 is answered in both directions, so the operation gets as far as record 1; table
        // 136 is silent for reads and writes alike.
        script_server server = logo_server(
            {.receipt = "1;384;96;",
             .logo_answered = [](int) { return false; },
             .write_answered = [](const std::string& p) { return p.rfind("W136;", 0) != 0; }});
        logo_rig rig;
        rig.connect(server.port());
        // A full wait would last a minute, so ending within 10 seconds proves that the stop cut it
        // short. The wait is split into slices of 10 ms, between which the pump gets its turn to
        // notice the button.
        rig.transfer.waits.read_wait_ms = 60000;
        rig.transfer.waits.write_wait_ms = 60000;
        rig.transfer.waits.slice_ms = 10;
        rig.window.set_picture(filled(384, 96, true));
        // Pressed once the register has the request for record 1, which it never answers.
        int stopped_at = 0;
        rig.ui.on_each_process_call([&](int call) {
            // The test on stopped_at makes this a single press and keeps the number of the pump it
            // happened in; the check after the loop compares that number with the last pump made.
            if (stopped_at == 0 &&
                count_prefix(request_payloads(server), c.write ? "W136;" : "R136;") > 0) {
                stopped_at = call;
                request_stop(rig.state.transfer.buffer);
            }
        });
        const auto before = std::chrono::steady_clock::now();

        EXPECT_EQ(c.write ? write_logo(rig.ctx) : read_logo(rig.ctx), logo_end::stopped);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
        EXPECT_GT(stopped_at, 0);
        EXPECT_EQ(rig.ui.process_calls(), stopped_at); // not one pump after the stop
        EXPECT_EQ(rig.messages(), c.messages);
        // The record whose wait was cut short must not be asked for or sent again.
        EXPECT_EQ(count_prefix(request_payloads(server), c.write ? "W136;" : "R136;"), 1);
        expect_buttons_restored(rig);
    }
}

// The ten-attempts protocol around the receipt-parameters write: the server never answers
// the write of table 5, and the transfer error dialog is answered each way in turn.
TEST(LogoWrite, ReceiptParametersUnwrittenAskTheTransferErrorDialog) {
    // One showing of the dialog follows ten failed attempts, so "repeat" leads to ten more, 20 in
    // all. Closing the dialog counts as "skip": the logo records are still written. Only "end
    // operation" gives up before table 136.
    struct Case {
        const char* name;
        std::vector<int> choices; // error_choice per showing; -1: closed by its title bar
        int receipt_writes;
        logo_end end;
    } const cases[] = {
        {"skip", {static_cast<int>(error_choice::skip)}, 10, logo_end::completed},
        {"repeat, then skip",
         {static_cast<int>(error_choice::repeat), static_cast<int>(error_choice::skip)},
         20,
         logo_end::completed},
        {"end operation", {static_cast<int>(error_choice::end_operation)}, 10, logo_end::stopped},
        {"closed", {-1}, 10, logo_end::completed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_server server =
            logo_server({.receipt = "1;8;8;0;1;", .write_answered = [](const std::string& p) {
                             return p.rfind("W5;", 0) != 0;
                         }});
        logo_rig rig;
        rig.connect(server.port());
        rig.transfer.waits.write_wait_ms = 10;
        rig.transfer.waits.count = 1;
        // 16 x 2 = 32 dots fit into one record, so a completed write sends exactly one to table
        // 136.
        rig.window.set_picture(filled(16, 2, true));
        rig.size("16", "2");
        std::size_t shown = 0;
        bool close_disabled_in_dialog = true;
        rig.dialog = [&] {
            // Gathered over all showings, since the dialog may come up twice: one showing with the
            // close button enabled is enough to make it false.
            close_disabled_in_dialog = close_disabled_in_dialog && !rig.window.button_enabled(1);
            ASSERT_LT(shown, c.choices.size());
            const int choice = c.choices[shown++];
            // For -1 the buffer is left without a choice, which is what closing the dialog amounts
            // to.
            if (choice >= 0) {
                apply_error_choice(rig.state.transfer.buffer, static_cast<error_choice>(choice));
            }
        };
        // Sampled at each pump once a logo record has been sent: the close button, off during the
        // dialog, must be on again by then. When the operation ends before table 136, the list
        // stays empty and the check passes by itself.
        std::vector<bool> close_during_records;
        rig.ui.on_each_process_call([&](int) {
            if (count_prefix(request_payloads(server), "W136;") > 0) {
                close_during_records.push_back(rig.window.button_enabled(1));
            }
        });

        EXPECT_EQ(write_logo(rig.ctx), c.end);
        EXPECT_EQ(shown, c.choices.size());
        EXPECT_TRUE(close_disabled_in_dialog);
        const std::vector<std::string> payloads = request_payloads(server);
        // The payload shows how the record is put together: record number 1, print flag 1, the
        // fields' 16 and 2, then the tail "0;1;" taken over from the server's answer.
        EXPECT_EQ(count_prefix(payloads, "W5;1;1;16;2;0;1;"), c.receipt_writes);
        EXPECT_EQ(count_prefix(payloads, "W136;"), c.end == logo_end::completed ? 1 : 0);
        EXPECT_TRUE(std::all_of(close_during_records.begin(), close_during_records.end(),
                                [](bool enabled) { return enabled; }));
        EXPECT_EQ(rig.state.transfer.buffer.skip_requested, 0);
        EXPECT_EQ(rig.state.transfer.buffer.repeat_requested, 0);
        expect_buttons_restored(rig);
    }
}

// --- reading ---------------------------------------------------------------------------------

TEST(LogoRead, ValuesAreTakenModulo256AndNoMoreThan24ARecord) {
    // 384 x 1: two records. Record 1 has 30 values, the first 300; record 2 all 1.
    script_server server = logo_server({.receipt = "1;384;1;0;", .logo = [](int k) {
                                            std::string text = k == 1 ? "300;" : "1;";
                                            // Counting starts at 1 because the first value is
                                            // already in the text: record 1 gets 29 more, record 2
                                            // gets 23.
                                            for (int i = 1; i < (k == 1 ? 30 : 24); ++i) {
                                                text += k == 1 ? "255;" : "1;";
                                            }
                                            return text;
                                        }});
    logo_rig rig;
    rig.connect(server.port());

    EXPECT_EQ(read_logo(rig.ctx), logo_end::completed);
    const logo_dots& picture = rig.window.picture();
    ASSERT_EQ(picture.width, 384);
    ASSERT_EQ(picture.height, 1);
    // 300 - 256 = 44 = 32 + 8 + 4, written from the leftmost dot, worth 128.
    const int first_byte[8] = {0, 0, 1, 0, 1, 1, 0, 0}; // 44
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(picture.get(i, 0), first_byte[i] != 0) << "dot " << i;
    }
    for (int n = 8; n < 192; ++n) {
        ASSERT_TRUE(picture.get(n, 0)) << "dot " << n;
    }
    // The 25th and later values of record 1 are not dots: record 2 starts at dot 192.
    for (int n = 192; n < 384; ++n) {
        // The value 1 blackens only the last dot of its byte. Were the 25th value of record 1,
        // 255, taken as dots, dot 192 would be black.
        ASSERT_EQ(picture.get(n, 0), n % 8 == 7) << "dot " << n;
    }
}

TEST(LogoRead, SizeComesFromTheRegisterAndTakesItsRecordsInPairs) {
    // 200 x 50: 53 records; each request asks for one record more, as batch mode does.
    const auto value = [](int k, int b) { return (k * 31 + b * 7) % 256; };
    script_server server = logo_server({.receipt = "1;200;50;3;4;", .logo = [&](int k) {
                                            std::string text;
                                            for (int b = 0; b < 24; ++b) {
                                                text += std::to_string(value(k, b)) + ";";
                                            }
                                            return text;
                                        }});
    logo_rig rig;
    rig.connect(server.port());
    // The fields are valid but differ from the register's 200 x 50. They are neither used for the
    // read nor overwritten by it, as the checks below show.
    rig.size("100", "10");

    EXPECT_EQ(read_logo(rig.ctx), logo_end::completed);
    std::vector<std::string> expected{"R5;1;;"};
    // Requests start at every second record, 27 in all. The last starts at 53 and also covers
    // record 54, which lies behind the logo and adds no dots.
    for (int k = 1; k <= 53; k += 2) {
        expected.push_back("R136;" + std::to_string(k) + ";1;");
    }
    EXPECT_EQ(request_payloads(server), expected);
    EXPECT_EQ(rig.window.width_text(), "100");
    EXPECT_EQ(rig.window.height_text(), "10");
    EXPECT_EQ(rig.state.logo_width, 200);
    EXPECT_EQ(rig.state.logo_height, 50);
    // Seven separators, fewer than table 5 takes: reading added one.
    EXPECT_EQ(rig.state.receipt_tail, "3;4;;");
    const logo_dots& picture = rig.window.picture();
    ASSERT_EQ(picture.width, 200);
    ASSERT_EQ(picture.height, 50);
    // Works back from the dot to its source: dot 9999 is 15 in record 53, hence byte 1, and bit 7
    // - 7 = 0, the lowest. The picture's row and column come from the width 200.
    for (long n = 0; n < 200 * 50; ++n) {
        const int k = static_cast<int>(n / 192) + 1;
        const int b = static_cast<int>(n % 192) / 8;
        const bool black = ((value(k, b) >> (7 - n % 8)) & 1) != 0;
        ASSERT_EQ(picture.get(static_cast<int>(n % 200), static_cast<int>(n / 200)), black)
            << "dot " << n;
    }
}

// Never "Успешно!" after a stop: the picture holds only part of the logo.
TEST(LogoRead, StopEndsAfterTheCurrentRecordSayingHowManyWereRead) {
    sim_fixture sim(sample_data());
    logo_rig rig;
    rig.connect(sim);
    // The fifth pump falls into the reading of the records; the one in hand is still finished,
    // which makes five in the message.
    rig.ui.at_process_call(5, [&] { request_stop(rig.state.transfer.buffer); });

    EXPECT_EQ(read_logo(rig.ctx), logo_end::stopped);
    const std::vector<std::uint8_t> sample = sim::sample_logo_dots();
    EXPECT_EQ(rig.messages(), texts{"Операция прервана. Прочитано записей логотипа: 5 из " +
                                    std::to_string((sample.size() + 191) / 192) + "."});
    const logo_dots& picture = rig.window.picture();
    for (std::size_t n = 0; n < sample.size(); ++n) {
        // 5 x 192 = 960 dots come from the register. Those behind them must be white, as the
        // picture is cleared to its new size before the records arrive.
        const bool expected = n < 5 * 192 && sample[n] != 0;
        ASSERT_EQ(picture.get(static_cast<std::int64_t>(n)), expected) << "dot " << n;
    }
    // Even part of a logo counts as data, and it may be written back.
    EXPECT_TRUE(rig.logo_table().get_has_data());
    EXPECT_TRUE(rig.window.button_enabled(write_button));
    expect_buttons_restored(rig);
}

TEST(LogoRead, RegisterWithoutALogoEnablesSaveAndWrite) {
    sim_fixture sim; // receipt parameters never written: width and height 0
    logo_rig rig;
    rig.connect(sim);
    // Turned off first, so that finding it on afterwards proves the read enabled it.
    rig.window.set_button_enabled(2, false);

    EXPECT_EQ(read_logo(rig.ctx), logo_end::not_programmed);
    EXPECT_EQ(rig.messages(), texts{"Логотип не запрограммирован!"});
    EXPECT_TRUE(rig.window.button_enabled(2));
    EXPECT_TRUE(rig.window.button_enabled(write_button));
    EXPECT_FALSE(rig.logo_table().get_has_data());
    // The picture is not resized to the register's 0 x 0; it keeps the window's own size.
    EXPECT_EQ(rig.window.picture().width, 384);
    expect_buttons_restored(rig);
}

TEST(LogoRead, RegisterSizeNoLogoTableHoldsIsRefusedBeforeAnyRecord) {
    // 100000 x 100000 and 2147483647 x 2 do not fit a 32-bit product, so each side has to be
    // checked before they are multiplied. -8 is negative, and 385 and 97 are one above the limits.
    for (const char* size : {"100000;100000;", "-8;96;", "2147483647;2;", "385;97;"}) {
        SCOPED_TRACE(size);
        script_server server = logo_server({.receipt = std::string("1;") + size});
        logo_rig rig;
        rig.connect(server.port());

        EXPECT_EQ(read_logo(rig.ctx), logo_end::failed);
        EXPECT_EQ(rig.messages(), texts{logo_text::register_size_invalid});
        EXPECT_EQ(request_payloads(server), texts{"R5;1;;"});
        EXPECT_EQ(rig.window.picture().width, 384);
        EXPECT_FALSE(rig.window.button_enabled(write_button));
        EXPECT_FALSE(rig.logo_table().get_has_data());
        expect_buttons_restored(rig);
    }
}

TEST(LogoRead, RecordNotObtainedInTenAttemptsStopsTheReadAndKeepsItsDots) {
    // Records are asked for in pairs, so the pair 1, 2 is answered and the pair starting at 3 is
    // not. Each answered record is 96 separators with nothing between them, more than the 24
    // values that are used.
    script_server server = logo_server({.receipt = "1;384;96;",
                                        .logo = [](int) { return std::string(24 * 4, ';'); },
                                        .logo_answered = [](int first) { return first < 3; }});
    logo_rig rig;
    rig.connect(server.port());
    // An answer must be whole within the waits: room for a loaded machine.
    rig.transfer.waits.read_wait_ms = 200;
    rig.transfer.waits.count = 1;
    // A black picture beforehand: the white found at the end must come from the read, not from the
    // window's starting state.
    rig.window.set_picture(filled(384, 96, true));

    EXPECT_EQ(read_logo(rig.ctx), logo_end::failed);
    const std::vector<std::string> payloads = request_payloads(server);
    EXPECT_EQ(count_prefix(payloads, "R136;1;"), 1);
    // The first pair is taken at once, the silent one is tried ten times. Each failed attempt
    // brings its own message, and the final one makes eleven.
    EXPECT_EQ(count_prefix(payloads, "R136;3;"), 10);
    texts expected(10, "Сбой при получении или обработке информации.Длина возвращаемых данных 0!");
    expected.push_back("Ошибка чтения логотипа! Чтение остановлено.");
    EXPECT_EQ(rig.messages(), expected);
    // Records 1 and 2 came (empty values read as 0: white); the rest of the picture is as the
    // read laid it out.
    EXPECT_EQ(rig.window.picture().dot_count(), 384 * 96);
    EXPECT_TRUE(std::none_of(rig.window.picture().black.begin(), rig.window.picture().black.end(),
                             [](std::uint8_t d) { return d != 0; }));
    EXPECT_TRUE(rig.logo_table().get_has_data());
    EXPECT_TRUE(rig.window.button_enabled(write_button));
    EXPECT_EQ(rig.window.progress(), 0);
    expect_buttons_restored(rig);
}

TEST(LogoRead, LostConnectionIsReportedOnceAndEndsTheRead) {
    sim_fixture sim(sample_data());
    // The receipt read and records 1 ... 4, then the server closes.
    sim.set_faults(device, {.close_after_frames = 3});
    logo_rig rig;
    rig.connect(sim);

    EXPECT_EQ(read_logo(rig.ctx), logo_end::failed);
    // The loss is reported once, without the ten attempts that a silent register gets, and the
    // read adds its own closing message.
    EXPECT_EQ(rig.messages(), (texts{"Ошибка! Потеряно соединение TCP/IP!",
                                     "Ошибка чтения логотипа! Чтение остановлено."}));
    EXPECT_EQ(rig.display.status_text(), cp("Не подключена"));
    EXPECT_TRUE(rig.grid.closed());
    const std::vector<std::uint8_t> sample = sim::sample_logo_dots();
    // The 4 x 192 = 768 dots that arrived before the loss stay in the picture.
    for (std::size_t n = 0; n < 4 * 192; ++n) {
        ASSERT_EQ(rig.window.picture().get(static_cast<std::int64_t>(n)), sample[n] != 0);
    }
    expect_buttons_restored(rig);
}

// --- the size fields and the receipt parameters ---------------------------------------------

TEST(LogoTransfer, SizeFieldsOutOfRangeRefuseBeforeAnythingIsSent) {
    // Both directions check the fields first, each with its own message for a size beyond the
    // table. A text that is no whole number is quoted as typed, even when empty. Two fields out of
    // range, as in -1 x 97, still give one message.
    struct Case {
        bool write;
        const char* x;
        const char* y;
        std::string message;
    } const cases[] = {
        {false, "385", "96", logo_text::read_too_large},
        {false, "384", "97", logo_text::read_too_large},
        {false, "x1", "96", "«x1» — не целое число"},
        {true, "0", "96", logo_text::write_too_large},
        {true, "384", "0", logo_text::write_too_large},
        {true, "385", "96", logo_text::write_too_large},
        {true, "-1", "97", logo_text::write_too_large},
        {true, "", "96", "«» — не целое число"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.write ? "write " : "read ") + c.x + " x " + c.y);
        // The server would answer, so an empty list of requests means that nothing was sent, not
        // that nothing could be.
        script_server server = logo_server({.receipt = "1;384;96;"});
        logo_rig rig;
        rig.connect(server.port());
        rig.size(c.x, c.y);
        rig.window.set_button_enabled(2, false);

        EXPECT_EQ(c.write ? write_logo(rig.ctx) : read_logo(rig.ctx), logo_end::failed);
        EXPECT_EQ(rig.messages(), texts{c.message});
        EXPECT_EQ(request_payloads(server), texts{});
        EXPECT_FALSE(rig.window.button_enabled(2));
        EXPECT_FALSE(rig.window.button_enabled(write_button));
        expect_buttons_restored(rig);
    }
}

TEST(LogoTransfer, UnreadableReceiptParametersStopReadAndWriteBeforeTable136) {
    // Reading adds one ";" and then needs five. "1;384" arrives as "5;1;1;384", which has three
    // and gets a fourth: too few. "1;384;" ends up with five, but the height between the last two
    // is empty, so the complaint is about the number instead.
    struct Case {
        std::optional<std::string> receipt; // after "5;1;"; nullopt: no answer
        texts messages;
    } const cases[] = {
        // Two fields: the last one's ";" is added on reading, the fifth is missing.
        {"1;384", {"Ошибка чтения вспомогательной таблицы!"}},
        {"", {"Ошибка чтения вспомогательной таблицы!"}},
        {std::nullopt,
         {"Сбой при получении или обработке информации.Длина возвращаемых данных 0!",
          "Ошибка чтения вспомогательной таблицы!"}},
        // All five separators, the height empty or no number.
        {"1;384;", {"«» — не целое число"}},
        {"1;384;9x;", {"«9x» — не целое число"}},
    };
    for (const bool write : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(write ? "write, " : "read, ") + c.receipt.value_or("none"));
            script_server server = logo_server({.receipt = c.receipt});
            logo_rig rig;
            rig.connect(server.port());
            // An answer that comes is taken at once, so only the silent case waits its limit;
            // a short limit for the others lost answers on a loaded machine.
            rig.transfer.waits.read_wait_ms = c.receipt ? 5000 : 200;
            // One read gives up after a single failed attempt here, so the silent case brings one
            // message about the missing data, not ten.
            rig.transfer.waits.count = 1;
            // A marker no answer contains. In the last case the width 384 is readable but the
            // height is not, and 11 must still be there: the size is stored only once both are
            // known.
            rig.state.logo_width = 11;

            EXPECT_EQ(write ? write_logo(rig.ctx) : read_logo(rig.ctx), logo_end::failed);
            EXPECT_EQ(rig.messages(), c.messages);
            EXPECT_EQ(request_payloads(server), texts{"R5;1;;"});
            EXPECT_EQ(rig.state.logo_width, 11);
            EXPECT_FALSE(rig.window.button_enabled(write_button));
            EXPECT_FALSE(rig.logo_table().get_has_data());
            expect_buttons_restored(rig);
        }
    }
}

TEST(LogoTransfer, ReceiptParametersRoundTripKeepsTheTail) {
    sim_fixture sim(sample_data());
    logo_rig rig;
    rig.connect(sim);
    ASSERT_EQ(ReadReceiptParameters(rig.ctx), receipt_read::read);
    EXPECT_EQ(rig.state.logo_width, 384);
    EXPECT_EQ(rig.state.logo_height, 96);
    EXPECT_EQ(rig.state.receipt_tail, "0;1;1;0;0;0;1;50;2;");

    // The flag is taken from the window and the size from the state, so both are changed here; the
    // tail stays as the read left it and must return to the register value for value.
    rig.window.set_print_logo(false);
    rig.state.logo_width = 208;
    rig.state.logo_height = 50;
    EXPECT_EQ(WriteReceiptParameters(rig.ctx), attempts_result::success);
    EXPECT_EQ(sim.read_record(device, 5, 1),
              (texts{"0", "208", "50", "0", "1", "1", "0", "0", "0", "1", "50", "2"}));
    EXPECT_EQ(rig.messages(), texts{});
}

TEST(LogoLoad, SizeFieldsDecideWhetherAPictureMayBeLoaded) {
    // 1 x 1 and 384 x 96 are the ends of the permitted range. A text that is no number gets a
    // result of its own, which lets the caller choose a different message.
    struct Case {
        const char* x;
        const char* y;
        load_check result;
    } const cases[] = {
        {"384", "96", load_check::ok},           {"1", "1", load_check::ok},
        {"0", "96", load_check::bad_size},       {"385", "96", load_check::bad_size},
        {"384", "0", load_check::bad_size},      {"384", "97", load_check::bad_size},
        {"abc", "96", load_check::not_a_number}, {"384", "", load_check::not_a_number},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_load_size(c.x, c.y), c.result) << c.x << " x " << c.y;
    }
    // Gives the smaller of the picture's side and the limit as text: 500 against 384 is capped,
    // 383 passes unchanged.
    EXPECT_EQ(loaded_size_text(500, 384), "384");
    EXPECT_EQ(loaded_size_text(384, 384), "384");
    EXPECT_EQ(loaded_size_text(383, 384), "383");
    EXPECT_EQ(loaded_size_text(200, 96), "96");
    EXPECT_EQ(loaded_size_text(50, 96), "50");
}

} // namespace
} // namespace kaltrix
