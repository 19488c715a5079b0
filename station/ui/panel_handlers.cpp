// Stand-ins for the window's handlers of the REMOTE and THIS panels, the status tick and the
// announcement and replay buttons: pressing them does nothing yet.
#include "station/ui/main_form.h"

void TForm1::Button4Click() {}
void TForm1::Button5Click() {}
void TForm1::PTTBtnMouseDown() {}
void TForm1::PTTBtnMouseUp() {}
void TForm1::F1BtnMouseDown() {}
void TForm1::F2BtnMouseDown() {}
void TForm1::F3BtnMouseDown() {}
void TForm1::MicBtnClick() {}
void TForm1::CallBtnClick() {}
void TForm1::ThisPTTBtnMouseDown() {}
void TForm1::ThisPTTBtnMouseUp() {}
void TForm1::ThisF1BtnMouseDown() {}
void TForm1::ThisF2BtnMouseDown() {}
void TForm1::ThisF3BtnMouseDown() {}
void TForm1::ThisMicBtnClick() {}
void TForm1::InfoTimer1Timer() {}
