// Message boxes through one sink, so that tests can record and answer them.
#pragma once

#include <functional>
#include <string>

namespace platform {

enum class MsgButtons { Ok, OkCancel, YesNo };
enum MsgResult { MsgOk = 1, MsgCancel = 2, MsgYes = 6, MsgNo = 7 };
enum class MsgIcon { None, Stop, Question };

// Texts are UTF-8. On the GUI thread the box is modal and its answer is returned; from a
// worker thread the box is handed to the GUI thread and the call returns MsgOk at once.
// The icon only dresses the box: tests see text, caption and buttons.
int MessageBox(const std::string& text, const std::string& caption = std::string(),
               MsgButtons buttons = MsgButtons::Ok, MsgIcon icon = MsgIcon::None);
inline void ShowMessage(const std::string& text) { MessageBox(text); }
// A box with an OK button that nobody waits for: the call returns at once and the box stays until
// the user closes it. While a box of the same text and caption is still open no second one opens.
// Tests see it through the sink as a box of MsgButtons::Ok.
void ShowMessageNoWait(const std::string& text, const std::string& caption = std::string());

// The captions of the OK and Cancel buttons of every box from now on, in the program's language;
// an empty text keeps the toolkit's own.
void SetMessageBoxButtonTexts(const std::string& ok, const std::string& cancel);

// The system beep: the error report's, and the information sound of a call signal.
void Beep();

// With on, every box from now on is answered with its default button at once, and the boxes
// already open are closed the same way: the program is closing and nobody may be there to answer
// them. A new main window turns it off again.
void AnswerMessageBoxesByDefault(bool on);
// Boxes open on the GUI thread now, waited for or not; for tests.
int OpenMessageBoxCount();

// For a program nobody can answer (no display): with a report, every box from now on, from any
// thread, opens nothing and takes its default answer at once; report gets one line of the box's
// caption, text and answer, and the same line goes to stderr. A box raised while report runs (its
// log cannot be written) goes to stderr alone. An empty function turns it off.
using UnattendedBoxReport = std::function<void(const std::string& line)>;
void AnswerMessageBoxesUnattended(UnattendedBoxReport report);

// Replaces the boxes (and the beep) with fn until it is reset with an empty function; fn runs on
// the calling thread and its result is the answer.
using MessageBoxSink =
    std::function<int(const std::string& text, const std::string& caption, MsgButtons buttons)>;
void SetMessageBoxSinkForTests(MessageBoxSink fn);

}  // namespace platform
