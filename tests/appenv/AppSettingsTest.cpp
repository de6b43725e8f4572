#include "appenv/IAppSettings.h"

#include <gtest/gtest.h>

namespace
{
TEST(AppSettingsTest, NoApplicationObjectMeansNoSettings)
{
    EXPECT_EQ(tq::getAppSettings(), nullptr);
}

} // namespace
