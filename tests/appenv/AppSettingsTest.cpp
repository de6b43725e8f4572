#include "appenv/IAppSettings.h"
#include "appenv/ILogger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
TEST(AppSettingsTest, NoApplicationObjectMeansNoSettings)
{
    EXPECT_EQ(tq::getAppSettings(), nullptr);
}

// How a library reports through the settings' logger when it has one: an application supplies
// both sides of the interface.
struct RecordingLogger : tq::ILogger
{
    mutable std::vector<std::string> lines;
    void show(int type, const td::String& source, const td::String& message) const override
    {
        lines.push_back(std::to_string(type) + " " + source.c_str() + ": " + message.c_str());
    }
};

struct FixedSettings : tq::IAppSettings
{
    const tq::ILogger* logger = nullptr;
    const tq::ILogger* getLogger() const override { return logger; }
};

TEST(AppSettingsTest, LoggerIsReachedThroughTheSettings)
{
    RecordingLogger logger;
    FixedSettings settings;
    const tq::IAppSettings& asInterface = settings;
    EXPECT_EQ(asInterface.getLogger(), nullptr);

    settings.logger = &logger;
    asInterface.getLogger()->show(2, td::String("XmlFileParser::parseFile"), td::String("bad file"));
    ASSERT_EQ(logger.lines.size(), 1u);
    EXPECT_EQ(logger.lines[0], "2 XmlFileParser::parseFile: bad file");
}

} // namespace
