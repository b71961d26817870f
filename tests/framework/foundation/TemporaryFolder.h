#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace d1framework
{
/** A fresh folder under /tmp for one test, removed with everything in it. */
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "d1test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            folder = pattern;
    }

    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    /** The folder's path, or a path inside it. */
    std::string path(const std::string& relative = {}) const { return relative.empty() ? folder : folder + "/" + relative; }

    /** Writes a file (making its folders) and answers its path. */
    std::string write(const std::string& relative, const std::string& contents) const
    {
        const std::string file = path(relative);
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << contents;
        return file;
    }

    static std::string read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string folder;
};
} // namespace d1framework
