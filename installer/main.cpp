// The installer: its globals, the window and the event loop.
#include <QTimer>

#include "installer/install_form.h"
#include "installer/installer_globals.h"
#include "platform/application.h"
#include "platform/files.h"

namespace {

int WinMain(int argc, char** argv) {
    platform::Application app(argc, argv);
    NameInstallerApplication();
    // The language, licence and distribution files lie next to the installer.
    platform::ChangeToFolder(platform::ProgramFolder());
    platform::Application::RunGuarded([] {
        TForm1 form;
        Form1 = &form;
        form.show();
        QTimer::singleShot(0, &form, [&form] { form.FormCreate(); });
        QApplication::exec();
        Form1 = nullptr;
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    InitInstallerGlobals();
    return WinMain(argc, argv);
}
