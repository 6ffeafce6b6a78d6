/*
 * Checks how exceptions become text for the user, first by calling the text function directly,
 * then by throwing from zero-delay timers inside the running event loop. There message_answerer
 * records each box and closes it, so the modal loops end without a user. A later timer then shows
 * that events are still handled.
 */
#include "base/errors.h"
#include "gui/qt_application.h"
#include "qt_test_support.h"
#include "text/cp1251.h"
#include <QtTest>
#include <functional>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using kaltrix::test::u;

} // namespace

class ExceptionDisplayTest : public QObject {
    Q_OBJECT
private slots:
    // The text keeps its encoding: UTF-8 and code page 1251 input each come back as they were plus
    // the stop. Text already ending in punctuation, and empty text, come back unchanged.
    void message_gets_a_full_stop_after_a_letter_or_digit() {
        using kaltrix::exception_display_text;
        QCOMPARE(exception_display_text("«12a» — не целое число"),
                 std::string("«12a» — не целое число."));
        QCOMPARE(exception_display_text(kaltrix::cp("Ошибка")), kaltrix::cp("Ошибка."));
        QCOMPARE(exception_display_text("Socket error 10061"), std::string("Socket error 10061."));
        QCOMPARE(exception_display_text("Done."), std::string("Done."));
        QCOMPARE(exception_display_text("Stop!"), std::string("Stop!"));
        QCOMPARE(exception_display_text(""), std::string());
    }

    void an_exception_in_a_handler_is_shown_and_the_program_goes_on() {
        kaltrix::test::message_answerer user;
        bool later = false;
        QTimer::singleShot(0, [] { throw kaltrix::conversion_error(kaltrix::cp("абв")); });
        QTimer::singleShot(0, [] { throw 42; });
        QTimer::singleShot(100, [&] { later = true; });
        QTRY_VERIFY(later);
        // Both boxes must be recorded before the texts are compared. They are looked up by
        // content, not position, because nested boxes are answered innermost first.
        QTRY_COMPARE(user.texts.size(), 2);
        // The second exception comes while the first one's box is still open.
        QVERIFY(user.texts.contains(u("«абв» — не целое число.")));
        // The thrown int carries no message, so its box is expected with empty text.
        QVERIFY(user.texts.contains(QString()));
        QCOMPARE(user.captions, QStringList({u("Kaltrix"), u("Kaltrix")}));
        // Wide enough for the caption beside a frame's icon and buttons, empty as the box is.
        QFont caption_font = QApplication::font();
        caption_font.setBold(true);
        const int caption = QFontMetrics(caption_font).horizontalAdvance(u("Kaltrix"));
        for (const int width : user.widths) {
            QVERIFY2(width >= caption + 120, qPrintable(QString::number(width)));
        }
    }

    // What escapes an operation is named as it is: ours in code page 1251, the library's and
    // the system's in UTF-8.
    void every_exception_shows_its_own_text() {
        const std::vector<std::pair<std::function<void()>, QString>> cases{
            {[] { throw kaltrix::link_error(kaltrix::cp("нет связи")); }, u("нет связи.")},
            {[] { throw std::runtime_error("нет файла"); }, u("нет файла.")},
            {[] { throw std::logic_error("broken invariant"); }, u("broken invariant.")},
            {[] { throw std::bad_alloc(); }, u("std::bad_alloc.")},
        };
        for (const auto& [raise, shown] : cases) {
            // A fresh answerer for each case keeps earlier texts out, so the exact comparison
            // below also catches a second box.
            kaltrix::test::message_answerer user;
            bool later = false;
            QTimer::singleShot(0, raise);
            QTimer::singleShot(50, [&] { later = true; });
            QTRY_VERIFY(later);
            QTRY_COMPARE(user.texts, QStringList{shown});
        }
    }
};

int main(int argc, char** argv) {
    // QTEST_MAIN would create a plain QApplication, which does not turn exceptions from handlers
    // into boxes. The application must exist before the tests start timers or show widgets.
    kaltrix::qt_application app(argc, argv);
    ExceptionDisplayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "qtest_exception_display.moc"
