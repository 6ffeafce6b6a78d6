// One operation at a time in a window: a second one refused, a close waiting for the end,
// the kept view shown at the next pass and at the end, and a failure that leaves the window
// usable.
#include "gui/window_operation.h"

#include <QtTest>

#include <stdexcept>
#include <string>
#include <vector>

using kaltrix::window_operation;

namespace {

// A window as the machinery sees it: what it was told, in order.
struct fake_window {
    std::vector<std::string> events;
    window_operation::hooks hooks() {
        return {[this](bool running) { events.push_back(running ? "hold" : "release"); },
                [this] { events.push_back("show"); }, [this] { events.push_back("close"); }};
    }
};

using events = std::vector<std::string>;

} // namespace

class WindowOperationTest : public QObject {
    Q_OBJECT
private slots:
    void an_operation_runs_alone_and_a_close_waits_for_its_end() {
        struct Case {
            const char* name;
            bool close_inside;
            bool second_inside;
            events expected;
        } const cases[] = {
            {"plain", false, false, {"hold", "body", "release", "show"}},
            {"close meanwhile", true, false, {"hold", "body", "release", "show", "close"}},
            {"second refused", false, true, {"hold", "body", "release", "show"}},
            {"both", true, true, {"hold", "body", "release", "show", "close"}},
        };
        for (const Case& c : cases) {
            fake_window window;
            window_operation op(nullptr, 0, window.hooks());
            bool second_ran = false;
            bool second_started = true;
            bool deferred = false;
            const bool ran = op.run([&] {
                window.events.push_back("body");
                QVERIFY(op.running());
                if (c.close_inside) {
                    deferred = op.defer_close();
                }
                if (c.second_inside) {
                    second_started = op.run([&] { second_ran = true; });
                }
            });
            QVERIFY2(ran, c.name);
            QCOMPARE(window.events, c.expected);
            QCOMPARE(deferred, c.close_inside);
            QVERIFY2(!second_ran, c.name);
            QCOMPARE(second_started, !c.second_inside);
            QVERIFY(!op.running());
            // The close is carried out once: the next operation ends without one.
            window.events.clear();
            QVERIFY(op.run([] {}));
            QCOMPARE(window.events, (events{"hold", "release", "show"}));
        }
    }

    void a_close_while_idle_is_not_deferred() {
        fake_window window;
        window_operation op(nullptr, 0, window.hooks());
        QVERIFY(!op.defer_close());
        QVERIFY(window.events.empty());
    }

    void a_failure_releases_the_window_and_drops_the_waiting_close() {
        fake_window window;
        window_operation op(nullptr, 0, window.hooks());
        bool thrown = false;
        try {
            op.run([&] {
                QVERIFY(op.defer_close());
                throw std::runtime_error("failed");
            });
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        QVERIFY(thrown);
        QVERIFY(!op.running());
        QCOMPARE(window.events, (events{"hold", "release"}));
        // Still usable afterwards, and the close asked for during the failed one stays open
        // until asked again.
        window.events.clear();
        QVERIFY(op.run([] {}));
        QCOMPARE(window.events, (events{"hold", "release", "show"}));
    }

    void the_kept_view_is_shown_once_at_the_next_pass() {
        fake_window window;
        window_operation op(nullptr, 0, window.hooks());
        op.schedule_view();
        op.schedule_view();
        QVERIFY(window.events.empty());
        QTRY_COMPARE(window.events, (events{"show"}));
        QTest::qWait(20);
        QCOMPARE(window.events, (events{"show"}));
        // Shown at an operation's end, the pending pass is not shown again.
        window.events.clear();
        op.run([&] { op.schedule_view(); });
        QTest::qWait(20);
        QCOMPARE(window.events, (events{"hold", "release", "show"}));
    }
};

QTEST_MAIN(WindowOperationTest)
#include "qtest_window_operation.moc"
