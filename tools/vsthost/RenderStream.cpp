#include "RenderStream.h"

#include "AudioFileWriter.h"
#include "HostedPlugin.h"
#include "StereoSource.h"

#include <chrono>
#include <vector>

bool renderStream(HostedPlugin& plugin, StereoSource& source, AudioFileWriter& writer, int blockSize,
                  RenderResult& result, std::string& error)
{
    result = {};
    AEffect* effect = plugin.getEffect();
    if (effect == nullptr || blockSize < 1)
    {
        error = "nothing to render with";
        return false;
    }

    // The host's own buffers, as a host keeps them: the plug-in sees one block at a time.
    const auto size = static_cast<size_t>(blockSize);
    std::vector<float> inLeft(size), inRight(size), outLeft(size), outRight(size);
    float* inputs[2] = { inLeft.data(), inRight.data() };
    float* outputs[2] = { outLeft.data(), outRight.data() };

    for (;;)
    {
        const int n = source.read(inLeft.data(), inRight.data(), blockSize);
        if (n < 0)
        {
            error = source.getError();
            return false;
        }
        if (n == 0)
            break;
        plugin.setTransport(static_cast<double>(result.numFrames), source.getSampleRate());

        const auto before = std::chrono::steady_clock::now();
        effect->processReplacing(effect, inputs, outputs, n);
        result.secondsProcessing += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();

        if (!writer.write(outLeft.data(), outRight.data(), n, error))
            return false;
        result.numFrames += n;
        if (n < blockSize)
            break; // a source answers short only at its end
    }
    return true;
}
