// The mouse and keyboard watches of receive modes 4 and 5, driven through the window system's
// own event path (as a real press arrives), with a button under the pointer to pass it on.
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

#include "platform/input_watch.h"
#include "station/radio/receive_control.h"

namespace {

class HookTest : public ::testing::Test {
protected:
    // Opens a 200×100 window filled by one button, so a press at (50, 50) lands on a widget that
    // could take it. It clears MouseEvent and KeyEvent for each test, and the destructor removes
    // the hooks so that none outlives a test.
    HookTest() {
        window = std::make_unique<QWidget>();
        window->resize(200, 100);
        auto* button = new QPushButton(QStringLiteral("PTT"), window.get());
        button->setGeometry(0, 0, 200, 100);
        window->show();
        // Events reach the window only once it is exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        MouseEvent = 0;
        KeyEvent = 0;
    }
    ~HookTest() override { RemoveHooks(); }
    QWindow* Handle() { return window->windowHandle(); }
    // Sends the key to the window rather than to a widget, so it takes the window system's path.
    void Key(bool press, Qt::Key key, const QString& text = {}, bool repeat = false) {
        QTest::simulateEvent(Handle(), press, key, Qt::NoModifier, text, repeat);
    }

    std::unique_ptr<QWidget> window;
};

TEST_F(HookTest, EachPressAndReleaseIsSeenOnceAndPassedOn) {
    int presses = 0;
    const uintptr_t watch = platform::WatchMouse([&presses](const platform::MouseWatchEvent& e) {
        if (e.press) ++presses;
    });
    // A handle of 0 would mean that the watch was not installed.
    ASSERT_NE(watch, 0u);
    QTest::mousePress(Handle(), Qt::RightButton, {}, QPoint(50, 50));
    QTest::mouseRelease(Handle(), Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_EQ(presses, 1) << "seen once, not once per widget it passes";
    platform::RemoveInputWatch(watch);
    // After removal, the same press must no longer reach the callback.
    QTest::mousePress(Handle(), Qt::RightButton, {}, QPoint(50, 50));
    QTest::mouseRelease(Handle(), Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_EQ(presses, 1) << "removed";
}

TEST_F(HookTest, RightButtonSetsTheMouseEvent) {
    ASSERT_TRUE(InstallMouseHook());
    QTest::mousePress(Handle(), Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseRelease(Handle(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(MouseEvent, 0) << "the left button is not watched";
    // A right press sets the event to 1. GetMouseEvent hands it out and clears it to 0, and the
    // release sets 2.
    QTest::mousePress(Handle(), Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_EQ(GetMouseEvent(), 1);
    EXPECT_EQ(GetMouseEvent(), 0) << "taken";
    QTest::mouseRelease(Handle(), Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_EQ(GetMouseEvent(), 2);
    RemoveHooks();
    // RemoveHooks also clears the mouse hook's handle to 0.
    EXPECT_EQ(mhhook, 0u);
    QTest::mousePress(Handle(), Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_EQ(MouseEvent, 0);
    QTest::mouseRelease(Handle(), Qt::RightButton, {}, QPoint(50, 50));
}

TEST_F(HookTest, KeysSetTheKeyEvent) {
    ASSERT_TRUE(InstallKeyboardHook());
    struct Case {
        const char* name;
        bool press;
        Qt::Key key;
        const char* text;
        bool repeat;
        int32_t event;
    };
    // Each case starts from KeyEvent = -1, so a key that changes nothing can be told apart from
    // one that sets 0. F11 gives 11 on press and 12 on release, Enter gives 2, Esc gives 1, and
    // another key gives its character.
    const Case cases[] = {
        {"F11 pressed", true, Qt::Key_F11, "", false, 11},
        {"F11 held: the repeat is ignored", true, Qt::Key_F11, "", true, 0},
        {"F11 released", false, Qt::Key_F11, "", false, 12},
        {"Enter", true, Qt::Key_Return, "\r", false, 2},
        {"Esc", true, Qt::Key_Escape, "\x1b", false, 1},
        {"another key: its character", true, Qt::Key_A, "a", false, 'a'},
        {"a key that types nothing: 0", true, Qt::Key_Shift, "", false, 0},
        {"another key going up: nothing", false, Qt::Key_A, "a", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyEvent = -1;
        Key(c.press, c.key, QString::fromLatin1(c.text), c.repeat);
        // A repeated key must leave -1, whatever its case's event field holds.
        EXPECT_EQ(KeyEvent, c.repeat ? -1 : c.event);
    }
    // Leaves the shared key value at 0 once the cases are done.
    KeyEvent = 0;
}

}  // namespace
