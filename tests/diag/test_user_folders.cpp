// The per-user folder candidates on Linux: the XDG documents folder (variable, else the
// user-dirs file), then $HOME/Documents, each with "VyrFX/". A temporary HOME keeps the
// tests away from the real folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DiagTestSupport.h"
#include "platform/UserFolders.h"

namespace {

using diagtest::ScopedEnv;
using diagtest::ScratchFolder;

// Each case feeds a user-dirs text with the home "/home/ann". The expected results show that the
// value may be quoted (with escapes) or unquoted, that $HOME expands only as a whole name, that
// the last assignment wins, and that anything not absolute gives an empty string.
TEST(UserDirsFile, DocumentsLineIsReadAsTheShellWouldSourceIt) {
    const std::string home = "/home/ann";
    struct Case {
        const char* what;
        const char* text;
        const char* expected;
    } cases[] = {
        {"written by xdg-user-dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         "/home/ann/Dokumente"},
        {"absolute path", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/srv/docs"},
        {"home itself", "XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/ann"},
        {"home with a slash", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "/home/ann/"},
        {"the last assignment wins", "XDG_DOCUMENTS_DIR=\"/a\"\nXDG_DOCUMENTS_DIR=\"/b\"\n", "/b"},
        {"spaces and escapes", "  XDG_DOCUMENTS_DIR = \"$HOME/My \\\"Docs\\\"\"\r\n", "/home/ann/My \"Docs\""},
        {"unquoted", "XDG_DOCUMENTS_DIR=$HOME/Docs # trailing\n", "/home/ann/Docs"},
        {"no newline at the end", "XDG_DOCUMENTS_DIR=\"/x\"", "/x"},
        {"commented out", "# XDG_DOCUMENTS_DIR=\"/x\"\n", ""},
        {"relative path is not a folder", "XDG_DOCUMENTS_DIR=\"Documents\"\n", ""},
        {"another variable beginning with $HOME", "XDG_DOCUMENTS_DIR=\"$HOMEDIR/x\"\n", ""},
        {"a longer key", "XDG_DOCUMENTS_DIR_OLD=\"/x\"\n", ""},
        {"no line", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::XdgDocumentsDirFromUserDirs(c.text, home), c.expected) << c.what;
    // With an empty home, a value that begins with $HOME cannot be resolved and gives an empty
    // string.
    EXPECT_EQ(platform::XdgDocumentsDirFromUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", ""), "")
        << "$HOME cannot be expanded without a home";
}

TEST(DocumentsFolderCandidates, LinuxOrderAndSources) {
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.valid());
    const std::string home = scratch / "home";
    const std::string other = scratch / "elsewhere";
    // The $HOME/Documents fallback, listed last whenever HOME is set.
    const std::string homeDocs = home + "/Documents/VyrFX/";
    // "~" in a case stands for the temporary home.
    struct Case {
        const char* what;
        bool homeSet;
        const char* documentsVariable;  // XDG_DOCUMENTS_DIR, null: unset
        const char* configHome;         // XDG_CONFIG_HOME, null: unset
        const char* userDirs;           // written into the config folder's user-dirs.dirs, null: none
        std::vector<std::string> expected;
    } cases[] = {
        {"only a home", true, nullptr, nullptr, nullptr, {homeDocs}},
        {"documents variable first", true, "/srv/docs", nullptr, nullptr, {"/srv/docs/VyrFX/", homeDocs}},
        {"documents variable with $HOME", true, "$HOME/Papers", nullptr, nullptr, {home + "/Papers/VyrFX/", homeDocs}},
        {"trailing slash is not doubled", true, "/srv/docs/", nullptr, nullptr, {"/srv/docs/VyrFX/", homeDocs}},
        {"user-dirs file", true, nullptr, nullptr, "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         {home + "/Dokumente/VyrFX/", homeDocs}},
        {"variable wins over the file", true, "/srv/docs", nullptr, "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         {"/srv/docs/VyrFX/", homeDocs}},
        {"empty variable counts as unset", true, "", nullptr, "XDG_DOCUMENTS_DIR=\"/srv/d\"\n",
         {"/srv/d/VyrFX/", homeDocs}},
        {"same folder twice is listed once", true, nullptr, nullptr, "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n",
         {homeDocs}},
        {"file in XDG_CONFIG_HOME", true, nullptr, "~cfg", "XDG_DOCUMENTS_DIR=\"/srv/cfg\"\n",
         {"/srv/cfg/VyrFX/", homeDocs}},
        {"relative XDG_CONFIG_HOME is ignored", true, nullptr, "relative", "XDG_DOCUMENTS_DIR=\"/srv/d\"\n",
         {"/srv/d/VyrFX/", homeDocs}},
        {"no home, documents variable", false, "/srv/docs", nullptr, nullptr, {"/srv/docs/VyrFX/"}},
        {"no home, $HOME in the variable", false, "$HOME/Docs", nullptr, nullptr, {}},
        {"nothing at all", false, nullptr, nullptr, nullptr, {}},
    };
    // Each case starts from an emptied scratch folder, so a user-dirs file written for an earlier
    // case cannot reach a later one.
    for (const Case& c : cases) {
        std::filesystem::remove_all(scratch.path());
        std::filesystem::create_directories(home);
        std::string configFolder = home + "/.config";
        std::string configVariable;
        if (c.configHome) {
            // "~cfg" maps to a folder outside the home, so that case's file can be found only
            // through XDG_CONFIG_HOME and not through ~/.config.
            configVariable = std::string(c.configHome) == "~cfg" ? other + "/cfg" : c.configHome;
            // Only an absolute variable moves where the file is written; in the "relative" case
            // the file goes into ~/.config and is still expected to be read, so the relative value
            // is ignored in favour of the default.
            if (configVariable[0] == '/') configFolder = configVariable;
        }
        if (c.userDirs) diagtest::WriteText(configFolder + "/user-dirs.dirs", c.userDirs);

        ScopedEnv env;
        // nullptr unsets HOME for the cases without a home.
        env.Set("HOME", c.homeSet ? home.c_str() : nullptr);
        env.Set("XDG_DOCUMENTS_DIR", c.documentsVariable);
        // configVariable is a string that outlives this call, so the pointer passed here stays
        // valid.
        env.Set("XDG_CONFIG_HOME", c.configHome ? configVariable.c_str() : nullptr);
        // The candidates are read from the environment at the time of this call, so each case sees
        // only its own settings.
        EXPECT_EQ(platform::DocumentsFolderCandidates(), c.expected) << c.what;
    }
}

TEST(UserFiles, ExistenceAndAppending) {
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.valid());
    const platform::NativePath file = platform::ToNativePath(scratch / "log.txt");
    EXPECT_FALSE(platform::PathExists(file));
    // Two separate rounds of open, write and close: the second open appends after the first line
    // instead of truncating the file.
    for (const char* line : {"one\n", "two\n"}) {
        std::FILE* out = platform::OpenForAppend(file);
        ASSERT_NE(out, nullptr);
        std::fputs(line, out);
        std::fclose(out);
    }
    EXPECT_TRUE(platform::PathExists(file));
    EXPECT_EQ(diagtest::ReadText(scratch / "log.txt"), "one\ntwo\n");
    // A missing parent folder is not created; the open fails and returns null.
    EXPECT_EQ(platform::OpenForAppend(platform::ToNativePath(scratch / "missing/log.txt")), nullptr);
    // A default-constructed path does not count as existing.
    EXPECT_FALSE(platform::PathExists(platform::NativePath()));
}

TEST(UserFiles, EnvironmentCountsByPresence) {
    ScopedEnv env;
    env.Set("VYR_DIAG_PROBE", nullptr);
    EXPECT_FALSE(platform::EnvironmentHas("VYR_DIAG_PROBE"));
    // An empty value still counts as set: only the variable's presence matters.
    env.Set("VYR_DIAG_PROBE", "");
    EXPECT_TRUE(platform::EnvironmentHas("VYR_DIAG_PROBE"));
}

}  // namespace
