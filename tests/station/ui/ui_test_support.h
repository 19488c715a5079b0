// Shared pieces of the window tests: recorded message boxes, a fixed local clock, and reading the
// on-screen log.
#pragma once

#include <QPlainTextEdit>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "station/ui/main_form.h"
#include "tests/common/message_recorder.h"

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
