// wavendrift-host: a small command-line VST 2 host. It loads a plug-in's
// shared object as a host does, lists its parameters, and renders an audio
// file (or a built-in plucked chord) through it.

#include "AudioFile.h"
#include "HostedPlugin.h"
#include "TestSignal.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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
};

void printUsage()
{
    std::fprintf(stderr,
                 "usage: wavendrift-host [options] <plugin.so | bundle.vst> [Name=value ...]\n"
                 "  --list               list the parameters with their texts and stop\n"
                 "  --in FILE            audio to process (WAV, FLAC, ...); default: a built-in plucked chord\n"
                 "  --out FILE           result, 32-bit float WAV or 24-bit FLAC (default wavendrift-demo.wav)\n"
                 "  --block N            host block size in frames, 1 to 1048576 (default 512)\n"
                 "  --seconds S          length of the built-in signal, at most 600 (default 6)\n"
                 "  --rate HZ            sample rate of the built-in signal, 8000 to 768000 (default 44100)\n"
                 "  --load-state FILE    load a state chunk before rendering\n"
                 "  --save-state FILE    save the state chunk after rendering\n"
                 "  Name=value           set a parameter by name, value 0..1 (e.g. Size=0.7)\n");
}

bool parseArguments(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        auto nextValue = [&](std::string& target) {
            if (i + 1 >= argc)
                return false;
            target = argv[++i];
            return true;
        };
        std::string value;
        if (argument == "--list")
            options.listOnly = true;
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
        else if (argument == "--block" || argument == "--seconds" || argument == "--rate")
        {
            if (!nextValue(value))
                return false;
            char* end = nullptr;
            const double number = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != 0 || !(number > 0.0))
            {
                std::fprintf(stderr, "%s needs a positive number, not \"%s\"\n", argument.c_str(), value.c_str());
                return false;
            }
            // Bounds that keep every frame count an int and the buffers of a sensible size.
            const double largest = argument == "--block" ? 1048576.0 : argument == "--seconds" ? 600.0 : 768000.0;
            const double smallest = argument == "--block" ? 1.0 : argument == "--seconds" ? 0.0 : 8000.0;
            if (number > largest || number < smallest)
            {
                std::fprintf(stderr, "%s takes %.0f to %.0f, not %s\n", argument.c_str(), smallest, largest, value.c_str());
                return false;
            }
            if (argument == "--block")
                options.blockSize = static_cast<int>(number);
            else if (argument == "--seconds")
                options.seconds = number;
            else
                options.sampleRate = number;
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
    return !options.pluginPath.empty() && options.blockSize >= 1;
}

// The folder of a bundle that holds this machine's executable.
#if defined(__x86_64__)
constexpr const char* bundleArchitectureFolder = "x86_64-linux";
#elif defined(__aarch64__)
constexpr const char* bundleArchitectureFolder = "aarch64-linux";
#else
#error "no bundle folder is defined for this architecture"
#endif

// A bundle directory stands for the shared object inside it.
std::string resolveSharedObject(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return path;
    std::string bundle = path;
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    const size_t slash = bundle.find_last_of('/');
    std::string name = bundle.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return bundle + "/Contents/" + bundleArchitectureFolder + "/" + name + ".so";
}

bool readFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return out.good();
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

// Renders the buffer through the plug-in in host-sized blocks; returns the
// seconds spent inside processReplacing.
double render(HostedPlugin& plugin, const StereoBuffer& input, StereoBuffer& output, int blockSize)
{
    AEffect* effect = plugin.getEffect();
    output.sampleRate = input.sampleRate;
    output.left.assign(input.left.size(), 0.0f);
    output.right.assign(input.right.size(), 0.0f);

    // The host's own buffers, as a host keeps them: the plug-in sees one block at a time.
    std::vector<float> inLeft(static_cast<size_t>(blockSize)), inRight(static_cast<size_t>(blockSize));
    std::vector<float> outLeft(static_cast<size_t>(blockSize)), outRight(static_cast<size_t>(blockSize));
    float* inputs[2] = { inLeft.data(), inRight.data() };
    float* outputs[2] = { outLeft.data(), outRight.data() };

    double secondsProcessing = 0.0;
    const int numFrames = input.getNumFrames();
    for (int start = 0; start < numFrames; start += blockSize)
    {
        const int n = std::min(blockSize, numFrames - start);
        std::copy_n(input.left.begin() + start, n, inLeft.begin());
        std::copy_n(input.right.begin() + start, n, inRight.begin());
        plugin.setTransport(start, input.sampleRate);

        const auto before = std::chrono::steady_clock::now();
        effect->processReplacing(effect, inputs, outputs, n);
        secondsProcessing += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();

        std::copy_n(outLeft.begin(), n, output.left.begin() + start);
        std::copy_n(outRight.begin(), n, output.right.begin() + start);
    }
    return secondsProcessing;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseArguments(argc, argv, options))
    {
        printUsage();
        return 2;
    }

    HostedPlugin plugin;
    std::string error;
    if (!plugin.load(resolveSharedObject(options.pluginPath), error))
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
        if (!readFile(options.loadStatePath, chunk))
        {
            std::fprintf(stderr, "cannot read state file %s\n", options.loadStatePath.c_str());
            return 1;
        }
        plugin.setChunk(std::move(chunk));
    }

    for (const auto& [name, valueText] : options.parameterSettings)
    {
        const int index = plugin.findParameter(name);
        char* end = nullptr;
        const double value = std::strtod(valueText.c_str(), &end);
        if (index < 0)
        {
            std::fprintf(stderr, "the plug-in has no parameter named \"%s\" (see --list)\n", name.c_str());
            return 1;
        }
        if (end == valueText.c_str() || *end != 0 || !(value >= 0.0 && value <= 1.0))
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

    StereoBuffer input;
    if (options.inputPath.empty())
        input = makePluckedChord(options.sampleRate, options.seconds);
    else if (!readStereoFile(options.inputPath, input, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    plugin.start(input.sampleRate, options.blockSize);
    StereoBuffer output;
    const double secondsProcessing = render(plugin, input, output, options.blockSize);
    plugin.stop();

    if (!writeStereoFile(options.outputPath, output, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!options.saveStatePath.empty() && !writeFile(options.saveStatePath, plugin.getChunk()))
    {
        std::fprintf(stderr, "cannot write state file %s\n", options.saveStatePath.c_str());
        return 1;
    }

    const double audioSeconds = input.getNumFrames() / input.sampleRate;
    std::printf("Rendered %.2f s of stereo audio at %.0f Hz in blocks of %d through \"%s\".\n", audioSeconds,
                input.sampleRate, options.blockSize, plugin.getEffectName().c_str());
    if (secondsProcessing > 0.0)
        std::printf("Processing ran %.1f times faster than real time (%.1f ns per stereo sample).\n",
                    audioSeconds / secondsProcessing, secondsProcessing * 1e9 / input.getNumFrames());
    char* absolutePath = realpath(options.outputPath.c_str(), nullptr);
    std::printf("Output: %s\n", absolutePath != nullptr ? absolutePath : options.outputPath.c_str());
    std::free(absolutePath);
    return 0;
}
