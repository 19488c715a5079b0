// What the operator sees of the window: greyed controls while they are disabled, the design's
// colours while they are enabled, and captions, title and status bar shown whole.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>

#include "common/lang_loader.h"
#include "station/ui/lang_captions.h"
#include "tests/station/ui/station_window.h"

namespace {

class FormLook : public StationWindow {
protected:
    FormLook() {
        StayServerOn = 0;  // a client without a server of its own: nothing listens
        Start();
    }
};

// Pixels in the design's red ("PTT", "Ads ON"): a greyed control has none.
int RedPixels(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() >= 200 && c.green() <= 80 && c.blue() <= 80) ++count;
        }
    return count;
}

// The title as the window system shows it: Qt appends the application's display name, when the
// program gave one, to every title that does not already end with it.
QString ShownTitle(const QWidget& window) {
    const QString name = QGuiApplication::applicationName();
    QGuiApplication::setApplicationName(name + QStringLiteral(" probe"));
    const bool displayNameGiven = QGuiApplication::applicationDisplayName() != QGuiApplication::applicationName();
    const QString displayName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationName(name);
    const QString title = window.windowTitle();
    return displayNameGiven && !title.endsWith(displayName) ? title + QStringLiteral(" — ") + displayName : title;
}

// Whether a control has room for its whole caption: labels, check boxes and radio buttons by their
// size hint, push buttons by the room their style leaves for the text.
bool ShowsWhole(QWidget* widget, QString& caption) {
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        caption = button->text();
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        return button->fontMetrics().horizontalAdvance(caption) <= room.width();
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) caption = label->text();
    else if (auto* box = qobject_cast<QAbstractButton*>(widget)) caption = box->text();
    else return true;
    const QSize hint = widget->sizeHint();
    return caption.isEmpty() || (hint.width() <= widget->width() && hint.height() <= widget->height());
}

TEST_F(FormLook, DisabledControlsAreGreyedAndEnabledOnesKeepTheDesignColours) {
    struct Row {
        const char* name;
        QWidget* control;
        QPalette::ColorRole text;
    };
    const Row rows[] = {
        {"PTTBtn", form->PTTBtn, QPalette::ButtonText},
        {"ThisPTTBtn", form->ThisPTTBtn, QPalette::ButtonText},
        {"AdvLabel (Ads ON, not playing)", form->AdvLabel, QPalette::WindowText},
        {"ThisAdvLabel (Ads ON, not playing)", form->ThisAdvLabel, QPalette::WindowText},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.control->show();
        row.control->setEnabled(false);
        EXPECT_EQ(RedPixels(row.control), 0) << "a disabled control looks live";
        row.control->ensurePolished();
        EXPECT_EQ(row.control->palette().color(QPalette::Disabled, row.text),
                  QApplication::palette(row.control).color(QPalette::Disabled, row.text))
            << "not greyed as the platform greys it";
        row.control->setEnabled(true);
        EXPECT_GT(RedPixels(row.control), 0) << "the enabled state lost the design's red";
    }
}

TEST_F(FormLook, TitleShowsTheFormCaptionOnly) {
    NameApplication();
    EXPECT_EQ(form->windowTitle().toStdString(), "Olvix  Relay  DEMO");
    EXPECT_EQ(ShownTitle(*form).toStdString(), "Olvix  Relay  DEMO");
}

TEST_F(FormLook, StatusBarPanelsAreTallEnoughForTheirUnderscores) {
    ASSERT_EQ(form->StatusPanels[0]->text().left(12).toStdString(), "CLIENT_MODE:");
    EXPECT_GE(form->statusBar()->height(), 19);
    for (QLabel* panel : form->StatusPanels) {
        SCOPED_TRACE(panel->objectName().toStdString());
        panel->setText(QStringLiteral("SERVER_MODE: 127.0.0.1 : 65535"));
        EXPECT_GE(panel->height(), panel->sizeHint().height());
    }
}

// In the narrow window, the longest texts of the mode and connection panels, the widest address
// and port, each fit their panel, and the panels lie side by side inside the bar.
TEST_F(FormLook, StatusBarPanelsHoldTheirLongestTextsSideBySide) {
    ASSERT_EQ(form->width(), 611);
    const std::vector<std::vector<QString>> longest = {
        {QStringLiteral("SERVER_MODE: 255.255.255.255 : 65535"), QStringLiteral("CLIENT_MODE: 255.255.255.255 : 65535"),
         QStringLiteral("SERVER_MODE: Local : 65535")},
        {QStringLiteral("Connected: 255.255.255.255 : 65535"), QStringLiteral("DisConnected")},
    };
    for (int i = 0; i < 2; ++i) {
        QLabel* panel = form->StatusPanels[i];
        for (const QString& text : longest[i]) {
            SCOPED_TRACE(text.toStdString());
            panel->setText(text);
            EXPECT_LE(panel->sizeHint().width(), panel->width());
            EXPECT_TRUE(panel->isVisible());
        }
    }
    QApplication::processEvents();
    const QRect mode = form->StatusPanels[0]->geometry();
    const QRect link = form->StatusPanels[1]->geometry();
    EXPECT_LT(mode.right(), link.left()) << "the panels overlap";
    EXPECT_LE(link.right(), form->statusBar()->contentsRect().right()) << "the connection panel is cut";
}

TEST_F(FormLook, EveryCaptionShowsWholeInEachShippedLanguage) {
    for (int language : {1, 2, 3}) {
        SCOPED_TRACE(language);
        LangLoader->Choosed = language;
        ASSERT_EQ(ApplyLangCaptions(), 0);
        for (QWidget* control : form->findChildren<QWidget*>()) {
            QString caption;
            EXPECT_TRUE(ShowsWhole(control, caption))
                << control->objectName().toStdString() << " cuts \"" << caption.toStdString() << "\"";
        }
    }
}

}  // namespace
