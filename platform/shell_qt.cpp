/*
 * Opens local files and web addresses through Qt's desktop services. While a test sink is set,
 * each call hands its string to the sink instead. File paths pass through NativePath first, while
 * addresses pass through unchanged.
 */
#include "platform/shell.h"

#include <QDesktopServices>
#include <QUrl>

#include "platform/files.h"

namespace platform {
namespace {
std::function<void(const std::string&)> shellSink;
}

void ShellOpen(const std::string& path) {
    const std::string native = NativePath(path);
    if (shellSink) {
        shellSink(native);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(native)));
}

void ShellOpenUrl(const std::string& url) {
    if (shellSink) {
        shellSink(url);
        return;
    }
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void SetShellOpenSinkForTests(std::function<void(const std::string&)> fn) { shellSink = std::move(fn); }

}  // namespace platform
