/*
 * Reports mouse button and key presses and releases reaching the program's windows to callbacks,
 * through application-wide Qt event filters that never consume an event. Each WatchMouse or
 * WatchKeys call creates its own InputFilter with just one callback set, parents it to the
 * application, installs it and records it in a map keyed by its address, which is the returned
 * handle. RemoveInputWatch looks the handle up, deletes the filter and drops the entry. All of it
 * runs on the GUI thread, and the map has no lock.
 */
#include "platform/input_watch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPointer>

#include <map>

namespace platform {
namespace {

// An event reaches the window first and then the widgets under it, and each delivery passes the
// application's filters: only the delivery to the window is looked at, so each event counts once.
class InputFilter final : public QObject {
public:
    std::function<void(const MouseWatchEvent&)> onMouse;
    std::function<void(const KeyWatchEvent&)> onKey;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWindowType()) return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            if (onMouse) Mouse(*static_cast<QMouseEvent*>(event));
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (onKey) Key(*static_cast<QKeyEvent*>(event));
            break;
        default:
            break;
        }
        // Every path returns false, so the event always goes on to its own receiver.
        return false;
    }

private:
    void Mouse(const QMouseEvent& e) {
        MouseWatchEvent out;
        out.press = e.type() == QEvent::MouseButtonPress;
        // Middle and extra buttons all arrive as Other.
        out.button = e.button() == Qt::LeftButton    ? WatchedButton::Left
                     : e.button() == Qt::RightButton ? WatchedButton::Right
                                                     : WatchedButton::Other;
        onMouse(out);
    }
    void Key(const QKeyEvent& e) {
        // A held key gives one down and one up event, not one per repeat.
        if (e.isAutoRepeat()) return;
        KeyWatchEvent out;
        out.down = e.type() == QEvent::KeyPress;
        switch (e.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            out.key = WatchedKey::Enter;
            break;
        case Qt::Key_Escape:
            out.key = WatchedKey::Escape;
            break;
        case Qt::Key_F11:
            out.key = WatchedKey::F11;
            break;
        default:
            break;
        }
        // The typed text is passed even for keys mapped to Other, so a caller can act on
        // characters.
        out.text = e.text().toStdString();
        onKey(out);
    }
};

// QPointer reads as null once a filter has been deleted with its application, so removal never
// touches a dangling pointer.
std::map<uintptr_t, QPointer<InputFilter>> filters;

uintptr_t Install(InputFilter* filter) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application the new filter is freed here, and 0 is returned.
    if (app == nullptr) {
        delete filter;
        return 0;
    }
    filter->setParent(app);
    app->installEventFilter(filter);
    // The address stays unique while the filter lives and is never 0, so 0 remains free to mean
    // failure.
    const auto handle = reinterpret_cast<uintptr_t>(filter);
    filters[handle] = filter;
    return handle;
}

}  // namespace

uintptr_t WatchMouse(std::function<void(const MouseWatchEvent&)> fn) {
    auto* filter = new InputFilter;
    filter->onMouse = std::move(fn);
    return Install(filter);
}

uintptr_t WatchKeys(std::function<void(const KeyWatchEvent&)> fn) {
    auto* filter = new InputFilter;
    filter->onKey = std::move(fn);
    return Install(filter);
}

void RemoveInputWatch(uintptr_t handle) {
    const auto found = filters.find(handle);
    if (found == filters.end()) return;
    // A filter that went with its application is already gone.
    delete found->second.data();
    filters.erase(found);
}

}  // namespace platform
