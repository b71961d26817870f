// The CF values' counting, equality and hashing, numbers, booleans, data and errors.
#include "platform/audiounit/CFObjects.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

using namespace d1platform;

namespace d1platform
{
CFObject* toObject(CFTypeRef value) noexcept
{
    // Every CFTypeRef reaching this code must point to a CFObject. The cast checks nothing, and
    // as<T> relies on the stored type to pick the subtype.
    return static_cast<CFObject*>(const_cast<void*>(value));
}

void setError(CFErrorRef* error, const std::string& text)
{
    // The new error has count 1 and belongs to the caller, who releases it.
    if (error != nullptr)
        *error = new D1CFError(text);
}


namespace
{
// Static objects marked immortal by their constructor, so counting never deletes them.
D1CFBoolean trueValue(true);
D1CFBoolean falseValue(false);

int64_t clampToInt64(double value) noexcept
{
    // NaN becomes 0, and values at or past the int64 range clamp to its ends. The literal rounds
    // to 2^63 as a double, so the first test also catches values the cast could not hold.
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

template <typename T>
bool storeInteger(const D1CFNumber& number, void* out) noexcept
{
    const int64_t whole = number.isFloat ? clampToInt64(number.real) : number.integer;
    // The cast may wrap, so the value is clamped to T's range afterwards: 300 stored as int8_t
    // becomes 127, and the call returns false.
    T value = static_cast<T>(whole);
    if (whole < static_cast<int64_t>(std::numeric_limits<T>::min()))
        value = std::numeric_limits<T>::min();
    else if (whole > static_cast<int64_t>(std::numeric_limits<T>::max()))
        value = std::numeric_limits<T>::max();
    std::memcpy(out, &value, sizeof(T));
    // A float converts exactly only when it is a finite whole number: 2.5 stores 2 and returns
    // false, while 2.0 stores 2 and returns true.
    const bool exact = number.isFloat ? (std::isfinite(number.real) && static_cast<double>(whole) == number.real)
                                      : true;
    return exact && static_cast<int64_t>(value) == whole;
}

template <typename T>
bool storeFloat(const D1CFNumber& number, void* out) noexcept
{
    const double wide = number.isFloat ? number.real : static_cast<double>(number.integer);
    const T value = static_cast<T>(wide);
    std::memcpy(out, &value, sizeof(T));
    // NaN counts as exact; otherwise the value must survive the round trip. 0.1 as a float returns
    // false, and the integer 2^53 + 1 as a double comes back as 2^53 and returns false.
    return number.isFloat ? (std::isnan(wide) || static_cast<double>(value) == wide)
                          : static_cast<int64_t>(value) == number.integer;
}

} // namespace
} // namespace d1platform

extern "C" {

const CFBooleanRef kCFBooleanTrue = &trueValue;
const CFBooleanRef kCFBooleanFalse = &falseValue;

CFTypeRef CFRetain(CFTypeRef value)
{
    CFObject* object = toObject(value);
    // A relaxed increment suffices because the caller already holds a reference.
    if (object != nullptr && !object->isImmortal)
        object->count.fetch_add(1, std::memory_order_relaxed);
    return value;
}

void CFRelease(CFTypeRef value)
{
    CFObject* object = toObject(value);
    if (object == nullptr || object->isImmortal)
        return;
    // acq_rel makes every owner's writes visible to the thread that destroys. Only the release
    // that takes the count from 1 to 0 calls destroy.
    if (object->count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        object->destroy();
}

CFIndex CFGetRetainCount(CFTypeRef value)
{
    const CFObject* object = toObject(value);
    if (object == nullptr)
        return 0;
    // Immortal values report the largest count.
    return object->isImmortal ? std::numeric_limits<CFIndex>::max() : object->count.load();
}

CFTypeID CFGetTypeID(CFTypeRef value)
{
    const CFObject* object = toObject(value);
    return object == nullptr ? 0 : object->type;
}

Boolean CFEqual(CFTypeRef value1, CFTypeRef value2)
{
    if (value1 == value2)
        return true;
    const CFObject* a = toObject(value1);
    const CFObject* b = toObject(value2);
    // Values of different types are never equal, so a number and a boolean differ even when both
    // hold 1.
    if (a == nullptr || b == nullptr || a->type != b->type)
        return false;
    switch (a->type)
    {
        case stringType:
            return static_cast<const D1CFString*>(a)->utf8 == static_cast<const D1CFString*>(b)->utf8;
        case numberType:
        {
            const auto* x = static_cast<const D1CFNumber*>(a);
            const auto* y = static_cast<const D1CFNumber*>(b);
            // Two integers compare exactly, while a mix compares as doubles, so the integer 3
            // equals the float 3.0.
            if (!x->isFloat && !y->isFloat)
                return x->integer == y->integer;
            const double dx = x->isFloat ? x->real : static_cast<double>(x->integer);
            const double dy = y->isFloat ? y->real : static_cast<double>(y->integer);
            return dx == dy || (std::isnan(dx) && std::isnan(dy)); // every NaN is one value
        }
        case booleanType:
            return static_cast<const D1CFBoolean*>(a)->value == static_cast<const D1CFBoolean*>(b)->value;
        case dataType:
            return static_cast<const D1CFData*>(a)->bytes == static_cast<const D1CFData*>(b)->bytes;
        case urlType:
            return static_cast<const D1CFURL*>(a)->path == static_cast<const D1CFURL*>(b)->path
                   && static_cast<const D1CFURL*>(a)->isDirectory == static_cast<const D1CFURL*>(b)->isDirectory;
        case arrayType:
        {
            const auto* x = static_cast<const D1CFArray*>(a);
            const auto* y = static_cast<const D1CFArray*>(b);
            if (x->values.size() != y->values.size())
                return false;
            for (size_t i = 0; i < x->values.size(); ++i)
                if (!(x->retainsValues ? CFEqual(x->values[i], y->values[i]) : x->values[i] == y->values[i]))
                    return false;
            return true;
        }
        case dictionaryType:
        {
            auto* x = static_cast<D1CFDictionary*>(const_cast<CFObject*>(a));
            auto* y = static_cast<D1CFDictionary*>(const_cast<CFObject*>(b));
            if (x->entries.size() != y->entries.size())
                return false;
            for (const D1CFDictionary::Entry& entry : x->entries)
            {
                // With equal sizes, each key of x must be found in y with an equal value, so
                // insertion order does not matter.
                const D1CFDictionary::Entry* other = y->find(entry.key);
                if (other == nullptr
                    || !(x->retainsValues ? CFEqual(entry.value, other->value) : entry.value == other->value))
                    return false;
            }
            return true;
        }
        default:
            return false;
    }
}

CFHashCode CFHash(CFTypeRef value)
{
    const CFObject* object = toObject(value);
    if (object == nullptr)
        return 0;
    switch (object->type)
    {
        case stringType:
            return std::hash<std::string> {}(static_cast<const D1CFString*>(object)->utf8);
        case numberType:
        {
            const auto* number = static_cast<const D1CFNumber*>(object);
            const double real = number->isFloat ? number->real : static_cast<double>(number->integer);
            // Numbers hash through their double value so that 3 and 3.0 agree as CFEqual requires.
            // Every NaN hashes to one constant because CFEqual treats all NaNs as equal.
            return std::isnan(real) ? 0x7FF8 : std::hash<double> {}(real);
        }
        case booleanType:
            return static_cast<const D1CFBoolean*>(object)->value ? 1 : 0;
        case dataType:
        {
            const auto& bytes = static_cast<const D1CFData*>(object)->bytes;
            return std::hash<std::string_view> {}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        case urlType:
            return std::hash<std::string> {}(static_cast<const D1CFURL*>(object)->path);
        case arrayType:
            // Containers hash by their element count, which equal containers share.
            return static_cast<const D1CFArray*>(object)->values.size();
        case dictionaryType:
            return static_cast<const D1CFDictionary*>(object)->entries.size();
        default:
            // Other types hash by address, matching CFEqual, where only the same object equals
            // itself.
            return std::hash<const void*> {}(value);
    }
}

// ---- Numbers and booleans

CFTypeID CFNumberGetTypeID(void)
{
    return numberType;
}

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* value)
try
{
    if (value == nullptr)
        return nullptr;
    auto* number = new D1CFNumber;
    // The requested type is kept for CFNumberGetType, while the value is stored only as int64 or
    // double.
    number->numberType = type;
    // memcpy reads the caller's value without needing it to be aligned.
    const auto load = [value](auto sample) {
        std::memcpy(&sample, value, sizeof(sample));
        return sample;
    };
    switch (type)
    {
        case kCFNumberSInt8Type:
        case kCFNumberCharType: number->integer = load(int8_t {}); break;
        case kCFNumberSInt16Type:
        case kCFNumberShortType: number->integer = load(int16_t {}); break;
        case kCFNumberSInt32Type:
        case kCFNumberIntType: number->integer = load(int32_t {}); break;
        case kCFNumberSInt64Type:
        case kCFNumberLongType:
        case kCFNumberLongLongType:
        case kCFNumberCFIndexType: number->integer = load(int64_t {}); break;
        case kCFNumberFloat32Type:
        case kCFNumberFloatType:
            number->isFloat = true;
            // Floats are widened to double for storage.
            number->real = load(float {});
            break;
        case kCFNumberFloat64Type:
        case kCFNumberDoubleType:
            number->isFloat = true;
            number->real = load(double {});
            break;
        default:
            // An unknown type frees the number and yields null.
            delete number;
            return nullptr;
    }
    return number;
}
catch (...)
{
    return nullptr;
}

CFNumberType CFNumberGetType(CFNumberRef number)
{
    const auto* source = as<D1CFNumber>(number);
    // A null or non-number reports kCFNumberSInt32Type.
    return source == nullptr ? kCFNumberSInt32Type : source->numberType;
}

Boolean CFNumberIsFloatType(CFNumberRef number)
{
    const auto* source = as<D1CFNumber>(number);
    return source != nullptr && source->isFloat;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value)
{
    const auto* source = as<D1CFNumber>(number);
    if (source == nullptr || value == nullptr)
        return false;
    switch (type)
    {
        case kCFNumberSInt8Type:
        case kCFNumberCharType: return storeInteger<int8_t>(*source, value);
        case kCFNumberSInt16Type:
        case kCFNumberShortType: return storeInteger<int16_t>(*source, value);
        case kCFNumberSInt32Type:
        case kCFNumberIntType: return storeInteger<int32_t>(*source, value);
        case kCFNumberSInt64Type:
        case kCFNumberLongType:
        case kCFNumberLongLongType:
        case kCFNumberCFIndexType: return storeInteger<int64_t>(*source, value);
        case kCFNumberFloat32Type:
        case kCFNumberFloatType: return storeFloat<float>(*source, value);
        case kCFNumberFloat64Type:
        case kCFNumberDoubleType: return storeFloat<double>(*source, value);
        default: return false;
    }
}

CFTypeID CFBooleanGetTypeID(void)
{
    return booleanType;
}

Boolean CFBooleanGetValue(CFBooleanRef value)
{
    const auto* source = as<D1CFBoolean>(value);
    // A null or non-boolean reads as false.
    return source != nullptr && source->value;
}

// ---- Data

CFTypeID CFDataGetTypeID(void)
{
    return dataType;
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length)
try
{
    if (length < 0 || (bytes == nullptr && length > 0))
        return nullptr;
    // OwnedCF frees the data if assign throws.
    OwnedCF<D1CFData> data(new D1CFData);
    // Null bytes with a length of 0 assign nothing and leave the data empty.
    data->bytes.assign(bytes, bytes + length);
    return data.release();
}
catch (...)
{
    return nullptr;
}

CFIndex CFDataGetLength(CFDataRef data)
{
    const auto* source = as<D1CFData>(data);
    return source == nullptr ? 0 : static_cast<CFIndex>(source->bytes.size());
}

const UInt8* CFDataGetBytePtr(CFDataRef data)
{
    const auto* source = as<D1CFData>(data);
    // Points into the data's own storage and stays valid while the data lives; it may be null when
    // the data is empty.
    return source == nullptr ? nullptr : source->bytes.data();
}

// ---- Errors

CFTypeID CFErrorGetTypeID(void)
{
    return errorType;
}

CFStringRef CFErrorCopyDescription(CFErrorRef error)
try
{
    const auto* source = as<D1CFError>(error);
    if (source == nullptr)
        return nullptr;
    std::string text = source->description;
    // makeString requires valid UTF-8, so other text is replaced by a fixed message.
    if (!isValidUtf8(text.data(), text.size()))
        text = "invalid text in error";
    return makeString(std::move(text));
}
catch (...)
{
    return nullptr;
}
} // extern "C"
