// XML property lists, read and written with pugixml. The reader takes files as
// untrusted: every malformed piece gives an error naming it, never a crash.

#include "platform/audiounit/CFObjects.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

using namespace d1platform;

namespace
{
/** Containers nested deeper than this are refused (a crafted file could
    otherwise exhaust the stack of the recursive walks). */
constexpr int maxDepth = 256;
/** Property lists here are small; the parsed tree takes a few times the input's size. */
constexpr size_t maxDocumentSize = 64u << 20;

// The 64 characters of standard base64; a character's offset in this string is its 6-bit value,
// which both encodeBase64 and decodeBase64 rely on.
const char* const base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs each group of up to three bytes into 24 bits and emits four characters; a short final
// group is padded with '='. For example, the two bytes "Ma" give one group with two real bytes, so
// three characters come from the alphabet and the fourth is '='.
std::string encodeBase64(const std::vector<UInt8>& bytes)
{
    std::string out;
    // Four output characters per started group of three: 2 bytes give (2+2)/3*4 = 4.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        // Bytes past the end count as zero, so the low sextets of a short group come out as
        // padding rather than reading beyond the vector.
        const uint32_t chunk = (static_cast<uint32_t>(bytes[i]) << 16)
                               | (i + 1 < bytes.size() ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0)
                               | (i + 2 < bytes.size() ? static_cast<uint32_t>(bytes[i + 2]) : 0);
        out += base64Alphabet[(chunk >> 18) & 63];
        out += base64Alphabet[(chunk >> 12) & 63];
        out += i + 1 < bytes.size() ? base64Alphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? base64Alphabet[chunk & 63] : '=';
    }
    return out;
}

/** Strict base64 with white space allowed anywhere: padding only at the end,
    the length a multiple of four. */
bool decodeBase64(const char* text, std::vector<UInt8>& out)
{
    // chunk collects sextets most significant first; once four are in, its low 24 bits hold three
    // bytes.
    uint32_t chunk = 0;
    int numSextets = 0;
    int numPadding = 0;
    for (const char* c = text; *c != 0; ++c)
    {
        const char ch = *c;
        // White space is skipped before any checks, so it may sit between any two characters,
        // including inside the padding.
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r')
            continue;
        int value = -1;
        if (ch == '=')
        {
            // '=' may stand only as the third or fourth character of a group, since a group needs
            // at least two real sextets to hold one byte.
            if (numSextets < 2)
                return false;
            ++numPadding;
            // Padding adds zero bits so the group still shifts into place; numPadding later says
            // how many trailing bytes to drop.
            value = 0;
        }
        else
        {
            // Any real character after an '=' is refused; this is what keeps padding at the end.
            if (numPadding > 0)
                return false; // data after padding
            const char* found = std::strchr(base64Alphabet, ch);
            if (found == nullptr || ch == 0)
                return false;
            value = static_cast<int>(found - base64Alphabet);
        }
        // For "TWE=", the sextets 19, 22, 4 and 0 make a chunk whose top two bytes are 'M' and
        // 'a'; with one '=' the third byte is dropped.
        chunk = (chunk << 6) | static_cast<uint32_t>(value);
        if (++numSextets == 4)
        {
            out.push_back(static_cast<UInt8>(chunk >> 16));
            if (numPadding < 2)
                out.push_back(static_cast<UInt8>(chunk >> 8));
            if (numPadding < 1)
                out.push_back(static_cast<UInt8>(chunk));
            // A padded group is always the last one, so decoding stops here and only the rest of
            // the text is checked for white space.
            if (numPadding > 0 && c[1] != 0)
            {
                // Only white space may follow the padded group.
                for (const char* rest = c + 1; *rest != 0; ++rest)
                    if (*rest != ' ' && *rest != '\t' && *rest != '\n' && *rest != '\r')
                        return false;
                return true;
            }
            chunk = 0;
            numSextets = 0;
        }
    }
    // Leftover sextets mean the non-space length was not a multiple of four, as in "AB=", which is
    // refused.
    return numSextets == 0;
}

bool isSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Returns a view into the caller's buffer, so the text must outlive the view.
std::string_view trimmed(const char* text)
{
    std::string_view view(text);
    while (!view.empty() && isSpace(view.front()))
        view.remove_prefix(1);
    while (!view.empty() && isSpace(view.back()))
        view.remove_suffix(1);
    return view;
}

/** Decimal or 0x hexadecimal, optional sign, within 64 bits. */
bool parseInteger(std::string_view text, int64_t& value)
{
    bool negative = false;
    // The sign is taken off by hand because from_chars for an unsigned type accepts no sign at
    // all; text such as "+-5" therefore still fails.
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
    {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // from_chars accepts no "0x" prefix, so it is stripped here. The length test needs at least
    // one digit after it; "0x" alone stays base 10 and fails the end check below.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return false;
    uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // The whole text must be digits; a partial parse such as "12abc" or a magnitude above 64 bits
    // fails.
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    if (negative)
    {
        // The negative range is one larger than the positive one: "-0x8000000000000000" has
        // magnitude 2^63, which cannot be negated as an int64_t, so it maps straight to the
        // minimum.
        if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1)
            return false;
        value = magnitude == static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
                    ? std::numeric_limits<int64_t>::min()
                    : -static_cast<int64_t>(magnitude);
        return true;
    }
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return false;
    value = static_cast<int64_t>(magnitude);
    return true;
}

bool parseReal(std::string_view text, double& value)
{
    // Only these exact spellings are taken as NaN and infinities, before from_chars sees the text.
    if (text == "nan" || text == "NaN")
    {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (text == "inf" || text == "+inf" || text == "infinity")
    {
        value = std::numeric_limits<double>::infinity();
        return true;
    }
    if (text == "-inf" || text == "-infinity")
    {
        value = -std::numeric_limits<double>::infinity();
        return true;
    }
    // from_chars for double refuses a leading '+', so one is removed here.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

/** True when the node has only text (or nothing) inside. */
bool holdsOnlyText(const pugi::xml_node& node)
{
    // Comments are allowed inside a value and are dropped by textOf, so "12<!--x-->34" reads as
    // the integer 1234.
    for (const pugi::xml_node& child : node.children())
        if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata && child.type() != pugi::node_comment)
            return false;
    return true;
}

std::string textOf(const pugi::xml_node& node)
{
    std::string text;
    // Plain and CDATA text are joined in document order; comments are left out.
    for (const pugi::xml_node& child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    return text;
}

bool isElement(const pugi::xml_node& node)
{
    return node.type() == pugi::node_element;
}

bool isIgnorable(const pugi::xml_node& node)
{
    if (node.type() == pugi::node_comment || node.type() == pugi::node_pi || node.type() == pugi::node_declaration
        || node.type() == pugi::node_doctype)
        return true;
    // Text made only of white space, such as the indentation between elements, counts as
    // ignorable; CDATA sections never do.
    return (node.type() == pugi::node_pcdata) && trimmed(node.value()).empty();
}

// Converts one element and its children into new objects by recursive descent, with depth counted
// from the top value so maxDepth bounds the recursion.
class Reader
{
public:
    /** A new value, or null with error set. */
    CFTypeRef read(const pugi::xml_node& node, int depth)
    {
        if (depth > maxDepth)
            return fail("values nested deeper than " + std::to_string(maxDepth));
        const std::string_view name = node.name();
        if (name == "dict")
            return readDictionary(node, depth);
        if (name == "array")
            return readArray(node, depth);
        if (name == "true" || name == "false")
        {
            // Any child at all, even white space or a comment, makes <true> or <false> invalid.
            if (node.first_child())
                return fail("<" + std::string(name) + "> must be empty");
            return name == "true" ? kCFBooleanTrue : kCFBooleanFalse;
        }
        if (!holdsOnlyText(node))
            return fail("<" + std::string(name) + "> holds elements");
        const std::string text = textOf(node);
        if (name == "string")
        {
            // The text goes through unchanged apart from the UTF-8 check; it is not trimmed,
            // unlike numbers.
            if (!isValidUtf8(text.data(), text.size()))
                return fail("a string is not UTF-8");
            return makeString(text);
        }
        if (name == "integer")
        {
            int64_t value = 0;
            if (!parseInteger(trimmed(text.c_str()), value))
                return fail("integer \"" + clipped(text) + "\" is not a 64-bit integer");
            // Every integer is stored as a signed 64-bit number, whatever its size.
            return CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
        }
        if (name == "real")
        {
            double value = 0.0;
            if (!parseReal(trimmed(text.c_str()), value))
                return fail("real \"" + clipped(text) + "\" is not a number");
            return CFNumberCreate(nullptr, kCFNumberFloat64Type, &value);
        }
        if (name == "data")
        {
            OwnedCF<D1CFData> data(new D1CFData);
            if (!decodeBase64(text.c_str(), data->bytes))
                return fail("data is not valid base64");
            return data.release();
        }
        return fail("unsupported element <" + clipped(std::string(name)) + ">");
    }

    // Holds the first failure only; stays empty when reading succeeds.
    std::string error;

private:
    CFTypeRef fail(std::string text)
    {
        // Keeping the first message means an outer level that also fails, such as readArray after
        // a bad item, does not hide the specific cause.
        if (error.empty())
            error = std::move(text);
        return nullptr;
    }

    static std::string clipped(const std::string& text)
    {
        // Long input is cut to 40 characters plus "..." so error messages stay short.
        return text.size() > 40 ? text.substr(0, 40) + "..." : text;
    }

    CFTypeRef readDictionary(const pugi::xml_node& node, int depth)
    {
        OwnedCF<D1CFDictionary> dictionary(
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        if (dictionary == nullptr)
            return fail("no memory for a <dict>");
        // Children alternate between <key> and a value; pendingKey is set after a key and cleared
        // once its value has been stored.
        OwnedCF<D1CFString> pendingKey;
        for (const pugi::xml_node& child : node.children())
        {
            if (isIgnorable(child))
                continue;
            if (!isElement(child))
                return fail("text inside <dict>");
            const std::string_view name = child.name();
            if (pendingKey == nullptr)
            {
                if (name != "key")
                    return fail("<dict> expects <key>, found <" + clipped(child.name()) + ">");
                const std::string key = textOf(child);
                // A key must be text only (comments allowed) and valid UTF-8; unlike <string>, its
                // text is not looked at for elements before this check.
                if (!holdsOnlyText(child) || !isValidUtf8(key.data(), key.size()))
                    return fail("a <key> is not plain UTF-8 text");
                pendingKey.reset(makeString(key));
                continue;
            }
            if (name == "key")
                return fail("a <key> without value");
            const OwnedCF<const void> value(read(child, depth + 1));
            // The nested read has already set the error, so it is passed up without a new one.
            if (value == nullptr)
                return nullptr;
            dictionary->set(pendingKey.get(), value.get());
            pendingKey.reset();
        }
        // A <key> as the last child, with nothing after it, is refused like one followed by
        // another <key>.
        if (pendingKey != nullptr)
            return fail("a <key> without value");
        return dictionary.release();
    }

    CFTypeRef readArray(const pugi::xml_node& node, int depth)
    {
        OwnedCF<D1CFArray> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
        if (array == nullptr)
            return fail("no memory for an <array>");
        for (const pugi::xml_node& child : node.children())
        {
            if (isIgnorable(child))
                continue;
            // Loose text between items goes through fail, so its message is the one kept and the
            // generic one below is ignored.
            const OwnedCF<const void> value(isElement(child) ? read(child, depth + 1) : fail("text inside <array>"));
            if (value == nullptr)
                return fail("a value in <array> could not be read");
            array->append(value.get());
        }
        return array.release();
    }
};

// Escapes only what would otherwise change the parsed text inside an element; quotes stay as they
// are because they are never written inside attributes.
std::string escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
    {
        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            // A reader turns a bare CR (and CR LF) into LF; a reference keeps it.
            case '\r': out += "&#13;"; break;
            default: out += c;
        }
    }
    return out;
}

// Appends indented XML to out, one tab per depth level, and stops at the first value it cannot
// write; on failure the partial text is simply not used.
class Writer
{
public:
    bool write(CFTypeRef value, int depth)
    {
        if (depth > maxDepth)
            return fail("values nested deeper than " + std::to_string(maxDepth));
        // The top value is written at depth 0, straight under <plist> with no indent.
        const std::string indent(static_cast<size_t>(depth), '\t');
        switch (CFGetTypeID(value))
        {
            case stringType:
                out << indent << "<string>" << escaped(as<D1CFString>(value)->utf8) << "</string>\n";
                return true;
            case booleanType:
                out << indent << (CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "<true/>" : "<false/>") << "\n";
                return true;
            case numberType:
            {
                const auto* number = as<D1CFNumber>(value);
                if (!number->isFloat)
                {
                    out << indent << "<integer>" << number->integer << "</integer>\n";
                    return true;
                }
                // Zero-filled, and to_chars gets one byte less than the buffer, so the result
                // always stays terminated.
                char text[64] = {};
                if (std::isnan(number->real))
                    std::strcpy(text, "nan");
                else if (std::isinf(number->real))
                    std::strcpy(text, number->real > 0 ? "+infinity" : "-infinity");
                else
                    std::to_chars(text, text + sizeof(text) - 1, number->real);
                out << indent << "<real>" << text << "</real>\n";
                return true;
            }
            case dataType:
                out << indent << "<data>" << encodeBase64(as<D1CFData>(value)->bytes) << "</data>\n";
                return true;
            case arrayType:
            {
                const auto* array = as<D1CFArray>(value);
                // Only containers that retain their items are written; others fail the whole
                // write.
                if (!array->retainsValues)
                    return fail("an array of plain pointers is not a property list");
                if (array->values.empty())
                {
                    out << indent << "<array/>\n";
                    return true;
                }
                out << indent << "<array>\n";
                for (const void* item : array->values)
                    if (!write(item, depth + 1))
                        return false;
                out << indent << "</array>\n";
                return true;
            }
            case dictionaryType:
            {
                const auto* dictionary = as<D1CFDictionary>(value);
                if (!dictionary->retainsKeys || !dictionary->retainsValues)
                    return fail("a dictionary of plain pointers is not a property list");
                if (dictionary->entries.empty())
                {
                    out << indent << "<dict/>\n";
                    return true;
                }
                // Keys sorted, so the same dictionary always gives the same bytes.
                std::vector<const D1CFDictionary::Entry*> sorted;
                // A key that is not a string fails before anything is sorted or written for this
                // dictionary.
                for (const D1CFDictionary::Entry& entry : dictionary->entries)
                {
                    if (as<D1CFString>(entry.key) == nullptr)
                        return fail("a dictionary key is not a string");
                    sorted.push_back(&entry);
                }
                std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
                    // Plain std::string comparison orders UTF-8 bytes, so "Zeta" comes before
                    // "alpha".
                    return as<D1CFString>(a->key)->utf8 < as<D1CFString>(b->key)->utf8;
                });
                out << indent << "<dict>\n";
                for (const D1CFDictionary::Entry* entry : sorted)
                {
                    // Keys go one tab deeper than <dict>, on the same level as their values, which
                    // are written at depth + 1.
                    out << indent << "\t<key>" << escaped(as<D1CFString>(entry->key)->utf8) << "</key>\n";
                    if (!write(entry->value, depth + 1))
                        return false;
                }
                out << indent << "</dict>\n";
                return true;
            }
            default:
                return fail("a value of type " + std::to_string(CFGetTypeID(value)) + " is not a property list");
        }
    }

    bool fail(std::string text)
    {
        // Unlike Reader, the latest message wins; the recursion returns false straight after the
        // first failure, so only one is ever set.
        error = std::move(text);
        return false;
    }

    std::ostringstream out;
    std::string error;
};
} // namespace

extern "C" {

// The allocator and option flags are ignored; only the XML format is produced, and *error is
// cleared first so it is null on success.
CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef propertyList, CFPropertyListFormat format,
                                   CFOptionFlags, CFErrorRef* error)
try
{
    if (error != nullptr)
        *error = nullptr;
    if (format != kCFPropertyListXMLFormat_v1_0)
    {
        setError(error, "only the XML format is written");
        return nullptr;
    }
    if (propertyList == nullptr)
    {
        setError(error, "no property list");
        return nullptr;
    }
    Writer writer;
    // The declaration, DOCTYPE and opening <plist> are written before the value, so a failed write
    // leaves text that is thrown away with the writer.
    writer.out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                  "<plist version=\"1.0\">\n";
    if (!writer.write(propertyList, 0))
    {
        setError(error, writer.error);
        return nullptr;
    }
    writer.out << "</plist>\n";
    const std::string text = writer.out.str();
    // The stream's text is copied into a new data object; an exception anywhere above leads to the
    // catch below, which returns null with *error still null.
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()), static_cast<CFIndex>(text.size()));
}
catch (...)
{
    return nullptr;
}

CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags, CFPropertyListFormat* format,
                                               CFErrorRef* error)
try
{
    if (error != nullptr)
        *error = nullptr;
    // A null or non-data argument gives the "no data" error.
    const auto* bytes = as<D1CFData>(data);
    if (bytes == nullptr)
    {
        setError(error, "no data");
        return nullptr;
    }
    if (bytes->bytes.empty())
    {
        setError(error, "the data is empty");
        return nullptr;
    }
    if (bytes->bytes.size() > maxDocumentSize)
    {
        setError(error, "the data is larger than " + std::to_string(maxDocumentSize) + " bytes");
        return nullptr;
    }
    pugi::xml_document document;
    // No entity expansion beyond the five predefined ones (pugixml has none), so
    // the memory taken stays proportional to the input.
    const pugi::xml_parse_result parsed = document.load_buffer(
        bytes->bytes.data(), bytes->bytes.size(),
        pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype | pugi::parse_comments,
        pugi::encoding_utf8);
    // The message carries pugixml's description and the byte offset of the failure.
    if (!parsed)
    {
        setError(error, std::string("malformed XML: ") + parsed.description() + " at offset "
                            + std::to_string(parsed.offset));
        return nullptr;
    }
    pugi::xml_node root;
    // Comments, processing instructions, the declaration, the DOCTYPE and white space may surround
    // the root; any second element or other text is an error.
    for (const pugi::xml_node& node : document.children())
    {
        if (isIgnorable(node))
            continue;
        if (!isElement(node) || root)
        {
            setError(error, "more than one top-level element");
            return nullptr;
        }
        root = node;
    }
    if (!root)
    {
        setError(error, "no top-level element");
        return nullptr;
    }
    pugi::xml_node value = root;
    // A <plist> wrapper is optional: when the root has another name, it is read as the value
    // itself.
    if (std::string_view(root.name()) == "plist")
    {
        value = pugi::xml_node();
        for (const pugi::xml_node& child : root.children())
        {
            if (isIgnorable(child))
                continue;
            if (!isElement(child) || value)
            {
                setError(error, "<plist> must hold exactly one value");
                return nullptr;
            }
            value = child;
        }
        if (!value)
        {
            setError(error, "<plist> holds no value");
            return nullptr;
        }
    }
    Reader reader;
    CFTypeRef result = reader.read(value, 0);
    if (result == nullptr)
    {
        // The fallback message covers a null result that arrived without any error recorded.
        setError(error, reader.error.empty() ? std::string("unreadable property list") : reader.error);
        return nullptr;
    }
    // The format is reported only on success, and always as XML.
    if (format != nullptr)
        *format = kCFPropertyListXMLFormat_v1_0;
    return result;
}
catch (...)
{
    return nullptr;
}
} // extern "C"
