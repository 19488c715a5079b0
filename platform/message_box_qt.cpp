#include "platform/message_box.h"

#include <QApplication>
#include <QPushButton>
#include <QMessageBox>

#include <atomic>
#include <cstdio>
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
// Boxes nobody waits for, still open; touched on the GUI thread only.
std::vector<QMessageBox*> openNoWaitBoxes;
std::atomic<bool> answerByDefault{false};

// Set by the program at start; read on every thread.
std::mutex unattendedMutex;
UnattendedBoxReport unattendedReport;
// Set while this thread reports a box, so that a box of the report itself does not recurse.
thread_local bool reportingBox = false;

// Set on the GUI thread before the boxes they dress; read there only.
QString okText;
QString cancelText;

// The answer of a box's first button, which is its default as the user would get with Enter.
int DefaultAnswer(MsgButtons buttons) { return buttons == MsgButtons::YesNo ? MsgYes : MsgOk; }

QString BoxCaption(const std::string& caption) {
    return caption.empty() ? QApplication::applicationDisplayName() : QString::fromStdString(caption);
}

const char* AnswerName(int answer) { return answer == MsgYes ? "Yes" : "OK"; }

// Without anyone to answer, the box is reported and answered with its default; false when boxes
// are shown as usual.
bool AnsweredUnattended(const std::string& text, const std::string& caption, MsgButtons buttons, int& answer) {
    UnattendedBoxReport report;
    {
        std::lock_guard lock(unattendedMutex);
        if (!unattendedReport) return false;
        report = unattendedReport;
    }
    answer = DefaultAnswer(buttons);
    const std::string boxCaption = QCoreApplication::instance() != nullptr ? BoxCaption(caption).toStdString() : caption;
    const std::string line = "Box \"" + boxCaption + "\" answered " + AnswerName(answer) +
                             " (no display to show it): " + text;
    std::fprintf(stderr, "%s\n", line.c_str());
    if (!reportingBox) {
        reportingBox = true;
        report(line);
        reportingBox = false;
    }
    return true;
}

int ShowModal(const std::string& text, const std::string& caption, MsgButtons buttons, MsgIcon icon) {
    if (answerByDefault) return DefaultAnswer(buttons);
    QMessageBox::StandardButtons qtButtons = QMessageBox::Ok;
    if (buttons == MsgButtons::OkCancel) qtButtons = QMessageBox::Ok | QMessageBox::Cancel;
    if (buttons == MsgButtons::YesNo) qtButtons = QMessageBox::Yes | QMessageBox::No;
    const QMessageBox::Icon qtIcon = icon == MsgIcon::Stop       ? QMessageBox::Critical
                                     : icon == MsgIcon::Question ? QMessageBox::Question
                                                                 : QMessageBox::NoIcon;
    QMessageBox box(qtIcon, BoxCaption(caption), QString::fromStdString(text), qtButtons,
                    QApplication::activeWindow());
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

void OpenNoWait(const std::string& text, const std::string& caption) {
    if (answerByDefault) return;
    const QString boxText = QString::fromStdString(text);
    const QString boxCaption = BoxCaption(caption);
    for (const QMessageBox* open : openNoWaitBoxes)
        if (open->text() == boxText && open->windowTitle() == boxCaption) return;
    auto* box = new QMessageBox(QMessageBox::NoIcon, boxCaption, boxText, QMessageBox::Ok,
                                QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    openNoWaitBoxes.push_back(box);
    QObject::connect(box, &QObject::destroyed, [box] { std::erase(openNoWaitBoxes, box); });
    box->show();
}

}  // namespace

int MessageBox(const std::string& text, const std::string& caption, MsgButtons buttons, MsgIcon icon) {
    // On the GUI thread the box is modal (a recording sink in tests stands for it).
    if (IsGuiThread()) CheckNoSharedLockHeld("MessageBox");
    {
        std::lock_guard lock(sinkMutex);
        if (sink) return sink(text, caption, buttons);
    }
    if (int answer = MsgOk; AnsweredUnattended(text, caption, buttons, answer)) return answer;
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

void ShowMessageNoWait(const std::string& text, const std::string& caption) {
    {
        std::lock_guard lock(sinkMutex);
        if (sink) {
            sink(text, caption, MsgButtons::Ok);
            return;
        }
    }
    if (int answer = MsgOk; AnsweredUnattended(text, caption, MsgButtons::Ok, answer)) return;
    if (QCoreApplication::instance() == nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    if (IsGuiThread()) OpenNoWait(text, caption);
    else RunOnGui([text, caption] { OpenNoWait(text, caption); });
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
    const std::vector<QMessageBox*> noWait = openNoWaitBoxes;
    for (QMessageBox* box : noWait) box->close();
}

void AnswerMessageBoxesUnattended(UnattendedBoxReport report) {
    std::lock_guard lock(unattendedMutex);
    unattendedReport = std::move(report);
}

int OpenMessageBoxCount() { return static_cast<int>(openBoxes.size() + openNoWaitBoxes.size()); }

void SetMessageBoxSinkForTests(MessageBoxSink fn) {
    std::lock_guard lock(sinkMutex);
    sink = std::move(fn);
}

}  // namespace platform
