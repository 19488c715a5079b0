// The installer's window before GO: the language choice, the captions, the agreement and its
// acceptance, and EXIT.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>

#include "installer/install_form.h"
#include "installer/installer_globals.h"
#include "platform/files.h"
#include "tests/common/temp_folder.h"
#include "tests/installer/installer_test_support.h"

namespace {

namespace fs = std::filesystem;

// A language file whose text n reads "<tag> n", with the language's name on line 1.
std::string LangFile(const std::string& name, const std::string& tag) {
    std::string text = name + "\r\n";
    for (int n = 2; n <= 64; ++n) text += tag + " " + std::to_string(n) + "\r\n";
    return text;
}

// Points the program folder at a temporary folder holding three language files and two agreements,
// then sets up the installer's globals. The form is built only in Open, so a test can change the
// files before the form reads them.
class InstallForm : public ::testing::Test {
protected:
    InstallForm() : folder(true) {
        platform::SetProgramFolderForTests(folder.Dir());
        folder.Write("KQI_en.txt", LangFile("English", "en"));
        folder.Write("KQI_ru.txt", LangFile("Русский", "ru"));
        folder.Write("KQI_lo.txt", LangFile("Deutsch", "lo"));
        folder.Write("KQdemolic_en.txt", "English agreement\r\nsecond line\r\n");
        folder.Write("KQdemolic_ru.txt", "Соглашение\r\n");
        InitInstallerGlobals();
    }
    // The body runs before the members are destroyed, so the global stops pointing at the form
    // before the unique_ptr deletes it. The program folder is reset so that later tests do not
    // read this temporary folder.
    ~InstallForm() override {
        Form1 = nullptr;
        platform::SetProgramFolderForTests("");
    }
    // Form1 is set before FormCreate runs, so any code that reaches the form through the global
    // finds it.
    void Open() {
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        form->show();
        form->FormCreate();
    }
    // A QPlainTextEdit takes its mouse events on its viewport, so the click is sent there and not
    // to the widget itself.
    void ClickMemo() { QTest::mouseClick(form->Mebtor1->viewport(), Qt::LeftButton); }
    static std::string S(const QString& text) { return text.toStdString(); }

    TempFolder folder;
    std::unique_ptr<TForm1> form;
};

// Before OK, the memo is hidden and EXIT shows a fixed caption. OK (BitBtn3) with no change picks
// language 1 and fills the captions from texts 2 to 6. It then hides the language panel and shows
// the agreement, while the check box and GO are shown but disabled.
TEST_F(InstallForm, OkWithoutAChangeTakesEnglishWithItsCaptionsAndAgreement) {
    BoxScript boxes;
    Open();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(S(form->RadioButton1->text()), "English");
    EXPECT_EQ(S(form->RadioButton2->text()), "Русский");
    EXPECT_FALSE(form->Mebtor1->isVisible());
    EXPECT_EQ(S(form->BitBtn2->text()), "X - EXIT");
    form->BitBtn3->click();
    EXPECT_EQ(LangLoader->Choosed, 1);
    EXPECT_EQ(S(form->Label1->text()), "en 2");
    EXPECT_EQ(S(form->Label2->text()), "en 3");
    EXPECT_EQ(S(form->CheckBox1->text()), "en 4");
    EXPECT_EQ(S(form->BitBtn1->text()), "en 5");
    EXPECT_EQ(S(form->BitBtn2->text()), "en 6");
    EXPECT_FALSE(form->LangPanel->isVisible());
    EXPECT_TRUE(form->Mebtor1->isVisible());
    // The file's CRLF line ends come back as "\n", and no line break follows the last line.
    EXPECT_EQ(S(form->Mebtor1->toPlainText()), "English agreement\nsecond line");
    EXPECT_TRUE(form->CheckBox1->isVisible());
    EXPECT_FALSE(form->CheckBox1->isEnabled());
    EXPECT_TRUE(form->BitBtn1->isVisible());
    EXPECT_FALSE(form->BitBtn1->isEnabled());
}

// Picking the second radio button gives Choosed 2, texts from the Russian file and the Russian
// agreement.
TEST_F(InstallForm, RussianChoiceShowsTheRussianAgreement) {
    BoxScript boxes;
    Open();
    form->RadioButton2->click();
    form->BitBtn3->click();
    EXPECT_EQ(LangLoader->Choosed, 2);
    EXPECT_EQ(S(form->BitBtn1->text()), "ru 5");
    EXPECT_EQ(S(form->Mebtor1->toPlainText()), "Соглашение");
}

// An English file of two lines, the first being "0", is refused with one box. Its radio button is
// disabled and keeps the caption it was designed with. OK still sets language 1, and every caption
// becomes "GetWrd error".
TEST_F(InstallForm, InvalidEnglishFileStillMeansLanguageOneWithTheErrorText) {
    folder.Write("KQI_en.txt", "0\r\nline\r\n");
    BoxScript boxes;
    Open();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Error loading en / ru files!"});
    EXPECT_FALSE(form->RadioButton1->isEnabled());
    EXPECT_EQ(S(form->RadioButton1->text()), "RadioButton1");
    form->BitBtn3->click();
    EXPECT_EQ(LangLoader->Choosed, 1);
    EXPECT_EQ(S(form->Label1->text()), "GetWrd error");
    EXPECT_EQ(S(form->BitBtn2->text()), "GetWrd error");
}

// A mouse click on the box before the agreement has been clicked leaves it unticked. A click into
// the memo enables the box but not GO. From then on, every click on the box switches GO's enabled
// state along with the tick.
TEST_F(InstallForm, AcceptanceNeedsAClickIntoTheAgreementFirst) {
    BoxScript boxes;
    Open();
    form->BitBtn3->click();
    QTest::mouseClick(form->CheckBox1, Qt::LeftButton);
    EXPECT_FALSE(form->CheckBox1->isChecked()) << "the box must not tick before the agreement was clicked";
    ClickMemo();
    EXPECT_TRUE(form->CheckBox1->isEnabled());
    EXPECT_FALSE(form->BitBtn1->isEnabled());
    form->CheckBox1->click();
    EXPECT_TRUE(form->BitBtn1->isEnabled());
    form->CheckBox1->click();
    EXPECT_FALSE(form->BitBtn1->isEnabled());
    form->CheckBox1->click();
    EXPECT_TRUE(form->BitBtn1->isEnabled());
}

// GO is disabled by hand first, which shows that a later click into the memo turns GO back on when
// the box is already ticked.
TEST_F(InstallForm, ClickIntoTheAgreementWithTheBoxTickedEnablesGo) {
    BoxScript boxes;
    Open();
    form->BitBtn3->click();
    ClickMemo();
    form->CheckBox1->click();
    form->BitBtn1->setEnabled(false);
    ClickMemo();
    EXPECT_TRUE(form->BitBtn1->isEnabled());
}

// Without an agreement file, the memo shows a fixed English line naming the missing file, and the
// box can still be enabled.
TEST_F(InstallForm, UnreadableAgreementLeavesAFixedLine) {
    fs::remove(folder.Path() / "KQdemolic_en.txt");
    BoxScript boxes;
    Open();
    form->BitBtn3->click();
    EXPECT_EQ(S(form->Mebtor1->toPlainText()), "The licence agreement text cannot be read: KQdemolic_en.txt");
    ClickMemo();
    EXPECT_TRUE(form->CheckBox1->isEnabled()) << "the user can still accept and install";
}

// EXIT (BitBtn2) before OK hides the window, and the folder tree is the same as the snapshot taken
// before, so nothing was written or removed.
TEST_F(InstallForm, ExitBeforeAnInstallationClosesWithoutTouchingTheDisk) {
    BoxScript boxes;
    Open();
    const auto before = TreeOf(folder.Path());
    form->BitBtn2->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(TreeOf(folder.Path()), before);
}

}  // namespace
