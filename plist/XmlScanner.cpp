/*
 * Checks references, comments and processing instructions, and words a failure as a message with
 * its line and column. The checking functions answer the position past what they checked, or null
 * once the cause is in the caller's Fault, which keeps the first it is given. RefusedAt counts
 * from the start of the text to such a place, allowing for leaves already rewritten.
 * DecodeReference tests nothing itself, so CheckReference must have passed the same reference
 * before it.
 */
#include "plist/XmlScanner.h"

#include "plist/Utf8.h"
#include "plist/XmlCharacters.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace plist::xml {

std::string Quoted(const char* from, const char* to)
{
    constexpr std::size_t kShown = 40;
    std::size_t length = static_cast<std::size_t>(to - from);
    bool cut = false;
    if (length > kShown) {
        length = kShown;
        // from[length] is the first byte left out; while it continues a character, the cut moves
        // back. A three-byte character at bytes 39 to 41 is dropped whole, and 39 bytes are shown.
        while (length > 0 && (static_cast<unsigned char>(from[length]) & 0xC0) == 0x80)
            --length;
        cut = true;
    }
    std::string text = "\"";
    for (std::size_t i = 0; i < length; ++i)
        text += static_cast<unsigned char>(from[i]) < 0x20 ? ' ' : from[i];
    return text + (cut ? "...\"" : "\"");
}

std::string Quoted(std::string_view text) { return Quoted(text.data(), text.data() + text.size()); }

std::string TagText(const char* name, std::size_t length) { return "\"<" + std::string(name, length) + ">\""; }

// --- places ------------------------------------------------------------------

ReadError RefusedAt(const char* base, const char* from, const char* at, std::string cause,
                    const std::vector<RewrittenText>& rewritten)
{
    TextPlace place;
    // Unchanged text is counted as it lies, a rewritten leaf by the count it held before. The list
    // must be in order, since the first leaf at or past the place ends the walk.
    for (const RewrittenText& text : rewritten) {
        if (base + text.begin >= at)
            break;
        place.over(from, base + text.begin);
        place.then(text.held);
        from = base + text.end;
    }
    // For a place inside a rewritten leaf, from is already beyond it, and the end of that leaf is
    // reported.
    if (from < at)
        place.over(from, at);
    ReadError error(std::move(cause));
    error.line = place.lineEnds + 1;
    error.column = place.characters + 1;
    return error;
}

ReadError OutOfMemory() { return ReadError(std::strerror(ENOMEM), ENOMEM); }

// --- markup ------------------------------------------------------------------

char* CheckReference(char* at, Fault& fault)
{
    char* name = at + 1;
    if (*name == '#') {
        // A capital X does not mean hex: "&#X41;" stops at the X with no digits and is malformed.
        const bool hex = name[1] == 'x';
        char* digit = name + (hex ? 2 : 1);
        std::uint32_t code = 0;
        std::size_t digits = 0;
        for (;; ++digit, ++digits) {
            const char c = *digit;
            std::uint32_t value;
            if (c >= '0' && c <= '9')
                value = static_cast<std::uint32_t>(c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                value = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                value = static_cast<std::uint32_t>(c - 'A' + 10);
            else
                break;
            // The number stops growing once past the last code point, so it cannot wrap:
            // "&#x100000041;" would otherwise come out as 0x41, an allowed "A".
            if (code <= 0x10FFFF)
                code = code * (hex ? 16 : 10) + value;
        }
        if (*digit != ';' || digits == 0) {
            // Shown up to its ";" when that is near (the nul after the text
            // ends the look).
            const char* end = digit;
            // "&#12a;" is shown whole although its digits stop at the a; with no ";" in the first
            // twelve bytes, the text is shown up to where the digits stop.
            for (const char* c = at; c - at < 12 && *c != '\0'; ++c)
                if (*c == ';') {
                    end = c + 1;
                    break;
                }
            return fault.set(at, "the character reference " + Quoted(at, end)
                                     + " is malformed (write \"&#NNN;\" or \"&#xHHH;\")");
        }
        if (!IsXmlCharacter(code))
            return fault.set(at, "the character reference " + Quoted(at, digit + 1)
                                     + " names a character XML does not allow");
        return digit + 1;
    }
    if (!StartsName(*name))
        return fault.set(at, "a \"&\" that begins no reference (write \"&amp;\")");
    char* end = NameEnd(name);
    if (*end != ';')
        return fault.set(at, "the reference " + Quoted(at, end) + " has no \";\"");
    const std::size_t length = static_cast<std::size_t>(end - name);
    // DecodeReference tells these five apart by a letter or two, so a name added here needs a case
    // there. Letter case counts: "&LT;" is refused.
    for (const char* entity : {"lt", "gt", "amp", "apos", "quot"})
        if (length == std::strlen(entity) && std::memcmp(name, entity, length) == 0)
            return end + 1;
    return fault.set(at, "the entity " + Quoted(at, end + 1)
                             + " is not defined (only &lt; &gt; &amp; &apos; &quot; are)");
}

namespace {

// A comment at "<!--": the position past its "-->", or null. XML allows no
// "--" inside one.
char* SkipComment(char* at, const char* end, Fault& fault)
{
    char* dashes = FindMarker(at + 4, end, "--");
    if (!dashes)
        return fault.set(at, "a comment without its end \"-->\"");
    // The first "--" has to be the closing one, so "<!-- a --->" is refused. The byte tested is at
    // worst the nul at end.
    if (dashes[2] != '>')
        return fault.set(dashes, "\"--\" inside a comment");
    return dashes + 3;
}

// A processing instruction at "<?": the position past its "?>", or null.
// Its target is a name other than "xml" in any case, which only the
// declaration at the very start may use.
char* SkipInstruction(char* at, const char* textEnd, Fault& fault)
{
    char* name = at + 2;
    if (!StartsName(*name))
        return fault.set(at, "a processing instruction without a target name");
    char* end = NameEnd(name);
    // Or-ing 0x20 makes a capital letter small; the length test lets longer names such as
    // "xml-stylesheet" pass.
    if (end - name == 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' && (name[2] | 0x20) == 'l')
        return fault.set(at, "an XML declaration " + Quoted(at, end)
                                 + " after the start of the file (it may stand only at the very start)");
    if (!IsBlank(*end) && !StartsWith(end, "?>"))
        return fault.set(end, "the target " + Quoted(name, end) + " of a processing instruction runs into "
                                  + Quoted(end, end + 1));
    char* past = PastMarker(end, textEnd, "?>");
    if (!past)
        return fault.set(at, "a processing instruction without its end \"?>\"");
    return past;
}

} // namespace

char* SkipMarkup(char* at, const char* end, Fault& fault)
{
    if (at[1] == '?')
        return SkipInstruction(at, end, fault);
    if (StartsWith(at, "<!--"))
        return SkipComment(at, end, fault);
    return fault.set(at, Quoted(at, NameEnd(at + 2)) + " is no markup XML allows here");
}

void DecodeReference(char*& in, char*& out)
{
    if (in[1] == '#') {
        const bool hex = in[2] == 'x';
        char* digit = in + (hex ? 3 : 2);
        std::uint32_t code = 0;
        for (; *digit != ';'; ++digit) {
            const char c = *digit;
            // Relies on ASCII order: digits, then capitals, then small letters. "&#xE9;" gives 14
            // * 16 + 9 = 233.
            const std::uint32_t value = c <= '9' ? static_cast<std::uint32_t>(c - '0')
                : c >= 'a'                       ? static_cast<std::uint32_t>(c - 'a' + 10)
                                                 : static_cast<std::uint32_t>(c - 'A' + 10);
            if (code <= 0x10FFFF)
                code = code * (hex ? 16 : 10) + value;
        }
        // Written after the last digit is read, because out may point at the same bytes as in.
        out += PutUtf8(out, code);
        in = digit + 1;
        return;
    }
    switch (in[1]) {
    case 'l':
        *out++ = '<';
        in += 4;
        return;
    case 'g':
        *out++ = '>';
        in += 4;
        return;
    case 'q':
        *out++ = '"';
        in += 6;
        return;
    default:
        // "amp" and "apos" share their first letter, so the second decides.
        if (in[2] == 'm') {
            *out++ = '&';
            in += 5;
        } else {
            *out++ = '\'';
            in += 6;
        }
    }
}

} // namespace plist::xml
