// Writes the editor's pictures into one folder:
//   wavendrift-picturegen <output folder> [<DejaVu font folder>]
// The same fonts give the same bytes on every run. Every picture is drawn
// before any is written, so a failure leaves no files; each is drawn and then
// compressed on a thread of its own.

#include "PngFile.h"
#include "Pictures.h"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#ifndef D1_DEJAVU_FOLDER
#define D1_DEJAVU_FOLDER "/usr/share/fonts/truetype/dejavu"
#endif

namespace
{
struct Job
{
    std::string fileName;
    picturegen::RgbaPicture picture;
    std::string error;
    bool done = false;
};

/** Runs step on every job, each on its own thread; false when any failed. */
template <typename Step>
bool runAll(std::vector<Job>& jobs, Step step)
{
    std::vector<std::thread> threads;
    for (Job& job : jobs)
        threads.emplace_back([&job, &step] { job.done = step(job); });
    for (std::thread& thread : threads)
        thread.join();
    bool allDone = true;
    for (const Job& job : jobs)
    {
        if (!job.done)
        {
            std::fprintf(stderr, "wavendrift-picturegen: %s\n", job.error.c_str());
            allDone = false;
        }
    }
    return allDone;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::fprintf(stderr, "usage: %s <output folder> [<DejaVu font folder>]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string fontFolder = argc > 2 ? argv[2] : D1_DEJAVU_FOLDER;
    std::vector<Job> jobs;
    for (const std::string& fileName : picturegen::editorPictureFiles())
        jobs.push_back({ fileName, {}, {}, false });
    const bool drawn = runAll(jobs,
        [&fontFolder](Job& job) { return picturegen::drawEditorPicture(job.fileName, fontFolder, job.picture, job.error); });
    if (!drawn)
        return 1;
    const bool written = runAll(jobs,
        [&folder](Job& job) { return picturegen::writePng(folder + "/" + job.fileName, job.picture, job.error); });
    return written ? 0 : 1;
}
