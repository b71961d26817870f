#pragma once

#include <sndfile.h>

#include "UnprivilegedUser.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

// Helpers shared by the command-line host's tests: a scratch folder, small
// audio fixtures written with libsndfile, and files read back.

/** A fresh folder below the system's temporary folder, removed with everything in it. */
class ScratchFolder
{
public:
    ScratchFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/vsthost-test-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~ScratchFolder()
    {
        // Folders inside that a test made read-only are opened again first, so that
        // everything in them can go.
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (fs::recursive_directory_iterator entry(path, ignored), end; !ignored && entry != end; entry.increment(ignored))
            if (entry->is_directory(ignored) && !entry->is_symlink(ignored))
                fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string operator/(const std::string& name) const { return path + "/" + name; }

    /** Every name in the folder, hidden ones included. */
    std::set<std::string> list() const
    {
        std::set<std::string> names;
        if (DIR* dir = opendir(path.c_str()))
        {
            while (const dirent* entry = readdir(dir))
                if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                    names.insert(entry->d_name);
            closedir(dir);
        }
        return names;
    }

    std::string path;
};

/** A small filesystem (a tmpfs of the given size, its top folder root's and open to all but
    for writing) mounted on a new folder in folder, to be filled up: only root may mount one.
    Unmounted when destroyed, lazily, so that nothing left open keeps it. */
class SmallFilesystem
{
public:
    SmallFilesystem(const ScratchFolder& folder, const std::string& size) : path(folder / "small")
    {
        if (::mkdir(path.c_str(), 0755) != 0)
            failure = std::strerror(errno);
        else if (::mount("wavendrift-test", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                         ("size=" + size + ",mode=0755").c_str()) != 0)
            failure = std::strerror(errno);
    }
    ~SmallFilesystem()
    {
        if (failure.empty())
            ::umount2(path.c_str(), MNT_DETACH);
        ::rmdir(path.c_str());
    }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    std::string operator/(const std::string& name) const { return path + "/" + name; }

    std::string path;
    std::string failure; // why it is not mounted, or ""
};

/** Interleaved float samples with their layout, as a file holds them. */
struct AudioData
{
    int channels = 0;
    int sampleRate = 0;
    int format = 0;
    std::vector<float> samples;

    int64_t getNumFrames() const { return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0; }
    float at(int64_t frame, int channel) const { return samples[static_cast<size_t>(frame * channels + channel)]; }
};

/** A deterministic test signal: a different sine and noise mix per channel. */
inline AudioData makeFixture(int channels, int64_t numFrames, int sampleRate = 44100, uint32_t seed = 1)
{
    AudioData data;
    data.channels = channels;
    data.sampleRate = sampleRate;
    data.samples.resize(static_cast<size_t>(numFrames * channels));
    for (int64_t i = 0; i < numFrames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            seed = seed * 1664525u + 1013904223u;
            const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            const double phase = 2.0 * M_PI * 220.0 * (c + 1) * static_cast<double>(i) / sampleRate;
            data.samples[static_cast<size_t>(i * channels + c)] = 0.4f * static_cast<float>(std::sin(phase)) + 0.3f * noise;
        }
    return data;
}

/** Writes data in the given libsndfile format, clipping integer samples when
    asked to; false on failure. */
inline bool writeAudio(const std::string& path, const AudioData& data, int format, bool isClipping = false)
{
    SF_INFO info {};
    info.channels = data.channels;
    info.samplerate = data.sampleRate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    if (isClipping)
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const sf_count_t written = sf_writef_float(file, data.samples.data(), data.getNumFrames());
    return sf_close(file) == 0 && written == data.getNumFrames();
}

/** The whole file as floats, read to its end (a FLAC's header may leave its length
    unsaid); channels 0 when it cannot be read, and the samples read before an error. */
inline AudioData readAudio(const std::string& path)
{
    AudioData data;
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels < 1)
    {
        if (file != nullptr)
            sf_close(file);
        return data;
    }
    data.channels = info.channels;
    data.sampleRate = info.samplerate;
    data.format = info.format;
    constexpr sf_count_t blockFrames = 65536;
    std::vector<float> block(static_cast<size_t>(blockFrames * info.channels));
    for (sf_count_t got; (got = sf_readf_float(file, block.data(), blockFrames)) > 0;)
        data.samples.insert(data.samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got * info.channels));
    sf_close(file);
    return data;
}

inline std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/** The 32-bit little-endian number at byte at of bytes (a file header's size field). */
inline uint32_t littleEndianAt(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

/** At most the first count bytes of the file: for a file still being written, whose
    end moves on while it is read. */
inline std::string readFirstBytes(const std::string& path, size_t count)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

/** A WAV file's bytes with the clock time in its PEAK chunk blanked, so two
    writings of the same audio compare equal whenever they were made. */
inline std::string wavBytesWithoutTime(const std::string& path)
{
    std::string bytes = readBytes(path);
    const size_t peak = bytes.find("PEAK");
    if (peak != std::string::npos && peak + 16 <= bytes.size())
        bytes.replace(peak + 12, 4, 4, '\0'); // after the chunk size and the version
    return bytes;
}

/** Starts program with arguments, its standard output and error going to logs.path
    with ".out" and ".err" appended; prepare runs in the child just before the exec. */
template <typename Prepare>
pid_t startProcess(const std::string& program, const std::vector<std::string>& arguments, const ScratchFolder& logs,
                   Prepare prepare)
{
    std::vector<std::string> all = { program };
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
    {
        const int out = open((logs.path + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open((logs.path + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        prepare();
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

/** A file the process running the host may write but not replace under its name: oldBytes in
    a file of that user's (the unprivileged user's when this process is root) in a folder of
    theirs they may not write, below the scratch folder, which is opened to them. False when it
    cannot be laid out. */
inline bool makeFileWrittenInPlace(const ScratchFolder& folder, const std::string& name, const std::string& oldBytes,
                                   std::string& path)
{
    const bool isRoot = geteuid() == 0;
    const uid_t user = isRoot ? d1test::unprivilegedUser : geteuid();
    const gid_t group = isRoot ? d1test::unprivilegedGroup : getegid();
    const std::string readOnly = folder / "read-only";
    path = readOnly + "/" + name;
    ::mkdir(readOnly.c_str(), 0755);
    if (::chmod(folder.path.c_str(), 0755) != 0 || ::chmod(readOnly.c_str(), 0755) != 0)
        return false;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << oldBytes;
    return ::chown(path.c_str(), user, group) == 0 && ::chown(readOnly.c_str(), user, group) == 0
           && ::chmod(readOnly.c_str(), 0555) == 0;
}

/** Starts body in a child process, as the unprivileged user when this process is root, with
    its standard error going to errorPath: body answers the child's exit code unless it ends
    the process otherwise (by a signal), and the child exits with d1test::cannotDropPrivileges
    when root could not become that user. The child's process id, or -1. */
template <typename Body>
pid_t startChildAsUser(const std::string& errorPath, Body body)
{
    const int errorFile = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (errorFile < 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (::geteuid() == 0 && !d1test::becomeUnprivilegedUser())
            ::_exit(d1test::cannotDropPrivileges);
        ::dup2(errorFile, 2);
        ::_exit(body());
    }
    ::close(errorFile);
    return child;
}

/** Runs body as startChildAsUser does and answers the child's wait status, or -1. */
template <typename Body>
int runInChildAsUser(const std::string& errorPath, Body body)
{
    const pid_t child = startChildAsUser(errorPath, body);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return status;
}
