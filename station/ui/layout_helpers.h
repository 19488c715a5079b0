// Small builders for the window's controls: each places one control and gives it its design name.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QStringList>

namespace layout {

inline constexpr const char* kNavy = "color: #000080;";
inline constexpr const char* kOlive = "color: #808000; font-weight: bold;";

// A control's style whose colours hold for the enabled state only: disabled, the control is greyed
// as the platform greys it, so a disabled PTT does not look live and a lit "Ads ON" differs from
// a greyed one. Fonts and sizes hold in every state.
inline QString EnabledColours(const char* style) {
    QStringList always;
    QStringList enabled;
    for (const QString& part : QString::fromUtf8(style).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString declaration = part.trimmed();
        if (declaration.isEmpty()) continue;
        const bool colour = declaration.startsWith(QLatin1String("color")) ||
                            declaration.startsWith(QLatin1String("background"));
        (colour ? enabled : always) << declaration + QLatin1Char(';');
    }
    return QStringLiteral("* { %1 } *:enabled { %2 }").arg(always.join(QLatin1Char(' ')), enabled.join(QLatin1Char(' ')));
}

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
    label->setStyleSheet(EnabledColours(style));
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
    button->setStyleSheet(EnabledColours(style));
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
