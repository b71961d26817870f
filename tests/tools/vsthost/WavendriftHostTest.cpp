// The command-line host run as a user runs it: the built binary in a process
// of its own, with the built plug-in, judged by its exit status, its messages
// and the files it leaves.

#include "HostTestSupport.h"
#include "SpecialFiles.h"
#include "UnprivilegedUser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct HostRun
{
    int exitCode = -1; // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
    long maxResidentKb = 0;
};

struct Limits
{
    rlim_t fileSizeBytes = RLIM_INFINITY;
    rlim_t cpuSeconds = RLIM_INFINITY;
};

/** In the child, just before the exec. SIGXFSZ keeps the action a shell leaves it, which
    ends the process: the host itself must turn a write past the file-size limit into an
    error. */
void applyLimits(const Limits& limits)
{
    if (limits.fileSizeBytes != RLIM_INFINITY)
    {
        const rlimit limit { limits.fileSizeBytes, limits.fileSizeBytes };
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (limits.cpuSeconds != RLIM_INFINITY)
    {
        // SIGXCPU at the soft limit; the hard one is far enough not to come first.
        const rlimit limit { limits.cpuSeconds, limits.cpuSeconds + 60 };
        setrlimit(RLIMIT_CPU, &limit);
    }
    // No core files from the signals that dump one.
    const rlimit noCore { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);
}

pid_t startHost(const std::vector<std::string>& arguments, const ScratchFolder& logs, const Limits& limits = {})
{
    return startProcess(D1_HOST_PATH, arguments, logs, [&limits] { applyLimits(limits); });
}

HostRun finishHost(pid_t pid, const ScratchFolder& logs)
{
    HostRun run;
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.maxResidentKb = usage.ru_maxrss;
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    run.out = readBytes(logs.path + ".out");
    run.err = readBytes(logs.path + ".err");
    unlink((logs.path + ".out").c_str());
    unlink((logs.path + ".err").c_str());
    return run;
}

// Runs the host to its end; its standard output and error are kept beside the
// folder (not in it, so they never count as files the host left).
HostRun runHost(const std::vector<std::string>& arguments, const ScratchFolder& folder, const Limits& limits = {})
{
    return finishHost(startHost(arguments, folder, limits), folder);
}

// A run that makes no audio (it refuses what it was given, or lists the parameters) ends
// within a fraction of a second, also in a sanitizer build: a guard of ten seconds only ends
// one that waits for good (for the writer of a named pipe, say), and fails it within seconds.
constexpr std::chrono::seconds endsAtOnce { 10 };

/** Runs the host as runHost does, but kills it by its process id when it has not ended
    within the guard; ended tells. */
HostRun runHostWithin(const std::vector<std::string>& arguments, const ScratchFolder& folder, bool& ended,
                      std::chrono::seconds guard)
{
    const pid_t pid = startHost(arguments, folder);
    const auto deadline = std::chrono::steady_clock::now() + guard;
    ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline)
    {
        // Looked at without reaping it: finishHost collects it.
        siginfo_t info {};
        ended = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended)
        kill(pid, SIGKILL);
    return finishHost(pid, folder);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

/** The lines of text that hold part. */
int countLinesWith(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t start = 0; start < text.size();)
    {
        const size_t end = std::min(text.find('\n', start), text.size());
        if (text.substr(start, end - start).find(part) != std::string::npos)
            ++count;
        start = end + 1;
    }
    return count;
}

// Replaces {plugin} by the built plug-in and {dir} by the scratch folder.
std::vector<std::string> expand(std::vector<std::string> arguments, const ScratchFolder& folder)
{
    for (std::string& a : arguments)
    {
        for (size_t at; (at = a.find("{plugin}")) != std::string::npos;)
            a.replace(at, 8, D1_PLUGIN_PATH);
        for (size_t at; (at = a.find("{dir}")) != std::string::npos;)
            a.replace(at, 5, folder.path);
    }
    return arguments;
}
} // namespace

TEST(WavendriftHost, HelpGoesToStandardOutput)
{
    ScratchFolder folder;
    for (const char* option : { "--help", "-h" })
    {
        SCOPED_TRACE(option);
        for (const std::vector<std::string>& arguments :
             { std::vector<std::string> { option }, { D1_PLUGIN_PATH, "--block", "9", option } })
        {
            const HostRun run = runHost(arguments, folder);
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.out.rfind("usage: wavendrift-host", 0), 0u) << run.out;
            EXPECT_TRUE(contains(run.out, "--help"));
            EXPECT_EQ(run.err, "");
        }
    }
    EXPECT_TRUE(folder.list().empty());
}

// Every command line that cannot run ends at once (a state file that is a named
// pipe is refused, not waited on), with the status (2 for a command line that
// makes no sense, 1 for one that fails on the way), a message that says what
// is wrong, and no file written.
TEST(WavendriftHost, BadCommandLinesSayWhatIsWrongAndWriteNothing)
{
    ScratchFolder folder;
    ASSERT_TRUE(writeAudio(folder / "three.wav", makeFixture(3, 500), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(writeAudio(folder / "empty.wav", makeFixture(2, 0), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::ofstream(folder / "zero-bytes.wav").close();
    std::filesystem::create_directory(folder / "folder.wav");
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("loop-b.wav", folder / "loop-a.wav");
    std::filesystem::create_symlink("loop-a.wav", folder / "loop-b.wav");
    // States the plug-in refuses: too short, no chunk of its, a version it never wrote.
    std::ofstream(folder / "three-bytes.state", std::ios::binary) << std::string("\x01\x00\x00", 3);
    std::ofstream(folder / "random.state", std::ios::binary)
        << std::string("\x9d\x41\xe2\x07\x33\xc8\x5a\x10\x6f\xb1\x02\xee\x51\x0c\x7a\x93", 16);
    std::ofstream(folder / "version-2.state", std::ios::binary) << std::string("\x02\0\0\0\x00\0\0\0", 8);
    // 2.2 GB on paper (a sparse file): refused before a byte is read.
    std::ofstream(folder / "huge.state").close();
    ASSERT_EQ(truncate((folder / "huge.state").c_str(), 2200000000), 0);
    // Sample rates the plug-in is not run at; the header holds a rate at byte 24.
    for (const auto& [name, rate] : { std::pair<const char*, uint32_t> { "3mhz.wav", 3000000 }, { "4khz.wav", 4000 } })
    {
        ASSERT_TRUE(writeAudio(folder / name, makeFixture(2, 500), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        std::fstream wav(folder / name, std::ios::in | std::ios::out | std::ios::binary);
        const uint32_t bytesPerSecond = rate * 4;
        wav.seekp(24).write(reinterpret_cast<const char*>(&rate), 4).write(reinterpret_cast<const char*>(&bytesPerSecond), 4);
    }

    struct Case
    {
        std::vector<std::string> arguments;
        int exitCode;
        const char* message;
    };
    const std::string out = "{dir}/out.wav";
    const Case cases[] = {
        { {}, 2, "no plug-in given" },
        { { "{plugin}", "--bogus" }, 2, "unknown option --bogus" },
        { { "{plugin}", "{plugin}" }, 2, "unexpected argument" },
        { { "{plugin}", "--in" }, 2, "--in needs a value" },
        { { "{plugin}", "--out" }, 2, "--out needs a value" },
        { { "{plugin}", "--block" }, 2, "--block needs a value" },
        { { "{plugin}", "--seconds" }, 2, "--seconds needs a value" },
        { { "{plugin}", "--rate" }, 2, "--rate needs a value" },
        { { "{plugin}", "--load-state" }, 2, "--load-state needs a value" },
        { { "{plugin}", "--save-state" }, 2, "--save-state needs a value" },
        { { "{plugin}", "--out", out, "--block", "1.7" }, 2, "--block takes a whole number from 1 to 1048576, not \"1.7\"" },
        { { "{plugin}", "--out", out, "--block", "12abc" }, 2, "not \"12abc\"" },
        { { "{plugin}", "--out", out, "--block", "" }, 2, "--block takes a whole number" },
        { { "{plugin}", "--out", out, "--block", "0" }, 2, "--block takes a whole number" },
        { { "{plugin}", "--out", out, "--block", "1048577" }, 2, "--block takes a whole number" },
        { { "{plugin}", "--out", out, "--block", "-4" }, 2, "--block takes a whole number" },
        { { "{plugin}", "--out", out, "--block", " 64" }, 2, "--block takes a whole number" },
        { { "{plugin}", "--out", out, "--block", "99999999999999999999" }, 2, "--block takes a whole number" },
        { { "{plugin}", "--out", out, "--rate", "44100.5" }, 2, "--rate takes a whole number from 8000 to 768000" },
        { { "{plugin}", "--out", out, "--rate", "7999" }, 2, "--rate takes a whole number" },
        { { "{plugin}", "--out", out, "--seconds", "0" }, 2, "--seconds takes a number above 0 and at most 600" },
        { { "{plugin}", "--out", out, "--seconds", "600.5" }, 2, "--seconds takes a number" },
        { { "{plugin}", "--out", out, "--seconds", "2s" }, 2, "--seconds takes a number" },
        { { "{plugin}", "--out", out, "--seconds", "inf" }, 2, "--seconds takes a number" },
        { { "{plugin}", "--out", out, "--seconds", "nan" }, 2, "--seconds takes a number" },
        { { "{plugin}", "--out", out, "--seconds", "0x10" }, 2, "--seconds takes a number" },
        { { "{plugin}", "--out", out, "--seconds", "1e-9" }, 1, "shorter than one frame" },
        { { "{plugin}", "--out", out, "Size=1.5" }, 1, "Size needs a value from 0 to 1, not \"1.5\"" },
        { { "{plugin}", "--out", out, "Size=0x0.8" }, 1, "Size needs a value from 0 to 1" },
        { { "{plugin}", "--out", out, "Size=" }, 1, "Size needs a value from 0 to 1" },
        { { "{plugin}", "--out", out, "Nothing=0.5" }, 1, "no parameter named \"Nothing\"" },
        { { "{plugin}", "--out", "{dir}/out.ogg" }, 2, "name it .wav (32-bit float) or .flac (24-bit)" },
        { { "{plugin}", "--out", "{dir}/out" }, 2, "cannot tell the output format" },
        { { "{plugin}", "--out", "{dir}/out.wav.part" }, 2, "cannot tell the output format" },
        { { "{plugin}", "--out", "{dir}/folder.wav" }, 1, "it is a folder" },
        { { "{plugin}", "--out", "{dir}/missing/out.wav" }, 1, "No such file or directory" },
        { { "{plugin}", "--out", "{dir}/loop-a.wav" }, 1, "cannot write {dir}/loop-a.wav: Too many levels of symbolic links" },
        { { "{plugin}", "--out", out, "--in", "{dir}/three.wav" }, 1, "has 3 channels; this host takes mono or stereo" },
        { { "{plugin}", "--out", out, "--in", "{dir}/empty.wav" }, 1, "empty.wav holds no audio" },
        { { "{plugin}", "--out", out, "--in", "{dir}/zero-bytes.wav" }, 1, "cannot read" },
        { { "{plugin}", "--out", out, "--in", "{dir}/missing.wav" }, 1, "cannot read" },
        { { "{plugin}", "--out", out, "--load-state", "{dir}" }, 1, "cannot read state file" },
        { { "{plugin}", "--out", out, "--load-state", "{dir}/folder.wav" }, 1, "it is a folder" },
        { { "{plugin}", "--out", out, "--load-state", "{dir}/pipe" }, 1, "it is not a regular file" },
        { { "{plugin}", "--out", out, "--load-state", "{dir}/missing" }, 1, "No such file or directory" },
        { { "{plugin}", "--out", out, "--load-state", "{dir}/three-bytes.state" }, 1,
          "the plug-in refused the state in {dir}/three-bytes.state" },
        { { "{plugin}", "--out", out, "--load-state", "{dir}/random.state" }, 1, "the plug-in refused the state" },
        { { "{plugin}", "--out", out, "--load-state", "{dir}/version-2.state" }, 1, "the plug-in refused the state" },
        { { "{plugin}", "--out", out, "--load-state", "{dir}/huge.state" }, 1,
          "huge.state: it holds 2200000000 bytes, more than the 67108864 a state may have" },
        { { "{plugin}", "--out", out, "--in", "{dir}/3mhz.wav" }, 1,
          "its sample rate of 3000000 Hz is not one the plug-in is run at (8000 to 768000 Hz)" },
        { { "{plugin}", "--out", out, "--in", "{dir}/4khz.wav" }, 1, "its sample rate of 4000 Hz is not one" },
        { { "{dir}/no-plugin.so", "--out", out }, 1, "cannot load" },
    };
    const std::set<std::string> before = folder.list();
    for (const Case& c : cases)
    {
        const std::vector<std::string> arguments = expand(c.arguments, folder);
        std::string commandLine;
        for (const std::string& a : arguments)
            commandLine += " [" + a + "]";
        SCOPED_TRACE(commandLine);
        bool ended = false;
        const HostRun run = runHostWithin(arguments, folder, ended, endsAtOnce);
        ASSERT_TRUE(ended) << "the host did not end at once";
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_TRUE(contains(run.err, expand({ c.message }, folder)[0])) << run.err;
        EXPECT_FALSE(contains(run.out, "Output:"));
        EXPECT_EQ(folder.list(), before);
    }
}

TEST(WavendriftHost, OutputFormatFollowsTheExtension)
{
    ScratchFolder folder;
    struct Case
    {
        const char* name;
        int format;
    };
    const Case cases[] = { { "a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT },
                           { "b.WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT },
                           { "c.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },
                           { "d.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },
                           { "e.Flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const HostRun run = runHost({ D1_PLUGIN_PATH, "--seconds", "0.1", "--rate", "8000", "--out", folder / c.name }, folder);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const AudioData written = readAudio(folder / c.name);
        EXPECT_EQ(written.format, c.format);
        EXPECT_EQ(written.channels, 2);
        EXPECT_EQ(written.sampleRate, 8000);
        EXPECT_EQ(written.getNumFrames(), 800);
    }
    EXPECT_EQ(folder.list().size(), 5u); // no leftovers
}

// A mono file is rendered as a stereo file with the same signal on both sides,
// and the host says so.
TEST(WavendriftHost, MonoInputFeedsBothSides)
{
    ScratchFolder folder;
    const AudioData mono = makeFixture(1, 3000);
    AudioData doubled = makeFixture(2, 3000);
    for (int64_t i = 0; i < 3000; ++i)
        doubled.samples[2 * static_cast<size_t>(i)] = doubled.samples[2 * static_cast<size_t>(i) + 1] = mono.at(i, 0);
    ASSERT_TRUE(writeAudio(folder / "mono.wav", mono, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    ASSERT_TRUE(writeAudio(folder / "doubled.wav", doubled, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    const HostRun run = runHost({ D1_PLUGIN_PATH, "--in", folder / "mono.wav", "--out", folder / "a.wav" }, folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "mono.wav is mono: the same signal feeds both sides.")) << run.out;
    const HostRun stereoRun = runHost({ D1_PLUGIN_PATH, "--in", folder / "doubled.wav", "--out", folder / "b.wav" }, folder);
    ASSERT_EQ(stereoRun.exitCode, 0) << stereoRun.err;
    EXPECT_FALSE(contains(stereoRun.out, "is mono"));

    const AudioData fromMono = readAudio(folder / "a.wav");
    EXPECT_EQ(fromMono.channels, 2);
    EXPECT_EQ(fromMono.getNumFrames(), 3000);
    EXPECT_TRUE(fromMono.samples == readAudio(folder / "b.wav").samples);
}

// A float file with a NaN and infinities in it (another program's fault upstream) renders
// to finite audio, the chorus sounding on after the bad samples: as WAV, and as FLAC, which
// cannot carry such values at all.
TEST(WavendriftHost, NonFiniteInputSamplesRenderToFiniteOutput)
{
    ScratchFolder folder;
    AudioData input = makeFixture(2, 44100);
    input.samples[2 * 22050] = std::numeric_limits<float>::quiet_NaN();
    input.samples[2 * 22051 + 1] = std::numeric_limits<float>::infinity();
    input.samples[2 * 30000] = -std::numeric_limits<float>::infinity();
    ASSERT_TRUE(writeAudio(folder / "bad.wav", input, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    for (const char* name : { "out.wav", "out.flac" })
    {
        SCOPED_TRACE(name);
        const HostRun run = runHost({ D1_PLUGIN_PATH, "--in", folder / "bad.wav", "--out", folder / name }, folder);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const AudioData output = readAudio(folder / name);
        ASSERT_EQ(output.getNumFrames(), 44100);
        EXPECT_TRUE(std::all_of(output.samples.begin(), output.samples.end(), [](float s) { return std::isfinite(s); }));
        float lastPeak = 0.0f;
        for (int64_t i = 44100 - 4410; i < 44100; ++i)
            lastPeak = std::max(lastPeak, std::fabs(output.at(i, 0)));
        EXPECT_GT(lastPeak, 0.01f);
    }
}

// A full disk says what failed and where. The host writes into a small tmpfs of its
// own, mounted over the scratch folder in a user and mount namespace of its own.
TEST(WavendriftHost, AFullDiskIsReportedWithTheFileAndTheReason)
{
    const char* unshare = "/usr/bin/unshare";
    ScratchFolder folder;
    const std::vector<std::string> inNamespace = { "--user", "--map-root-user", "--mount", "/bin/sh", "-c",
                                                   "mount -t tmpfs -o size=256k none \"$1\" && shift && exec \"$@\"",
                                                   "sh", folder.path };
    std::vector<std::string> probe = inNamespace;
    probe.push_back("/bin/true");
    int status = -1;
    if (access(unshare, X_OK) == 0)
        waitpid(startProcess(unshare, probe, folder, [] {}), &status, 0);
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        GTEST_SKIP() << "this machine lets no test mount a tmpfs of its own";
    for (const char* name : { "out.flac", "out.wav" })
    {
        SCOPED_TRACE(name);
        std::vector<std::string> arguments = inNamespace;
        for (const std::string& a : { std::string(D1_HOST_PATH), std::string(D1_PLUGIN_PATH), std::string("--out"), folder / name })
            arguments.push_back(a);
        const pid_t pid = startProcess(unshare, arguments, folder, [] {});
        const HostRun run = finishHost(pid, folder);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_TRUE(contains(run.err, "could not write all of " + (folder / name) + ": No space left on device")) << run.err;
        EXPECT_FALSE(contains(run.out, "Output:"));
    }
    EXPECT_TRUE(folder.list().empty());
}

// A state that cannot be saved is known before anything is rendered: the host fails then,
// writing neither the state nor the output.
TEST(WavendriftHost, FailedStateSaveLeavesNoFile)
{
    ScratchFolder folder;
    std::filesystem::create_directory(folder / "state");
    const HostRun run = runHost({ D1_PLUGIN_PATH, "--seconds", "0.01", "--out", folder / "out.wav", "--save-state",
                                  folder / "state" },
                                folder);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "cannot save the state: cannot write " + (folder / "state") + ": it is a folder")) << run.err;
    EXPECT_FALSE(contains(run.out, "Rendered")) << run.out;
    EXPECT_EQ(folder.list(), std::set<std::string>({ "state" }));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "state"));
}


// A state file that is the input or the output (by its name, through a symbolic link or as
// another hard link to it, existing or still to be made) is refused before anything is
// written, with a line that says which; the files are left as they were. Loading and saving
// the same state file stays allowed.
TEST(WavendriftHost, AStateFileThatIsTheInputOrTheOutputIsRefused)
{
    ScratchFolder folder;
    ASSERT_TRUE(writeAudio(folder / "song.wav", makeFixture(2, 800, 8000), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(writeAudio(folder / "old.wav", makeFixture(2, 800, 8000, 7), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    ASSERT_EQ(link((folder / "song.wav").c_str(), (folder / "song-link.wav").c_str()), 0);
    std::filesystem::create_symlink("old.wav", folder / "to-old.state");
    std::filesystem::create_symlink("new.wav", folder / "to-new.state");
    std::filesystem::create_symlink("song.wav", folder / "to-song.state");
    struct Case
    {
        const char* what;
        std::vector<std::string> arguments;
        const char* message;
    };
    const std::string input = "{dir}/song.wav";
    const Case cases[] = {
        { "the input", { "--in", input, "--out", "{dir}/new.wav", "--save-state", input },
          "cannot save the state in {dir}/song.wav: it is the same file as the input {dir}/song.wav" },
        { "a link to the input", { "--in", input, "--out", "{dir}/new.wav", "--save-state", "{dir}/to-song.state" },
          "cannot save the state in {dir}/to-song.state: it is the same file as the input {dir}/song.wav" },
        { "another hard link to the input", { "--in", input, "--out", "{dir}/new.wav", "--save-state", "{dir}/song-link.wav" },
          "cannot save the state in {dir}/song-link.wav: it is the same file as the input" },
        { "the output, not made yet", { "--seconds", "0.1", "--out", "{dir}/new.wav", "--save-state", "{dir}/new.wav" },
          "cannot save the state in {dir}/new.wav: it is the same file as the output {dir}/new.wav" },
        { "the output by another path", { "--seconds", "0.1", "--out", "{dir}/new.wav", "--save-state", "{dir}/./new.wav" },
          "it is the same file as the output" },
        { "a link to the output, not made yet", { "--seconds", "0.1", "--out", "{dir}/new.wav", "--save-state",
                                                  "{dir}/to-new.state" },
          "cannot save the state in {dir}/to-new.state: it is the same file as the output {dir}/new.wav" },
        { "a link to the output", { "--seconds", "0.1", "--out", "{dir}/old.wav", "--save-state", "{dir}/to-old.state" },
          "cannot save the state in {dir}/to-old.state: it is the same file as the output {dir}/old.wav" },
        { "both", { "--in", input, "--out", input, "--save-state", input }, "it is the same file as the input" },
    };
    const std::set<std::string> before = folder.list();
    const std::string songBytes = readBytes(folder / "song.wav");
    const std::string oldBytes = readBytes(folder / "old.wav");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = { "{plugin}" };
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const HostRun run = runHost(expand(arguments, folder), folder);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_TRUE(contains(run.err, expand({ c.message }, folder)[0])) << run.err;
        EXPECT_FALSE(contains(run.out, "Rendered")) << run.out;
        EXPECT_EQ(folder.list(), before);
        EXPECT_TRUE(readBytes(folder / "song.wav") == songBytes);
        EXPECT_TRUE(readBytes(folder / "old.wav") == oldBytes);
    }

    // The state loaded is saved again in the same file.
    const HostRun saved = runHost({ D1_PLUGIN_PATH, "--seconds", "0.1", "--out", folder / "new.wav", "--save-state",
                                    folder / "state.bin" },
                                  folder);
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    const std::string state = readBytes(folder / "state.bin");
    const HostRun again = runHost({ D1_PLUGIN_PATH, "--seconds", "0.1", "--out", folder / "new.wav", "--load-state",
                                    folder / "state.bin", "--save-state", folder / "state.bin" },
                                  folder);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(readBytes(folder / "state.bin") == state);
}
namespace
{
/** The /proc name of the file that process pid has open below folder (named or not), or "". */
std::string fileBeingWritten(pid_t pid, const std::string& folder)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind(folder + "/", 0) == 0)
            return entry.path().string();
    }
    return {};
}

/** The size of the file that process pid has open below folder (named or not), or -1. */
long long sizeOfFileBeingWritten(pid_t pid, const std::string& folder)
{
    struct stat info {};
    const std::string file = fileBeingWritten(pid, folder);
    return !file.empty() && stat(file.c_str(), &info) == 0 ? info.st_size : -1;
}

/** Waits (a minute at most) until process pid has written some audio below folder; false if it has not. */
bool waitForSomeAudio(pid_t pid, const std::string& folder)
{
    // Beyond any header.
    constexpr long long someAudio = 100000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sizeOfFileBeingWritten(pid, folder) < someAudio && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return sizeOfFileBeingWritten(pid, folder) >= someAudio;
}
} // namespace

// A WAV output that may pass 4 GiB is begun as RF64: while it is below 4 GiB its header
// reads as a RIFF WAV whose JUNK chunk keeps the room for RF64's 64-bit sizes, which
// closing writes when the file has passed 4 GiB. A short output is a plain WAV from the
// start, its sizes counting the whole file. The long input is 2850 s of stereo at 192 kHz
// on paper (4.38 GB once rendered as float), a sparse file of silence, and the host is
// stopped once it is under way.
TEST(WavendriftHost, AWavOutputThatMayPassFourGiBIsWrittenAsRF64)
{
    ScratchFolder inputs;
    ScratchFolder folder;
    const std::string input = inputs / "long.wav";
    ASSERT_TRUE(writeAudio(input, makeFixture(2, 100, 192000), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    {
        const std::string header = readBytes(input);
        const size_t data = header.find("data");
        ASSERT_NE(data, std::string::npos);
        const uint32_t dataBytes = 2850u * 192000u * 4u;
        const uint32_t riffBytes = static_cast<uint32_t>(data) + 8 + dataBytes - 8;
        std::fstream wav(input, std::ios::in | std::ios::out | std::ios::binary);
        wav.seekp(4).write(reinterpret_cast<const char*>(&riffBytes), 4);
        wav.seekp(static_cast<std::streamoff>(data) + 4).write(reinterpret_cast<const char*>(&dataBytes), 4);
        wav.close();
        ASSERT_EQ(truncate(input.c_str(), static_cast<off_t>(data) + 8 + dataBytes), 0);
    }
    const pid_t pid = startHost({ D1_PLUGIN_PATH, "--in", input, "--out", folder / "long-out.wav" }, folder);
    const bool isWriting = waitForSomeAudio(pid, folder.path);
    const std::string header = readFirstBytes(fileBeingWritten(pid, folder.path), 16);
    kill(pid, isWriting ? SIGTERM : SIGKILL);
    finishHost(pid, folder);
    ASSERT_TRUE(isWriting) << "the host wrote nothing in a minute";
    EXPECT_EQ(header.substr(12, 4), "JUNK");
    EXPECT_TRUE(folder.list().empty());

    const HostRun run = runHost({ D1_PLUGIN_PATH, "--seconds", "0.5", "--out", folder / "short.wav" }, folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string bytes = readBytes(folder / "short.wav");
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(12, 4), "fmt ");
    EXPECT_EQ(littleEndianAt(bytes, 4), bytes.size() - 8);
}

// Stopped in any way while it writes, the host leaves no file: the output has no name
// until it is complete. It ends by the signal it was sent.
TEST(WavendriftHost, InterruptedWriteLeavesNoFile)
{
    for (const int signalNumber : { SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGKILL })
    {
        SCOPED_TRACE(strsignal(signalNumber));
        ScratchFolder folder;
        // Long enough to be caught in the middle: minutes of work at this rate.
        const pid_t pid = startHost({ D1_PLUGIN_PATH, "--seconds", "600", "--rate", "768000", "--block", "16", "--out",
                                      folder / "out.wav" },
                                    folder);
        const bool isWriting = waitForSomeAudio(pid, folder.path);
        const std::set<std::string> whileWriting = folder.list();
        kill(pid, isWriting ? signalNumber : SIGKILL);
        const HostRun run = finishHost(pid, folder);
        ASSERT_TRUE(isWriting) << "the host wrote nothing in a minute";
        EXPECT_TRUE(whileWriting.empty()) << "a name appeared before the file was complete";
        EXPECT_EQ(run.signal, signalNumber) << run.err;
        EXPECT_TRUE(folder.list().empty());
    }
}

TEST(WavendriftHost, CpuTimeLimitMidRenderLeavesNoFile)
{
    ScratchFolder folder;
    Limits limits;
    limits.cpuSeconds = 2;
    const HostRun run = runHost({ D1_PLUGIN_PATH, "--seconds", "600", "--rate", "768000", "--block", "16", "--out",
                                  folder / "out.wav" },
                                folder, limits);
    EXPECT_EQ(run.signal, SIGXCPU) << run.err;
    EXPECT_TRUE(folder.list().empty());
}

namespace
{
/** Runs the host in folder twice, writing its output to out.wav and then to out.flac, and
    its state to state.bin each time; after each run, check(name) looks at the output and
    the state file it wrote. Stops at the first fatal failure. */
void writeOutputAndState(const ScratchFolder& folder, const std::function<void(const char* name)>& check)
{
    for (const char* out : { "out.wav", "out.flac" })
    {
        SCOPED_TRACE(out);
        const HostRun run = runHost({ D1_PLUGIN_PATH, "--seconds", "0.1", "--rate", "8000", "--out", folder / out,
                                      "--save-state", folder / "state.bin" },
                                    folder);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        for (const char* name : { out, "state.bin" })
        {
            check(name);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}
} // namespace

// A private output or state file stays private when the host writes it again.
TEST(WavendriftHost, OverwrittenFilesKeepTheirPermissions)
{
    ScratchFolder folder;
    for (const char* name : { "out.wav", "out.flac", "state.bin" })
    {
        std::ofstream(folder / name) << "old";
        ASSERT_EQ(chmod((folder / name).c_str(), 0600), 0);
    }
    ASSERT_NO_FATAL_FAILURE(writeOutputAndState(folder, [&](const char* name) {
        struct stat info {};
        ASSERT_EQ(stat((folder / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
        EXPECT_GT(info.st_size, 3) << name;
    }));
    EXPECT_EQ(folder.list().size(), 3u);
}

namespace
{
/** Every name below folder (files, folders, links), relative to it. */
std::set<std::string> listAll(const ScratchFolder& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path))
        names.insert(entry.path().lexically_relative(folder.path).string());
    return names;
}

struct Ownership
{
    uid_t owner = 0;
    gid_t group = 0;
    mode_t permissions = 0;
    nlink_t numLinks = 0;
};

Ownership ownershipOf(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return {};
    return { info.st_uid, info.st_gid, info.st_mode & 07777, info.st_nlink };
}
} // namespace

// An output or state named by a symbolic link is written through it, as other tools write:
// the file the link names gets the new contents (it is made if the link dangles), and the
// link stays as it was.
TEST(WavendriftHost, AnOutputNamedByASymbolicLinkReplacesTheFileItNames)
{
    struct Link
    {
        const char* name;
        const char* contents;
    };
    struct Case
    {
        const char* what;
        std::vector<Link> links;
        const char* out;  // the name given to --out
        const char* file; // the file the links lead to
        bool isExisting;
    };
    const Case cases[] = {
        { "a link beside its file", { { "link.wav", "real.wav" } }, "link.wav", "real.wav", true },
        { "a link in a subfolder, its path relative to that folder", { { "takes/link.wav", "../real.wav" } },
          "takes/link.wav", "real.wav", true },
        { "a chain of links", { { "a.wav", "b.flac" }, { "b.flac", "takes/real.flac" } }, "a.wav", "takes/real.flac", true },
        { "an absolute path", { { "link.wav", "{dir}/takes/real.wav" } }, "link.wav", "takes/real.wav", true },
        { "a dangling link", { { "link.wav", "takes/made.wav" } }, "link.wav", "takes/made.wav", false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        std::filesystem::create_directory(folder / "takes");
        if (c.isExisting)
            std::ofstream(folder / c.file) << "old";
        for (const Link& link : c.links)
            std::filesystem::create_symlink(expand({ link.contents }, folder)[0], folder / link.name);
        std::set<std::string> expected = listAll(folder);
        expected.insert(c.file);

        const HostRun run = runHost({ D1_PLUGIN_PATH, "--seconds", "0.1", "--rate", "8000", "--out", folder / c.out }, folder);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        for (const Link& link : c.links)
        {
            EXPECT_TRUE(std::filesystem::is_symlink(folder / link.name)) << link.name;
            std::error_code error;
            EXPECT_EQ(std::filesystem::read_symlink(folder / link.name, error).string(), expand({ link.contents }, folder)[0]);
        }
        EXPECT_EQ(readAudio(folder / c.file).getNumFrames(), 800);
        EXPECT_EQ(listAll(folder), expected);
    }

    // The state file is written the same way.
    ScratchFolder folder;
    std::filesystem::create_symlink("saved.state", folder / "state-link");
    const HostRun run = runHost({ D1_PLUGIN_PATH, "--seconds", "0.01", "--out", folder / "out.wav", "--save-state",
                                  folder / "state-link" },
                                folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "state-link"));
    EXPECT_GT(std::filesystem::file_size(folder / "saved.state"), 0u);
}

// Root writing over another user's output or state leaves it that user's: owner, group and
// permissions as they were, so its owner can still read it.
TEST(WavendriftHost, RootOverwritingAnotherUsersFileKeepsItsOwnerAndGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may write over another user's file";
    const Ownership theirs { 65534, 65533, 0640, 1 };
    ScratchFolder folder;
    for (const char* name : { "out.wav", "out.flac", "state.bin" })
    {
        std::ofstream(folder / name) << "old";
        ASSERT_EQ(chown((folder / name).c_str(), theirs.owner, theirs.group), 0);
        ASSERT_EQ(chmod((folder / name).c_str(), theirs.permissions), 0);
    }
    ASSERT_NO_FATAL_FAILURE(writeOutputAndState(folder, [&](const char* name) {
        SCOPED_TRACE(name);
        const Ownership now = ownershipOf(folder / name);
        EXPECT_EQ(now.owner, theirs.owner);
        EXPECT_EQ(now.group, theirs.group);
        EXPECT_EQ(now.permissions, theirs.permissions);
        EXPECT_GT(std::filesystem::file_size(folder / name), 3u);
    }));
    EXPECT_EQ(folder.list().size(), 3u);
}

namespace
{
/** Copies of the host program and of the plug-in's bundle in a folder that every user may
    enter, for the runs as another user: the build may sit where only root may go (a checkout
    in root's 0700 home folder), and no other user can start a program there. Made at the
    first run that needs them, removed when the test program ends. */
class HostForAnyUser
{
public:
    static const HostForAnyUser& get()
    {
        static const HostForAnyUser copies;
        return copies;
    }

    std::string host;
    std::string plugin;

private:
    HostForAnyUser()
    {
        namespace fs = std::filesystem;
        const fs::path builtPlugin = D1_PLUGIN_PATH;
        const fs::path bundle = builtPlugin.parent_path().parent_path().parent_path(); // X.vst/Contents/<arch>/X.so
        const fs::path copiedBundle = fs::path(folder.path) / bundle.filename();
        fs::copy(bundle, copiedBundle, fs::copy_options::recursive);
        fs::copy_file(D1_HOST_PATH, folder / "wavendrift-host");
        host = folder / "wavendrift-host";
        plugin = (copiedBundle / builtPlugin.lexically_relative(bundle)).string();
        // Readable by all, and folders and programs open to all, whatever the umask of the build.
        auto openToAll = [](const fs::path& path) {
            const fs::perms permissions = fs::status(path).permissions();
            fs::perms added = fs::perms::group_read | fs::perms::others_read;
            if (fs::is_directory(path) || (permissions & fs::perms::owner_exec) != fs::perms::none)
                added |= fs::perms::group_exec | fs::perms::others_exec;
            fs::permissions(path, added, fs::perm_options::add);
        };
        openToAll(folder.path);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.path))
            openToAll(entry.path());
    }

    ScratchFolder folder;
};

/** Starts the host as the unprivileged user when this process is root (with just the
    supplementary groups given), else as this process's user, within the limits given;
    {plugin} stands for the plug-in that user can reach. standardInput, where not -1, is
    what the host reads as its standard input. */
pid_t startHostAsUser(std::vector<std::string> arguments, const ScratchFolder& folder, const Limits& limits = {},
                      std::initializer_list<gid_t> supplementaryGroups = {}, int standardInput = -1)
{
    const bool isRoot = geteuid() == 0;
    const HostForAnyUser& copies = HostForAnyUser::get();
    for (std::string& a : arguments)
        if (a == "{plugin}")
            a = copies.plugin;
    return startProcess(copies.host, expand(arguments, folder), folder, [isRoot, &supplementaryGroups, &limits, standardInput] {
        if (standardInput >= 0)
            dup2(standardInput, 0);
        if (isRoot && !d1test::becomeUnprivilegedUser(supplementaryGroups))
            _exit(d1test::cannotDropPrivileges);
        applyLimits(limits);
    });
}

/** Runs the host to its end as startHostAsUser starts it. */
HostRun runHostAsUser(const std::vector<std::string>& arguments, const ScratchFolder& folder,
                      std::initializer_list<gid_t> supplementaryGroups = {}, const Limits& limits = {})
{
    return finishHost(startHostAsUser(arguments, folder, limits, supplementaryGroups), folder);
}

/** The user the host runs as under runHostAsUser. */
uid_t hostUser()
{
    return geteuid() == 0 ? d1test::unprivilegedUser : geteuid();
}

gid_t hostGroup()
{
    return geteuid() == 0 ? d1test::unprivilegedGroup : getegid();
}

/** Lets the host's user write in folder (as root, the folder becomes that user's) and runs
    the host once there as that user: the run's exit code is 0 when it rendered, and
    d1test::cannotDropPrivileges where root cannot become that user. */
HostRun openFolderToHostUser(const ScratchFolder& folder)
{
    if (chown(folder.path.c_str(), hostUser(), hostGroup()) != 0)
    {
        HostRun failed;
        failed.err = std::string("cannot give the folder to the host's user: ") + std::strerror(errno);
        return failed;
    }
    const HostRun probe = runHostAsUser({ "{plugin}", "--seconds", "0.01", "--out", "{dir}/probe.wav" }, folder);
    std::filesystem::remove(folder / "probe.wav");
    return probe;
}

/** In a test: opens the folder to the host's user, skips the test where root cannot become
    that user, and fails it where the host does not render as that user. */
#define OPEN_FOLDER_TO_HOST_USER_OR_SKIP(folder)                                                                       \
    do                                                                                                                 \
    {                                                                                                                  \
        const HostRun probe = openFolderToHostUser(folder);                                                            \
        if (probe.exitCode == d1test::cannotDropPrivileges)                                                            \
            GTEST_SKIP() << "root cannot become an unprivileged user here";                                            \
        ASSERT_EQ(probe.exitCode, 0) << "the host does not render as the unprivileged user: " << probe.err;            \
    } while (false)

/** Every name in the folder at path. */
std::set<std::string> namesIn(const std::string& path)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.insert(entry.path().filename().string());
    return names;
}

ino_t inodeOf(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}
} // namespace

// A file its user may not write (read-only, 0444) is not replaced behind the user's back,
// though the folder would allow it: the host says so and fails before it renders, the file
// as it was. Root may write any file, so as root the host runs as an unprivileged user.
TEST(WavendriftHost, AFileTheUserMayNotWriteIsRefused)
{
    ScratchFolder folder;
    OPEN_FOLDER_TO_HOST_USER_OR_SKIP(folder);

    for (const char* name : { "locked.wav", "locked.state" })
    {
        std::ofstream(folder / name) << "old";
        ASSERT_EQ(chown((folder / name).c_str(), hostUser(), hostGroup()), 0);
        ASSERT_EQ(chmod((folder / name).c_str(), 0444), 0);
    }
    std::filesystem::create_symlink("locked.wav", folder / "link.wav");
    struct Case
    {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        { { "{plugin}", "--out", "{dir}/locked.wav" }, "cannot write {dir}/locked.wav: Permission denied" },
        { { "{plugin}", "--out", "{dir}/link.wav" }, "cannot write {dir}/link.wav: Permission denied" },
        { { "{plugin}", "--seconds", "0.01", "--out", "{dir}/free.wav", "--save-state", "{dir}/locked.state" },
          "cannot save the state: cannot write {dir}/locked.state: Permission denied" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        const HostRun run = runHostAsUser(c.arguments, folder);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_TRUE(contains(run.err, expand({ c.message }, folder)[0])) << run.err;
        EXPECT_FALSE(contains(run.out, "Rendered")) << run.out;
        for (const char* name : { "locked.wav", "locked.state" })
        {
            EXPECT_TRUE(readBytes(folder / name) == "old") << name << " was replaced";
            EXPECT_EQ(ownershipOf(folder / name).permissions, 0444u) << name;
        }
    }
    EXPECT_EQ(folder.list(), std::set<std::string>({ "locked.wav", "locked.state", "link.wav" }));
}

// A file the user may write but not replace under its name (a file of theirs in a folder
// they may not write, another user's 0666 file in a sticky folder such as the temporary
// folder) is written into in place, as cp writes it: the host says so in one line before
// it renders, and the file keeps its inode, owner and permissions, and holds the new
// contents only. Where the sticky folder lets the file be replaced (the file is the user's,
// the folder is, or root writes) a new file replaces it. An input that would be overwritten
// in place while it is read is refused, the file as it was.
TEST(WavendriftHost, AFileThatCannotBeReplacedIsWrittenInPlace)
{
    ScratchFolder folder;
    OPEN_FOLDER_TO_HOST_USER_OR_SKIP(folder);
    const bool isRoot = geteuid() == 0;
    constexpr uid_t otherUser = 65533;
    const char* const readOnlyFolder = "its folder may not be written";
    const char* const ownersOnly = "only its owner may replace it in its folder";
    struct Case
    {
        const char* what;
        mode_t folderMode;
        bool isFolderTheUsers; // else root's
        bool isFileTheUsers;   // else another user's
        mode_t permissions;
        bool isHostRoot; // the host runs as root instead of the user
        const char* reason; // nullptr: the file is replaced
    };
    const Case cases[] = {
        { "a file of the user's in a folder the user may not write", 0555, true, true, 0644, false, readOnlyFolder },
        { "a write-only file of the user's there", 0555, true, true, 0200, false, readOnlyFolder },
        { "another user's 0666 file in a sticky folder", 01777, false, false, 0666, false, ownersOnly },
        { "the user's own file in a sticky folder", 01777, false, true, 0644, false, nullptr },
        { "another user's file in the user's own sticky folder", 01777, true, false, 0666, false, nullptr },
        { "root writing another user's file in a third user's sticky folder", 01777, true, false, 0666, true, nullptr },
    };
    const HostRun reference = runHost({ D1_PLUGIN_PATH, "--seconds", "0.01", "--out", folder / "reference.wav",
                                        "--save-state", folder / "reference.state" },
                                      folder);
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    const std::string state = readBytes(folder / "reference.state");
    int numCase = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (!isRoot && !(c.isFolderTheUsers && c.isFileTheUsers && !c.isHostRoot))
            continue; // only root can lay out another user's file or folder
        const std::string sub = folder / ("case-" + std::to_string(++numCase));
        ASSERT_TRUE(std::filesystem::create_directory(sub));
        const std::string out = sub + "/take.wav";
        const std::string stateFile = sub + "/take.state";
        // Longer than what replaces them, so that anything left of them shows.
        for (const std::string& path : { out, stateFile })
        {
            ASSERT_TRUE(writeAudio(path, makeFixture(2, 8000, 8000), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
            ASSERT_EQ(chown(path.c_str(), c.isFileTheUsers ? hostUser() : otherUser, c.isFileTheUsers ? hostGroup() : otherUser), 0);
            ASSERT_EQ(chmod(path.c_str(), c.permissions), 0);
        }
        ASSERT_EQ(chown(sub.c_str(), c.isFolderTheUsers ? hostUser() : 0, c.isFolderTheUsers ? hostGroup() : 0), 0);
        ASSERT_EQ(chmod(sub.c_str(), c.folderMode), 0);
        const Ownership outBefore = ownershipOf(out);
        const Ownership stateBefore = ownershipOf(stateFile);
        const ino_t outInode = inodeOf(out);
        const ino_t stateInode = inodeOf(stateFile);

        const std::vector<std::string> arguments = { "{plugin}", "--seconds", "0.1", "--rate", "8000", "--out", out,
                                                     "--save-state", stateFile };
        const HostRun run = c.isHostRoot ? runHost(expand(arguments, folder), folder) : runHostAsUser(arguments, folder);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        if (c.reason != nullptr)
        {
            for (const std::string& path : { out, stateFile })
                EXPECT_EQ(countLinesWith(run.out, "Writing into " + path + " in place: " + c.reason + "."), 1) << run.out;
            // Said before the rendering is.
            EXPECT_LT(run.out.rfind(" in place"), run.out.find("Rendered")) << run.out;
            EXPECT_EQ(inodeOf(out), outInode);
            EXPECT_EQ(inodeOf(stateFile), stateInode);
            for (const auto& [path, before] : { std::pair { out, outBefore }, std::pair { stateFile, stateBefore } })
            {
                SCOPED_TRACE(path);
                const Ownership now = ownershipOf(path);
                EXPECT_EQ(now.owner, before.owner);
                EXPECT_EQ(now.group, before.group);
                EXPECT_EQ(now.permissions, before.permissions);
            }
        }
        else
        {
            EXPECT_FALSE(contains(run.out, " in place")) << run.out;
            EXPECT_NE(inodeOf(out), outInode);
            EXPECT_NE(inodeOf(stateFile), stateInode);
        }
        ASSERT_EQ(chmod(out.c_str(), 0644), 0);
        ASSERT_EQ(chmod(stateFile.c_str(), 0644), 0);
        const std::string bytes = readBytes(out);
        ASSERT_GT(bytes.size(), 44u);
        EXPECT_EQ(littleEndianAt(bytes, 4), bytes.size() - 8);
        EXPECT_EQ(readAudio(out).getNumFrames(), 800);
        EXPECT_TRUE(readBytes(stateFile) == state);
        EXPECT_EQ(namesIn(sub), std::set<std::string>({ "take.wav", "take.state" }));
        ASSERT_EQ(chmod(sub.c_str(), 0755), 0);
    }

    // Runs that fail leave the files written in place as they were, unless they had begun
    // writing them: such a file is then said to hold a partial render, and holds nothing else.
    const std::string readOnly = folder / "read-only";
    ASSERT_TRUE(std::filesystem::create_directory(readOnly));
    const std::string input = readOnly + "/input.wav";
    const std::string take = readOnly + "/take.wav";
    const std::string takeState = readOnly + "/take.state";
    const std::string cutFlac = readOnly + "/cut.flac";
    ASSERT_TRUE(writeAudio(input, makeFixture(2, 800, 8000), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(writeAudio(take, makeFixture(2, 100000, 8000), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    std::ofstream(takeState) << "old state";
    // A FLAC file cut short fails to decode at its end, after some of it has been rendered.
    ASSERT_TRUE(writeAudio(cutFlac, makeFixture(2, 24000, 8000), SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    ASSERT_EQ(truncate(cutFlac.c_str(), static_cast<off_t>(std::filesystem::file_size(cutFlac) / 3)), 0);
    for (const std::string& path : { input, take, takeState, cutFlac, readOnly })
        ASSERT_EQ(chown(path.c_str(), hostUser(), hostGroup()), 0);
    std::filesystem::create_symlink(input, folder / "link.wav");
    ASSERT_EQ(chmod(readOnly.c_str(), 0555), 0);
    struct FailedRun
    {
        const char* what;
        std::vector<std::string> arguments;
        std::string message;
        bool isTakeWritten;
    };
    const FailedRun failedRuns[] = {
        { "the output is the input", { "{plugin}", "--in", input, "--out", input },
          "cannot write " + input + " in place: it is the input", false },
        { "the output is a link to the input", { "{plugin}", "--in", input, "--out", "{dir}/link.wav" },
          "cannot write {dir}/link.wav in place: it is the input", false },
        { "the state is the output", { "{plugin}", "--seconds", "0.1", "--out", take, "--save-state", take },
          "cannot save the state in " + take + ": it is the same file as the output", false },
        { "the state is a link to the input", { "{plugin}", "--in", input, "--out", take, "--save-state", "{dir}/link.wav" },
          "cannot save the state in {dir}/link.wav: it is the same file as the input", false },
        { "the input is missing", { "{plugin}", "--in", "{dir}/missing.wav", "--out", take, "--save-state", takeState },
          "cannot read {dir}/missing.wav", false },
        { "the input fails part way", { "{plugin}", "--in", cutFlac, "--out", take, "--save-state", takeState },
          "cannot read all of " + cutFlac, true },
    };
    const std::string inputBytes = readBytes(input);
    const std::string takeBytes = readBytes(take);
    for (const FailedRun& c : failedRuns)
    {
        SCOPED_TRACE(c.what);
        const HostRun run = runHostAsUser(c.arguments, folder);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_TRUE(contains(run.err, expand({ c.message }, folder)[0])) << run.err;
        EXPECT_TRUE(readBytes(input) == inputBytes);
        EXPECT_EQ(readBytes(takeState), "old state");
        EXPECT_EQ(countLinesWith(run.err, take + " now holds a partial render: its old contents are lost"),
                  c.isTakeWritten ? 1 : 0) << run.err;
        if (!c.isTakeWritten)
        {
            EXPECT_TRUE(readBytes(take) == takeBytes);
            continue;
        }
        const std::string partial = readBytes(take);
        EXPECT_LT(partial.size(), 8000u) << "more than the render wrote";
        EXPECT_EQ(partial.substr(0, 4), "RIFF");
    }
    ASSERT_EQ(chmod(readOnly.c_str(), 0755), 0);
}

// On a full disk a file written in place fails with what it held kept whole where its new
// size is known before rendering (a WAV of a known length): the room for it is reserved
// before any of it is written. Where it is not (FLAC), the host says before rendering that
// the file is overwritten as it is written, and on failure that it now holds a partial
// render. The disk is a small filesystem of the test's own, where the user may write a file
// of theirs but not replace it.
TEST(WavendriftHost, AFileWrittenInPlaceOnAFullDiskIsKeptOrSaidToBePartial)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may mount a small filesystem to fill";
    ScratchFolder folder;
    OPEN_FOLDER_TO_HOST_USER_OR_SKIP(folder);
    struct Case
    {
        const char* name;
        bool isKeptWhole;
    };
    // The six seconds of the built-in chord take 2 MB as a WAV, and far more than the disk
    // holds as a FLAC too.
    const Case cases[] = { { "take.wav", true }, { "take.flac", false } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const SmallFilesystem disk(folder, "400k");
        if (!disk.failure.empty())
            GTEST_SKIP() << "cannot mount a small filesystem here: " << disk.failure;
        const std::string take = disk / c.name;
        std::string oldBytes;
        for (int i = 0; oldBytes.size() < 100000; ++i)
            oldBytes += "old take " + std::to_string(i) + "\n";
        std::ofstream(take, std::ios::binary) << oldBytes;
        ASSERT_EQ(chown(take.c_str(), hostUser(), hostGroup()), 0);

        const HostRun run = runHostAsUser({ "{plugin}", "--out", take }, folder);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_TRUE(contains(run.err, "No space left on device")) << run.err;
        EXPECT_FALSE(contains(run.out, "Rendered")) << run.out;
        if (c.isKeptWhole)
        {
            EXPECT_TRUE(readBytes(take) == oldBytes) << "the old contents are lost";
            EXPECT_TRUE(contains(run.err, take + " is left as it was")) << run.err;
            EXPECT_FALSE(contains(run.out, "overwritten as it is written")) << run.out;
        }
        else
        {
            EXPECT_EQ(countLinesWith(run.out, "Writing into " + take + " in place: its folder may not be written. "
                                                  "It is overwritten as it is written."),
                      1)
                << run.out;
            EXPECT_EQ(countLinesWith(run.err, take + " now holds a partial render: its old contents are lost"), 1)
                << run.err;
        }
        EXPECT_EQ(std::filesystem::directory_iterator(disk.path)->path(), take) << "one file only";
    }

    // The state is saved after rendering, into room reserved before its old contents are
    // touched. Its old contents here take no room at all (zeros the filesystem never
    // stored), and the disk is full.
    const SmallFilesystem disk(folder, "64k");
    ASSERT_EQ(disk.failure, "");
    const std::string state = disk / "take.state";
    std::ofstream(state).close();
    ASSERT_EQ(truncate(state.c_str(), 200), 0);
    ASSERT_EQ(chown(state.c_str(), hostUser(), hostGroup()), 0);
    {
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush())
        {
        }
    }
    const HostRun run = runHostAsUser({ "{plugin}", "--seconds", "0.1", "--out", "{dir}/out.wav", "--save-state", state },
                                      folder);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "cannot save the state: cannot write " + state + ": No space left on device; " + state
                                      + " is left as it was"))
        << run.err;
    EXPECT_TRUE(readBytes(state) == std::string(200, '\0')) << "the old contents are lost";
}

// A file-size limit (ulimit -f) below the size of an output whose size is known (a WAV of a
// known length) is found before rendering: the host says so and leaves the file as it was; a
// WAV of just the limit's size is written. Where the size is not known (FLAC), the write that
// reaches the limit fails with a line naming it, and a file written in place is said to hold
// a partial render. Nothing is left of a new file, and the host is never ended by SIGXFSZ.
TEST(WavendriftHost, AFileSizeLimitIsFoundBeforeRenderingOrReported)
{
    ScratchFolder folder;
    OPEN_FOLDER_TO_HOST_USER_OR_SKIP(folder);
    // The six seconds of the built-in chord as a WAV, and the size of that file.
    const HostRun sized = runHostAsUser({ "{plugin}", "--out", "{dir}/sized.wav" }, folder);
    ASSERT_EQ(sized.exitCode, 0) << sized.err;
    const rlim_t size = std::filesystem::file_size(folder / "sized.wav");
    std::filesystem::remove(folder / "sized.wav");
    ASSERT_GT(size, 2000000u);

    const std::string readOnly = folder / "read-only";
    ASSERT_TRUE(std::filesystem::create_directory(readOnly));
    ASSERT_EQ(chown(readOnly.c_str(), hostUser(), hostGroup()), 0);
    std::string oldBytes;
    for (int i = 0; oldBytes.size() < 100000; ++i)
        oldBytes += "old take " + std::to_string(i) + "\n";
    struct Case
    {
        const char* name;
        bool isInPlace;
        rlim_t limit;
        enum { refusedBeforeRendering, failedPartWay, written } outcome;
    };
    const Case cases[] = {
        { "out.wav", false, 100000, Case::refusedBeforeRendering },
        { "out.wav", false, size - 1, Case::refusedBeforeRendering },
        { "out.wav", false, size, Case::written },
        { "out.flac", false, 100000, Case::failedPartWay },
        { "take.wav", true, 512000, Case::refusedBeforeRendering },
        { "take.flac", true, 512000, Case::failedPartWay },
    };
    for (const Case& c : cases)
    {
        const std::string out = (c.isInPlace ? readOnly : folder.path) + "/" + c.name;
        SCOPED_TRACE(out + " within " + std::to_string(c.limit) + " bytes");
        if (c.isInPlace)
        {
            ASSERT_EQ(chmod(readOnly.c_str(), 0755), 0);
            std::ofstream(out, std::ios::binary | std::ios::trunc) << oldBytes;
            ASSERT_EQ(chown(out.c_str(), hostUser(), hostGroup()), 0);
            ASSERT_EQ(chmod(readOnly.c_str(), 0555), 0);
        }
        Limits limits;
        limits.fileSizeBytes = c.limit;
        const HostRun run = runHostAsUser({ "{plugin}", "--out", out }, folder, {}, limits);
        EXPECT_EQ(run.signal, 0) << strsignal(run.signal);
        EXPECT_EQ(run.exitCode, c.outcome == Case::written ? 0 : 1) << run.err;
        const std::string limitSaid = std::to_string(c.limit) + " bytes";
        switch (c.outcome)
        {
            case Case::refusedBeforeRendering:
                EXPECT_TRUE(contains(run.err, "cannot write " + out + ": it takes " + std::to_string(size)
                                                  + " bytes, more than the file-size limit of " + limitSaid + " (ulimit -f)"))
                    << run.err;
                EXPECT_FALSE(contains(run.out, "Rendered")) << run.out;
                break;
            case Case::failedPartWay:
                EXPECT_TRUE(contains(run.err, "could not write all of " + out + ": File too large (the file-size limit, "
                                                  "ulimit -f, is " + limitSaid + ")"))
                    << run.err;
                break;
            case Case::written:
                EXPECT_EQ(std::filesystem::file_size(out), size);
                break;
        }
        if (c.isInPlace)
        {
            const bool isKept = c.outcome == Case::refusedBeforeRendering;
            EXPECT_EQ(contains(run.err, out + " is left as it was"), isKept) << run.err;
            EXPECT_EQ(countLinesWith(run.err, out + " now holds a partial render: its old contents are lost"), isKept ? 0 : 1)
                << run.err;
            if (isKept)
            {
                EXPECT_TRUE(readBytes(out) == oldBytes) << "the old contents are lost";
            }
            else
            {
                EXPECT_LE(std::filesystem::file_size(out), c.limit);
            }
        }
        else if (c.outcome != Case::written)
        {
            EXPECT_FALSE(std::filesystem::exists(out));
        }
        if (c.outcome == Case::written)
            std::filesystem::remove(out);
    }
    ASSERT_EQ(chmod(readOnly.c_str(), 0755), 0);
    EXPECT_EQ(folder.list(), std::set<std::string>({ "read-only" }));
}

namespace
{
/** How far process pid has written into the file at path (its descriptor's position), or -1
    while it has no descriptor on it. */
long long positionInFile(pid_t pid, const std::string& path)
{
    const std::string process = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(process + "/fd", error))
    {
        if (std::filesystem::read_symlink(entry.path(), error).string() != path || error)
            continue;
        std::ifstream info(process + "/fdinfo/" + entry.path().filename().string());
        std::string key;
        long long position = -1;
        while (info >> key)
            if (key == "pos:" && info >> position)
                return position;
    }
    return -1;
}

/** Writes all of bytes into the pipe fd (opened non-blocking) as its reader takes them, for a
    minute at most; false when the reader did not take them all. */
bool feedPipe(int fd, const std::string& bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (size_t done = 0; done < bytes.size();)
    {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written > 0)
            done += static_cast<size_t>(written);
        else if (written < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        else if (std::chrono::steady_clock::now() > deadline)
            return false;
        else
        {
            pollfd room { fd, POLLOUT, 0 };
            poll(&room, 1, 100);
        }
    }
    return true;
}

/** The 32-bit little-endian size of the first chunk id names in a RIFF file's bytes, and
    where the chunk's contents begin; npos when there is none. */
size_t chunkIn(const std::string& bytes, const std::string& id)
{
    for (size_t at = 12; at + 8 <= bytes.size(); at += 8 + littleEndianAt(bytes, at + 4) + (littleEndianAt(bytes, at + 4) & 1))
        if (bytes.compare(at, 4, id) == 0)
            return at + 8;
    return std::string::npos;
}
} // namespace

// A file written in place and stopped part way by a signal that ends the host is left a
// whole file of what was rendered: a WAV's header counts the audio in it, a FLAC ends at a
// frame's end, and nothing of the old file follows. A state file in place, not written yet,
// is left as it was. The host says which on standard error before it ends by the signal,
// and its line that it writes in place, said before it rendered, is not lost. The input is
// a named pipe that the test feeds part of a longer file, so the host is stopped while it
// waits for the rest, with some of the audio written.
TEST(WavendriftHost, AFileWrittenInPlaceAndStoppedByASignalIsLeftWhole)
{
    ScratchFolder folder;
    OPEN_FOLDER_TO_HOST_USER_OR_SKIP(folder);
    ScratchFolder inputs;
    ASSERT_EQ(chmod(inputs.path.c_str(), 0755), 0);

    // The frames fed, and a header that announces 25 s at 8 kHz. The same frames from a
    // regular file give the audio the host renders from them.
    constexpr int64_t numFed = 40000;
    constexpr uint32_t numAnnounced = 200000;
    const std::string fed = inputs / "fed.wav";
    ASSERT_TRUE(writeAudio(fed, makeFixture(2, numFed, 8000), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::string pipeBytes = readBytes(fed);
    const size_t dataSize = pipeBytes.find("data") + 4;
    ASSERT_EQ(dataSize, 40u);
    const uint32_t announcedBytes = numAnnounced * 4;
    const uint32_t riffBytes = announcedBytes + 36;
    pipeBytes.replace(dataSize, 4, reinterpret_cast<const char*>(&announcedBytes), 4);
    pipeBytes.replace(4, 4, reinterpret_cast<const char*>(&riffBytes), 4);

    std::string oldBytes;
    for (int i = 0; oldBytes.size() < 2000000; ++i)
        oldBytes += "old take " + std::to_string(i) + "\n";
    struct Case
    {
        int signal;
        const char* signalName;
        const char* name;
    };
    const Case cases[] = { { SIGTERM, "SIGTERM", "take.wav" }, { SIGINT, "SIGINT", "take.flac" }, { SIGHUP, "SIGHUP", "take.wav" } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.signalName) + " " + c.name);
        const std::string reference = folder / (std::string("reference-") + c.name);
        const HostRun referenceRun = runHost({ D1_PLUGIN_PATH, "--in", fed, "--out", reference }, folder);
        ASSERT_EQ(referenceRun.exitCode, 0) << referenceRun.err;
        const AudioData rendered = readAudio(reference);
        std::filesystem::remove(reference);

        const std::string readOnly = folder / "read-only";
        std::filesystem::create_directory(readOnly);
        ASSERT_EQ(chmod(readOnly.c_str(), 0755), 0);
        const std::string take = readOnly + "/" + c.name;
        const std::string state = readOnly + "/take.state";
        std::ofstream(take, std::ios::binary | std::ios::trunc) << oldBytes;
        std::ofstream(state, std::ios::binary | std::ios::trunc) << "old state";
        for (const std::string& path : { take, state, readOnly })
            ASSERT_EQ(chown(path.c_str(), hostUser(), hostGroup()), 0);
        ASSERT_EQ(chmod(readOnly.c_str(), 0555), 0);
        const std::string pipe = inputs / "pipe.wav";
        std::filesystem::remove(pipe);
        ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
        // Open for reading too, so the host's opening it never waits, nor sees its end.
        const int feed = open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(feed, 0);

        const pid_t pid = startHostAsUser({ "{plugin}", "--in", pipe, "--out", take, "--save-state", state }, folder);
        const bool isFed = feedPipe(feed, pipeBytes);
        // Beyond the header: some of the audio is written.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        bool isWriting = false;
        while (isFed && !(isWriting = positionInFile(pid, take) > 20000) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        kill(pid, isWriting ? c.signal : SIGKILL);
        const HostRun run = finishHost(pid, folder);
        close(feed);
        ASSERT_TRUE(isFed) << "the host did not read its input: " << run.err;
        ASSERT_TRUE(isWriting) << "the host wrote nothing in a minute: " << run.err;
        EXPECT_EQ(run.signal, c.signal) << run.err;
        EXPECT_EQ(countLinesWith(run.out, "Writing into " + take + " in place: its folder may not be written."), 1) << run.out;
        EXPECT_EQ(countLinesWith(run.err, std::string("stopped by ") + c.signalName + ": " + take
                                              + " now holds the audio rendered before the signal, as a whole file; "
                                                "its old contents are lost"),
                  1)
            << run.err;
        EXPECT_EQ(countLinesWith(run.err, std::string("stopped by ") + c.signalName + ": " + state + " is left as it was"), 1)
            << run.err;
        EXPECT_EQ(readBytes(state), "old state");

        ASSERT_EQ(chmod(readOnly.c_str(), 0755), 0);
        ASSERT_EQ(chmod(take.c_str(), 0644), 0);
        const std::string bytes = readBytes(take);
        EXPECT_EQ(bytes.find("old take"), std::string::npos) << "the old file's bytes follow";
        const AudioData back = readAudio(take);
        EXPECT_EQ(back.sampleRate, 8000);
        EXPECT_EQ(back.channels, 2);
        const int64_t numFrames = back.getNumFrames();
        EXPECT_GT(numFrames, 0);
        EXPECT_LE(numFrames, numFed);
        ASSERT_LE(back.samples.size(), rendered.samples.size());
        EXPECT_TRUE(std::equal(back.samples.begin(), back.samples.end(), rendered.samples.begin()))
            << "not the audio rendered";
        if (contains(c.name, ".wav"))
        {
            ASSERT_GT(bytes.size(), 44u);
            EXPECT_EQ(bytes.substr(0, 4), "RIFF");
            EXPECT_EQ(littleEndianAt(bytes, 4), bytes.size() - 8);
            const size_t data = chunkIn(bytes, "data");
            ASSERT_NE(data, std::string::npos);
            EXPECT_EQ(littleEndianAt(bytes, data - 4), bytes.size() - data);
            EXPECT_EQ(static_cast<int64_t>(bytes.size() - data), numFrames * 8);
            const size_t fact = chunkIn(bytes, "fact");
            if (fact != std::string::npos)
            {
                EXPECT_EQ(littleEndianAt(bytes, fact), static_cast<uint32_t>(numFrames));
            }
            EXPECT_EQ(chunkIn(bytes, "PEAK"), std::string::npos) << "a PEAK chunk of peaks not measured";
        }
        else
        {
            EXPECT_EQ(bytes.substr(0, 4), "fLaC");
            EXPECT_EQ(numFrames % 4096, 0) << "not cut at a frame's end";
        }
    }
}

// A user replacing another user's file of a group they are in (a file shared through a group,
// written by its members in turn) makes the new file theirs, as any file they write, but keeps
// the file's group and permissions, so the group can still read and write it. Root alone can
// lay out such a file.
TEST(WavendriftHost, AUserReplacingAGroupsFileKeepsItsGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may lay out another user's file";
    constexpr uid_t otherUser = 65533;
    constexpr gid_t sharedGroup = 65530;
    ScratchFolder folder;
    ASSERT_EQ(chmod(folder.path.c_str(), 0777), 0);
    for (const char* name : { "out.wav", "state.bin" })
    {
        std::ofstream(folder / name) << "old";
        ASSERT_EQ(chown((folder / name).c_str(), otherUser, sharedGroup), 0);
        ASSERT_EQ(chmod((folder / name).c_str(), 0664), 0);
    }
    const HostRun run = runHostAsUser({ "{plugin}", "--seconds", "0.1", "--rate", "8000", "--out", "{dir}/out.wav",
                                        "--save-state", "{dir}/state.bin" },
                                      folder, { sharedGroup });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : { "out.wav", "state.bin" })
    {
        SCOPED_TRACE(name);
        const Ownership now = ownershipOf(folder / name);
        EXPECT_EQ(now.owner, d1test::unprivilegedUser);
        EXPECT_EQ(now.group, sharedGroup);
        EXPECT_EQ(now.permissions, 0664u);
        EXPECT_GT(std::filesystem::file_size(folder / name), 3u);
    }
    EXPECT_EQ(folder.list(), std::set<std::string>({ "out.wav", "state.bin" }));
}

// The output replaces the file of its name in one step; another hard link to the old file
// is another file from then on, and keeps the old contents.
TEST(WavendriftHost, AnOutputWithOtherHardLinksIsReplacedUnderItsNameOnly)
{
    ScratchFolder folder;
    std::ofstream(folder / "out.wav") << "old";
    ASSERT_EQ(link((folder / "out.wav").c_str(), (folder / "other.wav").c_str()), 0);
    const HostRun run = runHost({ D1_PLUGIN_PATH, "--seconds", "0.1", "--rate", "8000", "--out", folder / "out.wav" }, folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readAudio(folder / "out.wav").getNumFrames(), 800);
    EXPECT_EQ(ownershipOf(folder / "out.wav").numLinks, 1u);
    EXPECT_EQ(readBytes(folder / "other.wav"), "old");
}

// The input streams through in chunks: a file 150 times longer takes no more
// memory (the whole of it in memory would take over 40 MB more).
TEST(WavendriftHost, MemoryDoesNotGrowWithTheLength)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's own bookkeeping of the reading and writing threads grows with the
    // length of the run; the host's memory is measured by the other builds.
    GTEST_SKIP() << "not measured under ThreadSanitizer";
#endif
    ScratchFolder folder;
    ASSERT_TRUE(writeAudio(folder / "short.wav", makeFixture(2, 10000), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(writeAudio(folder / "long.wav", makeFixture(2, 1500000), SF_FORMAT_WAV | SF_FORMAT_PCM_16));

    const HostRun shortRun = runHost({ D1_PLUGIN_PATH, "--in", folder / "short.wav", "--out", folder / "short-out.flac" }, folder);
    const HostRun longRun = runHost({ D1_PLUGIN_PATH, "--in", folder / "long.wav", "--out", folder / "long-out.flac" }, folder);
    ASSERT_EQ(shortRun.exitCode, 0) << shortRun.err;
    ASSERT_EQ(longRun.exitCode, 0) << longRun.err;
    EXPECT_TRUE(contains(longRun.out, "Rendered 34.01 s")) << longRun.out;
    EXPECT_LT(longRun.maxResidentKb - shortRun.maxResidentKb, 8 * 1024)
        << "short " << shortRun.maxResidentKb << " kB, long " << longRun.maxResidentKb << " kB";
}

namespace
{
/** Where the audio of a file written by libsndfile in the given major format begins, or
    std::string::npos. */
size_t audioStartOf(const std::string& bytes, int majorFormat)
{
    switch (majorFormat)
    {
        case SF_FORMAT_AIFF: // "SSND", its size, an offset and a block size
        {
            const size_t chunk = bytes.find("SSND");
            return chunk == std::string::npos ? chunk : chunk + 16;
        }
        case SF_FORMAT_AU: // the offset of the audio, big-endian, after ".snd"
            return bytes.size() < 8 ? std::string::npos
                                    : (static_cast<size_t>(static_cast<unsigned char>(bytes[4])) << 24)
                                          | (static_cast<size_t>(static_cast<unsigned char>(bytes[5])) << 16)
                                          | (static_cast<size_t>(static_cast<unsigned char>(bytes[6])) << 8)
                                          | static_cast<unsigned char>(bytes[7]);
        case SF_FORMAT_W64: // a 16-byte name that begins with "data", then a 64-bit size
        {
            const size_t chunk = bytes.find("data");
            return chunk == std::string::npos ? chunk : chunk + 24;
        }
        default: // "data" and its size
        {
            const size_t chunk = bytes.find("data");
            return chunk == std::string::npos ? chunk : chunk + 8;
        }
    }
}

/** Puts a tag (a LIST chunk of an odd size, with the pad byte that follows it) before the
    audio of a RIFF WAV file, as tagging programs do, and counts it in the RIFF size. */
void insertOddSizedTag(const std::string& path)
{
    std::string bytes = readBytes(path);
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    const std::string tag = std::string("LIST\x11\0\0\0INFOINAM\x05\0\0\0Drift", 25) + std::string(1, '\0');
    bytes.insert(data, tag);
    const uint32_t riffBytes = littleEndianAt(bytes, 4) + static_cast<uint32_t>(tag.size());
    for (size_t i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<char>((riffBytes >> (8 * i)) & 0xFF);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
} // namespace

// An input whose audio ends before its header says (a copy stopped part way, a disk that
// filled) is rendered as far as it goes, and one line says how many frames were read and
// how many the header announced: in every format that announces its length, whatever its
// samples, the chunks before its audio, or where in a frame it ends. A whole file gives no
// such line, nor does one whose header gives the size of a writer that never knew it (a
// WAV streamed through a pipe).
TEST(WavendriftHost, AnInputThatEndsBeforeItsHeaderSaysIsRenderedWithAWarning)
{
    constexpr int64_t announced = 24000; // 3 s at 8 kHz
    constexpr int64_t kept = announced / 3;
    enum class Edit
    {
        none,
        cut,          // the audio ends after the kept frames and half a frame more
        tagged,       // an odd-sized tag before the audio
        taggedAndCut, // both
        sizeUnknown   // both RIFF sizes say 0xFFFFFFFF
    };
    struct Case
    {
        const char* name;
        int format;
        int bytesPerSample;
        Edit edit;
    };
    const Case cases[] = {
        { "pcm8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, Edit::cut },
        { "pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, Edit::cut },
        { "pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 3, Edit::cut },
        { "pcm32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 4, Edit::cut },
        { "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 4, Edit::cut },
        { "extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 3, Edit::cut },
        { "tagged.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, Edit::taggedAndCut },
        { "rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 4, Edit::cut },
        { "sony.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, 3, Edit::cut },
        { "pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, Edit::cut },
        { "pcm24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 3, Edit::cut },
        { "float.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 4, Edit::cut },
        { "pcm16.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 2, Edit::cut },
        { "whole.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, Edit::none },
        { "whole-tagged.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 3, Edit::tagged },
        { "whole.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, Edit::none },
        { "whole.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 2, Edit::none },
        { "whole.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, Edit::none },
        { "whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, Edit::none },
        { "streamed.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, Edit::sizeUnknown },
    };
    ScratchFolder inputs;
    ScratchFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string input = inputs / c.name;
        ASSERT_TRUE(writeAudio(input, makeFixture(2, announced, 8000), c.format));
        const bool isCut = c.edit == Edit::cut || c.edit == Edit::taggedAndCut;
        if (c.edit == Edit::tagged || c.edit == Edit::taggedAndCut)
        {
            ASSERT_NO_FATAL_FAILURE(insertOddSizedTag(input));
        }
        if (isCut)
        {
            const size_t audio = audioStartOf(readBytes(input), c.format & SF_FORMAT_TYPEMASK);
            ASSERT_NE(audio, std::string::npos);
            const size_t bytesPerFrame = 2 * static_cast<size_t>(c.bytesPerSample);
            ASSERT_EQ(truncate(input.c_str(), static_cast<off_t>(audio + kept * bytesPerFrame + bytesPerFrame / 2)), 0);
        }
        if (c.edit == Edit::sizeUnknown)
        {
            const size_t audio = audioStartOf(readBytes(input), c.format & SF_FORMAT_TYPEMASK);
            ASSERT_NE(audio, std::string::npos);
            const uint32_t unknown = 0xFFFFFFFFu;
            std::fstream wav(input, std::ios::in | std::ios::out | std::ios::binary);
            wav.seekp(4).write(reinterpret_cast<const char*>(&unknown), 4);
            wav.seekp(static_cast<std::streamoff>(audio) - 4).write(reinterpret_cast<const char*>(&unknown), 4);
        }
        const std::string out = folder / (std::string(c.name) + ".out.wav");
        const HostRun run = runHost({ D1_PLUGIN_PATH, "--in", input, "--out", out }, folder);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const int64_t rendered = readAudio(out).getNumFrames();
        if (!isCut)
        {
            EXPECT_EQ(rendered, announced);
            EXPECT_EQ(run.err, "");
            continue;
        }
        EXPECT_EQ(rendered, kept);
        EXPECT_EQ(countLinesWith(run.err, input + " ended after " + std::to_string(kept)
                                              + " frames, though its header announced " + std::to_string(announced)),
                  1)
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

namespace
{
/** The reading end of a new pipe that holds bytes, its writing end closed: a reader takes
    them and then finds the pipe's end, as from a writer that streamed them and stopped. -1
    when the pipe cannot hold them all. */
int pipeHolding(const std::string& bytes)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    fcntl(ends[1], F_SETPIPE_SZ, 256 * 1024);
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const bool isHeld = write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(ends[1]);
    if (isHeld)
        return ends[0];
    close(ends[0]);
    return -1;
}
} // namespace

// A WAV or AU streamed through a pipe by a writer that cannot go back to its header carries
// the mark of a length not known there (sizes of 0xFFFFFFFF; a RIFF size of 8 with no data
// size, which the reader takes as audio up to the stream's end). Such an input is rendered
// as one of unknown length: no line that it ended early, no file-size limit refused for the
// length the mark seems to give, and a file written in place is overwritten as it is
// written, with no room reserved for that length. A header of a true length read through a
// pipe keeps it: room is reserved, and one cut short is said to be.
TEST(WavendriftHost, AStreamedInputWhoseHeaderLeavesItsLengthUnknownIsRenderedAsOfUnknownLength)
{
    ScratchFolder folder;
    OPEN_FOLDER_TO_HOST_USER_OR_SKIP(folder);
    ScratchFolder inputs;
    ASSERT_EQ(chmod(inputs.path.c_str(), 0755), 0);
    constexpr int64_t announced = 6000; // 0.75 s at 8 kHz
    constexpr int64_t kept = announced / 3;
    // Far above each output, far below the gigabytes a marked size would seem to give.
    constexpr rlim_t fileSizeLimit = 1 << 20;
    enum class Header
    {
        trueSizes,
        trueSizesCut,  // announces all the frames, holds the kept ones
        sizesUnknown,  // the RIFF and data sizes (AU: the data size) say 0xFFFFFFFF
        neverClosed    // a RIFF size of 8 and a data size of 0
    };
    struct Case
    {
        const char* name;
        int format;
        int bytesPerSample;
        Header header;
    };
    const Case cases[] = {
        { "pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, Header::sizesUnknown },
        { "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 4, Header::sizesUnknown },
        { "extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 3, Header::sizesUnknown },
        { "never-closed.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, Header::neverClosed },
        { "pcm16.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 2, Header::sizesUnknown },
        { "whole.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, Header::trueSizes },
        { "cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, Header::trueSizesCut },
        { "ms-adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 0, Header::trueSizes }, // frames of no fixed size
    };
    std::string oldBytes;
    for (int i = 0; oldBytes.size() < 200000; ++i)
        oldBytes += "old take " + std::to_string(i) + "\n";
    Limits limits;
    limits.fileSizeBytes = fileSizeLimit;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bool isLengthKnown = c.header == Header::trueSizes || c.header == Header::trueSizesCut;
        const int64_t numFed = c.header == Header::trueSizesCut ? kept : announced;
        const int majorFormat = c.format & SF_FORMAT_TYPEMASK;

        // The frames fed, from a regular file of a true length: the audio to be rendered.
        const std::string fed = inputs / c.name;
        ASSERT_TRUE(writeAudio(fed, makeFixture(2, numFed, 8000), c.format));
        const std::string reference = folder / "reference.wav";
        const HostRun referenceRun = runHostAsUser({ "{plugin}", "--in", fed, "--out", reference }, folder);
        ASSERT_EQ(referenceRun.exitCode, 0) << referenceRun.err;
        const AudioData rendered = readAudio(reference);
        std::filesystem::remove(reference);
        ASSERT_EQ(rendered.getNumFrames(), numFed);

        ASSERT_TRUE(writeAudio(fed, makeFixture(2, announced, 8000), c.format));
        std::string streamed = readBytes(fed);
        const size_t audio = audioStartOf(streamed, majorFormat);
        ASSERT_NE(audio, std::string::npos);
        auto setSize = [&streamed](size_t at, uint32_t size) {
            for (size_t i = 0; i < 4; ++i)
                streamed[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF); // AU's 0xFFFFFFFF reads the same
        };
        const size_t dataSizeAt = majorFormat == SF_FORMAT_AU ? 8 : audio - 4;
        switch (c.header)
        {
            case Header::trueSizes:
                break;
            case Header::trueSizesCut:
                streamed.resize(audio + static_cast<size_t>(kept) * 2 * static_cast<size_t>(c.bytesPerSample));
                break;
            case Header::sizesUnknown:
                if (majorFormat != SF_FORMAT_AU)
                    setSize(4, 0xFFFFFFFFu);
                setSize(dataSizeAt, 0xFFFFFFFFu);
                break;
            case Header::neverClosed:
                setSize(4, 8);
                setSize(dataSizeAt, 0);
                break;
        }
        auto runStreamed = [&](const std::string& out) {
            // The user's own pipe, as their shell makes it: it is opened again by its name.
            const int input = pipeHolding(streamed);
            if (input < 0)
            {
                ADD_FAILURE() << "the pipe does not hold the input";
                return HostRun {};
            }
            EXPECT_EQ(fchown(input, hostUser(), hostGroup()), 0);
            const HostRun run = finishHost(
                startHostAsUser({ "{plugin}", "--in", "/dev/stdin", "--out", out }, folder, limits, {}, input), folder);
            close(input);
            EXPECT_EQ(run.signal, 0) << strsignal(run.signal);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            if (isLengthKnown && numFed < announced)
            {
                EXPECT_EQ(run.err, "warning: /dev/stdin ended after " + std::to_string(numFed)
                                       + " frames, though its header announced " + std::to_string(announced) + "\n");
            }
            else
            {
                EXPECT_EQ(run.err, "");
            }
            const AudioData back = readAudio(out);
            EXPECT_EQ(back.getNumFrames(), numFed);
            EXPECT_TRUE(back.samples == rendered.samples) << "not the audio rendered from the same frames in a file";
            const std::string bytes = readBytes(out);
            EXPECT_EQ(bytes.substr(0, 4), "RIFF");
            if (bytes.size() > 8)
            {
                EXPECT_EQ(littleEndianAt(bytes, 4), bytes.size() - 8);
            }
            return run;
        };

        const std::string out = folder / "out.wav";
        runStreamed(out);

        // Written in place: room is reserved only for a length that is known.
        std::string take;
        ASSERT_TRUE(makeFileWrittenInPlace(folder, "take.wav", oldBytes, take));
        const HostRun inPlace = runStreamed(take);
        EXPECT_EQ(countLinesWith(inPlace.out, "Writing into " + take + " in place: its folder may not be written."), 1)
            << inPlace.out;
        EXPECT_EQ(contains(inPlace.out, "It is overwritten as it is written."), !isLengthKnown) << inPlace.out;
        EXPECT_TRUE(wavBytesWithoutTime(take) == wavBytesWithoutTime(out)) << "not the file written anew";
        std::filesystem::remove(out);
    }

    // A regular file with the mark is counted by what it holds, also where that is just the
    // frames the mark gives a pipe (a sparse file of 4 GiB of audio): a length known, which
    // the limit refuses before anything is rendered.
    const std::string full = inputs / "full.wav";
    ASSERT_TRUE(writeAudio(full, makeFixture(2, 100, 8000), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    {
        const uint32_t unknown = 0xFFFFFFFFu;
        std::fstream wav(full, std::ios::in | std::ios::out | std::ios::binary);
        wav.seekp(4).write(reinterpret_cast<const char*>(&unknown), 4);
        wav.seekp(40).write(reinterpret_cast<const char*>(&unknown), 4);
    }
    ASSERT_EQ(readBytes(full).substr(36, 4), "data");
    ASSERT_EQ(truncate(full.c_str(), 44 + static_cast<off_t>(0xFFFFFFFFu / 4) * 4), 0);
    const std::string out = folder / "out.wav";
    const HostRun run = runHostAsUser({ "{plugin}", "--in", full, "--out", out }, folder, {}, limits);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "cannot write " + out + ": it takes ")) << run.err;
    EXPECT_TRUE(contains(run.err, " bytes, more than the file-size limit of " + std::to_string(fileSizeLimit))) << run.err;
    EXPECT_FALSE(contains(run.out, "Rendered")) << run.out;
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A bundle is loaded through the executable its Info.plist names (CFBundleExecutable),
// whatever its folder is called; the folder's name stands in only where the Info.plist
// names none (no Info.plist, no such key, or a name that would leave the bundle's folder).
TEST(WavendriftHost, ABundleLoadsTheExecutableItsInfoPlistNames)
{
    const std::filesystem::path plugin = D1_PLUGIN_PATH;
    const std::string architectureFolder = plugin.parent_path().filename().string();
    const std::string builtInfo = readBytes((plugin.parent_path().parent_path() / "Info.plist").string());
    ASSERT_NE(builtInfo.find("<key>CFBundleExecutable</key>"), std::string::npos);
    auto infoNaming = [](const std::string& entries) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + entries
               + "</dict>\n</plist>\n";
    };
    struct Case
    {
        const char* bundle;
        std::string info; // "" for none
        const char* executable;
        const char* expectedExecutable; // the one loaded, or whose absence is reported
    };
    const Case cases[] = {
        { "Renamed-1.0.vst", builtInfo, "Wavendrift.so", "Wavendrift.so" },
        { "Chorus.vst", infoNaming("<key>CFBundleName</key><string>Chorus</string>\n"
                                   "<key>CFBundleExecutable</key><string>Engine</string>\n"),
          "Engine.so", "Engine.so" },
        { "Solo.vst", "", "Solo.so", "Solo.so" },
        { "Plain.vst", infoNaming("<key>CFBundleName</key><string>Wavendrift</string>\n"), "Plain.so", "Plain.so" },
        { "Odd.vst", infoNaming("<key>CFBundleExecutable</key><string>../../Odd</string>\n"), "Odd.so", "Odd.so" },
        { "Missing-2.vst", builtInfo, "", "Wavendrift.so" },
        { "Named.vst", builtInfo, "Named.so", "Wavendrift.so" },
    };
    ScratchFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bundle);
        const std::string bundle = folder / c.bundle;
        const std::string executables = bundle + "/Contents/" + architectureFolder;
        ASSERT_TRUE(std::filesystem::create_directories(executables));
        if (!c.info.empty())
            std::ofstream(bundle + "/Contents/Info.plist") << c.info;
        if (*c.executable != 0)
            std::filesystem::copy_file(plugin, executables + "/" + c.executable);
        const HostRun run = runHost({ bundle, "--list" }, folder);
        if (std::string(c.executable) == c.expectedExecutable)
        {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_TRUE(contains(run.out, "11 parameters")) << run.out;
        }
        else
        {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(contains(run.err, "cannot load " + executables + "/" + c.expectedExecutable)) << run.err;
        }
    }
}

// The bundle's Info.plist is read as a regular file of at most 4 MiB, opened without
// waiting: anything else is refused at once, with a line naming it, and the executable is
// looked for by the folder's name as for a bundle without one.
TEST(WavendriftHost, AnInfoPlistThatIsNotARegularFileIsRefusedAtOnceAndNamed)
{
    const std::filesystem::path plugin = D1_PLUGIN_PATH;
    const std::string builtInfo = readBytes((plugin.parent_path().parent_path() / "Info.plist").string());
    ScratchFolder folder;
    const std::string bundle = folder / "Odd.vst";
    const std::string info = bundle + "/Contents/Info.plist";
    const std::string executables = bundle + "/Contents/" + plugin.parent_path().filename().string();
    ASSERT_TRUE(std::filesystem::create_directories(executables));
    std::filesystem::copy_file(plugin, executables + "/Odd.so");
    std::vector<std::function<bool()>> placements;
    for (const d1test::SpecialFile kind : d1test::specialFiles)
        placements.push_back([=] { return d1test::makeSpecialFile(info, kind); });
    // Above its limit, a list that names another executable.
    placements.push_back([&] {
        std::filesystem::remove_all(info);
        std::ofstream(info) << builtInfo << std::string(static_cast<size_t>(4 << 20), ' ');
        return std::filesystem::file_size(info) > static_cast<uintmax_t>(4 << 20);
    });
    for (size_t i = 0; i < placements.size(); ++i)
    {
        SCOPED_TRACE(i < std::size(d1test::specialFiles) ? d1test::nameOf(d1test::specialFiles[i]) : "above the limit");
        ASSERT_TRUE(placements[i]());
        bool ended = false;
        const HostRun run = runHostWithin({ bundle, "--list" }, folder, ended, endsAtOnce);
        ASSERT_TRUE(ended) << "the host did not end at once";
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(contains(run.out, "11 parameters")) << run.out;
        EXPECT_TRUE(contains(run.err, "cannot read the bundle's Info.plist (" + info)) << run.err;
    }
}
