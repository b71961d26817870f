// What a host's thread spends on the built plug-in's editor under a private Xvfb (Mesa's
// software GL, as on machines without a GPU driver), through effEditOpen and effEditIdle:
// a frame that repaints one knob after a host setParameter, a frame that repaints everything
// (the Spindlewarp background), a frame with nothing changed, the first effEditOpen of a
// process with its first picture, and the memory each open editor takes. The last two run in
// fresh processes (wavendrift-editor-probe). Medians and maxima are reported as counters.
// With D1_EDITOR_BENCH_EARLIER naming the plug-in's shared object of an earlier build (a copy
// of its whole bundle), each benchmark also runs on it, right after the current one: the
// "/earlier" figures are then measured in the same run on the same machine.
// The editor presents as D1_PRESENTATION asks, in this process and in the probe's: "gl" runs
// the benchmarks on the GL road (under Xvfb Mesa's software rasteriser, llvmpipe), "software"
// on the software road; unset, on the automatic choice (software under Xvfb). The output's
// context names the road.

#include "EditorHost.h"
#include "XvfbServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace editorbench;

constexpr int sizeParameter = 0;
constexpr int modeParameter = 6;

// The benchmarks' X server and a folder for the editor's size file, made on first use and
// gone (Xvfb stopped by its process id) when the process ends.
struct Environment
{
    Environment() : server("1840x2100x24")
    {
        char folder[] = "/tmp/d1-editor-bench-XXXXXX";
        if (!server.isRunning() || mkdtemp(folder) == nullptr)
            return;
        dataFolder = folder;
        setenv("DISPLAY", server.getDisplayName().c_str(), 1);
        setenv("XDG_DATA_HOME", dataFolder.c_str(), 1);
    }
    ~Environment()
    {
        if (!dataFolder.empty())
            std::system(("rm -rf '" + dataFolder + "'").c_str());
    }
    bool isReady() const { return server.isRunning() && !dataFolder.empty(); }

    d1framework::XvfbServer server;
    std::string dataFolder;
};

bool prepareEnvironment(benchmark::State& state)
{
    static Environment environment;
    if (!environment.isReady())
        state.SkipWithError("the editor benchmarks need Xvfb");
    return environment.isReady();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void reportTimes(benchmark::State& state, const std::vector<double>& times, const char* prefix = "")
{
    state.counters[std::string(prefix) + "median_ms"] = median(times);
    state.counters[std::string(prefix) + "max_ms"] = times.empty() ? 0.0 : *std::max_element(times.begin(), times.end());
}

// Each iteration changes what the editor shows through the host's setParameter, then times the
// one effEditIdle in the next idle slot (the frame clock has come round by then), as a host sees it.
void timeEditorFrames(benchmark::State& state, const char* pluginPath, int parameter, float first, float second)
{
    if (!prepareEnvironment(state))
        return;
    HostedEditor editor;
    std::string error;
    if (!editor.load(pluginPath, error) || editor.open() < 0.0 || editor.idleUntilPicture() < 0.0)
    {
        state.SkipWithError(("the editor did not open: " + error).c_str());
        return;
    }
    // Settle: a few frames more before timing.
    for (int i = 0; i < 10; ++i)
    {
        editor.waitForIdleSlot();
        editor.idle();
    }
    std::vector<double> times;
    bool flip = false;
    for (auto _ : state)
    {
        if (parameter >= 0)
        {
            editor.effect()->setParameter(editor.effect(), parameter, flip ? second : first);
            flip = !flip;
        }
        editor.waitForIdleSlot();
        const double ms = editor.idle();
        state.SetIterationTime(ms / 1000.0);
        times.push_back(ms);
    }
    reportTimes(state, times);
}

// The probe's one line of name=value pairs; empty when it failed.
std::map<std::string, double> runProbe(const char* mode, const char* pluginPath)
{
    std::map<std::string, double> figures;
    const std::string command = std::string("'") + D1_EDITOR_PROBE_PATH + "' " + mode + " '" + pluginPath + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return figures;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    if (!read || status != 0)
        return {};
    for (char* token = std::strtok(line, " \n"); token != nullptr; token = std::strtok(nullptr, " \n"))
        if (char* equals = std::strchr(token, '='))
        {
            *equals = '\0';
            figures[token] = std::atof(equals + 1);
        }
    return figures;
}

// Each iteration is a fresh process: its first effEditOpen is the time, and the first picture
// after it (from the end of effEditOpen to the end of the idle call that showed it) a counter.
void firstOpenInAProcess(benchmark::State& state, const char* pluginPath)
{
    if (!prepareEnvironment(state))
        return;
    std::vector<double> opens, pictures;
    for (auto _ : state)
    {
        std::map<std::string, double> figures = runProbe("first-open", pluginPath);
        if (figures.count("open_ms") == 0)
        {
            state.SkipWithError("the probe failed");
            return;
        }
        state.SetIterationTime(figures["open_ms"] / 1000.0);
        opens.push_back(figures["open_ms"]);
        pictures.push_back(figures["picture_ms"]);
    }
    reportTimes(state, opens, "open_");
    reportTimes(state, pictures, "picture_");
}

// Eight instances without editors, then with one and with eight open: resident megabytes.
void editorMemory(benchmark::State& state, const char* pluginPath)
{
    if (!prepareEnvironment(state))
        return;
    for (auto _ : state)
    {
        const std::map<std::string, double> figures = runProbe("memory", pluginPath);
        if (figures.empty())
        {
            state.SkipWithError("the probe failed");
            return;
        }
        for (const auto& [name, value] : figures)
            state.counters[name] = value;
    }
}

// Every benchmark for the current plug-in and, when given, the earlier one right after it.
const bool registered = [] {
    const char* presentation = std::getenv("D1_PRESENTATION");
    benchmark::AddCustomContext("presentation",
                                presentation != nullptr && *presentation != '\0' ? presentation : "automatic");
    std::vector<std::pair<std::string, std::string>> plugins { { "", D1_PLUGIN_PATH } };
    if (const char* earlier = std::getenv("D1_EDITOR_BENCH_EARLIER"); earlier != nullptr && *earlier != '\0')
    {
        plugins.front().first = "/current";
        plugins.push_back({ "/earlier", earlier });
    }
    const auto each = [&](const char* name, auto run, auto configure) {
        for (const auto& [label, path] : plugins)
            configure(benchmark::RegisterBenchmark((name + label).c_str(),
                                                   [run, path = path](benchmark::State& state) { run(state, path.c_str()); }));
    };
    each("BM_EditorOneKnobRepaint",
         [](benchmark::State& state, const char* path) { timeEditorFrames(state, path, sizeParameter, 0.8f, 0.3f); },
         [](benchmark::internal::Benchmark* b) { b->UseManualTime()->Iterations(120)->Unit(benchmark::kMillisecond); });
    each("BM_EditorFullRepaint",
         [](benchmark::State& state, const char* path) { timeEditorFrames(state, path, modeParameter, 1.0f, 0.0f); },
         [](benchmark::internal::Benchmark* b) { b->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond); });
    each("BM_EditorNothingChanged",
         [](benchmark::State& state, const char* path) { timeEditorFrames(state, path, -1, 0.0f, 0.0f); },
         [](benchmark::internal::Benchmark* b) { b->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond); });
    each("BM_EditorFirstOpenInAProcess", firstOpenInAProcess,
         [](benchmark::internal::Benchmark* b) { b->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond); });
    each("BM_EditorMemory", editorMemory,
         [](benchmark::internal::Benchmark* b) { b->Iterations(1)->Unit(benchmark::kMillisecond); });
    return true;
}();
} // namespace
