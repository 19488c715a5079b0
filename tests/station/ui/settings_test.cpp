// The station's settings against the catalogue of defaults: what SetDefaultSettings gives a first
// start without an options file, the fixed working values, and the settings it leaves at their
// load-time values. Every expected value is the catalogue's.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "common/lang_loader.h"
#include "station/relay_globals.h"
#include "station/settings.h"
#include "station/ui/main_form.h"

namespace {

// Two overloads give Row one way to read plain globals and std::atomic ones, and
// decltype(Load(variable)) names the value type, such as int for a std::atomic<int>.
template <typename V>
V Load(const V& variable) {
    return variable;
}
template <typename V>
V Load(const std::atomic<V>& variable) {
    return variable.load();
}

// One setting: Spoil gives it a value that its catalogue value is not, so that an assignment
// left out shows; Holds tells whether it has the catalogue value.
struct SettingRow {
    std::string name;
    std::function<void()> spoil;
    std::function<bool()> holds;
    std::function<std::string()> shown;
};

// The catalogue value is cast once to the variable's own type, so 1.01f or 0.0012 is compared in
// that type. The lambdas capture the variable by reference, so each row reads and writes the
// global itself and not a copy taken when the row was built.
template <typename Variable, typename Value>
SettingRow Row(const char* name, Variable& variable, Value catalogue) {
    using T = decltype(Load(variable));
    const T want = static_cast<T>(catalogue);
    SettingRow row;
    row.name = name;
    // The spoil differs from the catalogue value in every type: strings gain an "x", and numbers
    // get the catalogue value plus one, so 5080 becomes 5081.
    row.spoil = [&variable, want] {
        if constexpr (std::is_same_v<T, std::string>) variable = want + "x";
        else variable = static_cast<T>(want + 1);
    };
    row.holds = [&variable, want] {
        const T got = Load(variable);
        // Floating settings are compared within 1e-12 instead of exactly, so a value that is
        // stored as float, or reached by arithmetic, still counts as holding.
        if constexpr (std::is_floating_point_v<T>) return std::abs(double(got) - double(want)) < 1e-12;
        else return got == want;
    };
    row.shown = [&variable] {
        std::ostringstream text;
        // A uint8_t is streamed as a character, so it is widened to int first and the failure
        // message shows 1 instead of a control byte.
        if constexpr (std::is_same_v<T, uint8_t>) text << int(Load(variable));
        else text << Load(variable);
        return text.str();
    };
    return row;
}

void ExpectCatalogueValues(const std::vector<SettingRow>& rows) {
    // EXPECT rather than ASSERT is used here, so one run reports every setting that is wrong, each
    // with the value it actually has.
    for (const SettingRow& row : rows) EXPECT_TRUE(row.holds()) << row.name << " is " << row.shown();
}

// The first-start values, the fixed working values that the defaults set, and the run-time flags
// they put into their initial state.
std::vector<SettingRow> DefaultRows() {
    // The time settings share SettingsMinute's unit. PttOffTime's 0.0012 is two minutes of 0.0006,
    // and CliTimeOut 0.0009 × 86400 gives the 77.76 s in its row name.
    return {
        Row("ServerMode", ServerMode, 0),
        Row("AutoConnect", AutoConnect, 0),
        Row("Port1", Port1, 5080),
        Row("Port2", Port2, 9555),
        Row("ServerPort1", ServerPort1, 5080),
        Row("ServerPort2", ServerPort2, 9555),
        Row("ClientPort2", ClientPort2, 9556),
        Row("ServerIP", ServerIP, std::string("127.0.0.1")),
        Row("InDevN", InDevN, 0),
        Row("OutDevN", OutDevN, 0),
        Row("MicBoost", MicBoost, 1.01f),
        Row("VoxOnLevel", VoxOnLevel, 1000),
        Row("VoxOffLevel", VoxOffLevel, 350),
        Row("SilenceThreshold", SilenceThreshold, 500),
        Row("JitterBuffers", JitterBuffers, 4),
        Row("ComfortNoiseLevel", ComfortNoiseLevel, 100),
        Row("RecBufferEnabled", RecBufferEnabled, 0),
        Row("AutoLevel", AutoLevel, 1),
        Row("LptRxThreshold", LptRxThreshold, 128),
        Row("RXMode (VOX)", RXMode, 1),
        Row("TXMode (parallel port)", TXMode, 2),
        Row("FControlEnabled", FControlEnabled, 1),
        Row("PttOffTime (two settings minutes)", PttOffTime, 0.0012),
        Row("CliTimeOut (77.76 s)", CliTimeOut, 0.0009),
        Row("StayOnTop", StayOnTop, 0),
        Row("ShowErrors", ShowErrors, 1),
        Row("TerminateOnError", TerminateOnError, 0),
        Row("MemoLogOn", MemoLogOn, 1),
        Row("VoxHangTime (0.864 s)", VoxHangTime, 1e-05),
        Row("SilenceFill (comfort noise)", SilenceFill, 10000),
        Row("SampleRate", SampleRate, 8000),
        Row("BitsPerSample", BitsPerSample, 16),
        Row("Channels", Channels, 1),
        Row("BytesPerSample", BytesPerSample, 2),
        Row("ZeroLevel", ZeroLevel, 0),
        Row("RecFormatTag (GSM 6.10)", RecFormatTag, 49),
        Row("playout format tag (PCM)", OutFormatTag, 1),
        Row("bytes per output sample of the silence fill", OutBytesPerSample, 2),
        Row("OwnAdvName", OwnAdvName, std::string("adv.ad")),
        Row("PeerAdvName", PeerAdvName, std::string("adv.adv")),
        Row("TXOn", TXOn, 0),
        Row("AudioSendEnabled", AudioSendEnabled, 1),
        Row("RFileWriteOn", RFileWriteOn, 0),
        Row("OutMode (WMU_PlayOFF)", OutMode, 2057),
        Row("InBuf", InBuf, 0),
        Row("TLangLoader.Choosed (Russian)", LangLoader->Choosed, 2),
    };
}

// The settings that keep their load-time values through SetDefaultSettings.
std::vector<SettingRow> LoadTimeRows() {
    // These values are checked only after ResetLoadTimeSettings, because SetDefaultSettings must
    // leave them unchanged.
    return {
        Row("StayServerOn", StayServerOn, 1),
        Row("LptBase", LptBase, 888),
        Row("ReconnectPeriod", ReconnectPeriod, 10),
        Row("OwnAdvOn", OwnAdvOn, 0),
        Row("OwnAdvInterval", OwnAdvInterval, 1),
        Row("PeerAdvOn", PeerAdvOn, 1),
        Row("PeerAdvInterval", PeerAdvInterval, 1),
        Row("StationNIC", StationNIC, std::string("001")),
        Row("StationPassword (none built in)", StationPassword, std::string()),
        Row("PlayAllowed", PlayAllowed, 1),
    };
}

class Settings : public ::testing::Test {
protected:
    // The global Form1 is pointed at the form that owns the language loader, so the loader is in
    // place while the settings code runs.
    Settings() : form(std::make_unique<TForm1>()) { Form1 = form.get(); }
    ~Settings() override {
        // The form goes first and Form1 is cleared, so the global never points at a freed form.
        // The reset then runs before the defaults, as a start does, so the next test begins from
        // the state these tests spoil.
        form.reset();
        Form1 = nullptr;
        ResetLoadTimeSettings();
        SetDefaultSettings();
    }
    std::unique_ptr<TForm1> form;  // holds the language loader
};

TEST_F(Settings, DefaultsAreTheFirstStartValues) {
    const std::vector<SettingRow> rows = DefaultRows();
    // Every value is spoiled first, so a setting that SetDefaultSettings fails to assign fails its
    // check instead of passing on a value left over from an earlier test.
    for (const SettingRow& row : rows) row.spoil();
    // The load-time PTT-off time, which the default client time-out is taken from.
    PttOffTime = 0.0006;

    SetDefaultSettings();

    ExpectCatalogueValues(rows);
}

TEST_F(Settings, DefaultsLeaveTheLoadTimeValuesAloneAndTheResetRestoresThem) {
    const std::vector<SettingRow> rows = LoadTimeRows();
    // Spoiling first means the EXPECT_FALSE below can catch SetDefaultSettings assigning any of
    // these settings.
    for (const SettingRow& row : rows) row.spoil();

    SetDefaultSettings();

    for (const SettingRow& row : rows) EXPECT_FALSE(row.holds()) << row.name << " was set by the defaults";
    // These have their defaults as load-time values too.
    VoxHangTime = 1.0;
    SilenceFill = 1;
    SlotPasswordPrefix = "918273645546";

    ResetLoadTimeSettings();

    ExpectCatalogueValues(rows);
    // SetDefaultSettings moved PttOffTime to 0.0012, and the reset brings it back to 0.0006.
    EXPECT_DOUBLE_EQ(PttOffTime, 0.0006) << "the load-time value the default client time-out comes from";
    EXPECT_DOUBLE_EQ(VoxHangTime, 1e-05);
    EXPECT_EQ(SilenceFill, 10000);
    EXPECT_EQ(SlotPasswordPrefix, "581736204915") << "the placeholder passwords' prefix";
}

// The second check multiplies by 86400, the seconds in a day: 0.0006 × 86400 = 51.84.
TEST(FixedWorkingValues, AreTheCatalogueValues) {
    EXPECT_DOUBLE_EQ(SettingsMinute, 0.0006);
    EXPECT_DOUBLE_EQ(SettingsMinute * 86400, 51.84);
    EXPECT_DOUBLE_EQ(IoTimeLimit, 9e-05);
    EXPECT_DOUBLE_EQ(LoginTimeOut, 0.00022);
    EXPECT_DOUBLE_EQ(PeerTimeOut, 0.00099);
    EXPECT_DOUBLE_EQ(RxGapTime, 2e-05);
    EXPECT_EQ(RecBufferSize, 100000);
    EXPECT_EQ(AutoLevelTarget, 2510.0f);
    EXPECT_EQ(WMU_PlayOFF, 2057);
}

}  // namespace
