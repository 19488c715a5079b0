// The installer's window driven as a user drives it: language, OK, a click into the agreement,
// the acceptance box and GO. The boxes on the way are answered by whatever sink is set.
#pragma once

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "installer/install_form.h"

inline void AcceptAndInstall(TForm1& form, int language) {
    form.show();
    form.FormCreate();
    (language == 2 ? form.RadioButton2 : form.RadioButton1)->click();
    form.BitBtn3->click();
    QTest::mouseClick(form.Mebtor1->viewport(), Qt::LeftButton);
    form.CheckBox1->click();
    form.BitBtn1->click();
}
