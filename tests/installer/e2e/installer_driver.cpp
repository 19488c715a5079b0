// The installer's window driven as a user drives it, with the message boxes answered by a script:
// installer_driver DISTRIBUTION LANGUAGE ANSWERS RESULT_FOLDER
//   LANGUAGE 1 English, 2 Russian; ANSWERS one letter per question box in order, "o" OK, "c" Cancel.
// The result folder gets "boxes.txt" (one box a line: caption, a tab, the text with line breaks as
// "|"), "memo.txt" (the log on screen), "progress.txt" and "exit.txt" (the EXIT button's state).
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <cstdio>
#include <deque>
#include <string>

#include "installer/install_form.h"
#include "installer/installer_globals.h"
#include "platform/application.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "tests/installer/drive_form.h"

namespace {

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = '|';
    }
    return text;
}

void Save(const std::string& folder, const std::string& name, const std::string& text) {
    platform::SaveFileReplacing(platform::JoinPath(folder, name), text, 0644);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: installer_driver DISTRIBUTION LANGUAGE ANSWERS RESULT_FOLDER\n");
        return 2;
    }
    const std::string distribution = argv[1];
    const int language = argv[2][0] == '2' ? 2 : 1;
    std::deque<char> answers(argv[3], argv[3] + std::char_traits<char>::length(argv[3]));
    const std::string results = argv[4];

    InitInstallerGlobals();
    platform::Application app(argc, argv);
    NameInstallerApplication();
    platform::SetProgramFolderForTests(distribution);
    platform::ChangeToFolder(distribution);
    std::string boxes;
    platform::SetMessageBoxSinkForTests([&](const std::string& text, const std::string& caption,
                                            platform::MsgButtons buttons) {
        boxes += OneLine(caption) + "\t" + OneLine(text) + "\n";
        if (buttons == platform::MsgButtons::Ok || answers.empty()) return int(platform::MsgOk);
        const char answer = answers.front();
        answers.pop_front();
        return int(answer == 'o' ? platform::MsgOk : platform::MsgCancel);
    });

    TForm1 form;
    Form1 = &form;
    AcceptAndInstall(form, language);

    Save(results, "boxes.txt", boxes);
    Save(results, "memo.txt", form.Mebtor1->toPlainText().toStdString() + "\n");
    Save(results, "progress.txt", std::to_string(form.ProgressBar1->value()) + "\n");
    Save(results, "exit.txt", form.BitBtn2->isEnabled() ? "enabled\n" : "disabled\n");
    form.BitBtn2->click();
    Form1 = nullptr;
    return 0;
}
