// Measures, in a process of its own, what only a fresh process shows of the built plug-in's
// editor: "first-open" times the first effEditOpen in the process and the first picture after
// it; "memory" weighs eight instances without editors, then with one and with eight editors
// open, and once they are closed again. Prints its figures as name=value pairs on one line. Run by the editor benchmarks,
// with $DISPLAY naming their X server.
//     wavendrift-editor-probe first-open|memory <plug-in shared object>

#include "EditorHost.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace editorbench;

int firstOpen(const char* pluginPath)
{
    HostedEditor editor;
    std::string error;
    if (!editor.load(pluginPath, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double openMs = editor.open();
    if (openMs < 0.0)
        return 1;
    const double pictureMs = editor.idleUntilPicture();
    if (pictureMs < 0.0)
        return 1;
    std::printf("open_ms=%.3f picture_ms=%.3f\n", openMs, pictureMs);
    return 0;
}

int memory(const char* pluginPath)
{
    constexpr int numInstances = 8;
    std::vector<std::unique_ptr<HostedEditor>> editors;
    for (int i = 0; i < numInstances; ++i)
    {
        editors.push_back(std::make_unique<HostedEditor>());
        std::string error;
        if (!editors.back()->load(pluginPath, error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    const double without = residentMegabytes();
    double withOne = 0.0;
    for (int i = 0; i < numInstances; ++i)
    {
        // Side by side in rows, so that every editor is on screen.
        if (editors[static_cast<size_t>(i)]->open((i % 2) * 920, (i / 2) * 520) < 0.0
            || editors[static_cast<size_t>(i)]->idleUntilPicture() < 0.0)
            return 1;
        if (i == 0)
            withOne = residentMegabytes();
    }
    // A few frames more for every editor, as a host keeps idling them.
    for (int round = 0; round < 10; ++round)
    {
        editors.front()->waitForIdleSlot();
        for (const auto& editor : editors)
            editor->idle();
    }
    const double withAll = residentMegabytes();
    // Closed again: what the process keeps of them.
    for (const auto& editor : editors)
        editor->close();
    const double closed = residentMegabytes();
    std::printf("without_mb=%.2f one_mb=%.2f all_mb=%.2f per_editor_mb=%.2f additional_editor_mb=%.2f "
                "closed_mb=%.2f\n",
                without, withOne, withAll, (withAll - without) / numInstances, (withAll - withOne) / (numInstances - 1),
                closed);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "first-open") == 0)
        return firstOpen(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "memory") == 0)
        return memory(argv[2]);
    std::fprintf(stderr, "usage: %s first-open|memory <plug-in shared object>\n", argv[0]);
    return 2;
}
