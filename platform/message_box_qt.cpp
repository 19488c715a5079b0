#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>

#include <mutex>

#include "platform/gui.h"
#include "platform/locks.h"

namespace platform {
namespace {

std::mutex sinkMutex;
MessageBoxSink sink;

int ShowModal(const std::string& text, const std::string& caption, MsgButtons buttons) {
    QMessageBox::StandardButtons qtButtons = QMessageBox::Ok;
    if (buttons == MsgButtons::OkCancel) qtButtons = QMessageBox::Ok | QMessageBox::Cancel;
    if (buttons == MsgButtons::YesNo) qtButtons = QMessageBox::Yes | QMessageBox::No;
    QMessageBox box(QMessageBox::NoIcon,
                    caption.empty() ? QApplication::applicationDisplayName() : QString::fromStdString(caption),
                    QString::fromStdString(text), qtButtons, QApplication::activeWindow());
    switch (box.exec()) {
    case QMessageBox::Cancel: return MsgCancel;
    case QMessageBox::Yes: return MsgYes;
    case QMessageBox::No: return MsgNo;
    default: return MsgOk;
    }
}

}  // namespace

int MessageBox(const std::string& text, const std::string& caption, MsgButtons buttons) {
    // On the GUI thread the box is modal (a recording sink in tests stands for it).
    if (IsGuiThread()) CheckNoSharedLockHeld("MessageBox");
    {
        std::lock_guard lock(sinkMutex);
        if (sink) return sink(text, caption, buttons);
    }
    if (QCoreApplication::instance() == nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return MsgOk;
    if (IsGuiThread()) return ShowModal(text, caption, buttons);
    RunOnGui([text, caption, buttons] { ShowModal(text, caption, buttons); });
    return MsgOk;
}

void Beep() {
    {
        std::lock_guard lock(sinkMutex);
        if (sink) return;
    }
    if (IsGuiThread()) QApplication::beep();
    else RunOnGui([] { QApplication::beep(); });
}

void SetMessageBoxSinkForTests(MessageBoxSink fn) {
    std::lock_guard lock(sinkMutex);
    sink = std::move(fn);
}

}  // namespace platform
