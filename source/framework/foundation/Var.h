#pragma once

#include "framework/foundation/Colour.h"

#include <cstdint>

namespace d1framework
{
class MemoryBlock;
class String;

/** A tagged value of one of ten kinds, copied by value. A String or MemoryBlock payload is a
    heap copy owned by the Var that shares the original's data. Readers answer the payload only
    for their own kind (no conversion), otherwise a neutral value. Not thread-safe. */
class Var
{
public:
    /** The type tag. */
    enum Type : uint32_t
    {
        voidType = 0,
        int32Type = 1,
        int64Type = 2,
        doubleType = 3,
        floatType = 4,
        stringType = 5,
        boolType = 6,
        pointerType = 7,
        memoryBlockType = 8,
        colourType = 9,
    };

    Var() noexcept = default;
    Var(const String& value);
    Var(float value) noexcept;
    Var(double value) noexcept;
    Var(int32_t value) noexcept;
    Var(int64_t value) noexcept;
    Var(bool value) noexcept;
    Var(const MemoryBlock& value);
    Var(const Colour& value) noexcept;
    /** Not owned. */
    Var(void* value) noexcept;
    /** A string literal would silently become a bool: make a String first. */
    Var(const char*) = delete;
    Var(const Var& other);
    virtual ~Var();

    Var& operator=(const Var& other);
    Var& operator=(const String& value);
    Var& operator=(float value) noexcept;
    Var& operator=(double value) noexcept;
    Var& operator=(int32_t value) noexcept;
    Var& operator=(int64_t value) noexcept;
    Var& operator=(bool value) noexcept;
    Var& operator=(const MemoryBlock& value);
    Var& operator=(const Colour& value) noexcept;
    Var& operator=(void* value) noexcept;
    Var& operator=(const char*) = delete;

    /** Copies other's kind and payload; a Var with an unknown tag leaves this one unchanged. */
    void assign(const Var& other);
    /** Frees an owned String or MemoryBlock; the Var becomes void. */
    void clear() noexcept;

    Type getType() const noexcept { return type; }

    int32_t toInt() const noexcept;
    int64_t toInt64() const noexcept;
    double toDouble() const noexcept;
    float toFloat() const noexcept;
    /** A copy sharing the text; the empty String for any other kind. */
    String toString() const;
    bool toBool() const noexcept;
    void* toPointer() const noexcept;
    /** A copy sharing the bytes; an empty block for any other kind. */
    MemoryBlock toMemoryBlock() const;
    /** The all-zero Colour for any other kind. */
    Colour toColour() const noexcept;

private:
    union Payload
    {
        uint64_t raw;
        int32_t int32Value;
        int64_t int64Value;
        double doubleValue;
        float floatValue;
        String* string;
        uint8_t boolByte;
        void* pointer;
        MemoryBlock* memoryBlock;
        uint32_t argb;
    };

    Type type = voidType;
    Payload payload { 0 };
};
} // namespace d1framework
