#pragma once
// The folders of an application (see tq::IAppSettings::getPath).

#include <cstdint>

namespace fo
{
enum class FolderType : std::uint32_t
{
    Application = 1,   // the folder of the executable
    Home = 2,          // the user's home folder
    HomeLocalData = 3, // the user's local data folder (the home folder)
    Tmp = 4,           // the temporary folder
    DP = 5,            // root / "DP"
    Report = 6,        // root / "Rep"
    Translation = 7,   // root / "TR"
    Res = 8,           // root / "Res"
    GUI = 9,           // root / "GUI"
    Help = 10          // root / "Help"
};
} // namespace fo
