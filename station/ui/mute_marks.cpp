/*
 * Sets a mute button's caption and its label's mark: a bold red "X" while muted, a bold green "~"
 * otherwise, with the colours passed through layout::EnabledColours.
 */
#include "station/ui/mute_marks.h"

#include <QLabel>
#include <QPushButton>

#include "station/ui/layout_helpers.h"

void ShowMuteMark(QPushButton& button, QLabel& label, bool muted, const char* caption) {
    button.setText(QString::fromUtf8(caption));
    label.setText(muted ? QStringLiteral("X") : QStringLiteral("~"));
    label.setStyleSheet(layout::EnabledColours(muted ? "color: red; font-weight: bold;" : "color: green; font-weight: bold;"));
}
