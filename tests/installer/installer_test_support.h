// What the installer's in-process tests share: archive bytes built from the format's description,
// a listing of every path under a folder, and a recorder of message boxes with scripted answers.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/message_box.h"

// One entry: 32-bit little-endian name length, the name, 32-bit little-endian data length, data.
inline std::string LengthBytes(uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}
inline std::string Entry(const std::string& name, const std::string& data) {
    return LengthBytes(static_cast<uint32_t>(name.size())) + name + LengthBytes(static_cast<uint32_t>(data.size())) + data;
}

// Every path under root, relative, folders marked with a trailing "/", links with " -> target".
inline std::set<std::string> TreeOf(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::set<std::string> paths;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Lexically: a link's path is not resolved to what it points at.
        std::string rel = it->path().lexically_relative(root).string();
        if (it->is_symlink()) rel += " -> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) rel += "/";
        paths.insert(rel);
    }
    return paths;
}

// Records every box; question boxes (OK and Cancel) take their answers from the script in order,
// and OK when the script has run out.
class BoxScript {
public:
    struct Box {
        std::string text, caption;
        platform::MsgButtons buttons;
    };
    explicit BoxScript(std::deque<int> answers = {}) : answers_(std::move(answers)) {
        platform::SetMessageBoxSinkForTests([this](const std::string& text, const std::string& caption,
                                                   platform::MsgButtons buttons) {
            boxes.push_back({text, caption, buttons});
            if (buttons == platform::MsgButtons::Ok || answers_.empty()) return int(platform::MsgOk);
            const int answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
    }
    ~BoxScript() { platform::SetMessageBoxSinkForTests({}); }
    BoxScript(const BoxScript&) = delete;
    BoxScript& operator=(const BoxScript&) = delete;

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Box& box : boxes) texts.push_back(box.text);
        return texts;
    }
    std::vector<Box> boxes;

private:
    std::deque<int> answers_;
};
