#pragma once
// Sets (or, with a null value, removes) an environment variable for the lifetime of the object,
// then restores what was there.

#include <cstdlib>
#include <string>

namespace testsupport
{
class EnvVar
{
public:
    EnvVar(const char* name, const char* value)
        : _name(name)
    {
        if (const char* old = std::getenv(name))
        {
            _old = old;
            _had = true;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar()
    {
        if (_had)
            ::setenv(_name.c_str(), _old.c_str(), 1);
        else
            ::unsetenv(_name.c_str());
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    std::string _name;
    std::string _old;
    bool _had = false;
};
}
