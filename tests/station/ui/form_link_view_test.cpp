// The window as the link changes it: a change asked for on the GUI thread is made at once, one
// asked for on a worker thread only when the GUI thread runs its events, and the UDP threads'
// changes always wait for the GUI thread.
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <thread>

#include "platform/gui.h"
#include "station/net/link_view.h"
#include "tests/station/ui/station_window.h"

namespace {

struct HookCase {
    const char* name;
    std::function<void(TForm1&)> before;   // the state the change starts from
    std::function<void(LinkView&)> call;
    std::function<bool(TForm1&)> changed;  // the change is on the window
    bool alwaysQueued;                     // handed over even from the GUI thread
};

const HookCase Hooks[] = {
    {"the login enables DisConnect", [](TForm1& f) { f.N20->setEnabled(false); },
     [](LinkView& v) { v.LoginShown(true); }, [](TForm1& f) { return f.N20->isEnabled() && !f.N19->isEnabled(); },
     false},
    {"the peer keys its radio", [](TForm1& f) { f.TXText->hide(); }, [](LinkView& v) { v.PeerKeyedShown(true); },
     [](TForm1& f) { return f.TXText->isVisible(); }, false},
    {"the peer's F line 2", [](TForm1& f) { f.F2Label->hide(); }, [](LinkView& v) { v.PeerFLineShown(2); },
     [](TForm1& f) { return f.F2Label->isVisible() && !f.F1Label->isVisible() && !f.F3Label->isVisible(); },
     false},
    {"the peer mutes its audio", [](TForm1& f) { f.MicLabel->setText("~"); },
     [](LinkView& v) { v.PeerMuteShown(true, " OUT  ON"); },
     [](TForm1& f) { return f.MicLabel->text() == "X" && f.MicBtn->text() == " OUT  ON"; }, false},
    {"the status lines", [](TForm1& f) { f.StatusPanels[1]->setText(""); },
     [](LinkView& v) { v.StatusShown("CLIENT_MODE: 127.0.0.1 : 1", "Connected: 127.0.0.1 : 2"); },
     [](TForm1& f) { return f.StatusPanels[1]->text() == "Connected: 127.0.0.1 : 2"; }, false},
    {"the UDP link's picture", [](TForm1& f) { f.Image2->hide(); }, [](LinkView& v) { v.UdpLinkPictureShown(); },
     [](TForm1& f) { return f.Image2->isVisible() && !f.Image6->isVisible(); }, true},
    {"the peer offers its announcement", [](TForm1& f) { f.ThisAdvLabel->hide(); },
     [](LinkView& v) { v.PeerAdvOffered(true); }, [](TForm1& f) { return f.ThisAdvLabel->isVisible(); }, true},
};

TEST_F(StationWindow, LinkViewChangesTheWindowOnTheGuiThreadAlone) {
    // The status tick would write the status lines itself.
    const StationLink& link = *form->Link;
    for (QTimer* timer : {form->InfoTimer1, link.Timer1, link.Timer2, link.Timer3, link.Timer4, link.Timer5})
        timer->stop();
    LinkView* view = CurrentLinkView();
    ASSERT_NE(view, nullptr) << "the window installed no view for the link";
    for (const HookCase& hook : Hooks) {
        SCOPED_TRACE(hook.name);
        platform::ProcessMessages();

        hook.before(*form);
        hook.call(*view);
        EXPECT_EQ(hook.changed(*form), !hook.alwaysQueued) << "called on the GUI thread";
        platform::ProcessMessages();
        EXPECT_TRUE(hook.changed(*form));

        hook.before(*form);
        std::thread worker([&] { hook.call(*view); });
        worker.join();
        EXPECT_FALSE(hook.changed(*form)) << "a worker's call changed the window itself";
        platform::ProcessMessages();
        EXPECT_TRUE(hook.changed(*form)) << "a worker's call was not handed over";
    }
}

}  // namespace
