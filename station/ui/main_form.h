// The station's one window: the REMOTE and THIS panels, the bars, the overlay panels, the menu,
// the six timers. Members carry the controls' design names; the handlers carry the control flow.
#pragma once

#include <QMainWindow>

#include "station/ui/press_button.h"

#include <cstdint>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QComboBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QKeyEvent;
class QCloseEvent;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* owner = nullptr);
    ~TForm1() override;

    // Sets the window's width, keeping its height (611 narrow, 987 with a side panel).
    void SetFormWidth(int width);

    // Life cycle.
    void FormCreate();
    void FormClose();
    void FormDestroy() {}
    void N14Click();
    void N_ResetprogramClick();

    // Panels and manual.
    void N21Click();
    void BitBtn1Click();
    void Memo1MenuClick();
    void MsgOffBtnClick();
    void ViewManualClick();

    // Handlers that belong to the link, audio, radio and options routines.
    void RepeatBtnClick();
    void Button4Click();
    void Button5Click();
    void PTTBtnMouseDown();
    void PTTBtnMouseUp();
    void F1BtnMouseDown();
    void F2BtnMouseDown();
    void F3BtnMouseDown();
    void MicBtnClick();
    void CallBtnClick();
    void ThisPTTBtnMouseDown();
    void ThisPTTBtnMouseUp();
    void ThisF1BtnMouseDown();
    void ThisF2BtnMouseDown();
    void ThisF3BtnMouseDown();
    void ThisMicBtnClick();
    void ComboBox1Select();
    void ComboBox2Select();
    void AdvRecBtnMouseDown();
    void AdvRecBtnMouseUp();
    void AdvListenBtnClick();
    void OptOKBitBtnClick();
    void OptCANCELBitBtnClick();
    void Label27MouseDown();
    void InfoBtn1Click();
    void N8Click();
    void N19Click();
    void N20Click();
    void N_ResetconnectionsClick();
    void InfoTimer1Timer();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void Timer4Timer();
    void Timer5Timer();

    // Top level.
    QFrame* Panel1;
    QPushButton* Button4;
    QPushButton* Button5;
    QPushButton* RepeatBtn;
    QFrame* Panel2;
    QLabel* MicGainLabel;
    QProgressBar* LevelBar;
    QLabel* StaticText11;
    QLabel* MemoryFillLabel;
    QProgressBar* MemoryBar;
    QLabel* Image2;
    QLabel* Image6;
    QFrame* MsgPanel;
    QFrame* OptionsPanel;
    QFrame* AboutPanel;
    QFrame* InfoPanel;
    QLabel* StatusPanels[3];  // the three panels of StatusBar1

    // REMOTE panel.
    QLabel* REMOTEText;
    QLabel* Image1;
    QPushButton* CallBtn;
    PressButton* F1Btn;
    PressButton* F2Btn;
    PressButton* F3Btn;
    QLabel* F1Label;
    QLabel* F2Label;
    QLabel* F3Label;
    QPushButton* MicBtn;
    QLabel* MicLabel;
    QLabel* RXText;
    PressButton* PTTBtn;
    QLabel* TXText;
    QProgressBar* VolBar;
    QLabel* AdvLabel;

    // THIS panel.
    QLabel* THISText;
    QLabel* Image3;
    PressButton* ThisF1Btn;
    PressButton* ThisF2Btn;
    PressButton* ThisF3Btn;
    QLabel* ThisF1Label;
    QLabel* ThisF2Label;
    QLabel* ThisF3Label;
    QPushButton* ThisMicBtn;
    QLabel* ThisMicLabel;
    QLabel* ThisRXText;
    PressButton* ThisPTTBtn;
    QLabel* ThisTXText;
    QLabel* ThisAdvLabel;

    // Log panel.
    QLabel* Label24;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label28;
    QLabel* StaticText1;
    QLabel* StaticText2;
    QLabel* StaticText3;
    QLabel* StaticText4;
    QLabel* StaticText5;
    QLabel* StaticText6;
    QLabel* StaticText7;
    QLabel* StaticText8;
    QLabel* StaticText9;
    QPlainTextEdit* Memo1;
    QPushButton* MsgOffBtn;

    // Options panel (its pages are filled by the options routines).
    QLineEdit* Edit1;
    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    PressButton* AdvRecBtn;
    QPushButton* AdvListenBtn;
    QPushButton* OptOKBitBtn;
    QPushButton* OptCANCELBitBtn;

    // About panel.
    QLabel* Image4;
    QLabel* Image5;
    QLabel* Label25;
    QLabel* Label26;
    QLabel* Label27;
    QPushButton* BitBtn1;

    // Info panel.
    QLabel* InfoLabel1;
    QLabel* InfoLabel2;
    QProgressBar* ProgressBar1;
    QPushButton* InfoBtn1;

    // Main menu.
    QAction* N1;
    QAction* N14;
    QAction* N2;
    QAction* N19;
    QAction* N20;
    QAction* N_Resetconnections;
    QAction* N_Resetprogram;
    QAction* N3;
    QAction* Memo1Menu;
    QAction* N8;
    QAction* N21;
    QAction* ViewManual;

    // Timers.
    QTimer* InfoTimer1;
    QTimer* Timer1;
    QTimer* Timer2;
    QTimer* Timer3;
    QTimer* Timer4;
    QTimer* Timer5;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildLayout();
    void BuildMenu();
    void BuildTimers();
    void BindEvents();
};

extern TForm1* Form1;
