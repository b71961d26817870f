#pragma once

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace d1framework
{
/** Switches the process to German number formatting (a comma as decimal
    separator) for one test, as a host may do. When the system has no such
    locale installed, one is generated from the system's locale sources into
    a temporary folder. */
class CommaDecimalLocale
{
public:
    CommaDecimalLocale()
    {
        const char* current = std::setlocale(LC_ALL, nullptr);
        savedLocale = current != nullptr ? current : "C";
        if (const char* path = std::getenv("LOCPATH"))
            savedLocalePath = path;
        if (activate())
            return;

        const char* tmp = std::getenv("TMPDIR");
        std::string folderTemplate = std::string(tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp") + "/d1-locale-XXXXXX";
        if (::mkdtemp(folderTemplate.data()) == nullptr)
            return;
        generatedFolder = folderTemplate;
        const std::string command = "localedef -i de_DE -f UTF-8 '" + generatedFolder + "/de_DE.UTF-8' >/dev/null 2>&1";
        (void) std::system(command.c_str()); // warnings give a non-zero status; the result is checked below
        ::setenv("LOCPATH", generatedFolder.c_str(), 1);
        activate();
    }

    ~CommaDecimalLocale()
    {
        std::setlocale(LC_ALL, savedLocale.c_str());
        if (savedLocalePath.empty())
            ::unsetenv("LOCPATH");
        else
            ::setenv("LOCPATH", savedLocalePath.c_str(), 1);
        if (!generatedFolder.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(generatedFolder, ignored);
        }
    }

    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    bool isActive() const { return active; }

private:
    bool activate()
    {
        for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "de_DE" })
        {
            if (std::setlocale(LC_ALL, name) != nullptr && std::strcmp(std::localeconv()->decimal_point, ",") == 0)
                return active = true;
        }
        std::setlocale(LC_ALL, savedLocale.c_str());
        return false;
    }

    std::string savedLocale;
    std::string savedLocalePath;
    std::string generatedFolder;
    bool active = false;
};
} // namespace d1framework
