/*
 * Each object picks atomic or plain arithmetic for its count once, through threadSafe, and every
 * increment, release and read follows that same choice.
 */
#include "framework/foundation/ReferenceCountedObject.h"

#include "framework/foundation/Atomic.h"

namespace d1framework
{
void ReferenceCountedObject::incReferenceCount() noexcept
{
    if (threadSafe)
        atomicAdd32(&count, 1);
    else
        ++count;
}

void ReferenceCountedObject::decReferenceCount() noexcept
{
    if (threadSafe)
    {
        if (atomicAdd32(&count, -1) < 0)
            delete this;
        return;
    }

    const int32_t previous = count;
    count = previous - 1;
    // A count of 0 means one owner, so releasing it (0 becomes -1) deletes the object; nothing may
    // touch it after this.
    if (previous <= 0)
        delete this;
}

int32_t ReferenceCountedObject::getReferenceCount() const noexcept
{
    if (threadSafe)
        return __atomic_load_n(&count, __ATOMIC_SEQ_CST);
    return count;
}
} // namespace d1framework
