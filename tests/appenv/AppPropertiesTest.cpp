/*
 * Tests the Unix application-properties store against real files under a temporary home folder.
 * Each test sets HOME to a fresh temporary folder, builds stores through the Store wrapper, sets,
 * deletes and reads slash-separated keys, saves, and compares the written plist text byte for
 * byte. Forked children interrupt a save at many moments or run it under a file size limit, to
 * show the old file survives. Other tests cover saving through a symbolic link, exporting, a
 * missing HOME, reals under a decimal-comma locale, and how the reader handles odd or faulty
 * files. A Home must exist before its Store, since constructing a Store loads the file.
 */
#include "appenv/UnixAppProperties.h"
#include "support/EnvVar.h"
#include "support/FileText.h"
#include "support/NumberedName.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using testsupport::EnvVar;
using testsupport::readFile;
using testsupport::TempFolder;
using testsupport::writeFile;

// Owns a store through its interface.
struct Store
{
    // The vendor and app defaults match those of Home::plist, so a default store reads and writes
    // the file that Home::plist names.
    explicit Store(const char* vendor = "Vendor", const char* app = "App")
        : p(new tq::UnixAppProperties(td::String(vendor), td::String(app)))
    {
    }
    // The store is ended through release() rather than delete, the way the interface hands it
    // back.
    ~Store() { p->release(); }
    tq::UnixAppProperties* operator->() const { return p; }
    tq::UnixAppProperties* p;
};

// A temporary folder made the home folder.
struct Home
{
    // folder is declared before home, so it is built first and its path exists by the time HOME is
    // set to it.
    explicit Home(const char* tag)
        : folder(tag)
        , home("HOME", folder.path().c_str())
    {
    }
    // The file a store uses: <home>/Library/Application Support/<vendor>/<app>.plist, for example
    // .../Vendor/App.plist with the defaults.
    fs::path plist(const char* vendor = "Vendor", const char* app = "App") const
    {
        return folder.path() / "Library/Application Support" / vendor / (std::string(app) + ".plist");
    }
    TempFolder folder;
    EnvVar home;
};

// The fixed prologue every written file begins with; tests compare whole files, so any change to
// it fails them.
const std::string header = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                           "<plist version=\"1.0\">\n";

// Builds the exact text the store writes for a non-empty dictionary; dictContent carries its own
// leading newline and tabs for each entry.
std::string plist(const std::string& dictContent) { return header + "\t<dict>" + dictContent + "\n\t</dict>\n</plist>"; }

TEST(AppProperties, WritesNestedGroupsAndReadsThemBack)
{
    Home home("props_exact");
    {
        Store store;
        store->setKeyValue("w", td::Variant(static_cast<unsigned short>(7)));
        store->setKeyValue("h", td::Variant(false));
        store->setKeyValue("g/y", td::Variant(td::Date(2024, 2, 29)));
        store->setKeyValue("g/x", td::Variant(-3));
        store->setKeyValue("g/sub/t", td::Variant(td::Time(12, 34, 56, 789)));
        store->setKeyValue("g/sub/r", td::Variant(0.5));
        // Set and then deleted before the save, so it must be missing from the file and from the
        // reload.
        store->setKeyValue("deleted", td::Variant(5));
        store->setKeyValue("b", td::Variant(true));
        store->setKeyValue("a", td::Variant("x & <y> \"q\" 'z'"));
        // A colour value: the expected file has no entry for it, and the reload does not count it.
        store->setKeyValue("skipped", td::Variant(td::Color {1, 2, 3, 4}));
        EXPECT_TRUE(store->deleteKey("deleted"));
        EXPECT_TRUE(store->save());
    }
    // Slashed keys become nested dictionaries, and each level is sorted by key (a, b, g, h, w;
    // inside g: sub, x, y). The five XML special characters are escaped, and the time is written
    // with a four-digit fraction, 789 as 0789.
    const std::string expected = plist("\n\t\t<key>a</key>"
                                       "\n\t\t<string>x &amp; &lt;y&gt; &quot;q&quot; &apos;z&apos;</string>"
                                       "\n\t\t<key>b</key>"
                                       "\n\t\t<true/>"
                                       "\n\t\t<key>g</key>"
                                       "\n\t\t<dict>"
                                       "\n\t\t\t<key>sub</key>"
                                       "\n\t\t\t<dict>"
                                       "\n\t\t\t\t<key>r</key>"
                                       "\n\t\t\t\t<real>0.5</real>"
                                       "\n\t\t\t\t<key>t</key>"
                                       "\n\t\t\t\t<time>12:34:56.0789</time>"
                                       "\n\t\t\t</dict>"
                                       "\n\t\t\t<key>x</key>"
                                       "\n\t\t\t<integer>-3</integer>"
                                       "\n\t\t\t<key>y</key>"
                                       "\n\t\t\t<date>2024-02-29</date>"
                                       "\n\t\t</dict>"
                                       "\n\t\t<key>h</key>"
                                       "\n\t\t<false/>"
                                       "\n\t\t<key>w</key>"
                                       "\n\t\t<integer>7</integer>");
    EXPECT_EQ(readFile(home.plist()), expected);

    Store reloaded;
    // Ten keys were set; "deleted" and the unwritten colour leave 8.
    EXPECT_EQ(reloaded->getNoOfKeys(), 8u);
    EXPECT_STREQ(reloaded->getKeyValue("a", td::Variant("")).strVal().c_str(), "x & <y> \"q\" 'z'");
    EXPECT_TRUE(reloaded->getValue<bool>("b", false));
    EXPECT_FALSE(reloaded->getValue<bool>("h", true));
    EXPECT_EQ(reloaded->getKeyValue("g/x", td::Variant(0)).i4Val(), -3);
    EXPECT_EQ(reloaded->getKeyValue("g/y", td::Variant(td::Date())).dateVal(), td::Date(2024, 2, 29));
    EXPECT_EQ(reloaded->getKeyValue("g/sub/t", td::Variant(td::Time())).timeVal(), td::Time(12, 34, 56, 789));
    EXPECT_EQ(reloaded->getKeyValue("g/sub/r", td::Variant(0.0)).r8Val(), 0.5);
    // Integers come back as int4; the word default converts them.
    EXPECT_EQ(reloaded->getKeyValue("w", td::Variant(static_cast<unsigned short>(0))).wordVal(), 7);
    // A deleted key was not written, so its read falls back to the default -1.
    EXPECT_EQ(reloaded->getKeyValue("deleted", td::Variant(-1)).i4Val(), -1);

    // Nothing changed since the load: save writes nothing (the file's time stays).
    fs::remove(home.plist());
    EXPECT_TRUE(reloaded->save());
    EXPECT_FALSE(fs::exists(home.plist()));
}

TEST(AppProperties, EmptyStoreWritesAnEmptyDictionary)
{
    Home home("props_empty");
    Store store;
    EXPECT_TRUE(store->save()) << "an unloaded store always writes";
    EXPECT_EQ(readFile(home.plist()), header + "\t<dict/>\n</plist>");
    // An empty store gives an empty text listing.
    EXPECT_TRUE(store->toString().isEmpty());
}

TEST(AppProperties, ConvertValue)
{
    using tq::AppProperties;
    // convertValue returns the stored value converted to the type of the default, or the default
    // itself when that conversion is not supported.
    auto convert = [](const td::Variant& stored, const td::Variant& def) { return AppProperties::convertValue(stored, def); };
    const td::Variant int4(0x12345678), uint4(0xFFFFFFFEu), text("2024-02-30");

    // An int4 keeps its low bits in a smaller type: 0x12345678 gives 0x78 as a byte and 0x5678 as
    // a word.
    EXPECT_EQ(convert(int4, td::Variant(static_cast<unsigned char>(1))).byteVal(), 0x78);
    EXPECT_EQ(convert(td::Variant(static_cast<unsigned char>(9)), td::Variant(static_cast<unsigned char>(1))).byteVal(), 9);
    EXPECT_EQ(convert(uint4, td::Variant(static_cast<unsigned char>(1))).byteVal(), 0xFE);
    EXPECT_EQ(convert(int4, td::Variant(static_cast<unsigned short>(1))).wordVal(), 0x5678);
    EXPECT_EQ(convert(uint4, td::Variant(static_cast<unsigned short>(1))).wordVal(), 1) << "only int4 converts";
    // int4 and uint4 reinterpret each other's bits: -2 and 0xFFFFFFFE map onto each other.
    EXPECT_EQ(convert(td::Variant(-2), td::Variant(0u)).u4Val(), 0xFFFFFFFEu);
    EXPECT_EQ(convert(uint4, td::Variant(0)).i4Val(), -2);
    // Double to float rounds to nearest; -1e300 lies beyond the float range and becomes negative
    // infinity.
    EXPECT_EQ(convert(td::Variant(0.1), td::Variant(0.0f)).r4Val(), 0.1f);
    EXPECT_EQ(convert(td::Variant(-1e300), td::Variant(0.0f)).r4Val(), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(convert(td::Variant(0.1f), td::Variant(0.0)).r8Val(), double(0.1f));
    EXPECT_EQ(convert(int4, td::Variant(1.5)).r8Val(), 1.5) << "no conversion from integers";
    EXPECT_STREQ(convert(int4, td::Variant("def")).strVal().c_str(), "def");
    // The day 30 in February is clamped to the month's last day, 29 in 2024. Empty text gives the
    // date value 0, not the default.
    EXPECT_EQ(convert(text, td::Variant(td::Date())).dateVal(), td::Date(2024, 2, 29));
    EXPECT_EQ(convert(td::Variant(""), td::Variant(td::Date(2000, 1, 1))).dateVal().getValue(), 0u);
    EXPECT_EQ(convert(td::Variant("7:8"), td::Variant(td::Time())).timeVal(), td::Time(7, 8, 0, 0));
    // Each field over its range is clamped to its maximum, giving 23:59:59 with the four-digit
    // fraction 9999.
    EXPECT_EQ(convert(td::Variant("25:61:61.12345"), td::Variant(td::Time())).timeVal(), td::Time(23, 59, 59, 9999));
    // An int4 is not converted to bool; the default false comes back.
    EXPECT_FALSE(convert(td::Variant(1), td::Variant(false)).boolVal());

    // Defaults of types the store does not read come back unchanged.
    EXPECT_EQ(convert(int4, td::Variant(7LL)).li8Val(), 7);
    EXPECT_EQ(convert(int4, td::Variant(static_cast<short>(3))).i2Val(), 3);
    // A default of no type gives a result of no type.
    EXPECT_EQ(convert(int4, td::Variant()).getType(), td::none);
}

TEST(AppProperties, DeletedKeysAndGroups)
{
    Home home("props_delete");
    Store store;
    // "solo" is both a key and the prefix of "solo/child", to test group deletion against key
    // deletion.
    for (const char* key : {"grp/a", "grp/b/c", "grp2/x", "solo", "solo/child"})
        store->setKeyValue(key, td::Variant(1));
    EXPECT_EQ(store->getNoOfKeys(), 5u);

    // "grp" is not a key itself, so every key under "grp/" goes: the count drops from 5 to 3.
    EXPECT_TRUE(store->deleteKey("grp"));
    EXPECT_EQ(store->getNoOfKeys(), 3u);
    EXPECT_EQ(store->getKeyValue("grp/a", td::Variant(-1)).i4Val(), -1);
    EXPECT_EQ(store->getKeyValue("grp/b/c", td::Variant(-1)).i4Val(), -1);
    EXPECT_EQ(store->getKeyValue("grp2/x", td::Variant(-1)).i4Val(), 1);

    EXPECT_TRUE(store->deleteKey("solo")) << "an existing key is only that key";
    EXPECT_EQ(store->getKeyValue("solo/child", td::Variant(-1)).i4Val(), 1);
    EXPECT_FALSE(store->deleteKey("nothing"));
    // A trailing slash names the group, removing grp2/x and leaving only solo/child live.
    EXPECT_TRUE(store->deleteKey("grp2/"));
    EXPECT_EQ(store->getNoOfKeys(), 1u);

    // Deleted entries are still listed by toString.
    EXPECT_STREQ(store->toString().c_str(), "grp/a:1\ngrp/b/c:1\ngrp2/x:1\nsolo:1\nsolo/child:1\n");

    // Setting a deleted key brings it back. The file then holds grp with only a, and solo only as
    // a group holding child, since the key solo stays deleted.
    store->setKeyValue("grp/a", td::Variant(2));
    EXPECT_EQ(store->getKeyValue("grp/a", td::Variant(-1)).i4Val(), 2);
    ASSERT_TRUE(store->save());
    EXPECT_EQ(readFile(home.plist()), plist("\n\t\t<key>grp</key>\n\t\t<dict>\n\t\t\t<key>a</key>\n\t\t\t<integer>2</integer>"
                                            "\n\t\t</dict>\n\t\t<key>solo</key>\n\t\t<dict>\n\t\t\t<key>child</key>"
                                            "\n\t\t\t<integer>1</integer>\n\t\t</dict>"));
}

TEST(AppProperties, FailedSaveKeepsTheChanges)
{
    Home home("props_failed");
    // The store loads k = 1 from this file when it is constructed.
    writeFile(home.plist(), plist("\n\t\t<key>k</key>\n\t\t<integer>1</integer>"));
    Store store;
    EXPECT_EQ(store->getKeyValue("k", td::Variant(0)).i4Val(), 1);
    store->setKeyValue("k", td::Variant(2));

    // A folder where the file should be: the file cannot be opened.
    fs::remove(home.plist());
    fs::create_directory(home.plist());
    EXPECT_FALSE(store->save());

    // With the folder gone, the same store saves the change it kept, 2.
    fs::remove(home.plist());
    EXPECT_TRUE(store->save());
    EXPECT_EQ(readFile(home.plist()), plist("\n\t\t<key>k</key>\n\t\t<integer>2</integer>"));
}

// A store of count keys "k<number>" whose values are all the text.
void fill(Store& store, int count, const char* text)
{
    for (int i = 0; i < count; ++i)
        store->setKeyValue(td::String(testsupport::numbered("k", i).c_str()), td::Variant(text));
}

// The names in a folder, sorted.
std::vector<std::string> entries(const fs::path& folder)
{
    std::vector<std::string> names;
    // directory_iterator gives entries in no set order, hence the sort before comparing.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A process killed at any moment of a save leaves the old store or the new one, whole. A child
// saves the store; the parent kills it at moments spread over the time a whole save takes.
TEST(AppProperties, SaveKilledAtAnyMomentLeavesTheOldOrTheNewStore)
{
    using std::chrono::microseconds;
    Home home("props_kill");
    // Many keys make the file large, so a save lasts long enough to be killed at many points
    // inside it.
    constexpr int count = 20000;
    {
        Store old;
        fill(old, count, "old");
        ASSERT_TRUE(old->save());
    }
    const std::string oldText = readFile(home.plist());
    Store pending;
    // pending loads the old file's 20000 keys on construction; fill then changes every value, so
    // the whole file must be rewritten.
    ASSERT_EQ(pending->getNoOfKeys(), unsigned(count));
    fill(pending, count, "new value");

    // The time from the fork to the end of the child, killed after the delay when kill is set.
    auto saveInChild = [&](microseconds delay, bool kill) {
        const auto start = std::chrono::steady_clock::now();
        // The child works on its own copy of pending and saves it. _exit ends it without running
        // destructors, so the child never releases the copied store.
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(pending->save() ? 0 : 1);
        if (kill)
        {
            std::this_thread::sleep_for(delay);
            ::kill(child, SIGKILL);
        }
        ::waitpid(child, nullptr, 0);
        return std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - start);
    };
    // One uninterrupted save measures how long a whole save takes and yields the new text.
    const microseconds whole = saveInChild(microseconds(0), false);
    const std::string newText = readFile(home.plist());
    ASSERT_NE(newText.find("<string>new value</string>"), std::string::npos);

    constexpr int trials = 24;
    for (int i = 0; i < trials; ++i)
    {
        // Each trial starts again from the old file, so a trial's result depends only on its own
        // kill.
        writeFile(home.plist(), oldText);
        // Delays are spread evenly from 0 to the whole save time. With 24 trials, i = 0 kills at
        // once and i = 23 after the full measured time.
        const microseconds delay = whole * i / (trials - 1);
        saveInChild(delay, true);
        const std::string text = readFile(home.plist());
        // Any other content, such as a truncated file, fails the trial; the message gives the
        // delay and the file size.
        ASSERT_TRUE(text == oldText || text == newText)
            << "killed after " << delay.count() << " us of " << whole.count() << ": " << text.size() << " bytes";
    }
}

// A save whose writing fails part way (here past a file size limit) reports false and leaves the
// old file as it was, with no new file left beside it.
TEST(AppProperties, SaveFailingPartWayKeepsTheOldFile)
{
    Home home("props_fsize");
    {
        Store old;
        old->setKeyValue("k", td::Variant("old"));
        ASSERT_TRUE(old->save());
    }
    const std::string oldText = readFile(home.plist());
    Store pending;
    // 5000 entries, enough for the file to pass the 64 KiB limit set in the child.
    fill(pending, 5000, "new value");

    const pid_t child = ::fork();
    if (child == 0)
    {
        // Writes past 64 KiB fail with EFBIG instead of ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit {65536, 65536};
        // The exit code is inverted: the child exits 0 only when the save reports false, and 2
        // when the limit cannot be set.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        ::_exit(pending->save() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save reported success; 2: no file size limit";
    EXPECT_EQ(readFile(home.plist()), oldText);
    // Only App.plist is in the folder, so the failed save left no partial or temporary file beside
    // it.
    EXPECT_EQ(entries(home.plist().parent_path()), std::vector<std::string>({"App.plist"}));
}

// A store whose file is a link (settings kept in a linked folder) is saved into the link's target,
// and the link stays; a target that does not exist yet is created.
TEST(AppProperties, SaveThroughALinkReplacesItsTarget)
{
    Home home("props_link");
    const fs::path target = home.folder / "elsewhere" / "App.plist";
    writeFile(target, plist("\n\t\t<key>k</key>\n\t\t<integer>1</integer>"));
    fs::create_directories(home.plist().parent_path());
    // A relative link from <home>/Library/Application Support/Vendor/App.plist, three levels up to
    // <home>/elsewhere/App.plist.
    fs::create_symlink("../../../elsewhere/App.plist", home.plist());
    Store store;
    EXPECT_EQ(store->getKeyValue("k", td::Variant(0)).i4Val(), 1);
    store->setKeyValue("k", td::Variant(2));
    ASSERT_TRUE(store->save());
    EXPECT_TRUE(fs::is_symlink(home.plist()));
    EXPECT_EQ(readFile(target), plist("\n\t\t<key>k</key>\n\t\t<integer>2</integer>"));

    // The link now dangles. The save must create the target, readable and writable by its owner
    // only, and leave nothing else in its folder.
    fs::remove(target);
    store->setKeyValue("k", td::Variant(3));
    ASSERT_TRUE(store->save());
    EXPECT_TRUE(fs::is_symlink(home.plist()));
    EXPECT_EQ(readFile(target), plist("\n\t\t<key>k</key>\n\t\t<integer>3</integer>"));
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(entries(target.parent_path()), std::vector<std::string>({"App.plist"}));
}

TEST(AppProperties, SaveCreatesMissingFoldersAndExportWritesElsewhere)
{
    Home home("props_folders");
    ASSERT_FALSE(fs::exists(home.folder / "Library"));
    // A vendor name with a space, and no Library folder yet: the save must create the whole folder
    // chain.
    Store store("Acme Inc", "Tool");
    store->setKeyValue("k", td::Variant("v"));
    EXPECT_TRUE(store->save());
    EXPECT_TRUE(fs::is_regular_file(home.plist("Acme Inc", "Tool")));

    store->setKeyValue("k2", td::Variant("v2"));
    // Export writes <folder>/<vendor>/<app>.plist, creating missing folders, and leaves the
    // store's changes pending.
    EXPECT_TRUE(store->exportTo(home.folder / "export" / "deep"));
    const std::string exported = readFile(home.folder / "export" / "deep" / "Acme Inc" / "Tool.plist");
    EXPECT_NE(exported.find("<string>v2</string>"), std::string::npos);
    EXPECT_TRUE(store->save()) << "export leaves the modified marks";
    EXPECT_NE(readFile(home.plist("Acme Inc", "Tool")).find("<key>k2</key>"), std::string::npos);

    // With an empty vendor, export writes <folder>/<app>.plist directly.
    Store noVendor("", "Tool");
    EXPECT_TRUE(noVendor->exportTo(home.folder / "flat"));
    EXPECT_TRUE(fs::is_regular_file(home.folder / "flat" / "Tool.plist"));
    EXPECT_FALSE(noVendor->exportTo(home.folder / "flat" / "Tool.plist")) << "a file is in the way";
}

TEST(AppProperties, WithoutHomeNothingIsReadOrWritten)
{
    TempFolder cwd("props_nohome");
    const fs::path previous = fs::current_path();
    fs::current_path(cwd.path());
    // HOME is tried both unset (nullptr) and empty.
    for (const char* value : {static_cast<const char*>(nullptr), ""})
    {
        EnvVar home("HOME", value);
        Store store;
        store->setKeyValue("k", td::Variant(1));
        EXPECT_FALSE(store->save());
        // The failed save keeps the value in memory.
        EXPECT_EQ(store->getKeyValue("k", td::Variant(0)).i4Val(), 1);
    }
    EXPECT_TRUE(fs::is_empty(cwd.path()));
    fs::current_path(previous);
}

TEST(AppProperties, RealsRoundTripUnderADecimalCommaLocale)
{
    // The current locale name is copied into a std::string, because the text setlocale returns may
    // be overwritten by the next call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    Home home("props_reals");
    {
        Store store;
        store->setKeyValue("a", td::Variant(0.1));
        store->setKeyValue("b", td::Variant(1.0 / 3.0));
        store->setKeyValue("c", td::Variant(1.0f / 3.0f));
        store->setKeyValue("d", td::Variant(-2.5e-300));
        EXPECT_TRUE(store->save());
    }
    const std::string file = readFile(home.plist());
    // The test locale is restored before the checks, so other tests do not run under it.
    std::setlocale(LC_ALL, previous.c_str());
    // Reals are written with a dot and with the fewest digits that read back exactly: 0.1, sixteen
    // digits for 1/3 as a double.
    EXPECT_NE(file.find("<real>0.1</real>"), std::string::npos) << file;
    EXPECT_NE(file.find("<real>0.3333333333333333</real>"), std::string::npos) << file;
    EXPECT_NE(file.find("<real>0.33333334</real>"), std::string::npos) << "single precision needs 8 digits";
    EXPECT_EQ(file.find(','), std::string::npos) << file;

    // Reading back under the comma locale must still parse the dot-separated reals.
    ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8"));
    Store store;
    const double a = store->getKeyValue("a", td::Variant(0.0)).r8Val();
    const double b = store->getKeyValue("b", td::Variant(0.0)).r8Val();
    const float a4 = store->getKeyValue("a", td::Variant(0.0f)).r4Val();
    const float c4 = store->getKeyValue("c", td::Variant(0.0f)).r4Val();
    const double d = store->getKeyValue("d", td::Variant(0.0)).r8Val();
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(a, 0.1);
    EXPECT_EQ(b, 1.0 / 3.0);
    // The double 0.1 stored as "a" and read with a float default gives 0.1f.
    EXPECT_EQ(a4, 0.1f);
    EXPECT_EQ(c4, 1.0f / 3.0f);
    EXPECT_EQ(d, -2.5e-300);
}

TEST(AppProperties, ReaderAcceptsEveryValueElement)
{
    Home home("props_reader");
    // The file holds empty nested dictionaries, a duplicate key "s", an integer above the int4
    // range, and an integer with a trailing junk suffix. It also holds <bool> elements, <data>
    // padded with whitespace, an impossible date and a short time.
    writeFile(home.plist(), plist("\n<key>empty</key><dict/>"
                                  "\n<key>e2</key><dict><key>inner</key><dict></dict></dict>"
                                  "\n<key>s</key><string>text</string>"
                                  "\n<key>big</key><integer>99999999999</integer>"
                                  "\n<key>neg</key><integer>-12abc</integer>"
                                  "\n<key>r</key><real>2.5</real>"
                                  "\n<key>b1</key><bool>True</bool>"
                                  "\n<key>b2</key><bool>yes</bool>"
                                  "\n<key>d</key><data>\n\t  abc  \n</data>"
                                  "\n<key>dt</key><date>2024-02-30</date>"
                                  "\n<key>tm</key><time>1:2:3.4</time>"
                                  "\n<key>s</key><string>later</string>"
                                  "\n<key>after</key><true/>"));
    Store store;
    // Ten value keys, with the duplicate "s" counted once; empty dictionaries add no keys.
    EXPECT_EQ(store->getNoOfKeys(), 10u);
    EXPECT_STREQ(store->getKeyValue("s", td::Variant("")).strVal().c_str(), "later");
    // 99999999999 is clamped to the int4 maximum, and "-12abc" reads as its leading number, -12.
    EXPECT_EQ(store->getKeyValue("big", td::Variant(0)).i4Val(), 2147483647);
    EXPECT_EQ(store->getKeyValue("neg", td::Variant(0)).i4Val(), -12);
    EXPECT_EQ(store->getKeyValue("r", td::Variant(0.0f)).r4Val(), 2.5f);
    EXPECT_TRUE(store->getValue<bool>("b1", false));
    // <bool>True</bool> reads as true; "yes" does not.
    EXPECT_FALSE(store->getValue<bool>("b2", true));
    // The whitespace around the data text is trimmed, leaving "abc".
    EXPECT_STREQ(store->getKeyValue("d", td::Variant("")).strVal().c_str(), "abc");
    EXPECT_EQ(store->getKeyValue("dt", td::Variant(td::Date())).dateVal(), td::Date(2024, 2, 29));
    EXPECT_EQ(store->getKeyValue("tm", td::Variant(td::Time())).timeVal(), td::Time(1, 2, 3, 4));
    EXPECT_TRUE(store->getValue<bool>("after", false)) << "keys after an empty nested dictionary";
}

TEST(AppProperties, ReaderStopsAtAFaultKeepingWhatItRead)
{
    struct Case
    {
        const char* what;
        std::string file;
    };
    // Each file has a fault after key "a" and before key "z". The reader keeps "a", read before
    // the fault, and drops "z".
    const Case cases[] = {
        {"value element out of place", plist("<key>a</key><integer>1</integer><integer>2</integer><key>z</key><true/>")},
        {"unknown value element", plist("<key>a</key><integer>1</integer><key>x</key><array/><key>z</key><true/>")},
        {"key without value", plist("<key>a</key><integer>1</integer><key>z</key>")},
        {"inner fault", plist("<key>a</key><integer>1</integer><key>g</key><dict><string/></dict><key>z</key><true/>")},
    };
    for (const Case& c : cases)
    {
        Home home("props_fault");
        writeFile(home.plist(), c.file);
        Store store;
        EXPECT_EQ(store->getKeyValue("a", td::Variant(0)).i4Val(), 1) << c.what;
        EXPECT_FALSE(store->getValue<bool>("z", false)) << c.what;
        // Not loaded: the next save writes even without changes.
        fs::remove(home.plist());
        EXPECT_TRUE(store->save()) << c.what;
        EXPECT_TRUE(fs::exists(home.plist())) << c.what;
    }

    // Four files with no key to read: an empty dictionary, a dictionary outside a plist element,
    // an array before the dictionary, and text that is not XML.
    for (const std::string& frame : {header + "<dict/></plist>", std::string("<?xml version=\"1.0\"?><dict/>"),
                                     header + "<array/><dict><key>a</key><true/></dict></plist>", std::string("not xml")})
    {
        Home home("props_frame");
        writeFile(home.plist(), frame);
        Store store;
        EXPECT_EQ(store->getNoOfKeys(), 0u) << frame;
    }
}

TEST(AppProperties, ToolBarLabelVisibility)
{
    Home home("props_toolbar");
    Store store;
    using T = tq::IAppProperties;
    // With nothing stored, the report toolbar gives the default; a set stores a bool under
    // reportToolBarKey.
    EXPECT_TRUE(store->getTBLabelVisibility(T::ReportToolBar, true));
    store->setTBLabelVisibility(T::ReportToolBar, false);
    EXPECT_FALSE(store->getTBLabelVisibility(T::ReportToolBar, true));
    EXPECT_FALSE(store->getValue<bool>(tq::AppProperties::reportToolBarKey, true));

    // Without an application object the main toolbar has no store; other types are ignored.
    store->setTBLabelVisibility(T::MainToolBar, false);
    store->setTBLabelVisibility(static_cast<T::ToolBarType>(7), false);
    EXPECT_TRUE(store->getTBLabelVisibility(T::MainToolBar, true));
    EXPECT_TRUE(store->getTBLabelVisibility(static_cast<T::ToolBarType>(7), true));
    // Only the report toolbar's key was stored.
    EXPECT_EQ(store->getNoOfKeys(), 1u);

    store->setValue<bool>(td::String("flag"), true);
    EXPECT_TRUE(store->getValue<bool>("flag", false));
    // A value of no type is not stored: the count stays 2, the flag plus the toolbar key.
    store->setKeyValue("invalid", td::Variant());
    EXPECT_EQ(store->getNoOfKeys(), 2u);
}

TEST(AppProperties, FactoryMakesALoadedStore)
{
    Home home("props_factory");
    writeFile(home.plist("V", "A"), plist("<key>k</key><string>v</string>"));
    // The factory returns a store already loaded from <home>/Library/Application
    // Support/V/A.plist; the caller ends it with release().
    tq::IAppProperties* props = tq::IAppProperties::getProperties(td::String("V"), td::String("A"));
    EXPECT_STREQ(props->getKeyValue("k", td::Variant("")).strVal().c_str(), "v");
    EXPECT_STREQ(props->toString().c_str(), "k:v\n");
    props->release();
}
} // namespace
