#include "RenderStream.h"

#include "AudioFileWriter.h"
#include "HostedPlugin.h"
#include "StereoSource.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
/** Some host blocks of stereo audio, handed between the reading, processing and writing
    threads. The samples are left uninitialised: each is written before it is read, and
    zeroing a pool would cost the start of every rendering a pass over its memory. */
struct Chunk
{
    std::unique_ptr<float[]> left, right;
    int numFrames = 0;
};

/** A queue of chunks from one thread to another; closing it wakes both sides. Waking a
    sleeping thread costs the waker a system call and, in a virtual machine, often an
    interrupt to another processor: a side is woken only while it waits, and a side that
    waits with a poll interval is never woken by a push (only by the close): it looks
    again after each interval. So the thread whose time counts need not wake the others.
    The chunks wait in a ring of fixed size: passing one allocates nothing. */
class ChunkQueue
{
public:
    static constexpr size_t capacity = 16;

    explicit ChunkQueue(std::chrono::microseconds newPollInterval = std::chrono::microseconds::zero())
        : pollInterval(newPollInterval)
    {
    }

    /** False once the queue is closed (the chunk is then dropped). */
    bool push(Chunk&& chunk)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (numChunks >= capacity && !isClosed)
        {
            ++numPushersWaiting;
            notFull.wait(lock, [&] { return numChunks < capacity || isClosed; });
            --numPushersWaiting;
        }
        if (isClosed)
            return false;
        chunks[(first + numChunks) % capacity] = std::move(chunk);
        ++numChunks;
        const bool wake = numPoppersWaiting > 0 && pollInterval == std::chrono::microseconds::zero();
        lock.unlock();
        if (wake)
            notEmpty.notify_one();
        return true;
    }

    /** False when the queue is closed and empty. */
    bool pop(Chunk& chunk)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (numChunks == 0 && !isClosed)
        {
            ++numPoppersWaiting;
            if (pollInterval == std::chrono::microseconds::zero())
                notEmpty.wait(lock, [&] { return numChunks > 0 || isClosed; });
            else
                while (numChunks == 0 && !isClosed)
                    notEmpty.wait_for(lock, pollInterval);
            --numPoppersWaiting;
        }
        if (numChunks == 0)
            return false;
        chunk = std::move(chunks[first]);
        first = (first + 1) % capacity;
        --numChunks;
        const bool wake = numPushersWaiting > 0;
        lock.unlock();
        if (wake)
            notFull.notify_one();
        return true;
    }

    void close()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            isClosed = true;
        }
        notEmpty.notify_all();
        notFull.notify_all();
    }

private:
    const std::chrono::microseconds pollInterval;
    std::mutex mutex;
    std::condition_variable notEmpty, notFull;
    std::array<Chunk, capacity> chunks; // numChunks of them from first on, round the end
    size_t first = 0;
    size_t numChunks = 0;
    int numPoppersWaiting = 0;
    int numPushersWaiting = 0;
    bool isClosed = false;
};

// Chunks in each of the two pools (read and processed audio), allocated once: they go
// round between the threads, so the memory stays the same for any length.
constexpr int chunksPerPool = 8;
static_assert(chunksPerPool <= static_cast<int>(ChunkQueue::capacity), "a queue never holds more than a pool");

// How often the reading and the writing thread look for work while they wait: well within
// the time a pool of chunks takes to process, so they keep ahead.
constexpr std::chrono::microseconds ioPollInterval(250);

// About 16384 frames a chunk, whole blocks: the blocks the plug-in sees stay those of
// reading the source block by block.
int blocksPerChunk(int blockSize)
{
    return std::max(1, 16384 / blockSize);
}
} // namespace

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

    // Reading, processing and writing run on three threads, a few chunks apart, so that
    // the file work is done while the plug-in processes. The source is read block by
    // block and the writer takes the blocks in order, as when one thread does it all.
    const double sampleRate = source.getSampleRate();
    const int chunkFrames = blockSize * blocksPerChunk(blockSize);
    // Only the processing thread is woken for its chunks: it is the one the others wait
    // for, and its own time is not spent waking them.
    ChunkQueue toProcess, freeOutputs;
    ChunkQueue toWrite(ioPollInterval), freeInputs(ioPollInterval);
    for (ChunkQueue* pool : { &freeInputs, &freeOutputs })
        for (int i = 0; i < chunksPerPool; ++i)
        {
            Chunk chunk;
            chunk.left.reset(new float[static_cast<size_t>(chunkFrames)]);
            chunk.right.reset(new float[static_cast<size_t>(chunkFrames)]);
            pool->push(std::move(chunk));
        }
    std::string readError, writeError;
    bool readFailed = false;
    bool writeFailed = false;

    std::thread reader([&] {
        for (bool atEnd = false; !atEnd;)
        {
            Chunk chunk;
            if (!freeInputs.pop(chunk))
                break;
            chunk.numFrames = 0;
            while (chunk.numFrames < chunkFrames)
            {
                const int n = source.read(chunk.left.get() + chunk.numFrames, chunk.right.get() + chunk.numFrames,
                                          blockSize);
                if (n < 0)
                {
                    readError = source.getError();
                    readFailed = true;
                }
                if (n <= 0 || (chunk.numFrames += n, n < blockSize))
                {
                    atEnd = true; // a source answers short only at its end
                    break;
                }
            }
            if (chunk.numFrames > 0 && !toProcess.push(std::move(chunk)))
                break;
        }
        toProcess.close();
    });

    std::thread writing([&] {
        Chunk chunk;
        while (toWrite.pop(chunk))
        {
            if (!writeFailed && !writer.write(chunk.left.get(), chunk.right.get(), chunk.numFrames, writeError))
            {
                writeFailed = true;
                toProcess.close(); // nothing more to read or process
            }
            freeOutputs.push(std::move(chunk));
        }
    });

    Chunk input;
    while (toProcess.pop(input))
    {
        Chunk output;
        if (!freeOutputs.pop(output))
            break;
        output.numFrames = input.numFrames;
        for (int done = 0; done < input.numFrames;)
        {
            const int n = std::min(blockSize, input.numFrames - done);
            float* inputs[2] = { input.left.get() + done, input.right.get() + done };
            float* outputs[2] = { output.left.get() + done, output.right.get() + done };
            plugin.setTransport(static_cast<double>(result.numFrames), sampleRate);

            const auto before = std::chrono::steady_clock::now();
            effect->processReplacing(effect, inputs, outputs, n);
            result.secondsProcessing +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
            result.numFrames += n;
            done += n;
        }
        freeInputs.push(std::move(input));
        if (!toWrite.push(std::move(output)))
            break;
    }
    toWrite.close();
    writing.join();
    toProcess.close();
    freeInputs.close();
    reader.join();

    if (readFailed)
    {
        error = readError;
        return false;
    }
    if (writeFailed)
    {
        error = writeError;
        return false;
    }
    return true;
}
