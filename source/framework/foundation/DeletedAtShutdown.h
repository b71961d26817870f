#pragma once

namespace d1framework
{
/** Base of objects that the framework's global shutdown deletes, newest first.
    Construction registers the object; destruction unregisters it. The registry
    takes no lock: it belongs to the thread that starts and shuts down the framework. */
class DeletedAtShutdown
{
public:
    DeletedAtShutdown();
    virtual ~DeletedAtShutdown();

    DeletedAtShutdown(const DeletedAtShutdown&) = delete;
    DeletedAtShutdown& operator=(const DeletedAtShutdown&) = delete;

    /** Deletes every registered object, newest first, including objects
        registered by a destructor while the loop runs. */
    static void deleteAll();

    /** Number of objects currently registered. */
    static int getNumRegistered() noexcept;
};
} // namespace d1framework
