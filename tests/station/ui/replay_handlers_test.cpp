// The announcement page's record button: only the left button records, the link flag comes back
// as it was unless a link came up meanwhile, and the recorded file's size is logged and checked.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "station/audio/announcements.h"
#include "station/audio/audio_hooks.h"
#include "station/audio/vox.h"
#include "tests/common/row_name.h"
#include "tests/station/ui/station_window.h"

namespace {

// The control's own state: the options panel around it is closed, which disables what it holds.
bool Enabled(const QWidget* control) { return !control->testAttribute(Qt::WA_ForceDisabled); }

class RecordButton : public StationWindow {
protected:
    RecordButton() {
        SrvLogFileName = folder.File("server.log");
        CliLogFileName = folder.File("client.log");
        folder.Write("server.log", "");
        folder.Write("client.log", "");
        AudioSendEnabled = 1;
        VoxOn = 1;
        // The button's own bookkeeping, without a transmission: a station started by an earlier
        // test leaves its link installed, and StartACMRec would then record over the test's file.
        SetTransmitLink(nullptr);
    }
};

struct LinkRow {
    std::string name;
    uint8_t noUdpLinkBefore;
    bool linkUpDuring;
    uint8_t noUdpLinkAfter;
};

class RecordButtonLink : public RecordButton, public ::testing::WithParamInterface<LinkRow> {};

TEST_P(RecordButtonLink, NoUdpLinkComesBackAsItWasUnlessALinkCameUp) {
    const LinkRow& row = GetParam();
    NoUdpLink = row.noUdpLinkBefore;
    form->AdvRecBtnMouseDown(Qt::LeftButton);
    EXPECT_EQ(NoUdpLink, 0) << "recording is possible before any link";
    EXPECT_EQ(RFileWriteOn, 1);
    EXPECT_EQ(AudioSendEnabled, 0);
    EXPECT_EQ(VoxOn, 0);
    EXPECT_TRUE(Enabled(form->Label31));
    if (row.linkUpDuring) {
        ++UdpLinkUps;  // as a receive thread's link-up counts it, before it clears NoUdpLink
        NoUdpLink = 0;
    }
    form->AdvRecBtnMouseUp(Qt::LeftButton);
    EXPECT_EQ(NoUdpLink, row.noUdpLinkAfter);
    EXPECT_EQ(RFileWriteOn, 0);
    EXPECT_EQ(AudioSendEnabled, 1);
    EXPECT_EQ(VoxOn, 1);
    EXPECT_FALSE(Enabled(form->Label31));
}

INSTANTIATE_TEST_SUITE_P(Rows, RecordButtonLink,
                         ::testing::Values(LinkRow{"no link before or during", 1, false, 1},
                                           LinkRow{"a link came up during the recording", 1, true, 0},
                                           LinkRow{"linked before the recording", 0, false, 0}),
                         RowName{});

TEST_F(RecordButton, RightButtonDoesNothing) {
    NoUdpLink = 1;
    form->AdvRecBtnMouseDown(Qt::RightButton);
    EXPECT_EQ(RFileWriteOn, 0);
    EXPECT_EQ(NoUdpLink, 1);
    EXPECT_EQ(AudioSendEnabled, 1);
    EXPECT_FALSE(Enabled(form->Label31));
    form->AdvRecBtnMouseUp(Qt::RightButton);
    EXPECT_EQ(ServerLog().find("Adv file recorded"), std::string::npos);
}

struct SizeRow {
    std::string name;
    int64_t size;  // -1: no file
    bool warned;
};

class RecordedSize : public RecordButton, public ::testing::WithParamInterface<SizeRow> {};

TEST_P(RecordedSize, IsLoggedAndALongFileWarnedAbout) {
    const SizeRow& row = GetParam();
    if (row.size >= 0) folder.Write("adv.ad", std::string(size_t(row.size), 'x'));
    form->AdvRecBtnMouseDown(Qt::LeftButton);
    form->AdvRecBtnMouseUp(Qt::LeftButton);
    const bool exists = row.size >= 0;
    EXPECT_EQ(Enabled(form->AdvListenBtn), exists);
    EXPECT_EQ(Enabled(form->AdvBox), exists);
    EXPECT_EQ(ServerLog().find("Adv file recorded: adv.ad. Len = " + std::to_string(row.size)) != std::string::npos,
              exists);
    const std::vector<std::string> expected =
        row.warned ? std::vector<std::string>{" Too long adv. file to transfer! Len (> 114500) =" + std::to_string(row.size)}
                   : std::vector<std::string>{};
    EXPECT_EQ(boxes.Texts(), expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, RecordedSize,
                         ::testing::Values(SizeRow{"no file", -1, false}, SizeRow{"at the limit", 114500, false},
                                           SizeRow{"above the limit", 114501, true}),
                         RowName{});

}  // namespace
