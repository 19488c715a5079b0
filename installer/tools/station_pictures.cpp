// Draws, at build time, the two shortcut icons from the station's own pictures and the pictures of
// the manual: the station's window and its five options pages, in English and in Russian.
// station_pictures OUTPUT_FOLDER LANGUAGE_FILE_FOLDER
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTabWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "common/lang_loader.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "platform/message_box.h"
#include "station/audio/buffers.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/ui/artwork.h"
#include "station/ui/lang_captions.h"
#include "station/ui/main_form.h"

namespace {

namespace fs = std::filesystem;

bool SaveIcon(const QPixmap& picture, const fs::path& path) {
    // Qt writes the ICO format from an image of at most 256 x 256.
    return picture.toImage().convertToFormat(QImage::Format_ARGB32).save(QString::fromStdString(path.string()), "ICO");
}

bool Grab(QWidget& window, const fs::path& path) {
    platform::ProcessMessages();
    return window.grab().save(QString::fromStdString(path.string()), "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: station_pictures OUTPUT_FOLDER LANGUAGE_FILE_FOLDER\n");
        return 2;
    }
    // A build step never waits for ever: a box nobody can see would otherwise hold it.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(120));
        std::fprintf(stderr, "station_pictures: gave up after 120 s\n");
        std::_Exit(1);
    }).detach();
    platform::SetMessageBoxSinkForTests([](const std::string& text, const std::string&, platform::MsgButtons) {
        std::fprintf(stderr, "station_pictures: box \"%s\"\n", text.c_str());
        return int(platform::MsgOk);
    });
    const fs::path out = fs::absolute(argv[1]);
    const fs::path languages = fs::absolute(argv[2]);
    InitRelayGlobals();
    QApplication app(argc, argv);
    platform::MarkGuiThread();

    // The station reads its language files from its working folder: a scratch folder of the tool.
    const fs::path work = out / "work";
    fs::create_directories(work);
    for (const char* name : {"KQ_en.txt", "KQ_ru.txt", "KQ_lo.txt"})
        fs::copy_file(languages / name, work / name, fs::copy_options::overwrite_existing);
    platform::SetProgramFolderForTests(work.string());
    platform::ChangeToFolder(work.string());

    bool ok = SaveIcon(DrawWindowIcon().pixmap(48, 48), out / "rel_top2.ico") &&
              SaveIcon(DrawLogo(1, 48, 48), out / "rel_top3.ico");

    SetDefaultSettings();
    CreateRelayBuffers();
    for (const auto& [language, folder] : {std::pair{1, "en"}, std::pair{2, "ru"}}) {
        fs::create_directories(out / folder);
        TForm1 form;
        Form1 = &form;
        LangLoader->Choosed = language;
        ApplyLangCaptions();
        form.show();
        ok = Grab(form, out / folder / "main.png") && ok;
        form.N8Click();
        for (int page = 0; page < 5; ++page) {
            form.OptionsPageControl->setCurrentIndex(page);
            ok = Grab(form, out / folder / ("options" + std::to_string(page + 1) + ".png")) && ok;
        }
        form.hide();
        Form1 = nullptr;
    }
    fs::remove_all(work);
    if (!ok) std::fprintf(stderr, "station_pictures: a picture could not be written\n");
    return ok ? 0 : 1;
}
