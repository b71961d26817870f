// wavendrift-host: a small command-line VST 2 host. It loads a plug-in's
// shared object as a host does, lists its parameters, and renders an audio
// file (or a built-in plucked chord) through it, streaming it a chunk at a
// time so that any length takes the same memory. With --editor it shows the
// plug-in's editor in a window of its own instead, idled as a Linux host does.

#include "AudioFileReader.h"
#include "AudioFileWriter.h"
#include "EditorHostWindow.h"
#include "HostedPlugin.h"
#include "PendingFile.h"
#include "PluckedChord.h"
#include "PluginBundle.h"
#include "RenderStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
struct Options
{
    std::string pluginPath;
    std::string inputPath;
    std::string outputPath = "wavendrift-demo.wav";
    std::string loadStatePath;
    std::string saveStatePath;
    std::vector<std::pair<std::string, std::string>> parameterSettings;
    int blockSize = 512;
    double seconds = 6.0;
    double sampleRate = 44100.0;
    bool listOnly = false;
    bool helpOnly = false;
    bool showEditor = false;
};

// The sample rates the host renders at (--rate and input files alike); the plug-in
// takes every one of them.
constexpr long minSampleRate = 8000;
constexpr long maxSampleRate = 768000;

constexpr const char* usageText =
    "usage: wavendrift-host [options] <plugin.so | bundle.vst> [Name=value ...]\n"
    "  --list               list the parameters with their texts and stop\n"
    "  --editor             open the plug-in's editor in a window of its own (on $DISPLAY) and\n"
    "                       run it until the window is closed, instead of rendering; parameter\n"
    "                       settings and --load-state apply before it opens, and --save-state\n"
    "                       saves the state it leaves\n"
    "  --in FILE            mono or stereo audio to process (WAV, FLAC, ...) at 8000 to 768000 Hz;\n"
    "                       a mono file feeds both sides; default: a built-in plucked chord\n"
    "  --out FILE           result: FILE.wav gives 32-bit float WAV (RF64 past 4 GiB), FILE.flac\n"
    "                       24-bit FLAC (default wavendrift-demo.wav)\n"
    "  --block N            host block size in frames, a whole number from 1 to 1048576 (default 512)\n"
    "  --seconds S          length of the built-in signal, above 0 and at most 600 (default 6)\n"
    "  --rate HZ            sample rate of the built-in signal, a whole number from 8000 to 768000\n"
    "                       (default 44100)\n"
    "  --load-state FILE    load a state chunk (at most 64 MiB) before rendering; a state the\n"
    "                       plug-in refuses ends the run with a message\n"
    "  --save-state FILE    save the state chunk after rendering\n"
    "  -h, --help           show this text and stop\n"
    "  Name=value           set a parameter by name, value 0..1 (e.g. Size=0.7)\n";

// A whole decimal number, digits only, within [smallest, largest].
bool parseWholeNumber(const std::string& text, long smallest, long largest, long& value)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= smallest && value <= largest;
}

// A plain decimal number as people type it (digits, one point, an optional
// exponent): no sign, spaces, hexadecimal, infinity or nan.
bool parseDecimal(const std::string& text, double& value)
{
    size_t i = 0;
    size_t numDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i, ++numDigits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            ++numDigits;
    if (numDigits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        const size_t exponentStart = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        if (i == exponentStart)
            return false;
    }
    if (i != text.size())
        return false;
    value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(value);
}

// False with a message on standard error for a command line that cannot run.
bool parseArguments(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        auto nextValue = [&](std::string& target) {
            if (i + 1 >= argc)
            {
                std::fprintf(stderr, "%s needs a value\n", argument.c_str());
                return false;
            }
            target = argv[++i];
            return true;
        };
        std::string value;
        if (argument == "-h" || argument == "--help")
        {
            options.helpOnly = true;
            return true;
        }
        else if (argument == "--list")
            options.listOnly = true;
        else if (argument == "--editor")
            options.showEditor = true;
        else if (argument == "--in")
        {
            if (!nextValue(options.inputPath))
                return false;
        }
        else if (argument == "--out")
        {
            if (!nextValue(options.outputPath))
                return false;
        }
        else if (argument == "--load-state")
        {
            if (!nextValue(options.loadStatePath))
                return false;
        }
        else if (argument == "--save-state")
        {
            if (!nextValue(options.saveStatePath))
                return false;
        }
        else if (argument == "--block" || argument == "--rate")
        {
            if (!nextValue(value))
                return false;
            // Bounds that keep the host's buffers of a sensible size.
            const bool isBlock = argument == "--block";
            const long smallest = isBlock ? 1 : minSampleRate;
            const long largest = isBlock ? 1048576 : maxSampleRate;
            long number = 0;
            if (!parseWholeNumber(value, smallest, largest, number))
            {
                std::fprintf(stderr, "%s takes a whole number from %ld to %ld, not \"%s\"\n", argument.c_str(),
                             smallest, largest, value.c_str());
                return false;
            }
            if (isBlock)
                options.blockSize = static_cast<int>(number);
            else
                options.sampleRate = static_cast<double>(number);
        }
        else if (argument == "--seconds")
        {
            if (!nextValue(value))
                return false;
            double number = 0.0;
            if (!parseDecimal(value, number) || !(number > 0.0 && number <= 600.0))
            {
                std::fprintf(stderr, "--seconds takes a number above 0 and at most 600, not \"%s\"\n", value.c_str());
                return false;
            }
            options.seconds = number;
        }
        else if (argument.size() > 1 && argument[0] == '-')
        {
            std::fprintf(stderr, "unknown option %s\n", argument.c_str());
            return false;
        }
        else if (argument.find('=') != std::string::npos)
        {
            const size_t equals = argument.find('=');
            options.parameterSettings.emplace_back(argument.substr(0, equals), argument.substr(equals + 1));
        }
        else if (options.pluginPath.empty())
            options.pluginPath = argument;
        else
        {
            std::fprintf(stderr, "unexpected argument %s\n", argument.c_str());
            return false;
        }
    }
    if (options.pluginPath.empty())
    {
        std::fprintf(stderr, "no plug-in given\n");
        return false;
    }
    return true;
}

// The largest state file loaded: far above any plug-in's chunk, far below what would
// strain the machine's memory.
constexpr off_t maxStateBytes = 64 * 1024 * 1024;


// A state file is read whole; it must be a regular file we can read, of a sane size.
bool readStateFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error)
{
    // Non-blocking, so that naming a FIFO is refused instead of waiting for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        error = "cannot read state file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        error = "cannot read state file " + path + ": " + (S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file");
        close(fd);
        return false;
    }
    if (info.st_size > maxStateBytes)
    {
        error = "cannot read state file " + path + ": it holds " + std::to_string(info.st_size)
                + " bytes, more than the " + std::to_string(maxStateBytes) + " a state may have";
        close(fd);
        return false;
    }
    bytes.clear();
    bytes.reserve(static_cast<size_t>(info.st_size));
    unsigned char buffer[65536];
    for (;;)
    {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            error = "cannot read state file " + path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0)
            break;
        // The file may have grown since it was measured.
        if (bytes.size() + static_cast<size_t>(got) > static_cast<size_t>(maxStateBytes))
        {
            error = "cannot read state file " + path + ": it holds more than the " + std::to_string(maxStateBytes)
                    + " bytes a state may have";
            close(fd);
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    close(fd);
    return true;
}

void listParameters(HostedPlugin& plugin)
{
    AEffect* effect = plugin.getEffect();
    std::printf("%s: %d parameters, %d inputs, %d outputs\n", plugin.getEffectName().c_str(), effect->numParams,
                effect->numInputs, effect->numOutputs);
    for (int i = 0; i < effect->numParams; ++i)
    {
        std::printf("  %2d  %-18s %-8.4f %s%s\n", i, plugin.getParameterName(i).c_str(),
                    static_cast<double>(effect->getParameter(effect, i)), plugin.getParameterDisplay(i).c_str(),
                    plugin.getParameterLabel(i).c_str());
    }
}

// The plug-in's state into the state file made for it, in place of the file it names.
bool saveState(HostedPlugin& plugin, PendingFile& stateFile, std::string& error)
{
    const std::vector<unsigned char> chunk = plugin.getChunk();
    return stateFile.prepare(static_cast<int64_t>(chunk.size()), error)
           && stateFile.write(chunk.data(), chunk.size(), error) && stateFile.commit(error);
}

// One line for a file that is written into rather than replaced, said before anything is.
void sayIfWrittenInPlace(const std::string& path, const std::string& reason, bool isOverwrittenAsWritten = false)
{
    if (!reason.empty())
        std::printf("Writing into %s in place: %s.%s\n", path.c_str(), reason.c_str(),
                    isOverwrittenAsWritten ? " It is overwritten as it is written." : "");
}

// The message of a failed write, and a line for a file written in place that the write had
// begun to overwrite.
void reportFailedWrite(const std::string& message, const std::string& path, bool hasOverwrittenFile)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    if (hasOverwrittenFile)
        std::fprintf(stderr, "%s now holds a partial render: its old contents are lost\n", path.c_str());
}

// Shows the editor until its window is closed; the plug-in's size requests resize the window.
// The state goes into stateFile, made for statePath, when it is open.
int runEditor(HostedPlugin& plugin, PendingFile& stateFile, const std::string& statePath)
{
    EditorHostWindow window;
    plugin.setHostCallObserver([&window](const HostedPlugin::HostCall& call) -> std::optional<intptr_t> {
        if (call.opcode == audioMasterSizeWindow)
            return window.resizeForEditor(call.index, static_cast<int>(call.value)) ? 1 : 0;
        return std::nullopt;
    });
    std::string error;
    if (!window.open(plugin, plugin.getEffectName() + " (wavendrift-host)", error))
    {
        plugin.setHostCallObserver(nullptr);
        std::fprintf(stderr, "cannot show the editor: %s\n", error.c_str());
        return 1;
    }
    window.runUntilClosed();
    plugin.setHostCallObserver(nullptr);
    if (stateFile.getDescriptor() >= 0 && !saveState(plugin, stateFile, error))
    {
        reportFailedWrite("cannot save the state: " + error, statePath, stateFile.hasOverwrittenTarget());
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // Each line goes out as it is said, so that none said before a signal ends the host is
    // lost with it, wherever standard output goes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    if (!parseArguments(argc, argv, options))
    {
        std::fputs(usageText, stderr);
        return 2;
    }
    if (options.helpOnly)
    {
        std::fputs(usageText, stdout);
        return 0;
    }
    std::string error;
    int outputFormat = 0;
    if (!options.listOnly && !options.showEditor && !AudioFileWriter::getFormatForPath(options.outputPath, outputFormat, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    // A state saved into the input or the output would be overwritten by the audio, or
    // overwrite it: refused before anything is written.
    if (!options.saveStatePath.empty() && !options.listOnly && !options.showEditor)
        for (const auto& [path, what] : { std::pair { &options.inputPath, "input" }, { &options.outputPath, "output" } })
            if (!path->empty() && PendingFile::isSameTarget(options.saveStatePath, *path))
            {
                std::fprintf(stderr, "cannot save the state in %s: it is the same file as the %s %s\n",
                             options.saveStatePath.c_str(), what, path->c_str());
                return 1;
            }
    // A write past the file-size limit (ulimit -f) fails with EFBIG, said as any failed
    // write is, instead of ending the host by SIGXFSZ part way.
    std::signal(SIGXFSZ, SIG_IGN);
    PendingFile::removeOnSignals();

    HostedPlugin plugin;
    if (!plugin.load(findPluginExecutable(options.pluginPath), error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    AEffect* effect = plugin.getEffect();
    if (effect->numInputs != 2 || effect->numOutputs != 2)
    {
        std::fprintf(stderr, "this host renders stereo effects only (the plug-in has %d inputs, %d outputs)\n",
                     effect->numInputs, effect->numOutputs);
        return 1;
    }

    if (!options.loadStatePath.empty())
    {
        std::vector<unsigned char> chunk;
        if (!readStateFile(options.loadStatePath, chunk, error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        if (!plugin.setChunk(std::move(chunk)))
        {
            std::fprintf(stderr, "the plug-in refused the state in %s\n", options.loadStatePath.c_str());
            return 1;
        }
    }

    for (const auto& [name, valueText] : options.parameterSettings)
    {
        const int index = plugin.findParameter(name);
        if (index < 0)
        {
            std::fprintf(stderr, "the plug-in has no parameter named \"%s\" (see --list)\n", name.c_str());
            return 1;
        }
        double value = 0.0;
        if (!parseDecimal(valueText, value) || !(value >= 0.0 && value <= 1.0))
        {
            std::fprintf(stderr, "%s needs a value from 0 to 1, not \"%s\"\n", name.c_str(), valueText.c_str());
            return 1;
        }
        effect->setParameter(effect, index, static_cast<float>(value));
    }

    if (options.listOnly)
    {
        listParameters(plugin);
        return 0;
    }

    // Whatever keeps the state from being saved is known before anything is rendered or
    // edited: the file is made now and written at the end.
    PendingFile stateFile;
    if (!options.saveStatePath.empty())
    {
        if (!stateFile.create(options.saveStatePath, error))
        {
            std::fprintf(stderr, "cannot save the state: %s\n", error.c_str());
            return 1;
        }
        sayIfWrittenInPlace(options.saveStatePath, stateFile.getInPlaceReason());
    }

    if (options.showEditor)
        return runEditor(plugin, stateFile, options.saveStatePath);

    std::unique_ptr<StereoSource> source;
    int64_t expectedFrames = AudioFileWriter::unknownLength;
    int64_t announcedFrames = -1;
    if (options.inputPath.empty())
    {
        auto chord = std::make_unique<PluckedChord>(options.sampleRate, options.seconds);
        if (chord->getNumFrames() == 0)
        {
            std::fprintf(stderr, "the built-in signal of %g s at %.0f Hz is shorter than one frame\n",
                         options.seconds, options.sampleRate);
            return 1;
        }
        expectedFrames = chord->getNumFrames();
        source = std::move(chord);
    }
    else
    {
        auto reader = std::make_unique<AudioFileReader>();
        if (!reader->open(options.inputPath, error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const double rate = reader->getSampleRate();
        if (!(rate >= minSampleRate && rate <= maxSampleRate))
        {
            std::fprintf(stderr, "cannot render %s: its sample rate of %.0f Hz is not one the plug-in is run at "
                         "(%ld to %ld Hz)\n", options.inputPath.c_str(), rate, minSampleRate, maxSampleRate);
            return 1;
        }
        if (reader->getNumChannels() == 1)
            std::printf("%s is mono: the same signal feeds both sides.\n", options.inputPath.c_str());
        expectedFrames = reader->getNumFrames();
        announcedFrames = reader->getNumFramesAnnounced();
        source = std::move(reader);
    }

    // Written in place, an output that is the input would be overwritten while it is read.
    if (!options.inputPath.empty() && !PendingFile::whyWrittenInPlace(options.outputPath).empty()
        && PendingFile::isSameTarget(options.inputPath, options.outputPath))
    {
        std::fprintf(stderr, "cannot write %s in place: it is the input, which would be overwritten as it is read\n",
                     options.outputPath.c_str());
        return 1;
    }
    AudioFileWriter writer;
    if (!writer.open(options.outputPath, source->getSampleRate(), expectedFrames, error))
    {
        reportFailedWrite(error, options.outputPath, writer.hasOverwrittenTarget());
        return 1;
    }
    sayIfWrittenInPlace(options.outputPath, writer.getInPlaceReason(), writer.isOverwrittenAsWritten());
    plugin.start(source->getSampleRate(), options.blockSize);
    RenderResult rendered;
    const bool isRendered = renderStream(plugin, *source, writer, options.blockSize, rendered, error);
    plugin.stop();
    if (!isRendered || !writer.commit(error))
    {
        reportFailedWrite(error, options.outputPath, writer.hasOverwrittenTarget());
        return 1;
    }

    if (stateFile.getDescriptor() >= 0 && !saveState(plugin, stateFile, error))
    {
        reportFailedWrite("cannot save the state: " + error, options.saveStatePath, stateFile.hasOverwrittenTarget());
        return 1;
    }

    // A file cut short (a copy stopped part way, a disk that filled) renders as far as it goes.
    if (announcedFrames > rendered.numFrames)
        std::fprintf(stderr, "warning: %s ended after %lld frames, though its header announced %lld\n",
                     options.inputPath.c_str(), static_cast<long long>(rendered.numFrames),
                     static_cast<long long>(announcedFrames));

    const double sampleRate = source->getSampleRate();
    const double audioSeconds = static_cast<double>(rendered.numFrames) / sampleRate;
    std::printf("Rendered %.2f s of stereo audio at %.0f Hz in blocks of %d through \"%s\".\n", audioSeconds,
                sampleRate, options.blockSize, plugin.getEffectName().c_str());
    if (rendered.secondsProcessing > 0.0)
        std::printf("Processing ran %.1f times faster than real time (%.1f ns per stereo sample).\n",
                    audioSeconds / rendered.secondsProcessing,
                    rendered.secondsProcessing * 1e9 / static_cast<double>(rendered.numFrames));
    char* absolutePath = realpath(options.outputPath.c_str(), nullptr);
    std::printf("Output: %s\n", absolutePath != nullptr ? absolutePath : options.outputPath.c_str());
    std::free(absolutePath);
    return 0;
}
