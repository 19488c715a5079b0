// Shared pieces of the window tests: recorded message boxes with their buttons, a fixed local
// clock, and reading the on-screen log.
#pragma once

#include <QPlainTextEdit>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "station/ui/main_form.h"

struct RecordedBox {
    std::string text;
    std::string caption;
    platform::MsgButtons buttons;
};

// Records every message box while it lives and answers each with OK.
class BoxRecorder {
public:
    BoxRecorder() {
        platform::SetMessageBoxSinkForTests(
            [this](const std::string& text, const std::string& caption, platform::MsgButtons buttons) {
                std::lock_guard lock(mutex_);
                boxes_.push_back({text, caption, buttons});
                return int(platform::MsgOk);
            });
    }
    ~BoxRecorder() { platform::SetMessageBoxSinkForTests({}); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<RecordedBox> Boxes() const {
        std::lock_guard lock(mutex_);
        return boxes_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<RecordedBox> boxes_;
};

// The local clock stands still at the given moment while this lives.
class FixedLocalClock {
public:
    explicit FixedLocalClock(const platform::DateTimeParts& at) {
        const double days = platform::EncodeDateTime(at);
        platform::SetLocalClockForTests([days] { return days; });
    }
    ~FixedLocalClock() { platform::SetLocalClockForTests({}); }
    FixedLocalClock(const FixedLocalClock&) = delete;
    FixedLocalClock& operator=(const FixedLocalClock&) = delete;
};

inline std::vector<std::string> MemoLines(const TForm1& form) {
    std::vector<std::string> lines;
    const QStringList all = form.Memo1->toPlainText().split(QLatin1Char('\n'));
    for (const QString& line : all) lines.push_back(line.toStdString());
    return lines;
}

inline bool MemoHas(const TForm1& form, const std::string& text) {
    return form.Memo1->toPlainText().contains(QString::fromStdString(text));
}
