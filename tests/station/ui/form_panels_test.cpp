// The about panel, the window width with the side panels, and the manual.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include "common/lang_loader.h"
#include "station/log.h"
#include "tests/station/ui/station_window.h"

namespace {

// Two password and nick pairs are run. Both passwords are eight characters and must appear only as
// eight stars, while the nick is shown as given. BitBtn1Click hides and disables the panel again,
// so each pass opens it from the closed state.
TEST_F(StationWindow, AboutShowsTheVersionAndTheMaskedPasswordWithTheNick) {
    Start();
    struct Case {
        const char* password;
        const char* nick;
        const char* want;
    };
    for (const Case& c : {Case{"s3cr3t!x", "001", "SN: ********   NIC: 001"},
                          Case{"AbCdEfGh", "K7x", "SN: ********   NIC: K7x"}}) {
        StationPassword = c.password;
        StationNIC = c.nick;
        form->N21Click();
        EXPECT_TRUE(form->AboutPanel->isVisible());
        EXPECT_TRUE(form->AboutPanel->isEnabled());
        EXPECT_EQ(form->Label25->text().toStdString(), "KQ v 1.11 DEMO");
        EXPECT_EQ(form->Label26->text().toStdString(), c.want);
        // The raw password must not appear anywhere in the label, not just be absent from the
        // compared string.
        EXPECT_FALSE(form->Label26->text().contains(QString::fromLatin1(c.password)));
        form->BitBtn1Click();
        EXPECT_FALSE(form->AboutPanel->isVisible());
        EXPECT_FALSE(form->AboutPanel->isEnabled());
    }
}

// The window has one wide width while any side panel is up. Closing the log panel narrows it only
// when no other side panel is still shown.
TEST_F(StationWindow, WidthIsNarrowWithoutSidePanelsAndWideWhileEitherIsShown) {
    Start();
    // The height is kept so the last check can show that width changes leave the height alone.
    const int height = form->height();
    EXPECT_EQ(form->width(), 611);

    form->Memo1MenuClick();
    EXPECT_EQ(form->width(), 987);
    EXPECT_TRUE(form->MsgPanel->isVisible());
    EXPECT_TRUE(form->Memo1->isVisible());
    form->MsgOffBtnClick();
    EXPECT_EQ(form->width(), 611);
    EXPECT_FALSE(form->MsgPanel->isVisible());
    EXPECT_FALSE(form->MsgPanel->isEnabled());

    // The options panel is up (as its menu item leaves it) when the log panel is closed.
    form->OptionsPanel->show();
    // The options panel is shown directly, not through its menu item, so the width that item would
    // leave is set by hand. MsgOffBtnClick must then keep 987, because the options panel is still
    // up.
    form->SetFormWidth(987);
    form->Memo1MenuClick();
    form->MsgOffBtnClick();
    EXPECT_EQ(form->width(), 987);
    EXPECT_FALSE(form->MsgPanel->isVisible());
    EXPECT_EQ(form->height(), height) << "changing the width changed the height";
}

// The system log opens at its latest line, and a line that comes brings the view to it again, also
// when it was scrolled up to read.
TEST_F(StationWindow, SystemLogShowsItsLatestLine) {
    Start();
    // Forty lines are meant to overflow the view. The ASSERT below checks this rather than
    // assuming it, since the scroll checks need a non-zero range.
    for (int i = 0; i < 40; ++i) MemoLog("line " + std::to_string(i));
    form->Memo1Menu->trigger();
    QScrollBar* bar = form->Memo1->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "every line fits the view";
    EXPECT_EQ(bar->value(), bar->maximum()) << "opened away from the latest line";
    // Scrolling to the top stands for a reader looking at old lines. The next MemoLog must still
    // bring the view back to the maximum.
    bar->setValue(0);
    MemoLog("newest");
    EXPECT_EQ(bar->value(), bar->maximum()) << "the new line is out of sight";
    // A point four pixels inside the viewport's bottom-left corner falls in the last visible
    // block. MemoLog puts text before each message, so the block is matched by its ending.
    const QPoint bottom(4, form->Memo1->viewport()->height() - 4);
    EXPECT_TRUE(form->Memo1->cursorForPosition(bottom).block().text().endsWith(QStringLiteral(": newest")));
}

// Sends only a key press, with no release, straight to the given widget. This lets a test reach
// the F1 handling from whichever child receives the key.
void PressKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
}

TEST_F(StationWindow, F1AnywhereAndViewManualOpenTheManualOfTheLanguage) {
    std::filesystem::create_directory(folder.Path() / "MANUAL");
    folder.Write("MANUAL/KQ1manual.html", "<html></html>");
    folder.Write("MANUAL/KQ1manual_en.html", "<html></html>");
    Start();
    struct Case {
        int language;
        const char* page;
    };
    // Languages 1 and 3 both expect the English page, and language 2 expects the page without a
    // suffix. Four equal paths are expected per case: three key presses plus the menu action.
    for (const Case& c : {Case{1, "MANUAL/KQ1manual_en.html"}, Case{2, "MANUAL/KQ1manual.html"},
                          Case{3, "MANUAL/KQ1manual_en.html"}}) {
        SCOPED_TRACE(c.language);
        LangLoader->Choosed = c.language;
        opened.clear();
        // The presses come from a child edit, from the log memo with Shift and Ctrl held, and from
        // the window itself. F1 must open the manual whatever widget gets it and whatever
        // modifiers are down.
        PressKey(form->Edit1, Qt::Key_F1);  // an edit field of the options panel
        PressKey(form->Memo1, Qt::Key_F1, Qt::ShiftModifier | Qt::ControlModifier);
        PressKey(form.get(), Qt::Key_F1);
        form->ViewManual->trigger();
        const std::string want = folder.Dir() + c.page;
        EXPECT_EQ(opened, (std::vector<std::string>(4, want)));
    }
    LangLoader->Choosed = 2;
    opened.clear();
    // F2 and a letter on the same edit must open nothing, so only F1 is the manual key.
    PressKey(form->Edit1, Qt::Key_F2);
    PressKey(form->Edit1, Qt::Key_A);
    EXPECT_TRUE(opened.empty()) << "another key opened the manual";
}

// A folder copied without MANUAL, or with the page of one language only: the window says which
// page is missing, and nothing is handed to the desktop.
TEST_F(StationWindow, MissingManualPageIsSaidInABox) {
    // Only the page without a suffix exists, so language 1 lacks its page.
    std::filesystem::create_directory(folder.Path() / "MANUAL");
    folder.Write("MANUAL/KQ1manual.html", "<html></html>");
    Start();
    // Boxes raised during Start are dropped so that only the manual's errors are counted.
    boxes.Clear();
    LangLoader->Choosed = 1;
    PressKey(form.get(), Qt::Key_F1);
    form->ViewManual->trigger();
    // The key press and the menu action each raise this message once, hence two equal boxes. The
    // same text is also written to the server log.
    const std::string want = "File open error   " + folder.Dir() + "MANUAL/KQ1manual_en.html";
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>(2, want)));
    // opened.front() is streamed only when the check fails, that is when opened has an entry.
    EXPECT_TRUE(opened.empty()) << opened.front();
    EXPECT_TRUE(Has(ServerLog(), want));
    // Changing the language without a restart shows the page is looked up again on each request,
    // for the current choice.
    LangLoader->Choosed = 2;
    boxes.Clear();
    form->ViewManual->trigger();
    EXPECT_TRUE(boxes.Texts().empty()) << "the Russian page is there";
    EXPECT_EQ(opened, std::vector<std::string>{folder.Dir() + "MANUAL/KQ1manual.html"});
}

}  // namespace
