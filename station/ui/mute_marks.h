// The mark of a station's outgoing audio on a panel: the mute button's caption and its label,
// "X" in red while the audio is muted, "~" in green while it goes out. GUI thread.
#pragma once

class QLabel;
class QPushButton;

void ShowMuteMark(QPushButton& button, QLabel& label, bool muted, const char* caption);
