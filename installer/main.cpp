// The installer: its globals, the window and the event loop.
#include "installer/install_form.h"
#include "installer/installer_globals.h"
#include "platform/application.h"

namespace {

int WinMain(int argc, char** argv) {
    platform::Application app(argc, argv);
    NameInstallerApplication();
    return app.RunMainWindow(Form1);
}

}  // namespace

int main(int argc, char** argv) {
    InitInstallerGlobals();
    return WinMain(argc, argv);
}
