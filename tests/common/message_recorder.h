// Records the message boxes shown while it lives, with their buttons; every box is answered with OK.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/message_box.h"

class MessageRecorder {
public:
    struct Box {
        std::string text;
        std::string caption;
        platform::MsgButtons buttons;
    };

    // Routes every message box of the program into this object for as long as it lives. The sink
    // keeps `this`, which is why copying is deleted.
    MessageRecorder() {
        platform::SetMessageBoxSinkForTests(
            [this](const std::string& text, const std::string& caption, platform::MsgButtons buttons) {
                // Locked because the sink runs on whichever thread shows a box, while the test
                // reads on its own thread.
                std::lock_guard lock(mutex_);
                boxes_.push_back({text, caption, buttons});
                return int(platform::MsgOk);
            });
    }
    // Clearing the sink stops later boxes from reaching a destroyed recorder.
    ~MessageRecorder() { platform::SetMessageBoxSinkForTests({}); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<Box> Boxes() const {
        std::lock_guard lock(mutex_);
        return boxes_;
    }
    // Only the texts, in the order the boxes were shown, which is what the load tests compare.
    std::vector<std::string> Texts() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> texts;
        for (const auto& box : boxes_) texts.push_back(box.text);
        return texts;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        boxes_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Box> boxes_;
};
