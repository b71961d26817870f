/*
 * Stores one value of a tagged kind in a union and frees the heap copy of a String or MemoryBlock
 * on every change. Each typed constructor starts from the default void state and delegates to the
 * matching operator=, and each setter runs clear() before writing the payload and the tag.
 * assign() dispatches on the other Var's tag to those setters. Readers compare the tag and
 * otherwise fall back to zero, null or an empty object.
 */
#include "framework/foundation/Var.h"

#include "framework/foundation/MemoryBlock.h"
#include "framework/foundation/String.h"

#include <new>

namespace d1framework
{
// The Var is still void here, so the clear() inside operator= has nothing to free.
Var::Var(const String& value) { operator=(value); }
Var::Var(float value) noexcept { operator=(value); }
Var::Var(double value) noexcept { operator=(value); }
Var::Var(int32_t value) noexcept { operator=(value); }
Var::Var(int64_t value) noexcept { operator=(value); }
Var::Var(bool value) noexcept { operator=(value); }
Var::Var(const MemoryBlock& value) { operator=(value); }
Var::Var(const Colour& value) noexcept { operator=(value); }
Var::Var(void* value) noexcept { operator=(value); }

Var::Var(const Var& other) { assign(other); }

Var::~Var() { clear(); }

Var& Var::operator=(const Var& other)
{
    assign(other);
    return *this;
}

// The copy is made before clear(): value may be this Var's own String (self-assignment),
// which clear() deletes. When the copy cannot be allocated the Var is left void.
Var& Var::operator=(const String& value)
{
    String* copy = new (std::nothrow) String(value);
    clear();
    if (copy != nullptr)
    {
        payload.string = copy;
        type = stringType;
    }
    return *this;
}

// Copied before clear() for the same reason as the String setter; a failed allocation leaves the
// Var void.
Var& Var::operator=(const MemoryBlock& value)
{
    MemoryBlock* copy = new (std::nothrow) MemoryBlock(value);
    clear();
    if (copy != nullptr)
    {
        payload.memoryBlock = copy;
        type = memoryBlockType;
    }
    return *this;
}

Var& Var::operator=(float value) noexcept
{
    clear();
    payload.floatValue = value;
    type = floatType;
    return *this;
}

Var& Var::operator=(double value) noexcept
{
    clear();
    payload.doubleValue = value;
    type = doubleType;
    return *this;
}

Var& Var::operator=(int32_t value) noexcept
{
    clear();
    payload.int32Value = value;
    type = int32Type;
    return *this;
}

Var& Var::operator=(int64_t value) noexcept
{
    clear();
    payload.int64Value = value;
    type = int64Type;
    return *this;
}

Var& Var::operator=(bool value) noexcept
{
    clear();
    // Stored as a byte 0 or 1; toBool tests that byte only while the tag is boolType.
    payload.boolByte = value ? 1 : 0;
    type = boolType;
    return *this;
}

Var& Var::operator=(const Colour& value) noexcept
{
    clear();
    payload.argb = value.getARGB();
    type = colourType;
    return *this;
}

Var& Var::operator=(void* value) noexcept
{
    clear();
    payload.pointer = value;
    type = pointerType;
    return *this;
}

// Assigning a Var to itself needs no special case: every kind reads the other's
// payload (or copies its heap object) before this Var is cleared.
void Var::assign(const Var& other)
{
    switch (other.type)
    {
        case voidType:
            clear();
            break;
        case int32Type:
        case int64Type:
        case doubleType:
        case floatType:
        case boolType:
        case pointerType:
        {
            // Both read before clearing: other may be this Var.
            const Payload copied = other.payload;
            const Type copiedType = other.type;
            clear();
            payload = copied;
            type = copiedType;
            break;
        }
        // Goes through the String setter, which copies before clearing, so assigning a Var to
        // itself keeps its text.
        case stringType:
            operator=(*other.payload.string);
            break;
        case memoryBlockType:
            operator=(*other.payload.memoryBlock);
            break;
        // toColour reads other's argb before the Colour setter clears this Var, so self-assignment
        // keeps the colour.
        case colourType:
            operator=(other.toColour());
            break;
        default:
            break; // unknown tag: nothing changes
    }
}

void Var::clear() noexcept
{
    // Only these two kinds own heap memory; a pointer payload is never deleted.
    if (type == stringType)
        delete payload.string;
    else if (type == memoryBlockType)
        delete payload.memoryBlock;
    type = voidType;
    // Zeroing all of raw means a union later copied whole by assign() carries no leftover bytes
    // from the freed value.
    payload.raw = 0;
}

int32_t Var::toInt() const noexcept { return type == int32Type ? payload.int32Value : 0; }
int64_t Var::toInt64() const noexcept { return type == int64Type ? payload.int64Value : 0; }
double Var::toDouble() const noexcept { return type == doubleType ? payload.doubleValue : 0.0; }
float Var::toFloat() const noexcept { return type == floatType ? payload.floatValue : 0.0f; }
// Example: a Var holding the int32 1 answers false here, since no conversion between kinds is
// made.
bool Var::toBool() const noexcept { return type == boolType && payload.boolByte != 0; }
void* Var::toPointer() const noexcept { return type == pointerType ? payload.pointer : nullptr; }

String Var::toString() const
{
    return type == stringType ? String(*payload.string) : String();
}

MemoryBlock Var::toMemoryBlock() const
{
    return type == memoryBlockType ? MemoryBlock(*payload.memoryBlock) : MemoryBlock(0);
}

Colour Var::toColour() const noexcept
{
    return type == colourType ? Colour(payload.argb) : Colour();
}
} // namespace d1framework
