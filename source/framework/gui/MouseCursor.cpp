/*
 * Manages cursor records by manual reference counts: each Cursor holds one count on its record.
 * The process-wide table, current cursor and blank native cursor are filled by initStandardCursors
 * and cleared by freeStandardCursors. Factories hand out table entries or new records, and Mouse
 * swaps the current cursor through the private accessors. Before start-up the table is null, so
 * the factories yield cursors without a record.
 */
#include "framework/gui/MouseCursor.h"

#include "framework/gui/NativeCursor.h"

#include <iterator>
#include <memory>
#include <utility>

namespace d1framework
{
namespace
{
using Internal = Mouse::Cursor::Internal;

// The table and the current cursor are made by the start-up and released by the shutdown,
// which run under the plug-in's instance lock; windows read them on the main thread while
// an instance lives.
Internal* standardCursors[Mouse::Cursor::numStandardTypes] = {};
Internal* currentCursor = nullptr;
// Shown instead of the current cursor while the pointer is hidden.
NativeCursor* blankCursor = nullptr;

// Both helpers accept null, since cursors made before start-up or moved from hold no record.
void retain(Internal* internal) noexcept
{
    if (internal != nullptr)
        internal->incReferenceCount();
}

void release(Internal* internal) noexcept
{
    if (internal != nullptr)
        internal->decReferenceCount();
}

// The native cursor stays in the unique_ptr until the record exists, so a failing new still
// deletes it.
Internal* makeOwned(NativeCursor::Shape shape)
{
    std::unique_ptr<NativeCursor> native = createNativeCursor(shape);
    auto* made = new Internal(native.get(), true, Image());
    native.release();
    return made;
}

bool isStandardType(int type) noexcept
{
    return type >= 0 && type < Mouse::Cursor::numStandardTypes;
}
} // namespace

Mouse::Cursor::Internal::Internal(NativeCursor* newNative, bool shouldOwnNative, const Image& newPicture)
    : native(newNative), ownsNative(shouldOwnNative ? 1 : 0), picture(newPicture)
{
}

Mouse::Cursor::Internal::~Internal()
{
    if (ownsNative != 0)
        delete native;
}

Mouse::Cursor::Cursor() : Cursor(fromStandardType(0)) {}

Mouse::Cursor::Cursor(NativeCursor* native, bool ownsNative) : internal(new Internal(native, ownsNative, Image())) {}

Mouse::Cursor::Cursor(const Cursor& other) noexcept : internal(other.internal)
{
    retain(internal);
}

Mouse::Cursor::Cursor(Cursor&& other) noexcept : internal(std::exchange(other.internal, nullptr)) {}

Mouse::Cursor& Mouse::Cursor::operator=(const Cursor& other) noexcept
{
    // Retaining before releasing keeps self-assignment from freeing the record.
    retain(other.internal);
    release(internal);
    internal = other.internal;
    return *this;
}

Mouse::Cursor& Mouse::Cursor::operator=(Cursor&& other) noexcept
{
    // Without this check, a self-move would drop the count yet keep the pointer.
    if (this != &other)
    {
        release(internal);
        internal = std::exchange(other.internal, nullptr);
    }
    return *this;
}

Mouse::Cursor::~Cursor()
{
    release(internal);
}

Mouse::Cursor Mouse::Cursor::fromStandardType(int type)
{
    // Out-of-range types fall back to the arrow; the extra count is adopted by the private
    // constructor.
    Internal* entry = standardCursors[isStandardType(type) ? type : 0];
    retain(entry);
    return Cursor(entry);
}

Mouse::Cursor Mouse::Cursor::fromImage(const Image& picture, int32_t hotSpotX, int32_t hotSpotY)
{
    NativeCursor* native = nullptr;
    // An empty picture gets no native cursor but still a record, which keeps the picture.
    if (picture.getWidth() > 0 && picture.getHeight() > 0)
        native = createNativeCursor(picture, { hotSpotX, hotSpotY }).release();
    return Cursor(new Internal(native, true, picture));
}

int Mouse::Cursor::getResizeEdgesType(int edges) noexcept
{
    // Example: edges 5 (top and left) give type 8, which shares a record with type 6 (bottom and
    // left); 0 gives type 4, the arrow record.
    switch (edges)
    {
        case 0: return 4;
        case 1:
        case 2: return 2;
        case 4:
        case 8: return 3;
        case 5: return 8;
        case 6: return 6;
        case 9: return 7;
        case 10: return 5;
        default: return 0;
    }
}

Mouse::Cursor Mouse::Cursor::fromResizeEdges(int edges)
{
    return fromStandardType(getResizeEdgesType(edges));
}

void Mouse::Cursor::setStandardCursor(int type, const Cursor& cursor)
{
    if (!isStandardType(type))
        return;
    retain(cursor.internal);
    release(standardCursors[type]);
    standardCursors[type] = cursor.internal;
}

Image Mouse::Cursor::getPicture() const
{
    return internal != nullptr ? internal->picture : Image();
}

void Mouse::Cursor::initStandardCursors()
{
    // Only entry 0 is tested, so a second call does nothing.
    if (hasStandardCursors())
        return;
    // Every shape is made before any is kept: a start-up that runs out of memory leaves none behind.
    using Shape = NativeCursor::Shape;
    constexpr Shape shapes[] = { Shape::arrow, Shape::pointingHand, Shape::resizeUpDown, Shape::resizeLeftRight,
                                 Shape::resizeLeft, Shape::resizeRight, Shape::openHand, Shape::closedHand,
                                 Shape::crosshair, Shape::dragCopy };
    Internal* made[std::size(shapes)] = {};
    NativeCursor* blank = nullptr;
    try
    {
        for (size_t i = 0; i < std::size(shapes); ++i)
            made[i] = makeOwned(shapes[i]);
        blank = createBlankNativeCursor().release();
    }
    catch (...)
    {
        // Entries not yet made are null, and the blank cursor was the last step, so rethrowing
        // leaks nothing.
        for (Internal* record : made)
            release(record);
        throw;
    }
    // Types showing the same shape share one record, so they compare equal.
    Internal* const arrow = made[0];
    Internal* const resizeLeft = made[4];
    Internal* const resizeRight = made[5];
    // Sixteen entries built from ten records: the arrow fills types 0, 4, 11, 13 and 15,
    // resizeLeft types 5 and 7, and resizeRight types 6 and 8.
    Internal* const table[numStandardTypes] = {
        arrow, made[1], made[2], made[3], arrow, resizeLeft, resizeRight, resizeLeft,
        resizeRight, made[6], made[7], arrow, made[8], arrow, made[9], arrow,
    };
    for (int type = 0; type < numStandardTypes; ++type)
        standardCursors[type] = table[type];
    // Each record was made with one owner; every further entry sharing it is one more.
    for (Internal* shared : { arrow, resizeLeft, resizeRight })
        for (int type = 0; type < numStandardTypes; ++type)
            if (standardCursors[type] == shared)
                retain(shared);
    // Dropping the creation count leaves each shared record with one count per entry: five for the
    // arrow, two for each resize record.
    release(arrow);
    release(resizeLeft);
    release(resizeRight);

    blankCursor = blank;
    // The current cursor holds its own count on the arrow, six in all.
    retain(arrow);
    currentCursor = arrow;
}

void Mouse::Cursor::freeStandardCursors()
{
    // Cursor copies held elsewhere keep their records alive; only the table's counts go here, and
    // hasStandardCursors turns false.
    for (Internal*& entry : standardCursors)
        release(std::exchange(entry, nullptr));
    release(std::exchange(currentCursor, nullptr));
    delete std::exchange(blankCursor, nullptr);
}

bool Mouse::Cursor::hasStandardCursors() noexcept
{
    return standardCursors[0] != nullptr;
}

Mouse::Cursor Mouse::Cursor::getCurrent()
{
    // The private constructor adopts a count, so one is added for the returned copy.
    retain(currentCursor);
    return Cursor(currentCursor);
}

void Mouse::Cursor::setCurrent(const Cursor& cursor)
{
    // Retain before release, so setting the cursor that is already current does not free it.
    retain(cursor.internal);
    release(currentCursor);
    currentCursor = cursor.internal;
}

NativeCursor* Mouse::Cursor::getArrowNative() noexcept
{
    return standardCursors[0] != nullptr ? standardCursors[0]->native : nullptr;
}

NativeCursor* Mouse::Cursor::getBlankNative() noexcept
{
    return blankCursor;
}
} // namespace d1framework
