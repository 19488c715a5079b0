#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>

#include <mutex>

#include "platform/gui.h"

namespace platform {
namespace {

std::mutex sinkMutex;
MessageBoxSink sink;

int ShowModal(const std::string& text, const std::string& caption, MsgButtons buttons, MsgIcon icon) {
    QMessageBox::StandardButtons qtButtons = QMessageBox::Ok;
    if (buttons == MsgButtons::OkCancel) qtButtons = QMessageBox::Ok | QMessageBox::Cancel;
    if (buttons == MsgButtons::YesNo) qtButtons = QMessageBox::Yes | QMessageBox::No;
    const QMessageBox::Icon qtIcon = icon == MsgIcon::Stop       ? QMessageBox::Critical
                                     : icon == MsgIcon::Question ? QMessageBox::Question
                                                                 : QMessageBox::NoIcon;
    QMessageBox box(qtIcon,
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

int MessageBox(const std::string& text, const std::string& caption, MsgButtons buttons, MsgIcon icon) {
    {
        std::lock_guard lock(sinkMutex);
        if (sink) return sink(text, caption, buttons);
    }
    if (QCoreApplication::instance() == nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return MsgOk;
    if (IsGuiThread()) return ShowModal(text, caption, buttons, icon);
    RunOnGui([text, caption, buttons, icon] { ShowModal(text, caption, buttons, icon); });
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
