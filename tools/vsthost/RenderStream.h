#pragma once

#include <cstdint>
#include <string>

class AudioFileWriter;
class HostedPlugin;
class StereoSource;

/** What a rendering did: the frames it produced and the seconds spent inside
    the plug-in's processReplacing. */
struct RenderResult
{
    int64_t numFrames = 0;
    double secondsProcessing = 0.0;
};

/** Runs the whole source through the started plug-in in blocks of blockSize
    frames (the last one shorter), as a host does, into the writer; the memory
    taken is the same for any length. The source is read and the writer written
    on threads of their own, a few chunks ahead and behind; the plug-in is called
    on the calling thread. False with a message when reading or writing fails. */
bool renderStream(HostedPlugin& plugin, StereoSource& source, AudioFileWriter& writer, int blockSize,
                  RenderResult& result, std::string& error);
