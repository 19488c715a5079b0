// Small builders for the window's controls: each places one control and gives it its design name.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>

namespace layout {

inline constexpr const char* kNavy = "color: #000080;";
inline constexpr const char* kOlive = "color: #808000; font-weight: bold;";

template <typename T>
inline T* Place(T* widget, int left, int top, int width, int height) {
    widget->setGeometry(left, top, width, height);
    return widget;
}

inline QFrame* MakePanel(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* panel = Place(new QFrame(parent), left, top, width, height);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setAutoFillBackground(true);
    return panel;
}

inline QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, int left, int top,
                  int width, int height, const char* style = "") {
    auto* label = Place(new QLabel(QString::fromUtf8(caption), parent), left, top, width, height);
    label->setObjectName(name);
    label->setStyleSheet(style);
    return label;
}

// A static text: a label with its own background and a sunken border.
inline QLabel* MakeStaticText(QWidget* parent, const char* name, const char* caption, int left, int top,
                       int width, int height, const char* style) {
    QLabel* text = MakeLabel(parent, name, caption, left, top, width, height, style);
    text->setAlignment(Qt::AlignCenter);
    text->setFrameShape(QFrame::Panel);
    text->setFrameShadow(QFrame::Sunken);
    return text;
}

template <typename Button = QPushButton>
Button* MakeButton(QWidget* parent, const char* name, const char* caption, int left, int top,
                   int width, int height, const char* style = "") {
    auto* button = Place(new Button(QString::fromUtf8(caption), parent), left, top, width, height);
    button->setObjectName(name);
    button->setStyleSheet(style);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

inline QProgressBar* MakeBar(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* bar = Place(new QProgressBar(parent), left, top, width, height);
    bar->setObjectName(name);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

inline QLabel* MakePicture(QWidget* parent, const char* name, const QPixmap& pixmap, int left, int top) {
    auto* picture = Place(new QLabel(parent), left, top, pixmap.width(), pixmap.height());
    picture->setObjectName(name);
    picture->setPixmap(pixmap);
    return picture;
}

}  // namespace layout
