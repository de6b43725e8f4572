#include "modelapi/ConsoleLogger.h"
#include "modelapi/Globals.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(ModelApiGlobals, ConsoleLoggerIsTheProcessWideLog)
{
    sc::ILog* log = sc::getConsoleLogger();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log, static_cast<sc::ILog*>(&globals::s_consoleLog));
    EXPECT_EQ(sc::getConsoleLogger(), log);
    EXPECT_EQ(log->getNoOfErrors(), 0u);

    // No line offset and no translation function: lines and keys print as they are given, a
    // key with its arguments after it.
    testing::internal::CaptureStdout();
    log->add(sc::ILog::LE{"abc", 3, 5}, sc::ILog::Warning);
    log->translateAndAdd("@ET.LabelAfterOperand", 4, 2, sc::ILog::Error, "x", nullptr);
    log->translateAndAdd("QV.UndefindeModelType", sc::ILog::Error);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning! LineNo=3, colNo=5, msg=abc\n"
              "Error! LineNo=4, colNo=2, msg=@ET.LabelAfterOperand (x)\n"
              "Error! Msg=QV.UndefindeModelType\n");
}

TEST(ModelApiGlobals, TranslateReturnsTheKey)
{
    EXPECT_TRUE(globals::translate(nullptr).isEmpty());
    EXPECT_EQ(globals::translate(nullptr).getBlock(), nullptr);
    EXPECT_EQ(globals::translate("").getBlock(), nullptr);

    char key[] = "@ML.UnexpectedToken";
    const td::String t = globals::translate(key);
    EXPECT_EQ(t, "@ML.UnexpectedToken");
    // A copy: the caller's buffer may go away.
    EXPECT_NE(t.c_str(), key);
    key[1] = 'X';
    EXPECT_EQ(t, "@ML.UnexpectedToken");

    // As the translation function of a log it leaves keys unchanged, so they print whole with
    // their arguments.
    ConsoleLog log(0, globals::translate);
    testing::internal::CaptureStdout();
    log.translateAndAdd("@ET.Key @", 1, 2, sc::ILog::Error, "v", nullptr);
    log.translateAndAdd(nullptr, sc::ILog::Error);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error! LineNo=1, colNo=2, msg=@ET.Key @ (v)\n"
                                                      "Error! Msg=\n");
}
}
