/*
 * Checks the logging entry points and TxtOutFile. The Logger helpers record types 0, 1 and 2 for
 * info, warning and error together with their texts. Without an Application object, every lookup
 * returns null, and the log calls can run at any level without effect. TxtOutFile must replace an
 * existing file's content, accept numbers and several string types, and tolerate a path it cannot
 * open.
 */
#include "appenv/Application.h"
#include "appenv/LogFunctions.h"
#include "appenv/TxtOutFile.h"
#include "support/RecordingLogger.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{
TEST(LogFunctions, LoggerHelpersPassTypeAndTexts)
{
    testsupport::RecordingLogger log;
    log.showInfo("src", "info");
    log.showWarning("src", "warning");
    // Null source and message are accepted; the recorded message then reads as empty.
    log.showError(nullptr, nullptr);
    ASSERT_EQ(log.entries.size(), 3u);
    EXPECT_EQ(log.entries[0].type, 0);
    EXPECT_EQ(log.entries[0].source, "src");
    EXPECT_EQ(log.entries[0].message, "info");
    EXPECT_EQ(log.entries[1].type, 1);
    EXPECT_EQ(log.entries[2].type, 2);
    EXPECT_EQ(log.entries[2].message, "");
}

TEST(LogFunctions, WithoutApplicationNothingIsReached)
{
    EXPECT_EQ(tq::pApp(), nullptr);
    EXPECT_EQ(tq::getApplicationSettings(), nullptr);
    EXPECT_EQ(tq::getLogger(), nullptr);
    EXPECT_EQ(tq::getLoggerC(), nullptr);
    // The log level starts at 0, and the test sets it back to 0 at the end so later tests see the
    // same starting level.
    EXPECT_EQ(tq::s_logLevel, 0u);
    tq::logError("src", "dropped", 0);
    tq::setLogLevel(1);
    EXPECT_EQ(tq::s_logLevel, 1u);
    tq::logInfo("src", "no logger", 0);
    tq::logWarning("src", "no logger", 0);
    tq::logError("src", "no logger", 0);
    tq::setLogLevel(0);
}

TEST(TxtOutFile, ReplacesTheFileAndReportsOpening)
{
    testsupport::TempFolder tmp("txtout");
    const auto path = tmp / "out.log";
    // The old content is longer than the new, so the exact comparison below also shows that the
    // file was truncated.
    std::ofstream(path) << "old content that is longer";
    {
        tq::TxtOutFile file {td::String(path)};
        ASSERT_TRUE(file.isOpen());
        file << "line " << 42 << td::String(" and ") << std::string("more\n");
        file.flush();
        EXPECT_TRUE(file.isGood());
    }
    std::stringstream s;
    s << std::ifstream(path).rdbuf();
    EXPECT_EQ(s.str(), "line 42 and more\n");

    tq::TxtOutFile missing {td::String(tmp / "no" / "such" / "file.log")};
    EXPECT_FALSE(missing.isOpen());
    // The test only requires that writing to and flushing a file that never opened both return.
    missing << "ignored";
    missing.flush();
}
} // namespace
