/*
 * Shows the first FailureBoxesShown failures each in its own box and gathers the rest into one
 * summary, keeping every text and the first non-empty cause.
 */
#include "installer/failure_boxes.h"

#include "platform/message_box.h"

void FailureBoxes::Add(const std::string& text, const std::string& name, const std::string& cause) {
    texts_.push_back(text);
    if (cause_.empty()) cause_ = cause;
    // With 3 shown, failures four to thirteen give their names to the summary; later ones only
    // raise the count.
    if (texts_.size() <= FailureBoxesShown) platform::ShowMessage(text);
    else if (names_.size() < NamesInSummary) names_.push_back(name);
}

void FailureBoxes::ShowSummary() {
    if (summaryShown_ || texts_.size() <= FailureBoxesShown) return;
    summaryShown_ = true;
    std::string text = what_ + ": " + std::to_string(texts_.size()) +
                       " in all (the installation log lists each). After the first " +
                       std::to_string(FailureBoxesShown) + ":";
    for (const std::string& name : names_) text += "\n" + name;
    // For example, 20 failures leave 17 after the shown ones, 10 are named, and "..." marks the
    // other 7.
    if (texts_.size() - FailureBoxesShown > names_.size()) text += "\n...";
    if (!cause_.empty()) text += "\n(" + cause_ + ")";
    platform::ShowMessage(text);
}
