/*
 * Qt Test cases that drive the main window TForm1, and the windows opened with it, the way a user
 * would, and check what the user sees and what ends up in Kaltrix.ini. Most cases follow one path:
 * put a settings file in a scratch folder, build the window, let an activation load the file into
 * the edits, act through buttons or handlers, then compare widgets, client state and the bytes on
 * disk. Connection cases add a simulated server, whose port has to be handed to the form before
 * connecting, and an answerer that must exist before a message box can open. Activation arrives
 * through the event loop, so the cases wait for its result before typing.
 */
#include "app/settings.h"
#include "gui/about_box.h"
#include "gui/grid_window.h"
#include "gui/logo_window.h"
#include "gui/main_window.h"
#include "gui/qt_application.h"
#include "gui/qt_startup.h"
#include "gui/transfer_error_dialog.h"
#include "link/tcp_channel.h"
#include "qt_test_support.h"
#include "sim_fixture.h"
#include "text/cp1251.h"
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QSignalSpy>
#include <QStyle>
#include <QtTest>
#include <memory>
#include <utility>
#include <vector>

using kaltrix::TForm1;
using kaltrix::test::message_answerer;
using kaltrix::test::read_bytes;
using kaltrix::test::scratch_folder;
using kaltrix::test::write_bytes;

namespace {

using kaltrix::test::u;

// Expected texts for both RadioGroup2 and RadioGroup5. The lists are compared element by element,
// so order, double spaces and the en dash in the weight barcode entry are all part of the check.
QStringList basic_items() {
    return {u("Таблица  товаров"),
            u("Параметры кассы"),
            u("Таблица операторов"),
            u("Таблица скидок"),
            u("Таблица надбавок"),
            u("Параметры чека"),
            u("Оформление чека"),
            u("Часы"),
            u("Типы оплат"),
            u("Таблица отделов"),
            u("Таблица форматов весовых штрих – кодов"),
            u("Таблица параметров портов"),
            u("Таблица названий операций возврата"),
            u("Таблица работы с ПК"),
            u("Таблица параметров еквайера"),
            u("Таблица параметров GPRS"),
            u("Таблица параметров Ethernet"),
            u("Таблица параметров сервер"),
            u("Таблица  предельных значений наличного количества")};
}

// Expected for RadioGroup3 and RadioGroup4. An entry added to the window in one mode only makes
// lists_hold_their_texts fail, because both groups are held against this one list.
QStringList additional_items() {
    return {u("Заводской номер"),
            u("Фискальный номер"),
            u("Идентификационный номер"),
            u("Таблица программирования налоговых ставок"),
            u("ID_DEV"),
            u("Обороты  по артикулам"),
            u("Обороты  по отделам"),
            u("Обороты  по группам товарам"),
            u("Программирование логотипа пользователя"),
            u("Обороты  по операторам"),
            u("Обороты  по налогам всего"),
            u("Оборот по оплатам  всего")};
}

// Used for RadioGroup6 alone, since only PageControl1 has a third page. With 19 basic, 12
// additional and 21 postal entries the lists total 52, the same number state_after_construction
// expects in state.tables.
QStringList postal_items() {
    return {u("Таблица почтовых параметров"),
            u("Таблица программирования платижей"),
            u("Таблица программирования назначения"),
            u("Таблица программирования комисий"),
            u("Таблица программирования названий особенных признаков"),
            u("Таблица программирования кодов товаров особенных признаков"),
            u("Таблица программирования кодов сообщений"),
            u("Таблица программирования дополнительных услуг"),
            u("Таблица программирования названия валют"),
            u("Таблица программирования обязательного ввода"),
            u("Таблица программирования нумераторов"),
            u("Таблица программирования типа соц. помощи"),
            u("Таблица тарифов посилок по Украине"),
            u("Таблица тарифов посилок международных"),
            u("Таблица тарифов отпправлений"),
            u("Таблица тарифов другие"),
            u("Административный отчет1"),
            u("Административный отчет2"),
            u("Административный отчет3"),
            u("Отчет номеров выполненых операций"),
            u("Стандарт/Экспресс")};
}

// Fills of the two connection shapes. This lime (0, 255, 0) is not the green of the connected
// status label, which is (0, 128, 0), so the two cannot be swapped in a comparison.
const QColor red(255, 0, 0);
const QColor lime(0, 255, 0);

// WindowText is the palette role a label draws its text with, so this reads the colour in effect
// without rendering the widget.
QColor text_colour(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

// Reads the file from disk again on every call, so a test sees what has really been stored and not
// what the window holds in memory.
std::string ini_value(const QString& file, const char* section, const char* key) {
    return kaltrix::profile_get(read_bytes(file), section, key, "<missing>", 499);
}

// A socket that notes, when it is closed, what Kaltrix.ini holds at that moment.
class watching_channel final : public kaltrix::channel {
public:
    // Keeps the path and not the contents, because the file has to be read at the moment of
    // closing.
    explicit watching_channel(QString ini) : ini_(std::move(ini)) {}
    void open(const std::string& host, int port) override { inner_.open(host, port); }
    // The note is taken before the inner close and only while the socket is open. Closing an
    // already closed channel therefore adds no entry, and a test can expect exactly one entry for
    // one connection.
    void close() override {
        if (inner_.is_open()) {
            address_in_file_at_close.push_back(ini_value(ini_, "Communication", "ServerIP"));
        }
        inner_.close();
    }
    bool is_open() const override { return inner_.is_open(); }
    bool is_connected() const override { return inner_.is_connected(); }
    void write(std::string_view bytes) override { inner_.write(bytes); }
    bool wait_for_data(int ms) override { return inner_.wait_for_data(ms); }
    std::string read(std::size_t max) override { return inner_.read(max); }

    // Public so that a test can read it through a raw pointer after the form has taken ownership
    // of the channel.
    std::vector<std::string> address_in_file_at_close;

private:
    QString ini_;
    // A real TCP channel does the work, so the window connects to the simulator just as it does
    // without the watcher.
    kaltrix::tcp_channel inner_;
};

// Shows the window and waits until it has been activated the way a user would see it.
void show_active(QWidget& w) {
    w.show();
    w.activateWindow();
    // QVERIFY returns only from this helper. If the window never becomes active, the test is
    // marked as failed but the caller carries on with its next line.
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

// The file a first activation writes.
std::string connection_file(const std::string& address, const std::string& id) {
    // Serves as input and as expected output. Tests compare whole files with it, so the CRLF line
    // ends, the key order and the absence of further lines all count.
    return "[Communication]\r\nServerIP=" + address + "\r\nID_DEV=" + id + "\r\n";
}

} // namespace

// Qt Test runs each private slot as one test function, in the order declared. The class has no
// fields, so nothing is handed from one case to the next through the object.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void layout_is_as_laid_out() {
        TForm1 form;
        QCOMPARE(form.size(), QSize(777, 545));
        // Equal minimum and maximum sizes are what makes the window impossible to resize; together
        // with the line above they pin it to 777 by 545.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QCOMPARE(form.pos(), QPoint(420, 179));
        QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form.windowFlags() & Qt::WindowSystemMenuHint);

        // Rectangles are x, y, width, height relative to the parent widget. PageControl1 starts at
        // -8 and is 785 wide, so its right edge falls on 777, the window's own width, the same as
        // that of PageControl2.
        const std::vector<std::pair<QWidget*, QRect>> placed{
            {form.PageControl1, {-8, 0, 785, 273}}, {form.RadioGroup5, {8, 8, 745, 225}},
            {form.RadioGroup4, {8, 0, 705, 241}},   {form.RadioGroup6, {8, 8, 745, 225}},
            {form.PageControl2, {0, 0, 777, 273}},  {form.RadioGroup2, {8, 8, 745, 225}},
            {form.RadioGroup3, {8, 0, 705, 241}},   {form.RadioGroup1, {8, 272, 401, 33}},
            {form.GroupBox1, {8, 376, 313, 169}},   {form.Edit88, {80, 22, 81, 21}},
            {form.Edit89, {80, 48, 81, 21}},        {form.ComboBox3, {80, 72, 137, 21}},
            {form.ComboBox4, {80, 96, 137, 21}},    {form.Shape2, {264, 24, 41, 17}},
            {form.Shape3, {264, 48, 41, 17}},       {form.btnCancelConnect, {152, 136, 75, 25}},
            {form.Button5, {232, 136, 75, 25}},     {form.CheckBox15, {16, 144, 201, 17}},
            {form.Button10, {608, 512, 75, 25}},    {form.Button1, {688, 512, 75, 25}},
        };
        for (const auto& [widget, rect] : placed) {
            QCOMPARE(widget->geometry(), rect);
        }
        // Only positions are checked for labels, because their size follows the text and the font;
        // every_caption_fits checks the room they need.
        const std::vector<std::pair<QLabel*, QPoint>> labels{
            {form.Label1, {8, 24}},   {form.Label2, {8, 48}},    {form.Label4, {8, 80}},
            {form.Label23, {8, 104}}, {form.Label83, {184, 28}}, {form.Label84, {184, 50}},
            {form.Label3, {8, 128}}};
        for (const auto& [label, at] : labels) {
            QCOMPARE(label->pos(), at);
        }
        // The parents matter for the geometry above, which is relative to them. Edit88 at (80, 22)
        // inside GroupBox1 at (8, 376) lies at (88, 398) in the window, and the same rectangle
        // under another parent would be somewhere else.
        QCOMPARE(form.RadioGroup5->parentWidget(), form.TabSheet1);
        QCOMPARE(form.RadioGroup4->parentWidget(), form.TabSheet2);
        QCOMPARE(form.RadioGroup6->parentWidget(), form.TabSheet3);
        QCOMPARE(form.RadioGroup2->parentWidget(), form.TabSheet4);
        QCOMPARE(form.RadioGroup3->parentWidget(), form.TabSheet5);
        QCOMPARE(form.Edit88->parentWidget(), form.GroupBox1);

        QCOMPARE(form.PageControl1->count(), 3);
        QCOMPARE(form.PageControl1->tabText(0), u("Основные"));
        QCOMPARE(form.PageControl1->tabText(1), u("Дополнительные"));
        QCOMPARE(form.PageControl1->tabText(2), u("Почтовые"));
        // Which page is in front at the start is checked by widget and not by index, so it holds
        // only while the sheet itself is the current one.
        QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet3);
        QCOMPARE(form.PageControl2->count(), 2);
        QCOMPARE(form.PageControl2->tabText(0), u("Основные"));
        QCOMPARE(form.PageControl2->tabText(1), u("Дополнительные"));
        QCOMPARE(form.PageControl2->currentWidget(), form.TabSheet4);

        for (auto* group : {form.RadioGroup2, form.RadioGroup3, form.RadioGroup4, form.RadioGroup5,
                            form.RadioGroup6}) {
            QCOMPARE(group->title(), u("Таблицы"));
        }
        QCOMPARE(form.RadioGroup1->title(), u("Режим"));
        QCOMPARE(form.GroupBox1->title(), u("Подключить Datecs "));
        QCOMPARE(form.Label1->text(), u("IPAddress:"));
        QCOMPARE(form.Label2->text(), u("ID_DEV"));
        QCOMPARE(form.Label4->text(), u("Номер ЭККА:"));
        QCOMPARE(form.Label23->text(), u("Тип ЭККА:"));
        QCOMPARE(form.Label83->text(), u("Сокет:"));
        QCOMPARE(form.Label84->text(), u("Регистратор:"));
        QCOMPARE(form.btnCancelConnect->text(), u("Отмена"));
        QCOMPARE(form.CheckBox15->text(), u("Пакетная обработка"));
        QCOMPARE(form.Button10->text(), u("О программе"));
        QCOMPARE(form.Button1->text(), u("Закрыть"));
    }

    void every_caption_fits() {
        // The activations below read or make a settings file, so the test needs a folder of its
        // own.
        scratch_folder here;
        TForm1 form;
        form.show();
        // The window has to be on screen before measuring, so that the style, fonts and layout in
        // effect are the ones the user gets.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QStyle* style = form.style();

        // Asks for 6 pixels beyond the text in both directions. A button 75 wide thus leaves 69
        // for its caption, and one 25 high leaves 19 for the font height.
        auto check_button = [&](QPushButton* b) {
            const int need = b->fontMetrics().horizontalAdvance(b->text()) + 6;
            QVERIFY2(need <= b->width(), qPrintable(b->text()));
            QVERIFY(b->fontMetrics().height() + 6 <= b->height());
        };
        for (QPushButton* b : {form.btnCancelConnect, form.Button5, form.Button10, form.Button1}) {
            check_button(b);
        }
        // Button5 changes its caption with the connection state, so both captions must fit the
        // same 75 pixels. The first one is put back for the checks that follow.
        form.Button5->setText(u("Отключить"));
        check_button(form.Button5);
        form.Button5->setText(u("Подключить"));

        // A radio button's text starts after the round indicator and a gap, both taken from the
        // style, so this width is not available to the caption.
        const int indicator = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                              style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
        for (auto* group : {form.RadioGroup1, form.RadioGroup2, form.RadioGroup3, form.RadioGroup4,
                            form.RadioGroup5, form.RadioGroup6}) {
            QVERIFY(group->fontMetrics().horizontalAdvance(group->title()) + 10 <= group->width());
            for (int i = 0; i < group->count(); ++i) {
                QRadioButton* b = group->button(i);
                // Names the group and the entry in the failure message, as the same entry text
                // occurs in more than one group.
                const QString what = group->title() + u(": ") + b->text();
                QVERIFY2(indicator + b->fontMetrics().horizontalAdvance(b->text()) <= b->width(),
                         qPrintable(what));
                QVERIFY2(b->fontMetrics().height() <= b->height(), qPrintable(what));
                // bottom() is the last pixel row inside the button. In a group 225 high it must be
                // below 223, so 222 is the lowest row allowed and the frame stays uncovered.
                QVERIFY2(b->geometry().bottom() < group->height() - 2, qPrintable(what));
            }
        }
        // Only one page control is visible at a time, depending on the mode, so each is brought up
        // before its tabs are measured. Mode 1 shows PageControl1, mode 0 shows PageControl2.
        for (QTabWidget* pages : {form.PageControl1, form.PageControl2}) {
            form.RadioGroup1->set_item_index(pages == form.PageControl1 ? 1 : 0);
            form.FormActivate();
            // Lets pending layout events run first; the tab rectangles below are only meaningful
            // once the newly shown tab bar has been laid out.
            QCoreApplication::processEvents();
            QVERIFY(pages->isVisible());
            for (int i = 0; i < pages->count(); ++i) {
                QTabBar* bar = pages->tabBar();
                QVERIFY(bar->fontMetrics().horizontalAdvance(bar->tabText(i)) <
                        bar->tabRect(i).width());
                // PageControl1 starts left of the window: its first tab must still show.
                QVERIFY(bar->mapTo(&form, bar->tabRect(i).topLeft()).x() >= 0);
            }
        }
        QVERIFY(form.GroupBox1->fontMetrics().horizontalAdvance(form.GroupBox1->title()) + 10 <=
                form.GroupBox1->width());

        // Auto-sized labels end before the control beside them.
        const std::vector<std::pair<QLabel*, QWidget*>> beside{
            {form.Label1, form.Edit88},    {form.Label2, form.Edit89},
            {form.Label4, form.ComboBox3}, {form.Label23, form.ComboBox4},
            {form.Label83, form.Shape2},   {form.Label84, form.Shape3}};
        // The strict comparison means the label's last pixel lies left of the control. Label83 at
        // 184 beside Shape2 at 264 may be at most 80 pixels wide.
        for (const auto& [label, control] : beside) {
            QVERIFY2(label->geometry().right() < control->x(), qPrintable(label->text()));
            QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
        }
        for (const char* status :
             {"KESTA-9 подключена", "Datecs MP-01 подключена", "Ожидание ЭККА!", "Не подключена"}) {
            // The colour plays no part here, only the width. Label3 starts at 8 and
            // btnCancelConnect at 152, so a status may take up to 144 pixels before it runs under
            // the button.
            form.set_status(kaltrix::cp(status), kaltrix::status_colour::green);
            QVERIFY2(form.Label3->geometry().right() < form.btnCancelConnect->x(), status);
        }
        // The casts give the braced list one element type. Without them line edits and combo boxes
        // have different pointer types and the loop's list cannot be deduced.
        for (QWidget* field :
             {static_cast<QWidget*>(form.Edit88), static_cast<QWidget*>(form.Edit89),
              static_cast<QWidget*>(form.ComboBox3), static_cast<QWidget*>(form.ComboBox4)}) {
            QVERIFY(field->fontMetrics().height() + 4 <= field->height());
        }
        // The text must leave 30 pixels of the box free: at a width of 137 it may take no more
        // than 107.
        QVERIFY(form.ComboBox4->fontMetrics().horizontalAdvance(u("Datecs MP-01")) + 30 <=
                form.ComboBox4->width());

        // Pictures are written only when the variable names a folder. The results of saving are
        // not checked, so a wrong folder does not fail the test.
        const QByteArray shots = qgetenv("KALTRIX_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            form.set_status(kaltrix::cp("Не подключена"), kaltrix::status_colour::red);
            // The loop over the page controls ended with mode 0, so this activation shows
            // PageControl2 and the first picture is the basic view; the second picture needs the
            // switch to mode 1.
            form.FormActivate();
            form.grab().save(QString::fromLocal8Bit(shots) + u("/main_window.png"));
            form.RadioGroup1->set_item_index(1);
            form.FormActivate();
            form.grab().save(QString::fromLocal8Bit(shots) + u("/main_window_postal.png"));
        }
    }

    void lists_hold_their_texts() {
        TForm1 form;
        QCOMPARE(form.RadioGroup2->items(), basic_items());
        QCOMPARE(form.RadioGroup5->items(), basic_items());
        QCOMPARE(form.RadioGroup3->items(), additional_items());
        QCOMPARE(form.RadioGroup4->items(), additional_items());
        QCOMPARE(form.RadioGroup6->items(), postal_items());
        QCOMPARE(form.RadioGroup1->items(), QStringList({u("Основной"), u("Почтовый")}));
        QCOMPARE(form.RadioGroup1->item_index(), 0);
        for (auto* group : {form.RadioGroup2, form.RadioGroup3, form.RadioGroup4, form.RadioGroup5,
                            form.RadioGroup6}) {
            // An index of -1 means no entry is selected, so no table looks chosen before the user
            // picks one.
            QCOMPARE(group->item_index(), -1);
        }
    }

    void state_after_construction() {
        // The window is neither shown nor activated here. Settings are loaded on activation, which
        // is why the two edits are still expected to be empty below.
        TForm1 form;
        QCOMPARE(form.Shape2->fill(), red);
        QCOMPARE(form.Shape3->fill(), red);
        QVERIFY(!kaltrix::IsLinkUp(form));
        QCOMPARE(form.Label3->text(), u("Не подключена"));
        QCOMPARE(text_colour(form.Label3), red);
        QCOMPARE(form.Button5->text(), u("Подключить"));
        QVERIFY(form.Button5->isEnabled());
        QVERIFY(form.btnCancelConnect->isEnabled());
        QCOMPARE(form.cancel_tag(), 0);
        QVERIFY(form.CheckBox15->isChecked());
        // isHidden() tells that the box was hidden on purpose. isVisible() would prove nothing, as
        // it is false for every child of a window that has not been shown.
        QVERIFY(form.CheckBox15->isHidden());
        QCOMPARE(form.ComboBox3->count(), 5);
        QCOMPARE(form.ComboBox3->currentText(), u("1"));
        QVERIFY(form.ComboBox3->isEnabled());
        // The type box shows KESTA-9 although no entry is selected. Code that asks for the index
        // at this point gets -1 and must not use it to look up a type.
        QCOMPARE(form.ComboBox4->currentIndex(), -1);
        QCOMPARE(form.ComboBox4->currentText(), u("KESTA-9"));
        QCOMPARE(form.ComboBox4->itemText(1), u("Datecs MP-01"));
        QVERIFY(form.Edit88->text().isEmpty());
        QVERIFY(form.Edit89->text().isEmpty());

        kaltrix::client_state& state = form.state();
        // Compares pointers: the current table must be the very object in the table list, not an
        // equal copy, so that changes made through one are seen through the other.
        QCOMPARE(state.current_table, state.tables.find(kaltrix::table_list::basic, 0));
        QCOMPARE(state.current_table->get_record_count(), 14000);
        QCOMPARE(state.version_text, std::string("ver.1.23"));
        QCOMPARE(state.port, 34949);
        QVERIFY(!state.socket->is_open());
        QCOMPARE(state.tables.size(), std::size_t{52});
    }

    void start_up_creates_five_windows_in_order() {
        scratch_folder here;
        // Every widget announces its creation; the forms are the top-level ones among them.
        struct creation_log : QObject {
            // Holds every object that announced itself, child widgets included. The pointers are
            // compared only while the windows are alive.
            std::vector<QObject*> created;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Create) {
                    created.push_back(o);
                }
                // Returning false passes the event on, so watching does not change how the widgets
                // are created.
                return false;
            }
        } log;
        // On the application object the filter sees the events of all widgets. It is in place only
        // while the windows are built, so nothing created before or after gets into the log.
        qApp->installEventFilter(&log);
        auto windows = std::make_unique<kaltrix::application_windows>();
        qApp->removeEventFilter(&log);

        // The order expected: main window, about box, logo, grid, error dialog. Moving a member of
        // application_windows can change it.
        const std::vector<QObject*> forms{&windows->main_window(), &windows->about_box(),
                                          &windows->logo_view(), &windows->grid_view(),
                                          &windows->error_dialog()};
        std::vector<QObject*> order;
        for (QObject* o : log.created) {
            // Drops the children and keeps the five forms in the order seen. Since the result must
            // equal the whole list, a form that is missing or logged twice fails too.
            if (std::find(forms.begin(), forms.end(), o) != forms.end()) {
                order.push_back(o);
            }
        }
        QCOMPARE(order, forms);

        windows->show_main_window();
        QVERIFY(QTest::qWaitForWindowActive(&windows->main_window()));
        int visible = 0;
        // topLevelWidgets() also returns hidden windows, so the visible ones are counted to show
        // that the other four forms stay out of sight.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            visible += w->isVisible() ? 1 : 0;
        }
        QCOMPARE(visible, 1);
        QVERIFY(windows->main_window().isVisible());
        // The first activation came by itself.
        TForm1& main = windows->main_window();
        // The title is set during activation, which is delivered by the event loop, so the check
        // is repeated until it holds or times out.
        QTRY_COMPARE(main.windowTitle(), u("Программирование KESTA-9 v.1.23"));
        // No Kaltrix.ini where it started: the user's own is made.
        QVERIFY(QFile::exists(here.user_settings()));
        QVERIFY(!QFile::exists(here.file(u("Kaltrix.ini"))));
        QCOMPARE(main.PageControl2->isVisible(), true);
        QCOMPARE(main.PageControl1->isVisible(), false);

        // Every window goes with start-up's end.
        std::vector<QPointer<QObject>> alive(forms.begin(), forms.end());
        // The QPointers were made before this line because they must track living objects. Each
        // turns null when its window is destroyed, whereas the raw pointers in forms may no longer
        // be followed.
        windows.reset();
        for (const QPointer<QObject>& f : alive) {
            QVERIFY(f.isNull());
        }
    }

    void first_start_then_return_from_the_about_box() {
        scratch_folder here;
        kaltrix::application_windows windows;
        TForm1& form = windows.main_window();
        show_active(form);
        // The file appears only once the first activation has run, so it marks the moment from
        // which the edits can be judged.
        QTRY_VERIFY(QFile::exists(here.user_settings()));
        QCOMPARE(ini_value(here.user_settings(), "Reports", "Regist"), std::string("RepReg.dat"));
        QVERIFY(form.Edit88->text().isEmpty());
        QVERIFY(form.Edit89->text().isEmpty());

        QTest::mouseClick(form.Button10, Qt::LeftButton);
        QVERIFY(windows.about_box().isVisible());
        // The about box must really take the activation; otherwise closing it would not activate
        // the main window again, and the values expected below would never be loaded.
        QVERIFY(QTest::qWaitForWindowActive(&windows.about_box()));
        QTest::mouseClick(windows.about_box().Button1, Qt::LeftButton);
        QVERIFY(!windows.about_box().isVisible());
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTRY_COMPARE(form.Edit88->text(), u("127.0.0.1"));
        QCOMPARE(form.Edit89->text(), QString());
    }

    void about_box_does_not_block_and_comes_forward_again() {
        scratch_folder here;
        kaltrix::application_windows windows;
        TForm1& form = windows.main_window();
        show_active(form);

        form.Button10Click(); // returns at once: the box is not modal
        QVERIFY(windows.about_box().isVisible());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(QTest::qWaitForWindowActive(&windows.about_box()));

        // The box stays open while the main window is in front, which a modal window would not
        // allow. The next click has to raise the same box instead of making a second.
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QVERIFY(windows.about_box().isVisible());
        form.Button10Click();
        QVERIFY(QTest::qWaitForWindowActive(&windows.about_box()));
        int boxes = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // The cast picks out about boxes among all top-level windows, and the visibility test
            // leaves out hidden ones, so the count is of boxes the user can see.
            boxes += (qobject_cast<kaltrix::TForm2*>(w) != nullptr && w->isVisible()) ? 1 : 0;
        }
        QCOMPARE(boxes, 1);
        QCOMPARE(windows.about_box().windowTitle(), u("Tarvex о программе"));
    }

    // A return to the main window keeps what the user typed while Kaltrix.ini is as the
    // program last read or wrote it, and shows the file's values once something else
    // changed the file.
    void typed_address_stays_on_return_until_the_file_changes() {
        scratch_folder here;
        const QString ini = here.file(u("Kaltrix.ini"));
        write_bytes(ini, connection_file("10.0.0.1", "DEV1"));
        kaltrix::application_windows windows;
        TForm1& form = windows.main_window();
        show_active(form);
        // Waits until the file has been loaded before anything is typed. Text entered earlier
        // could be replaced by the activation that is still on its way.
        QTRY_COMPARE(form.Edit88->text(), u("10.0.0.1"));
        QCOMPARE(form.Edit89->text(), u("DEV1"));

        // A modal window of the program opens and closes: the typed address stays.
        form.Edit88->setText(u("192.168.1.99"));
        kaltrix::TForm4& error_dialog = windows.error_dialog();
        // exec() does not return until the dialog closes, so the click that closes it has to be
        // queued beforehand.
        QTimer::singleShot(50, &error_dialog, [&error_dialog] { error_dialog.Button1->click(); });
        error_dialog.exec();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Proving that nothing changes needs a fixed wait. A QTRY comparison would pass at once,
        // before the activation had a chance to overwrite the edit.
        QTest::qWait(50);
        QCOMPARE(form.Edit88->text(), u("192.168.1.99"));

        // Another program rewrites the file meanwhile: the return shows what it now holds.
        write_bytes(ini, connection_file("10.0.0.7", "DEV7"));
        // The changed file is noticed only when the main window is activated again, and opening
        // and closing the about box is what causes that.
        QTest::mouseClick(form.Button10, Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowActive(&windows.about_box()));
        windows.about_box().Button1Click();
        QTRY_COMPARE(form.Edit88->text(), u("10.0.0.7"));
        QCOMPARE(form.Edit89->text(), u("DEV7"));

        // Typed again and closed: stored, as closing always does.
        form.Edit88->setText(u("192.168.1.98"));
        form.close();
        // The address is the typed one and the identifier the one loaded from the rewritten file,
        // so the close stores what both edits show and not the values of the first start.
        QCOMPARE(read_bytes(ini), connection_file("192.168.1.98", "DEV7"));
    }

    // The identifier typed and connected is the one the window shows afterwards and the one
    // Kaltrix.ini keeps, even though closing "Успешно!" re-activates the main window.
    void the_identifier_connected_is_shown_and_stored() {
        scratch_folder here;
        kaltrix::test::sim_fixture::options options;
        // Both identifiers exist on the server, so connecting with the old one would succeed as
        // well. Only the stored and shown identifier can tell the two apart.
        options.devices = {"DEMO1", "DEMO2"};
        kaltrix::test::sim_fixture sim(options);
        const QString ini = here.file(u("Kaltrix.ini"));
        write_bytes(ini, connection_file("127.0.0.1", "DEMO1"));
        kaltrix::application_windows windows;
        TForm1& form = windows.main_window();
        form.set_port(sim.port());
        show_active(form);
        QTRY_COMPARE(form.Edit89->text(), u("DEMO1"));

        form.Edit89->setText(u("DEMO2"));
        // Must exist before the click: the click handler opens a message box and returns only
        // after it has been answered. The texts it collected are compared afterwards.
        message_answerer user;
        QTest::mouseClick(form.Button5, Qt::LeftButton);
        QCOMPARE(user.texts, QStringList{u("Успешно!")});
        QVERIFY(kaltrix::IsLinkUp(form));
        // The identifier is already in the file right after connecting, without waiting for the
        // window to close.
        QCOMPARE(read_bytes(ini), connection_file("127.0.0.1", "DEMO2"));
        QTest::qWait(50); // the re-activation after the message box
        QCOMPARE(form.Edit89->text(), u("DEMO2"));
        form.FormActivate(); // any later return
        QCOMPARE(form.Edit89->text(), u("DEMO2"));

        // A refused identifier is not stored.
        QTest::mouseClick(form.Button5, Qt::LeftButton); // "Отключить"
        form.Edit89->setText(u("NOPE"));
        // Keeps the refusal short: no settling time, one pass and one attempt, so the test does
        // not sit through the normal retries.
        kaltrix::connection_timing quick;
        quick.settle_ms = 0;
        quick.passes = 1;
        quick.attempts = 1;
        form.set_connection_timing(quick);
        QTest::mouseClick(form.Button5, Qt::LeftButton);
        QVERIFY(!kaltrix::IsLinkUp(form));
        QCOMPARE(read_bytes(ini), connection_file("127.0.0.1", "DEMO2"));
    }

    // Nine bytes are all the identifier message carries: a longer identifier, typed or from
    // Kaltrix.ini, would name another register, so "Подключить" refuses it, naming its length,
    // and connects nothing.
    void an_identifier_longer_than_nine_bytes_does_not_connect() {
        scratch_folder here;
        kaltrix::test::sim_fixture::options options;
        // The register's identifier is exactly the first nine bytes of both long ones below. If
        // the window cut the identifier instead of refusing it, the connection would succeed and
        // the test would fail.
        options.devices = {"ABCDEFGHI"};
        kaltrix::test::sim_fixture sim(options);
        write_bytes(here.file(u("Kaltrix.ini")), connection_file("127.0.0.1", "ABCDEFGHI-LONGER"));
        kaltrix::application_windows windows;
        TForm1& form = windows.main_window();
        form.set_port(sim.port());
        show_active(form);
        // The file holds 16 characters and the edit shows 14, so Edit89 limits the length itself.
        // The limit is still above nine, which is why connecting needs its own check.
        QTRY_COMPARE(form.Edit89->text(), u("ABCDEFGHI-LONG"));
        // Identifiers of 14 and 10 characters. The second is one byte over the limit and so
        // catches a check that is off by one.
        for (const QString& identifier : {u("ABCDEFGHI-LONG"), u("ABCDEFGHIJ")}) {
            form.Edit89->setText(identifier);
            // A new answerer for each round, so that texts holds only the message of this click.
            message_answerer user;
            QTest::mouseClick(form.Button5, Qt::LeftButton);
            // The message counts bytes. Using the number of characters works here because these
            // identifiers are plain ASCII, one byte per character.
            QCOMPARE(user.texts, QStringList{u("Идентификатор ЭККА слишком длинный: ") +
                                             QString::number(identifier.size()) +
                                             u(" байт, допускается не более 9!")});
            QVERIFY(!kaltrix::IsLinkUp(form));
            QVERIFY(form.Button5->isEnabled());
            QCOMPARE(form.Button5->text(), u("Подключить"));
            // No connection was even taken by the server, so the refusal comes before the socket
            // is opened and not from the server's answer.
            QCOMPARE(sim.server().connections_taken(), std::uint64_t{0});
        }
    }

    void typed_values_are_stored_when_closing_without_a_return() {
        scratch_folder here;
        const QString ini = here.file(u("Kaltrix.ini"));
        // The leading comment line shows that storing edits the file in place and does not write
        // it anew from the two values.
        write_bytes(ini, "; relay\r\n[Communication]\r\nServerIP=10.0.0.1\r\nID_DEV=DEV1\r\n");
        TForm1 form;
        QSignalSpy terminate(&form, &TForm1::terminate_requested);
        // Called directly because the window is never shown here, so no activation event will load
        // the file.
        form.FormActivate();
        form.Edit88->setText(u("10.0.0.2"));
        form.Edit89->setText(u("КАСА-7"));
        form.Button1Click();
        QVERIFY(!form.isVisible());
        // At least one request is asked for, not exactly one, so the test does not depend on how
        // often closing emits the signal.
        QVERIFY(terminate.count() >= 1);
        // The Cyrillic identifier is expected in the bytes that cp() gives, not in the UTF-8 of
        // this source text.
        QCOMPARE(read_bytes(ini), "; relay\r\n[Communication]\r\nServerIP=10.0.0.2\r\nID_DEV=" +
                                      kaltrix::cp("КАСА-7") + "\r\n");
    }

    void hand_written_file_is_read_and_rewritten() {
        scratch_folder here;
        const QString ini = here.file(u("Kaltrix.ini"));
        write_bytes(ini, "[TypeECR]\r\nECR=1\r\n\r\n"
                         "[communication]\r\n"
                         "; relay of the district office\r\n"
                         "ServerIp = '10.11.12.13'\r\n"
                         "  Id_Dev=\"POST 0042\"  \r\n"
                         "Retry=3\r\n");
        TForm1 form;
        form.FormActivate();
        QCOMPARE(form.Edit88->text(), u("10.11.12.13"));
        QCOMPARE(form.Edit89->text(), u("POST 0042"));
        form.Edit88->setText(u("10.11.12.14"));
        form.close();
        // Only the values are replaced. Key case, indentation, trailing blanks, the comment and
        // the other keys stay as they were, but the quotes go even from the identifier that nobody
        // edited: "POST 0042" becomes POST 0042.
        QCOMPARE(read_bytes(ini), std::string("[TypeECR]\r\nECR=1\r\n\r\n"
                                              "[communication]\r\n"
                                              "; relay of the district office\r\n"
                                              "ServerIp = 10.11.12.14\r\n"
                                              "  Id_Dev=POST 0042  \r\n"
                                              "Retry=3\r\n"));
    }

    // The settings file is found once, at the first activation: --config FILE, else
    // KALTRIX_CONFIG, else a Kaltrix.ini of the starting folder, else the user's own, made
    // with its folders. A file dialog that moves the current folder later moves nothing.
    void the_settings_file_is_found_once_at_start_up() {
        struct case_t {
            const char* what;
            std::vector<std::pair<const char*, const char*>> files; // name, its ID_DEV
            const char* option;                                     // --config
            const char* variable;                                   // KALTRIX_CONFIG
            const char* used;
            const char* identifier; // Edit89 after the first activation
        };
        // Each row holds the file that should win beside those it must beat, every file with its
        // own identifier. The text in Edit89 therefore shows which one was read.
        const case_t cases[] = {
            {"the option wins",
             {{"Kaltrix.ini", "START"}, {"opt.ini", "OPT"}, {"var.ini", "VAR"}},
             "opt.ini",
             "var.ini",
             "opt.ini",
             "OPT"},
            {"the variable",
             {{"Kaltrix.ini", "START"}, {"var.ini", "VAR"}},
             nullptr,
             "var.ini",
             "var.ini",
             "VAR"},
            {"Kaltrix.ini of the starting folder",
             {{"Kaltrix.ini", "START"}, {"config/kaltrix/Kaltrix.ini", "USER"}},
             nullptr,
             nullptr,
             "Kaltrix.ini",
             "START"},
            {"none there: the user's own",
             {{"config/kaltrix/Kaltrix.ini", "USER"}},
             nullptr,
             nullptr,
             "config/kaltrix/Kaltrix.ini",
             "USER"},
            {"none at all: the user's own made",
             {},
             nullptr,
             nullptr,
             "config/kaltrix/Kaltrix.ini",
             ""},
        };
        for (const case_t& c : cases) {
            // A new folder for each row, so files of one case cannot be found by the next.
            scratch_folder here;
            for (const auto& [name, identifier] : c.files) {
                // The user's file lies in config/kaltrix, which has to be made before it can be
                // written. For a name without a folder this changes nothing.
                QDir().mkpath(QFileInfo(here.file(u(name))).absolutePath());
                write_bytes(here.file(u(name)), std::string("[Communication]\r\nServerIP=10.0.0.1"
                                                            "\r\nID_DEV=") +
                                                    identifier + "\r\n");
            }
            // Set before the windows are built, since the choice is made at the first activation.
            // A row without a variable leaves the environment untouched.
            if (c.variable != nullptr) {
                qputenv("KALTRIX_CONFIG", here.file(u(c.variable)).toUtf8());
            }
            kaltrix::startup_options options;
            if (c.option != nullptr) {
                options.config_option = c.option; // relative: from the starting folder
            }
            kaltrix::application_windows windows(std::move(options));
            TForm1& form = windows.main_window();
            show_active(form);
            const QString used = here.file(u(c.used));
            // The path kept is absolute even when the option was given as plain opt.ini. That is
            // what lets it survive the change of folder below.
            QCOMPARE(QString::fromStdString(form.state().settings_file.string()), used);
            // settings_dir ends with a slash, so a file name can be appended directly: for a file
            // /x/opt.ini it is /x/.
            QCOMPARE(QString::fromStdString(form.state().settings_dir),
                     QFileInfo(used).absolutePath() + u("/"));
            QCOMPARE(form.Edit89->text(), u(c.identifier));
            // Says most in the last row, where no file was written beforehand and the program
            // itself must have made it along with its folders.
            QVERIFY2(QFile::exists(used), c.what);

            // A dialog left the process elsewhere, beside another Kaltrix.ini.
            QVERIFY(QDir(here.path()).mkdir(u("elsewhere")));
            const QString other = here.file(u("elsewhere/Kaltrix.ini"));
            write_bytes(other, "[Communication]\r\nID_DEV=OTHER\r\n");
            // From here on a search in the current folder would find the file with OTHER. The
            // second activation must neither switch to it nor load it.
            QDir::setCurrent(here.file(u("elsewhere")));
            form.FormActivate();
            QCOMPARE(QString::fromStdString(form.state().settings_file.string()), used);
            form.Edit89->setText(u("TYPED"));
            // The typed identifier has to go to the file chosen at the start, and the one in the
            // current folder must keep its bytes exactly.
            form.FormClose();
            QCOMPARE(ini_value(used, "Communication", "ID_DEV"), std::string("TYPED"));
            QCOMPARE(read_bytes(other), std::string("[Communication]\r\nID_DEV=OTHER\r\n"));
        }
    }

    // The windows' icon: the installed one where the program is installed, else the build
    // tree's copy beside the program; never one of the current folder.
    void the_icon_is_the_installed_one_else_the_build_trees() {
        scratch_folder here;
        // A decoy in the current folder. The empty result two steps further on shows that it is
        // not taken even when there is no other icon.
        write_bytes(here.file(u("kaltrix.svg")), "<svg/>");
        const QString bin = here.file(u("prefix/bin"));
        QVERIFY(QDir().mkpath(bin));
        QCOMPARE(kaltrix::program_icon_file(bin), QString());
        write_bytes(bin + u("/kaltrix.svg"), "<svg/>");
        QCOMPARE(kaltrix::program_icon_file(bin), bin + u("/kaltrix.svg"));
        const QString installed =
            here.file(u("prefix/share/icons/hicolor/scalable/apps/kaltrix.svg"));
        // The installed icon is looked up relative to the program's folder: from prefix/bin up to
        // prefix and down into share/icons. The copy beside the program still exists here, so this
        // also checks which of the two goes first.
        QVERIFY(QDir().mkpath(QFileInfo(installed).absolutePath()));
        write_bytes(installed, "<svg/>");
        QCOMPARE(kaltrix::program_icon_file(bin), installed);

        // The build tree's copy lies beside the program and draws.
        const QString built =
            kaltrix::program_icon_file(QFileInfo(u(KALTRIX_WINDOW_PATH)).absolutePath());
        QVERIFY(!built.isEmpty());
        // Existing is not enough: a pixmap that is not null means Qt could read and draw the SVG.
        // The stub files above are checked by path only.
        QVERIFY(!QIcon(built).pixmap(48, 48).isNull());
    }

    // A settings file that cannot be made is told once; the window goes on with empty edits.
    void a_settings_file_that_cannot_be_made_is_told_once() {
        scratch_folder here;
        write_bytes(here.file(u("plain")), "x"); // nothing can be made under a plain file
        // The user's configuration folder is now a plain file, so the folder kaltrix cannot be
        // made beneath it, whatever rights the user running the test has.
        qputenv("XDG_CONFIG_HOME", here.file(u("plain")).toUtf8());
        message_answerer user;
        kaltrix::application_windows windows;
        TForm1& form = windows.main_window();
        show_active(form);
        const QString file = here.file(u("plain/kaltrix/Kaltrix.ini"));
        QTRY_COMPARE(user.texts, QStringList{u("Невозможно записать файл настроек ") + file +
                                             u(": настройки не будут сохранены.")});
        QVERIFY(form.Edit88->text().isEmpty());
        // A further activation, an edit and a close each give the program a reason to touch the
        // file again. None of them may bring up a second message.
        form.FormActivate();
        form.Edit88->setText(u("10.1.1.1"));
        form.FormClose();
        // Gives a late message box the time to appear before the messages are counted.
        QTest::qWait(50);
        QCOMPARE(user.texts.size(), 1);
        QCOMPARE(read_bytes(here.file(u("plain"))), std::string("x"));
    }

    void activation_shows_the_page_control_of_the_mode() {
        scratch_folder here;
        TForm1 form;
        // A title that activation must replace, so the check below cannot pass on the title set at
        // construction.
        form.setWindowTitle(u("anything"));
        // The window must be shown, because isVisible() is false for children of a hidden window
        // whatever the mode.
        form.show();
        form.RadioGroup1->set_item_index(1);
        form.PageControl1->setCurrentIndex(1);
        form.FormActivate();
        QVERIFY(form.PageControl1->isVisible());
        QVERIFY(!form.PageControl2->isVisible());
        // The page chosen before stays in front: activation picks the page control and leaves its
        // current tab alone.
        QCOMPARE(form.PageControl1->currentIndex(), 1);
        QCOMPARE(form.windowTitle(), u("Программирование KESTA-9 v.1.23"));

        form.RadioGroup1->set_item_index(0);
        form.PageControl2->setCurrentIndex(1);
        form.FormActivate();
        QVERIFY(!form.PageControl1->isVisible());
        QVERIFY(form.PageControl2->isVisible());
        QCOMPARE(form.PageControl2->currentIndex(), 1);
    }

    void radio_group_clicks_and_selection() {
        scratch_folder here;
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        kaltrix::radio_group* list = form.RadioGroup2;
        QSignalSpy clicks(list, &kaltrix::radio_group::clicked);
        // A radio button reacts only over its indicator and text. The default click goes to the
        // middle of the widget, which can lie past the end of a short caption, so the click is
        // aimed at the left edge.
        const QPoint on_indicator(8, list->button(3)->height() / 2);

        QTest::mouseClick(list->button(3), Qt::LeftButton, {}, on_indicator);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(list->item_index(), 3);
        QTest::mouseClick(list->button(3), Qt::LeftButton, {}, on_indicator); // already selected
        // Clicking the entry that is already selected emits nothing, so a handler bound to the
        // signal runs once per change of selection and not once per click.
        QCOMPARE(clicks.count(), 1);

        list->set_item_index(-1);
        QCOMPARE(list->item_index(), -1);
        QVERIFY(!list->button(3)->isChecked());
        // Setting the index from code changes the selection silently. The count remains 1, so code
        // that also wants the handler to run must use click_item.
        list->set_item_index(5);
        QCOMPARE(list->item_index(), 5);
        QCOMPARE(clicks.count(), 1);

        list->set_item_index(-1);
        // The programmatic equivalent of a user's click: it selects the entry and emits the
        // signal, taking the count from 1 to 2.
        list->click_item(3);
        QCOMPARE(clicks.count(), 2);
        QCOMPARE(list->item_index(), 3);
    }

    void connects_to_the_simulator_and_disconnects() {
        scratch_folder here;
        kaltrix::test::sim_fixture sim;
        write_bytes(here.file(u("Kaltrix.ini")), connection_file("127.0.0.1", sim.device()));
        TForm1 form;
        // The simulator's port replaces the form's default of 34949 and has to be set before
        // Button5 is used.
        form.set_port(sim.port());
        show_active(form);
        QTRY_COMPARE(form.Edit89->text(), QString::fromStdString(sim.device()));

        message_answerer user;
        QTest::mouseClick(form.Button5, Qt::LeftButton);
        QCOMPARE(user.texts, QStringList{u("Успешно!")});
        QCOMPARE(user.captions, QStringList{u("Kaltrix")});
        QCOMPARE(form.Shape2->fill(), lime);
        QCOMPARE(form.Shape3->fill(), lime);
        QVERIFY(kaltrix::IsLinkUp(form));
        QCOMPARE(form.Label3->text(), u("KESTA-9 подключена"));
        QCOMPARE(text_colour(form.Label3), QColor(0, 128, 0));
        QCOMPARE(form.Button5->text(), u("Отключить"));
        QVERIFY(form.Button5->isEnabled());
        // Number and type are locked for as long as the connection lasts and released by the
        // disconnect below.
        QVERIFY(!form.ComboBox3->isEnabled());
        QVERIFY(!form.ComboBox4->isEnabled());
        QVERIFY(form.state().socket->is_open());
        const QByteArray shots = qgetenv("KALTRIX_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            form.grab().save(QString::fromLocal8Bit(shots) + u("/main_window_connected.png"));
        }

        // The same button now disconnects. This happens without a message, which is why the
        // answerer still holds a single text at the end.
        QTest::mouseClick(form.Button5, Qt::LeftButton);
        QCOMPARE(form.Shape2->fill(), red);
        QCOMPARE(form.Shape3->fill(), red);
        QCOMPARE(form.Label3->text(), u("Не подключена"));
        QCOMPARE(text_colour(form.Label3), red);
        QCOMPARE(form.Button5->text(), u("Подключить"));
        // Enabled again: the next register may be of another type.
        QVERIFY(form.ComboBox3->isEnabled());
        QVERIFY(form.ComboBox4->isEnabled());
        QVERIFY(!form.state().socket->is_open());
        QCOMPARE(user.texts.size(), 1);
    }

    void unknown_identifier_is_refused() {
        scratch_folder here;
        kaltrix::test::sim_fixture sim;
        // Seven bytes are within the length limit, so the identifier reaches the server and the
        // refusal tested is the server's, not the length check's.
        write_bytes(here.file(u("Kaltrix.ini")), connection_file("127.0.0.1", "NOSUCH1"));
        TForm1 form;
        form.set_port(sim.port());
        form.show();
        form.FormActivate();

        message_answerer user;
        form.Button5Click();
        QCOMPARE(user.texts, QStringList{u("Сервер не нашел регистратор с искомым ID_DEV!")});
        QCOMPARE(form.Shape2->fill(), red);
        QCOMPARE(form.Shape3->fill(), red);
        QCOMPARE(form.Label3->text(), u("Не подключена: регистратор не найден"));
        QCOMPARE(text_colour(form.Label3), red);
        QCOMPARE(form.Button5->text(), u("Подключить"));
        // After a refusal the button and the type box must be usable again, so the user can
        // correct the identifier and try once more.
        QVERIFY(form.Button5->isEnabled());
        QVERIFY(form.ComboBox4->isEnabled());
        QVERIFY(!form.state().socket->is_open());
    }

    void cancel_ends_the_wait_for_a_silent_server() {
        scratch_folder here;
        kaltrix::test::sim_fixture sim;
        // The server accepts the connection but the register never answers, which holds the window
        // in its waiting state until someone cancels.
        sim.set_faults(sim.device(), {.silent = true});
        write_bytes(here.file(u("Kaltrix.ini")), connection_file("127.0.0.1", sim.device()));
        TForm1 form;
        form.set_port(sim.port());
        show_active(form);
        QTRY_COMPARE(form.Edit89->text(), QString::fromStdString(sim.device()));

        message_answerer user;
        QElapsedTimer since_cancel;
        bool waiting_shown = false;
        // Queued before the click on Button5, which does not return while the window waits. It can
        // fire only if that wait keeps processing events, and this is also what makes the cancel
        // button work.
        QTimer::singleShot(300, &form, [&] {
            // Lime for the socket and yellow for the register is the state between the two steps.
            // It is stored in a flag and checked later, because a QVERIFY in the lambda would
            // leave only the lambda.
            waiting_shown =
                form.Shape2->fill() == lime && form.Shape3->fill() == QColor(255, 255, 0) &&
                !form.Button5->isEnabled() && form.Label3->text() == u("Ожидание ЭККА!");
            since_cancel.start();
            QTest::mouseClick(form.btnCancelConnect, Qt::LeftButton);
        });
        QTest::mouseClick(form.Button5, Qt::LeftButton);
        // The timer is valid only if the lambda ran during the wait. Had the connection attempt
        // ended earlier, the elapsed time below would mean nothing.
        QVERIFY(since_cancel.isValid());
        QVERIFY(waiting_shown);
        QCOMPARE(user.texts, QStringList{u("Подключение отменено.")});
        QVERIFY(since_cancel.elapsed() < 2000);
        // The status after a cancel is worded differently from "Не подключена", which is shown at
        // the start and after a disconnect.
        QCOMPARE(form.Label3->text(), u("Нет подключения"));
        QCOMPARE(form.Shape2->fill(), red);
        QVERIFY(form.Button5->isEnabled());
    }

    void closing_while_connected_closes_the_socket_before_storing() {
        scratch_folder here;
        kaltrix::test::sim_fixture sim;
        const QString ini = here.file(u("Kaltrix.ini"));
        write_bytes(ini, connection_file("127.0.0.1", sim.device()));
        auto socket = std::make_unique<watching_channel>(ini);
        // Taken before ownership moves into the form. The pointer stays usable because the channel
        // lives as long as the form's state, even after the socket is closed.
        watching_channel* watch = socket.get();
        TForm1 form(std::move(socket));
        form.set_port(sim.port());
        show_active(form);
        QTRY_COMPARE(form.Edit88->text(), u("127.0.0.1"));
        {
            message_answerer user;
            form.Button5Click();
            QCOMPARE(user.texts, QStringList{u("Успешно!")});
        }
        QVERIFY(kaltrix::IsLinkUp(form));
        // Lets the activation that follows the message box run its course first, so the address is
        // typed into a window that has settled.
        QTRY_VERIFY(form.isActiveWindow());
        QTest::qWait(50);
        form.Edit88->setText(u("localhost"));

        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QVERIFY(!form.state().socket->is_open());
        // One entry with the old address proves two things: the open socket was closed exactly
        // once, and this happened before localhost was written to the file.
        QCOMPARE(watch->address_in_file_at_close, std::vector<std::string>{"127.0.0.1"});
        QCOMPARE(ini_value(ini, "Communication", "ServerIP"), std::string("localhost"));
    }

    void transfer_error_dialog() {
        TForm1 form;
        // The dialog works on the form's own transfer buffer, so the buttons report the user's
        // choice through flags that can be read from the form's state.
        kaltrix::TForm4 dialog(form.state().transfer.buffer);
        QCOMPARE(dialog.windowTitle(), u("Ошибка чтения/записи"));
        QCOMPARE(dialog.Label1->text(), u("Ошибка записи/чтения таблицы ЭККА - запись пропущена"));
        QVERIFY(dialog.Label1->font().italic());
        QVERIFY(dialog.Label1->geometry().right() < dialog.width());
        QCOMPARE(dialog.Button1->geometry(), QRect(80, 48, 75, 25));
        QCOMPARE(dialog.Button3->geometry(), QRect(160, 48, 75, 25));
        QCOMPARE(dialog.Button2->geometry(), QRect(248, 48, 139, 25));
        QCOMPARE(dialog.Button1->text(), u("Пропустить"));
        QCOMPARE(dialog.Button3->text(), u("Повторить"));
        QCOMPARE(dialog.Button2->text(), u("Завершить операцию"));
        // The tab order is Button1, Button2, Button3, although from left to right they stand as
        // Button1, Button3, Button2.
        QCOMPARE(dialog.Button1->nextInFocusChain(), dialog.Button2);
        QCOMPARE(dialog.Button2->nextInFocusChain(), dialog.Button3);
        for (QPushButton* b : {dialog.Button1, dialog.Button2, dialog.Button3}) {
            QVERIFY(b->fontMetrics().horizontalAdvance(b->text()) + 6 <= b->width());
        }

        kaltrix::transfer_buffer& buffer = form.state().transfer.buffer;
        const std::vector<std::pair<QPushButton*, std::uint8_t*>> choices{
            {dialog.Button1, &buffer.skip_requested},
            {dialog.Button3, &buffer.repeat_requested},
            {dialog.Button2, &buffer.stop_requested}};
        for (const auto& [button, flag] : choices) {
            // Cleared before each round, since a flag left from the previous choice would spoil
            // the sum checked below.
            buffer.skip_requested = buffer.repeat_requested = buffer.stop_requested = 0;
            // The click is queued because exec() blocks until the dialog closes. The button is
            // copied into b since C++17 does not allow a structured binding to be captured by
            // name.
            QTimer::singleShot(20, button, [b = button] { QTest::mouseClick(b, Qt::LeftButton); });
            dialog.exec();
            QVERIFY(!dialog.isVisible());
            QCOMPARE(int{*flag}, 1);
            // The flag of the pressed button is 1 and so is the sum, hence the other two are still
            // 0: each button reports one choice only.
            QCOMPARE(buffer.skip_requested + buffer.repeat_requested + buffer.stop_requested, 1);
        }
    }

    void about_box_layout() {
        kaltrix::TForm2 about;
        QCOMPARE(about.windowTitle(), u("Tarvex о программе"));
        QCOMPARE(about.pos(), QPoint(192, 124));
        QCOMPARE(about.Button1->geometry(), QRect(288, 192, 75, 25));
        QCOMPARE(about.Button1->text(), u("Закрыть"));
        QCOMPARE(about.Label1->geometry(), QRect(0, 0, 265, about.height()));
        QVERIFY(about.Label1->alignment() & Qt::AlignHCenter);
        QCOMPARE(about.Label1->layoutDirection(), Qt::RightToLeft);
        // Measures the text with its line breaks, so the width is that of the longest line and the
        // height that of all lines. Both must fit the label, which is 265 wide and as high as the
        // box.
        const QSize text = about.Label1->fontMetrics().size(0, about.Label1->text());
        QVERIFY(text.width() <= 265);
        QVERIFY(text.height() <= about.height());
        // Returns while the box is still open, otherwise the visibility check on the next line
        // could not see it.
        about.Show();
        QVERIFY(about.isVisible());
        about.Button1Click();
        QVERIFY(!about.isVisible());
    }
};

QTEST_MAIN(MainWindowTest)
#include "qtest_main_window.moc"
