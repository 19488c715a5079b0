// A push button that reports the press and release of any mouse button, as the PTT and F-line
// handlers need: a right click keys the radio just like a left one.
#pragma once

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

class PressButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

signals:
    void mouseDown(Qt::MouseButton button);
    void mouseUp(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent* event) override {
        QPushButton::mousePressEvent(event);
        if (isEnabled()) emit mouseDown(event->button());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QPushButton::mouseReleaseEvent(event);
        if (isEnabled()) emit mouseUp(event->button());
    }
};

// A label that reports a press of any mouse button (the About panel's link).
class PressLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void mouseDown(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent* event) override {
        QLabel::mousePressEvent(event);
        emit mouseDown(event->button());
    }
};
