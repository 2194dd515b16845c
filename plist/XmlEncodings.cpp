#include "plist/XmlEncodings.h"

#include "plist/Utf8.h"
#include "plist/XmlScanner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace plist::xml {

namespace {

// --- the XML declaration and the encoding ----------------------------------

enum class Encoding { Utf8, Ascii, Latin1, Utf16 };

bool SameName(std::string_view name, std::string_view known)
{
    return name.size() == known.size()
        && std::equal(name.begin(), name.end(), known.begin(),
                      [](char a, char b) { return (a >= 'a' && a <= 'z' ? a - 32 : a) == b; });
}

// The encoding a declared name stands for, or none when it is not read.
std::optional<Encoding> EncodingNamed(std::string_view name)
{
    for (std::string_view known : {"UTF-8", "UTF8"})
        if (SameName(name, known))
            return Encoding::Utf8;
    for (std::string_view known : {"US-ASCII", "ASCII"})
        if (SameName(name, known))
            return Encoding::Ascii;
    for (std::string_view known : {"ISO-8859-1", "ISO8859-1", "ISO_8859-1", "LATIN1", "LATIN-1"})
        if (SameName(name, known))
            return Encoding::Latin1;
    for (std::string_view known : {"UTF-16", "UTF16"})
        if (SameName(name, known))
            return Encoding::Utf16;
    return std::nullopt;
}

// The XML declaration at the start of text, if there is one: "<?xml"
// version, then optionally encoding and standalone, in that order. Answers
// the position past it (text itself when there is none) and the encoding it
// names (empty when none), or null.
char* XmlDeclaration(char* text, std::string_view& encoding, Fault& fault)
{
    if (!StartsWith(text, "<?xml") || InName(text[5]))
        return text;
    char* at = text + 5;
    int seen = 0; // 1 version, 2 encoding, 3 standalone
    for (;;) {
        char* next = SkipBlanks(at);
        if (StartsWith(next, "?>")) {
            if (seen == 0)
                return fault.set(next, "the XML declaration has no version");
            return next + 2;
        }
        if (next == at || !StartsName(*next))
            return fault.set(next, "expected a blank and a name, or \"?>\", in the XML declaration, found "
                                       + Quoted(next, next + 1));
        char* name = next;
        next = NameEnd(next);
        const std::string_view pseudo(name, static_cast<std::size_t>(next - name));
        const int order = pseudo == "version" ? 1 : pseudo == "encoding" ? 2 : pseudo == "standalone" ? 3 : 0;
        if (order == 0 || order <= seen || (seen == 0 && order != 1))
            return fault.set(name, seen == 0 && order != 1 ? "the XML declaration begins with " + Quoted(pseudo)
                                                                 + ", not with the version"
                                                           : "the XML declaration has no " + Quoted(pseudo) + " here");
        seen = order;
        next = SkipBlanks(next);
        if (*next != '=')
            return fault.set(next, Quoted(pseudo) + " in the XML declaration has no \"=\" and value");
        next = SkipBlanks(next + 1);
        const char quote = *next;
        if (quote != '"' && quote != '\'')
            return fault.set(next, "the value of " + Quoted(pseudo) + " in the XML declaration is not in quotes");
        char* value = next + 1;
        char* close = value;
        while (*close != quote && *close != '\0' && *close != '<' && *close != '>')
            ++close;
        if (*close != quote)
            return fault.set(value, "the value of " + Quoted(pseudo) + " in the XML declaration has no closing quote");
        const std::string_view text(value, static_cast<std::size_t>(close - value));
        bool valid = true;
        if (order == 1) {
            valid = text.size() > 2 && text.starts_with("1.")
                && std::all_of(text.begin() + 2, text.end(), [](char c) { return c >= '0' && c <= '9'; });
        } else if (order == 2) {
            valid = !text.empty() && ((text[0] | 0x20) >= 'a' && (text[0] | 0x20) <= 'z')
                && std::all_of(text.begin(), text.end(), [](char c) {
                       return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
                           || c == '-';
                   });
            encoding = text;
        } else {
            valid = text == "yes" || text == "no";
        }
        if (!valid)
            return fault.set(value, Quoted(text) + " is no value of " + Quoted(pseudo) + " in an XML declaration");
        at = close + 1;
    }
}

// At byte offset, for faults found before the text is UTF-8.
ReadError AtByte(std::size_t offset, std::string cause)
{
    ReadError error(std::move(cause));
    error.offset = offset;
    return error;
}

// --- conversions to UTF-8 ---------------------------------------------------

// UTF-16 (big- or little-endian, without its byte-order mark) written as
// UTF-8 into out. False when a surrogate stands alone or a byte is left
// over; badOffset then says where in the input.
bool Utf16ToUtf8(const unsigned char* in, std::size_t size, bool bigEndian, PageBuffer& out, std::size_t& badOffset)
{
    // Two bytes give at most three, and four (a pair) four.
    if (!out.resize(size / 2 * 3 + 4))
        return false;
    char* written = out.data();
    const auto unit = [&](std::size_t at) {
        return bigEndian ? (std::uint32_t{in[at]} << 8 | in[at + 1]) : (std::uint32_t{in[at + 1]} << 8 | in[at]);
    };
    std::size_t at = 0;
    for (; at + 1 < size; at += 2) {
        std::uint32_t code = unit(at);
        if (code >= 0xDC00 && code <= 0xDFFF) {
            badOffset = at;
            return false;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            const std::uint32_t trailing = at + 3 < size ? unit(at + 2) : 0;
            if (trailing < 0xDC00 || trailing > 0xDFFF) {
                badOffset = at;
                return false;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (trailing - 0xDC00);
            at += 2;
        }
        written += PutUtf8(written, code);
    }
    if (at != size) {
        badOffset = at;
        return false;
    }
    return out.resize(static_cast<std::size_t>(written - out.data()));
}

// ISO-8859-1 written as UTF-8 into out, each byte the character of its own
// number. False when out of memory.
bool Latin1ToUtf8(const unsigned char* in, std::size_t size, PageBuffer& out)
{
    if (!out.resize(2 * size))
        return false;
    char* written = out.data();
    for (std::size_t i = 0; i < size; ++i)
        written += PutUtf8(written, in[i]);
    return out.resize(static_cast<std::size_t>(written - out.data()));
}

// Any other start of a file than the usual declaration: a byte-order mark,
// UTF-16, another declaration or none. Rare, so laid apart from the way of
// the usual file.
[[gnu::cold, gnu::noinline]] ReadResult<DecodedText> DecodeOtherText(PageBuffer& bytes)
{
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::optional<bool> utf16BigEndian;
    std::size_t skip = 0;
    if (size >= 2 && raw[0] == 0xFE && raw[1] == 0xFF)
        utf16BigEndian = true, skip = 2;
    else if (size >= 2 && raw[0] == 0xFF && raw[1] == 0xFE)
        utf16BigEndian = false, skip = 2;
    else if (size >= 2 && raw[0] == 0 && raw[1] == '<')
        utf16BigEndian = true;
    else if (size >= 2 && raw[0] == '<' && raw[1] == 0)
        utf16BigEndian = false;
    if (utf16BigEndian) {
        PageBuffer utf8;
        std::size_t bad = SIZE_MAX;
        if (!Utf16ToUtf8(raw + skip, size - skip, *utf16BigEndian, utf8, bad)) {
            if (bad == SIZE_MAX)
                return OutOfMemory();
            return AtByte(skip + bad, (size - skip - bad) == 1 ? "a UTF-16 text ends in half a character"
                                                                  : "a surrogate stands alone in UTF-16 text");
        }
        bytes = std::move(utf8);
        skip = 0;
    } else if (size >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF) {
        skip = 3;
    }

    // The declaration is ASCII in every encoding read here.
    if (!bytes.resize(bytes.size() + kPadding))
        return OutOfMemory();
    std::memset(bytes.data() + bytes.size() - kPadding, 0, kPadding);
    std::string_view declared;
    Fault fault;
    char* start = bytes.data() + skip;
    char* body = XmlDeclaration(start, declared, fault);
    if (!body)
        return RefusedAt(start, start, fault.at(), fault.cause());
    if (!bytes.resize(bytes.size() - kPadding))
        return OutOfMemory();
    std::size_t bodyAt = static_cast<std::size_t>(body - bytes.data());

    if (declared.empty())
        return DecodedText{skip, bodyAt};
    const std::optional<Encoding> encoding = EncodingNamed(declared);
    const char* name = declared.data();
    if (!encoding)
        return RefusedAt(start, start, name, "the encoding " + Quoted(declared)
                                          + " is not read (write the file in UTF-8, UTF-16, US-ASCII or ISO-8859-1)");
    if ((*encoding == Encoding::Utf16) != utf16BigEndian.has_value())
        return RefusedAt(start, start, name, "the file declares the encoding " + Quoted(declared) + " but is "
                                          + (utf16BigEndian ? "UTF-16" : "not UTF-16"));
    if (skip == 3 && *encoding != Encoding::Utf8)
        return RefusedAt(start, start, name, "the file declares the encoding " + Quoted(declared)
                                          + " but starts with a UTF-8 byte-order mark");
    if (*encoding == Encoding::Ascii) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (static_cast<unsigned char>(bytes.data()[i]) >= 0x80)
                return RefusedAt(start, start, bytes.data() + i, "a byte beyond ASCII in a file declared US-ASCII");
    } else if (*encoding == Encoding::Latin1) {
        PageBuffer utf8;
        if (!Latin1ToUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), utf8))
            return OutOfMemory();
        // The declaration is ASCII, so it ends at the same place.
        bytes = std::move(utf8);
    }
    return DecodedText{skip, bodyAt};
}

} // namespace

[[gnu::hot]] ReadResult<DecodedText> DecodeText(PageBuffer& bytes)
{
    // The declaration nearly every file starts with, UTF-8 without a
    // byte-order mark: what reading it in full would find, at a glance.
    constexpr std::string_view kUsual = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    if (bytes.size() >= kUsual.size() && std::string_view(bytes.data(), kUsual.size()) == kUsual)
        return DecodedText{0, kUsual.size()};
    return DecodeOtherText(bytes);
}

} // namespace plist::xml
