/*
 * Tests how the station identity file KQ1.id in the program folder is read. Each row resets the
 * station to its first-start values, writes or removes the file, and runs ReadStationIdentity. It
 * then checks the nick, password and slot-password prefix left behind, and the lines written to
 * the log. A refused field keeps its load-time value, while valid fields on other lines are still
 * taken. A second test checks the nick and password rules directly.
 */
#include "station/options/identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/station/options/station_fixture.h"

namespace {

class IdentityTest : public StationFolderTest {};

// result is what ReadStationIdentity returns. It is false only when the file is missing, even if
// every field in the file is refused. Each logLines entry must appear somewhere in the log, and an
// empty list checks nothing.
struct IdentityRow {
    const char* behaviour;
    std::optional<std::string> file;  // nullopt: no "KQ1.id"
    bool result;
    const char* nick;
    const char* password;
    const char* prefix;
    std::vector<std::string> logLines;
};

// The load-time values are nick "001", no password and the default prefix. The "nick of 2
// characters" row still takes its password, which shows that each line is judged on its own.
const IdentityRow IdentityRows[] = {
    {"valid file", "NIC=042\nPassword=Secr3t!x\nSlotPasswordPrefix=918273645546\n", true, "042", "Secr3t!x",
     "918273645546", {"ReadStationIdentity: NIC 042, station password set"}},
    {"CR LF, byte-order mark, comments and blank lines",
     "\xEF\xBB\xBF# station 7\r\n\r\nNIC=007\r\nPassword=pass wrd\r\n", true, "007", "pass wrd",
     "581736204915", {}},
    {"missing file keeps the load-time values", std::nullopt, false, "001", "", "581736204915",
     {"ReadStationIdentity: KQ1.id not found: NIC 001, no station password"}},
    {"nick of 2 characters", "NIC=42\nPassword=Secr3t!x\n", true, "001", "Secr3t!x", "581736204915",
     {"NIC must be exactly 3 printable ASCII characters, not used"}},
    {"nick of 4 characters", "NIC=0042\n", true, "001", "", "581736204915",
     {"NIC must be exactly 3 printable ASCII characters, not used"}},
    {"password of 7 characters", "NIC=042\nPassword=Secr3t!\n", true, "042", "", "581736204915",
     {"Password must be exactly 8 printable ASCII characters, not used", "NIC 042, no station password"}},
    {"password of 9 characters", "Password=Secr3t!xy\n", true, "001", "", "581736204915",
     {"Password must be exactly 8 printable ASCII characters, not used"}},
    {"password with a tab", "Password=Secr3t\tx\n", true, "001", "", "581736204915",
     {"Password must be exactly 8 printable ASCII characters, not used"}},
    {"password of 8 bytes that are not ASCII", "Password=\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\n", true, "001", "",
     "581736204915", {"Password must be exactly 8 printable ASCII characters, not used"}},
    {"empty password", "Password=\n", true, "001", "", "581736204915",
     {"Password must be exactly 8 printable ASCII characters, not used"}},
    {"prefix that would make 8-character placeholders", "SlotPasswordPrefix=12345\n", true, "001", "",
     "581736204915", {"SlotPasswordPrefix must be 6 to 32 printable ASCII characters, not used"}},
    {"unknown key and a line without '='", "Nick=042\ngarbage\nNIC=042\n", true, "042", "", "581736204915",
     {"unknown key in line 1, ignored", "line 2 is not key=value, ignored"}},
};

TEST_F(IdentityTest, IdentityFileTable) {
    for (const auto& row : IdentityRows) {
        SCOPED_TRACE(row.behaviour);
        // The globals carry over between rows, so they are reset first. The log is emptied so that
        // LogText shows only this row. The file is removed so a missing-file row never sees the
        // previous row's file.
        ResetToFirstStart();
        folder.Write("server.log", "");
        std::filesystem::remove(folder.File("KQ1.id"));
        if (row.file) folder.Write("KQ1.id", *row.file);

        EXPECT_EQ(ReadStationIdentity(folder.Dir()), row.result);
        EXPECT_EQ(StationNIC, row.nick);
        EXPECT_EQ(StationPassword, row.password);
        EXPECT_EQ(SlotPasswordPrefix, row.prefix);
        // With no argument, the check applies to the current StationPassword, so it holds exactly
        // when an 8-character password was taken.
        EXPECT_EQ(StationPasswordValid(), std::string(row.password).size() == 8);
        const std::string log = LogText();
        for (const auto& line : row.logLines) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        // No password, given or refused, reaches the log.
        for (const char* secret : {"Secr3t", "pass wrd"}) EXPECT_EQ(log.find(secret), std::string::npos);
        // No row opens a message box; every problem goes only to the log.
        EXPECT_TRUE(boxes.Boxes().empty());
    }
}

// A password must be exactly 8 printable ASCII bytes, and spaces and punctuation count as
// printable. DEL and an embedded zero are refused; the zero case is built with an explicit length
// so the string keeps all 8 bytes. A nick must be 3 printable characters, so a control byte is
// refused.
TEST(StationPassword, Validity) {
    struct {
        std::string password;
        bool valid;
    } const rows[] = {
        {"abcdefgh", true},   {"a b c d ", true},     {"~!@#$%^&", true}, {"", false},
        {"abcdefg", false},   {"abcdefghi", false},   {"abcdefg\x7f", false},
        {std::string("abc\0defg", 8), false},
    };
    for (const auto& row : rows) EXPECT_EQ(StationPasswordValid(row.password), row.valid) << row.password;
    EXPECT_TRUE(StationNicValid("A1_"));
    EXPECT_FALSE(StationNicValid("A1"));
    EXPECT_FALSE(StationNicValid("\x01" "23"));
}

}  // namespace
