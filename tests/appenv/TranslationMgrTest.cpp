/*
 * Checks the translation managers, which hash a language and a table name into a key, read an XML
 * table of item ids and translations from a language subfolder of an application folder, and look
 * texts up by that key. A load gives the key whether or not the file was read. A table once read
 * is kept and not read again, while a missing or unparsable file is tried again on the next load.
 * Lookups that find nothing hand back the caller's own pointer or string. The tq free functions
 * give nothing when no application is set up.
 */
#include "appenv/TranslationMgrBase.h"
#include "appenv/Translations.h"
#include "support/TestApplication.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
using tq::_DPTR;
using tq::_NTR;
using Texts = tq::TranslationMgrBase<_NTR>;
using Presentation = tq::TranslationMgrBase<_DPTR>;

// tableKey hashes the language bytes followed by the name bytes, so ("en", "main") equals textKey
// over the six bytes "enmain"; both manager instances hash the same way.
TEST(TranslationKeysTest, FnvHashes)
{
    EXPECT_EQ(Texts::tableKey("en", "main"), 0xEC5434C3u);
    EXPECT_EQ(Texts::tableKey("en", "main"), Texts::textKey("enmain", 6));
    EXPECT_EQ(Presentation::tableKey("en", "main"), 0xEC5434C3u);
    EXPECT_NE(Texts::tableKey("de", "main"), Texts::tableKey("en", "main"));
    EXPECT_EQ(Texts::textKey("", 0), 0x811C9DC5u);
    EXPECT_EQ(Texts::textKey("a", 1), 0xE40C292Cu);
    // Null parts count as empty strings: two nulls hash like zero bytes, and a null language
    // hashes like "".
    EXPECT_EQ(Texts::tableKey(nullptr, nullptr), 0x811C9DC5u);
    EXPECT_EQ(Texts::tableKey(nullptr, "main"), Texts::tableKey("", "main"));
}

// The managers read their tables from the application's folders: an application whose
// executable's folder has the "GUI" folder, so that its resource folders lie beside it.
class TranslationFileTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, which this list relies on: _exe must hold the path
    // before _argv points at its characters, and _argv must be filled before _app takes it.
    TranslationFileTest()
        : _where("translations")
        , _exe(_where.executable.string())
        , _argv {_exe.c_str(), nullptr}
        , _app(1, _argv)
    {
        std::filesystem::create_directories(_where.bin / "GUI");
        // The application's language becomes "en", which the load without a language relies on
        // later.
        _app.init(td::String("en"), 0x7E);
    }

    // The files of the manager are written into its folder.
    template <class MANAGER>
    void useFolderOf(const MANAGER& manager)
    {
        // The manager's folder type number picks the application folder its tables come from.
        // ASSERT in a void helper leaves only the helper, but the failure is still recorded for
        // the test.
        _folder = _app.getFSPath(static_cast<fo::FolderType>(manager.getFolderType()));
        ASSERT_FALSE(_folder.empty());
    }

    void write(const std::string& language, const std::string& name, const std::string& items)
    {
        ASSERT_FALSE(_folder.empty());
        std::filesystem::create_directories(_folder / language);
        // Each write truncates, so a later write with the same language and name replaces the
        // whole table; the items go inside a single texts element.
        std::ofstream(_folder / language / (name + ".xml"), std::ios::binary | std::ios::trunc)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<texts>" << items << "</texts>";
    }

    testsupport::AppSurroundings _where;
    std::string _exe;
    const char* _argv[2];
    testsupport::TestApplication _app;
    std::filesystem::path _folder;
};

TEST_F(TranslationFileTest, TableIsReadOnceAndLooksUpTexts)
{
    // Of the elements written, three become entries: Open, Close with its later value, and Empty
    // with a blank text. An item without tr, one without id, and an element not named item are not
    // kept.
    Texts texts(7);
    useFolderOf(texts);
    write("de", "main",
          "<item id=\"Open\" tr=\"Öffnen\"/>"
          "<item id=\"Close\" tr=\"Zu\"/><item id=\"Close\" tr=\"Schließen\"/>" // the later one wins
          "<item id=\"NoTranslation\"/><item tr=\"no id\"/>"
          "<entry id=\"Save\" tr=\"Speichern\"/>"
          "<item id=\"Empty\" tr=\"\"/>");
    EXPECT_EQ(texts.getFolderType(), 7u);
    const unsigned key = texts.loadTranslation("main", "de");
    EXPECT_EQ(key, Texts::tableKey("de", "main"));
    ASSERT_NE(texts.getTable(key), nullptr);
    EXPECT_EQ(texts.getTable(key)->size(), 3u);

    std::size_t length = 99;
    EXPECT_STREQ(texts.trc(key, "Open", length), "Öffnen");
    // The length counts UTF-8 bytes, so the two-byte Ö makes it 7 for six letters.
    EXPECT_EQ(length, std::strlen("Öffnen"));
    EXPECT_STREQ(texts.trc(key, "Close", length), "Schließen");
    EXPECT_STREQ(texts.trc(key, "Empty", length), "");
    EXPECT_EQ(length, 0u);

    // Without a translation the given pointer comes back and the length stays.
    length = 42;
    const char* save = "Save";
    EXPECT_EQ(texts.trc(key, save, length), save);
    const char* none = "NoTranslation";
    EXPECT_EQ(texts.trc(key, none, length), none);
    // A key for a table that was never loaded behaves like a missing entry.
    EXPECT_EQ(texts.trc(Texts::tableKey("de", "other"), save, length), save);
    EXPECT_EQ(length, 42u);
    // A null id gives null.
    EXPECT_EQ(texts.trc(key, nullptr, length), nullptr);

    // Report texts set the length to the text's own first.
    const td::String open("Open");
    const td::String unknown("Unknown");
    EXPECT_STREQ(texts.trcRep(key, open, length), "Öffnen");
    EXPECT_EQ(length, std::strlen("Öffnen"));
    EXPECT_EQ(texts.trcRep(key, unknown, length), unknown.c_str());
    // 7 is the length of "Unknown", the text handed back.
    EXPECT_EQ(length, 7u);

    // A second load does not read the file again.
    write("de", "main", "<item id=\"Save\" tr=\"Speichern\"/>");
    EXPECT_EQ(texts.loadTranslation("main", "de"), key);
    // The rewritten file would translate Save. It stays untranslated and Open still resolves, so
    // the cached table was used.
    EXPECT_EQ(texts.trc(key, save, length), save);
    EXPECT_STREQ(texts.trc(key, "Open", length), "Öffnen");

    // The same name in another language is another table.
    write("hr", "main", "<item id=\"Open\" tr=\"Otvori\"/>");
    const unsigned hr = texts.loadTranslation("main", "hr");
    EXPECT_NE(hr, key);
    EXPECT_STREQ(texts.trc(hr, "Open", length), "Otvori");
}

TEST_F(TranslationFileTest, MissingOrBrokenFileIsTriedAgain)
{
    Texts texts(6);
    useFolderOf(texts);
    // A missing file still gives the computed key, but no table is stored.
    const unsigned key = texts.loadTranslation("report", "en");
    EXPECT_EQ(key, Texts::tableKey("en", "report"));
    EXPECT_EQ(texts.getTable(key), nullptr);

    std::filesystem::create_directories(_folder / "en");
    // The item and texts elements are left unclosed, so the file does not parse and again no table
    // is stored; the next load reads the file once more.
    std::ofstream(_folder / "en" / "report.xml") << "<?xml version=\"1.0\"?><texts><item id=\"a\" tr=\"b\">";
    EXPECT_EQ(texts.loadTranslation("report", "en"), key);
    EXPECT_EQ(texts.getTable(key), nullptr);

    write("en", "report", "<item id=\"Total\" tr=\"Sum\"/>");
    EXPECT_EQ(texts.loadTranslation("report", "en"), key);
    ASSERT_NE(texts.getTable(key), nullptr);
    std::size_t length = 0;
    EXPECT_STREQ(texts.trc(key, "Total", length), "Sum");

    // Without a language the application's language is used.
    write("en", "plain", "<item id=\"x\" tr=\"y\"/>");
    // "en" from the fixture fills in, giving the same key as an explicit "en".
    const unsigned plain = texts.loadTranslation("plain", nullptr);
    EXPECT_EQ(plain, Texts::tableKey("en", "plain"));
    EXPECT_NE(texts.getTable(plain), nullptr);
}

TEST_F(TranslationFileTest, LabelsAndToolTips)
{
    // Presentation tables also carry a label and a tool tip for each item, read from the lbl and
    // toolTip attributes and loaded with loadDPTranslation.
    Presentation dp(5);
    useFolderOf(dp);
    write("en", "grid",
          "<item id=\"qty\" tr=\"Quantity\" lbl=\"Qty\" toolTip=\"Number of pieces\"/>"
          "<item id=\"price\" tr=\"Price\"/>");
    const unsigned key = dp.loadDPTranslation("grid", "en");
    td::String label("old label");
    td::String toolTip("old tip");

    const td::String qty("qty");
    // trsDP returns the translation and overwrites both output strings.
    EXPECT_EQ(dp.trsDP(key, qty, label, toolTip), "Quantity");
    EXPECT_EQ(label, "Qty");
    EXPECT_EQ(toolTip, "Number of pieces");

    // An item without "lbl" and "toolTip" gives empty ones.
    EXPECT_EQ(dp.trsDP(key, td::String("price"), label, toolTip), "Price");
    EXPECT_TRUE(label.isEmpty());
    EXPECT_TRUE(toolTip.isEmpty());

    // Without a translation the given string comes back, label and tool tip cleared.
    label = "x";
    toolTip = "y";
    const td::String other("other");
    // Comparing addresses shows the very reference passed in comes back, not a copy.
    EXPECT_EQ(&dp.trsDP(key, other, label, toolTip), &other);
    EXPECT_TRUE(label.isEmpty());
    EXPECT_TRUE(toolTip.isEmpty());

    // The menu form: a NUL-terminated text with its length.
    std::size_t length = 7;
    // The length becomes the translation's byte length, 8 for "Quantity", in place of the 7 put
    // in.
    EXPECT_STREQ(dp.trsDP(key, "qty", length, label, toolTip), "Quantity");
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(label, "Qty");
    length = 7;
    const char* missing = "missing";
    // On a miss the pointer and the length stay as given, but the label and the tool tip are still
    // cleared.
    EXPECT_EQ(dp.trsDP(key, missing, length, label, toolTip), missing);
    EXPECT_EQ(length, 7u);
    EXPECT_TRUE(label.isEmpty());
    EXPECT_TRUE(toolTip.isEmpty());
    EXPECT_EQ(dp.trsDP(key, static_cast<const char*>(nullptr), length, label, toolTip), nullptr);
}

TEST(TranslationsTest, WithoutAnApplicationNothingIsTranslated)
{
    // With no application set up, the tq free functions return key 0, null texts and an empty
    // string, and leave the length untouched.
    EXPECT_EQ(tq::loadTranslation("main", "en"), 0u);
    EXPECT_EQ(tq::loadRepTranslation("main", "en"), 0u);
    EXPECT_EQ(tq::loadDPTranslation("main", "en"), 0u);
    EXPECT_EQ(tq::loadMenuTranslation("main", "en"), 0u);
    std::size_t length = 3;
    td::String label("l");
    td::String toolTip("t");
    EXPECT_EQ(tq::trc(0xEC5434C3u, "Open", length), nullptr);
    EXPECT_EQ(tq::trc(0xEC5434C3u, nullptr, length), nullptr);
    EXPECT_EQ(tq::trcRep(0xEC5434C3u, td::String("Open"), length), nullptr);
    EXPECT_EQ(tq::trcMenu(0xEC5434C3u, "Open", length, label, toolTip), nullptr);
    EXPECT_EQ(tq::trcMenu(0xEC5434C3u, nullptr, length, label, toolTip), nullptr);
    EXPECT_EQ(length, 3u);
    EXPECT_TRUE(tq::trsDP(0xEC5434C3u, td::String("Open"), label, toolTip).isEmpty());

    // A manager of its own has no folder to read from without application settings.
    Texts texts(7);
    // The manager still computes the key, the same value as tableKey("en", "main"), but it has no
    // file to read.
    EXPECT_EQ(texts.loadTranslation("main", "en"), 0xEC5434C3u);
    EXPECT_EQ(texts.getTable(0xEC5434C3u), nullptr);
}

} // namespace
