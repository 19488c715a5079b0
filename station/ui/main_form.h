// The station's one window: the REMOTE and THIS panels, the bars, the overlay panels, the menu,
// the info timer, and the link it drives. Members carry the controls' design names; the handlers carry the control flow.
#pragma once

#include <QMainWindow>

#include "station/ui/press_button.h"

#include <cstdint>

class StationLink;

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QComboBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QTabWidget;
class QGroupBox;
class QRadioButton;
class QCheckBox;
class QSlider;
class QTableWidget;
class QKeyEvent;
class QCloseEvent;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* owner = nullptr);
    ~TForm1() override;

    // Sets the window's width, keeping its height (611 narrow, 987 with a side panel).
    void SetFormWidth(int width);
    // The REMOTE panel's controls that act on the peer (MicBtn, MicLabel, PTTBtn, F1Btn to F3Btn),
    // disabled while no link is up.
    void DisablePeerControls();

    // Life cycle.
    void FormCreate();
    void FormClose();
    void FormDestroy() {}  // the form's destroy event: nothing is left to release by then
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
    void AdvRecBtnMouseDown(Qt::MouseButton button);
    void AdvRecBtnMouseUp(Qt::MouseButton button);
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

    // Options panel: title, five pages, Apply and Cancel.
    QLabel* OptionsLabel;
    QTabWidget* OptionsPageControl;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    QWidget* TabSheet4;
    QWidget* TabSheet5;
    // Page 1: connection.
    QGroupBox* OptConGroup;
    QRadioButton* OptButton1;
    QRadioButton* OptButton2;
    QLabel* OptPort1Label;
    QLineEdit* OptPort1Edit;
    QLabel* OptPort2Label;
    QLineEdit* OptPort2Edit;
    QLabel* OptLabel7;
    QTableWidget* OptStringGrid1;
    QLabel* OptLabel1;
    QLineEdit* Edit1;
    QLabel* OptPort3Label;
    QLineEdit* OptPort3Edit;
    QLabel* OptPort4Label;
    QLineEdit* OptPort4Edit;
    QLabel* OptPort5Label;
    QLineEdit* OptPort5Edit;
    QCheckBox* OptCheckBox1;
    QCheckBox* OptCheckBox2;
    // Page 2: audio.
    QLabel* Label8;
    QComboBox* ComboBox1;
    QLabel* Label10;
    QLabel* OptInputSelected;
    QLabel* Label9;
    QComboBox* ComboBox2;
    QLabel* Label11;
    QLabel* OptOutputSelected;
    QLabel* Label12;
    QSlider* TrackBar1;
    QLabel* Label13;
    QSlider* TrackBar3;
    QLabel* Label14;
    QSlider* TrackBar4;
    QLabel* Label15;
    QSlider* TrackBar5;
    QLabel* Label16;
    QLabel* Label17;
    QSlider* TrackBar7;
    QLabel* Label18;
    QSlider* TrackBar6;
    QSlider* TrackBar2;
    QCheckBox* OptRecBufBox;
    QCheckBox* OptAutoLevelBox;
    // Page 3: receive and transmit control.
    QLabel* OptLPTLabel;
    QLineEdit* OptLPTMaskEdit;
    QLabel* OptLPTOffsetLabel;
    QLineEdit* OptLPTOffsetMaskEdit;
    QGroupBox* OptRXGroup;
    QRadioButton* OptRXButton1;
    QRadioButton* OptRXButton2;
    QRadioButton* OptRXButton3;
    QRadioButton* OptRXButton4;
    QRadioButton* OptRXButton5;
    QGroupBox* OptTXGroup;
    QRadioButton* OptTXButton1;
    QRadioButton* OptTXButton2;
    QRadioButton* OptTXButton3;
    QCheckBox* OptFControlBox;
    QLabel* OptPttOffLabel;
    QSlider* TrackBar8;
    // Page 4: screen and language.
    QLabel* Label22;
    QCheckBox* OptOverAllBox;
    QGroupBox* OptLangGroup;
    QRadioButton* OptLangButton1;
    QRadioButton* OptLangButton2;
    QRadioButton* OptLangButton3;
    // Page 5: announcement.
    QLabel* Label29;
    QLabel* Label30;
    QSlider* TrackBar9;
    QCheckBox* AdvBox;
    PressButton* AdvRecBtn;
    QPushButton* AdvListenBtn;
    QLabel* Label31;
    QLabel* Label32;
    QSlider* TrackBar10;
    QPushButton* OptOKBitBtn;
    QPushButton* OptCANCELBitBtn;

    // About panel.
    QLabel* Image4;
    QLabel* Image5;
    QLabel* Label25;
    QLabel* Label26;
    PressLabel* Label27;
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

    // Timers: the link's five are its own.
    QTimer* InfoTimer1;

    // The TCP link with its socket components and timers, owned by the form.
    StationLink* Link = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildLayout();
    void BuildOptionsPanel(QWidget* client);
    void BuildMenu();
    void BuildTimers();
    void BindEvents();
};

extern TForm1* Form1;

// Names the application. It gets no display name of its own: the window system would append one
// to every window title and message box caption ("Olvix  Relay  DEMO — Olvix Relay DEMO").
void NameApplication();

// Lets the radio routines change the THIS panel of the window (Form1); the window installs it.
void InstallRadioView();
// Lets the link change the window (Form1): its menu, panels, status bar and info panel.
void InstallLinkView();
