// The installer's window: the language choice, the licence agreement and its acceptance, GO and
// EXIT. Controls keep their design names and pixel places.
#pragma once

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

class TForm1 : public QWidget {
public:
    TForm1();

    void FormCreate();
    void BitBtn1Click();  // GO: the installation
    void BitBtn2Click();  // EXIT
    void BitBtn3Click();  // OK of the language choice
    void Mebtor1Click();
    void CheckBox1Click();

    // The progress bar moved on by one step, drawn at once: the installation keeps the event
    // loop waiting, so nothing else would show the step.
    void Advance();

    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label2;
    QPlainTextEdit* Mebtor1;
    QCheckBox* CheckBox1;
    QProgressBar* ProgressBar1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QWidget* LangPanel;
    QGroupBox* RadioGroup1;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QPushButton* BitBtn3;

    // True from the language's OK until GO: the memo holds the agreement.
    bool AgreementShown = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TForm1* Form1;

// Names the application "KQ_DEMO_install", the caption of the boxes without one of their own. It
// gets no display name: the window system would append that to the window's title.
void NameInstallerApplication();

// Sets the captions of texts 2 to 6 in the chosen language.
void SetInstallCaptions();
// Draws the product picture of the window's top left and its icon.
QPixmap DrawProductPicture(int size);
