#include "platform/message_box.h"

#include <QApplication>
#include <QPushButton>
#include <QMessageBox>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/gui.h"
#include "platform/locks.h"

namespace platform {
namespace {

std::mutex sinkMutex;
MessageBoxSink sink;

// Boxes open on the GUI thread, innermost last; touched on the GUI thread only.
std::vector<QMessageBox*> openBoxes;
std::atomic<bool> answerByDefault{false};

// Set on the GUI thread before the boxes they dress; read there only.
QString okText;
QString cancelText;

// The answer of a box's first button, which is its default as the user would get with Enter.
int DefaultAnswer(MsgButtons buttons) { return buttons == MsgButtons::YesNo ? MsgYes : MsgOk; }

int ShowModal(const std::string& text, const std::string& caption, MsgButtons buttons, MsgIcon icon) {
    if (answerByDefault) return DefaultAnswer(buttons);
    QMessageBox::StandardButtons qtButtons = QMessageBox::Ok;
    if (buttons == MsgButtons::OkCancel) qtButtons = QMessageBox::Ok | QMessageBox::Cancel;
    if (buttons == MsgButtons::YesNo) qtButtons = QMessageBox::Yes | QMessageBox::No;
    const QMessageBox::Icon qtIcon = icon == MsgIcon::Stop       ? QMessageBox::Critical
                                     : icon == MsgIcon::Question ? QMessageBox::Question
                                                                 : QMessageBox::NoIcon;
    QMessageBox box(qtIcon,
                    caption.empty() ? QApplication::applicationDisplayName() : QString::fromStdString(caption),
                    QString::fromStdString(text), qtButtons, QApplication::activeWindow());
    box.setDefaultButton(buttons == MsgButtons::YesNo ? QMessageBox::Yes : QMessageBox::Ok);
    if (QAbstractButton* ok = box.button(QMessageBox::Ok); ok != nullptr && !okText.isEmpty()) ok->setText(okText);
    if (QAbstractButton* cancel = box.button(QMessageBox::Cancel); cancel != nullptr && !cancelText.isEmpty())
        cancel->setText(cancelText);
    openBoxes.push_back(&box);
    const int result = box.exec();
    std::erase(openBoxes, &box);
    switch (result) {
    case QMessageBox::Cancel: return MsgCancel;
    case QMessageBox::Yes: return MsgYes;
    case QMessageBox::No: return MsgNo;
    default: return MsgOk;
    }
}

}  // namespace

int MessageBox(const std::string& text, const std::string& caption, MsgButtons buttons, MsgIcon icon) {
    // On the GUI thread the box is modal (a recording sink in tests stands for it).
    if (IsGuiThread()) CheckNoSharedLockHeld("MessageBox");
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

void SetMessageBoxButtonTexts(const std::string& ok, const std::string& cancel) {
    okText = QString::fromStdString(ok);
    cancelText = QString::fromStdString(cancel);
}

void Beep() {
    {
        std::lock_guard lock(sinkMutex);
        if (sink) return;
    }
    if (IsGuiThread()) QApplication::beep();
    else RunOnGui([] { QApplication::beep(); });
}

void AnswerMessageBoxesByDefault(bool on) {
    answerByDefault = on;
    if (!on || !IsGuiThread()) return;
    // A copy: each click ends its box's loop, and the box then leaves the list.
    const std::vector<QMessageBox*> boxes = openBoxes;
    for (QMessageBox* box : boxes)
        if (QPushButton* button = box->defaultButton()) button->click();
}

int OpenMessageBoxCount() { return static_cast<int>(openBoxes.size()); }

void SetMessageBoxSinkForTests(MessageBoxSink fn) {
    std::lock_guard lock(sinkMutex);
    sink = std::move(fn);
}

}  // namespace platform
