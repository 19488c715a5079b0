// What the radio routines show on the window. The window installs the view when it is built; each
// call hands its change to the GUI thread and returns at once, so the routines may run anywhere.
#pragma once

class RadioView {
public:
    virtual ~RadioView() = default;
    // ThisTXText follows TXOn.
    virtual void TxChanged() = 0;
    // The label of F line 1, 2 or 3 on the THIS panel is shown, the other two are hidden.
    virtual void FLineShown(int line) = 0;
    // ThisMicBtn and ThisMicLabel follow AudioSendEnabled.
    virtual void MuteChanged() = 0;
};

// nullptr: nothing is shown (tests of the routines alone).
void SetRadioView(RadioView* view);
RadioView* CurrentRadioView();
