// The settings file reached through symbolic links (a POSIX system's way of keeping a file
// elsewhere): the store writes into the file the links lead to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "port/com_port_error.h"
#include "settings/settings_store.h"
#include "tests/settings/store_fixture.h"

namespace {
namespace fs = std::filesystem;
using store_fixture::StoreTest;
using store_fixture::ValuesFile;

// A settings file kept elsewhere (in a dotfiles folder, on a share) and linked into place:
// the store writes into the file the links lead to and keeps its mode; the links stay links.
TEST_F(StoreTest, StoreThroughSymbolicLinksWritesTheTargetAndKeepsItsMode) {
    struct Case {
        const char* name;
        std::vector<std::string> links;  // link texts in order: path_ -> links[0] -> ... -> the file
        fs::perms mode;                  // of the file before the store
        bool fileExists;
    } const cases[] = {
        {"a plain file keeps its mode", {}, fs::perms::owner_read | fs::perms::owner_write, true},
        {"a relative link into another folder", {"../elsewhere/ComPort1.reg"},
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, true},
        {"a chain of an absolute and a relative link", {"@/chain/link.reg", "../elsewhere/ComPort1.reg"},
         fs::perms::owner_read | fs::perms::owner_write, true},
        {"a link to a file not made yet", {"../elsewhere/ComPort1.reg"}, fs::perms::none, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        for (const char* sub : {"Pelvorinth", "elsewhere", "chain"}) fs::create_directories(folder_ / sub);
        // Each link is made where the one before it points; "@" stands for the test's folder.
        fs::path at = path_;
        for (std::string text : c.links) {
            if (text[0] == '@') text = folder_.string() + text.substr(1);
            fs::create_symlink(text, at);
            at = fs::path(text).is_absolute() ? fs::path(text) : at.parent_path() / text;
        }
        const fs::path file = at;
        if (c.fileExists) {
            std::ofstream(file, std::ios::binary) << ValuesFile("\"Port\"=\"ttyS0\"\n");
            fs::permissions(file, c.mode);
        }

        PortSettings s;
        s.Port = "ttyUSB7";
        PortSaveSettings(path_, SettingsKeyText, s);

        at = path_;
        for (std::size_t i = 0; i < c.links.size(); ++i) {
            EXPECT_TRUE(fs::is_symlink(at)) << at << " is no longer a link";
            at = fs::read_symlink(at).is_absolute() ? fs::read_symlink(at) : at.parent_path() / fs::read_symlink(at);
        }
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(Load().Port, "ttyUSB7");
        const fs::perms expected = c.fileExists ? c.mode
                                                : fs::perms::owner_read | fs::perms::owner_write |
                                                      fs::perms::group_read | fs::perms::others_read;
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, expected);
        // Nothing but the links and the file: no temporary file left in any of the folders.
        std::size_t entries = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder_))
            if (!entry.is_directory()) ++entries;
        EXPECT_EQ(entries, c.links.size() + 1);
    }
}

TEST_F(StoreTest, StoreThroughALinkThatLoopsFails) {
    fs::create_directories(fs::path(path_).parent_path());
    fs::create_symlink("ComPort1.reg", path_);
    EXPECT_THROW(PortSaveSettings(path_, SettingsKeyText, PortSettings{}), EComPort);
    EXPECT_TRUE(fs::is_symlink(path_));
}

}  // namespace
