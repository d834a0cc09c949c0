// The launcher's remembered values and the history of joined sessions.
#include "AppFixture.h"

#include "app/LauncherSettings.h"

using namespace qvtest;

namespace
{
// Key the tests read and write directly through the fixture's settings store. Session history
// lives in a subkey whose value names are decimal entry numbers.
const std::string kKey = "Software\\Quorvik\\2.0";
const std::string kHistory = kKey + "\\History";

using History = SessionHistoryList;

class LauncherSettingsTest : public AppTest
{
};

// A password is set before saving. It must not appear in any stored value or in the XML export,
// and it comes back empty after a reload.
TEST_F(LauncherSettingsTest, ValuesRoundTripButThePasswordStaysOut)
{
    CLauncherState& state = LauncherState();
    state.userName = "Jane Doe";
    state.campaignName = "Night Watch";
    state.sessionKey = "brave-owl";
    state.sessionKeyDisabled = 1;
    state.password = "hunter2";
    SaveLauncherSettings();

    // Every value under the key is checked, so the test holds whatever name the password might
    // have been stored under.
    for (const std::string& name : settings.ValueNames(kKey))
        EXPECT_EQ(settings.GetString(kKey, name).value_or("").find("hunter2"), std::string::npos) << name;
    EXPECT_EQ(settings.ToXml().find("hunter2"), std::string::npos);

    // Resetting to the default state before loading proves the restored fields come from the
    // store, not from memory.
    LauncherState() = CLauncherState();
    LoadLauncherSettings();
    EXPECT_EQ(LauncherState().userName, "Jane Doe");
    EXPECT_EQ(LauncherState().campaignName, "Night Watch");
    EXPECT_EQ(LauncherState().sessionKey, "brave-owl");
    EXPECT_EQ(LauncherState().sessionKeyDisabled, 1u);
    EXPECT_EQ(LauncherState().password, "");
}

TEST_F(LauncherSettingsTest, MissingValuesLeaveFieldsAndAnEmptyKeyIsNotWritten)
{
    LauncherState().userName = "Given";
    LauncherState().sessionKey = "kept";
    // The store is empty here, so loading must leave preset fields untouched and the update digest
    // all zero.
    LoadLauncherSettings();
    EXPECT_EQ(LauncherState().userName, "Given");
    EXPECT_EQ(LauncherState().sessionKey, "kept");
    EXPECT_EQ(LauncherState().updateDigest, Sha1Digest{});

    LauncherState() = CLauncherState();
    // A default state has an empty session key, and saving it must write neither SessionKey nor
    // DisableSessionKey.
    SaveLauncherSettings();
    EXPECT_FALSE(settings.GetString(kKey, "SessionKey"));
    EXPECT_FALSE(settings.GetDword(kKey, "DisableSessionKey"));
}

TEST_F(LauncherSettingsTest, OverlongValuesAreIgnoredNotCut)
{
    // Both strings are longer than load accepts. The expected outcome is that the existing field
    // is kept, not a truncated copy of the stored value.
    settings.SetString(kKey, "LastUsername", std::string(60, 'u'));
    settings.SetString(kKey, "LastSession", std::string(300, 'c'));
    LauncherState().userName = "Mine";
    LoadLauncherSettings();
    EXPECT_EQ(LauncherState().userName, "Mine");
    EXPECT_EQ(LauncherState().campaignName, "");
}

TEST_F(LauncherSettingsTest, HistoryIsReadInNumberOrderAndChecked)
{
    // Value names are written out of order. Load sorts them numerically, so "10" comes after "3"
    // even though it sorts first as text.
    settings.SetString(kHistory, "3", "delta:dan");
    settings.SetString(kHistory, "1", "beta:bob");
    settings.SetString(kHistory, "0", "alpha:ann");
    settings.SetString(kHistory, "2", ":nobody"); // no address
    settings.SetString(kHistory, "4", "noname:"); // no user
    settings.SetString(kHistory, "5", "nocolon");
    // Rejected entries: "2" has no address, "4" has no user, "5" has no colon, "x" is not a
    // number, and "6" holds a DWORD instead of a string.
    settings.SetString(kHistory, "x", "named:wrong");
    settings.SetDword(kHistory, "6", 7);
    settings.SetString(kHistory, "10", "host:port:user"); // split at the first colon
    // This stale entry must disappear, which shows that a load with a history subkey replaces the
    // list instead of appending to it.
    SessionHistory() = {{"stale", "entry"}};
    LoadLauncherSettings();
    EXPECT_EQ(SessionHistory(),
              (History{{"alpha", "ann"}, {"beta", "bob"}, {"delta", "dan"}, {"host", "port:user"}}));

    // Without the subkey the list in memory stays.
    settings.DeleteKey(kHistory);
    // With the subkey deleted, load keeps the four entries already loaded in memory.
    LoadLauncherSettings();
    EXPECT_EQ(SessionHistory().size(), 4u);
}

TEST_F(LauncherSettingsTest, SavingPutsTheJoinedSessionInFrontAndKeepsFive)
{
    struct Case
    {
        const char* name;
        int mode;
        const char* address;
        const char* user;
        History before;
        History after;
    } cases[] = {
        {"new join goes first",
         ModeClient,
         "host",
         "me",
         {{"a", "1"}, {"b", "2"}},
         {{"host", "me"}, {"a", "1"}, {"b", "2"}}},
        {"repeat join moves up",
         ModeClient,
         "b",
         "2",
         {{"a", "1"}, {"b", "2"}, {"b", "2"}},
         {{"b", "2"}, {"a", "1"}}},
        {"host mode leaves it", ModeHost, "host", "me", {{"a", "1"}}, {{"a", "1"}}},
        {"join page without address", ModeClient, "", "me", {{"a", "1"}}, {{"a", "1"}}},
        {"six become five",
         ModeClient,
         "n",
         "0",
         {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}},
         {{"n", "0"}, {"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A leftover value "9" is seeded before each save. Saving must rewrite the subkey so that
        // only entries "0" to "4" at most remain.
        settings.SetString(kHistory, "9", "left:over");
        LauncherState().mode = c.mode;
        LauncherState().enteredAddress = c.address;
        LauncherState().userName = c.user;
        SessionHistory() = c.before;
        SaveLauncherSettings();
        // The in-memory list is cleared so the checked result can only come from what was saved.
        SessionHistory().clear();
        LoadLauncherSettings();
        EXPECT_EQ(SessionHistory(), c.after);
        EXPECT_LE(settings.ValueNames(kHistory).size(), 5u);
        EXPECT_FALSE(settings.GetString(kHistory, "9"));
    }
    // After the last case, the newest join is stored first in the combined "address:user" form.
    EXPECT_EQ(settings.GetString(kHistory, "0"), "n:0");
}

// A recent game keeps its port, and a user name its colons: address and user are stored apart.
// Entries stored only as "address:user" (as earlier versions did) still read, a port after the
// address included.
TEST_F(LauncherSettingsTest, RecentGamesKeepThePortAndOldEntriesStillRead)
{
    // An address carrying a port and user names containing colons must survive a save and load
    // unchanged.
    const History saved = {{"192.0.2.2:12601", "Pia"}, {"host", "a:b"}, {"10.0.0.5", "12:x"}};
    LauncherState().mode = ModeHost;
    SessionHistory() = saved;
    SaveLauncherSettings();
    SessionHistory().clear();
    LoadLauncherSettings();
    EXPECT_EQ(SessionHistory(), saved);
    // The first entry is also written in the older combined form, so earlier readers can still
    // parse it.
    EXPECT_EQ(settings.GetString(kHistory, "0"), "192.0.2.2:12601:Pia") << "earlier versions read this";

    settings.DeleteKey(kHistory);
    settings.SetString(kHistory, "0", "192.0.2.2:12601:Pia");
    settings.SetString(kHistory, "1", "alpha:ann");
    // 70000 is out of port range, 0 is also not accepted, and "8080:" leaves an empty user. In
    // these cases load falls back to splitting at the first colon.
    settings.SetString(kHistory, "2", "beta:70000:bob"); // no port: the name holds the colon
    settings.SetString(kHistory, "3", "gamma:0:x");
    settings.SetString(kHistory, "4", "delta:8080:");
    LoadLauncherSettings();
    EXPECT_EQ(SessionHistory(), (History{{"192.0.2.2:12601", "Pia"},
                                         {"alpha", "ann"},
                                         {"beta", "70000:bob"},
                                         {"gamma", "0:x"},
                                         {"delta", "8080:"}}));
}

TEST_F(LauncherSettingsTest, UpdateDigestRoundTrips)
{
    Sha1Digest digest{};
    // Each byte is i*13, so the bytes run 0x00, 0x0d, 0x1a and so on. They are stored as 40
    // lowercase hex characters.
    for (size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<uint8_t>(i * 13);
    RememberUpdateDigest(digest);
    EXPECT_EQ(settings.GetString(kKey, "UpdateCheck"), "000d1a2734414e5b6875828f9ca9b6c3d0ddeaf7");
    LauncherState() = CLauncherState();
    LoadLauncherSettings();
    EXPECT_EQ(LauncherState().updateDigest, digest);

    // The bad inputs are empty, non-hex, 39 characters, and 40 characters ending in a non-hex
    // character. Each one must leave the digest all zero.
    for (const char* bad :
         {"", "zz", "000d1a2734414e5b6875828f9ca9b6c3d0ddeaf", "000d1a2734414e5b6875828f9ca9b6c3d0ddeafg"})
    {
        settings.SetString(kKey, "UpdateCheck", bad);
        LauncherState() = CLauncherState();
        LoadLauncherSettings();
        EXPECT_EQ(LauncherState().updateDigest, Sha1Digest{}) << bad;
    }
}
} // namespace
