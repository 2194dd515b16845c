#pragma once

#include "plist/ReadResult.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Scanning the XML form: the loops and tests that every part of the XML
// reader runs over the file's bytes, the markup that may stand anywhere
// (references, comments, processing instructions), and the refusal with its
// line and column. The per-byte functions are defined here, so that each
// part of the reader can inline them into its loops.
namespace plist::xml {

// Nul bytes after the last byte of the file: the first ends every scan, and
// the rest let a comparison load a few bytes at a time without a check.
inline constexpr std::size_t kPadding = 16;

// Character classes for the scanning loops. Text stops at "]" too, so that
// "]]>" is caught where it stands.
enum CharacterClass : std::uint8_t { kStopsText = 1, kBlank = 2 };

constexpr std::array<std::uint8_t, 256> MakeClasses()
{
    std::array<std::uint8_t, 256> classes{};
    for (unsigned char c : {'<', '&', '\r', ']', '\0'})
        classes[c] |= kStopsText;
    for (unsigned char c : {' ', '\t', '\n', '\r'})
        classes[c] |= kBlank;
    return classes;
}

inline constexpr std::array<std::uint8_t, 256> kClasses = MakeClasses();

inline bool Is(char c, std::uint8_t classes) { return kClasses[static_cast<unsigned char>(c)] & classes; }

inline bool IsBlank(char c) { return Is(c, kBlank); }

// Whether a name may start with c: a letter, "_", ":" or any byte of a
// multi-byte character; and whether it may hold c further on: those,
// digits, "-" and ".".
inline bool StartsName(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_' || byte == ':' || byte >= 0x80;
}

inline bool InName(char c) { return StartsName(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

inline char* NameEnd(char* at)
{
    while (InName(*at))
        ++at;
    return at;
}

template <std::size_t Size>
bool StartsWith(const char* text, const char (&prefix)[Size])
{
    // The nul at the end of the bytes stops the comparison in time.
    for (std::size_t i = 0; i + 1 < Size; ++i)
        if (text[i] != prefix[i])
            return false;
    return true;
}

// The scanning loops go four characters a step: the runs they cross (the
// indentation between elements, short texts) are a few characters long.
template <std::uint8_t Classes>
char* SkipWhile(char* at)
{
    for (;; at += 4) {
        if (!Is(at[0], Classes))
            return at;
        if (!Is(at[1], Classes))
            return at + 1;
        if (!Is(at[2], Classes))
            return at + 2;
        if (!Is(at[3], Classes))
            return at + 3;
    }
}

template <std::uint8_t Classes>
char* SkipUntil(char* at)
{
    for (;; at += 4) {
        if (Is(at[0], Classes))
            return at;
        if (Is(at[1], Classes))
            return at + 1;
        if (Is(at[2], Classes))
            return at + 2;
        if (Is(at[3], Classes))
            return at + 3;
    }
}

// Text is scanned sixteen bytes a step, in the compiler's portable vectors,
// where the first marked byte of a step is found by counting the zero bits
// below it (little-endian machines).
using ScanBytes = char __attribute__((vector_size(16)));

// The first byte of the sixteen at at that marks holds set (all ones), or
// null when none does.
inline char* FirstMarked(char* at, const ScanBytes& marks)
{
    std::uint64_t halves[2];
    std::memcpy(halves, &marks, sizeof halves);
    if (halves[0])
        return at + (__builtin_ctzll(halves[0]) >> 3);
    if (halves[1])
        return at + 8 + (__builtin_ctzll(halves[1]) >> 3);
    return nullptr;
}

// The first byte at or after at that stops text ("<", "&", carriage return,
// "]" or the nul after the bytes). The padding lets the last step read past
// that nul.
inline char* SkipText(char* at)
{
    if constexpr (std::endian::native == std::endian::little) {
        for (;; at += 16) {
            ScanBytes bytes;
            std::memcpy(&bytes, at, sizeof bytes);
            const ScanBytes stops = (bytes == '<') | (bytes == '&') | (bytes == '\r') | (bytes == ']') | (bytes == '\0');
            if (char* stop = FirstMarked(at, stops))
                return stop;
        }
    } else {
        return SkipUntil<kStopsText>(at);
    }
}

// The indentation between elements is crossed a byte at a time: it is a few
// bytes long and of the same length again and again, so the loop's end is
// foreseen, where a step of sixteen would make every next position wait for
// the comparison (measured: a tenth of a read more).
inline char* SkipBlanks(char* at) { return SkipWhile<kBlank>(at); }

// Whether text starts with tag; the padding after the bytes lets the
// comparison load whole words. Tags of four to sixteen characters are
// compared as two words that overlap, so that no comparison is left to a
// call into the library.
template <std::size_t Size>
bool Tag(const char* text, const char (&tag)[Size])
{
    constexpr std::size_t length = Size - 1;
    const auto same = [&]<typename Word>(Word, std::size_t at) {
        Word a, b;
        std::memcpy(&a, text + at, sizeof a);
        std::memcpy(&b, tag + at, sizeof b);
        return a == b;
    };
    if constexpr (length >= 8 && length <= 16)
        return same(std::uint64_t{}, 0) && same(std::uint64_t{}, length - 8);
    else if constexpr (length >= 4 && length < 8)
        return same(std::uint32_t{}, 0) && same(std::uint32_t{}, length - 4);
    else
        return std::memcmp(text, tag, length) == 0;
}

// The first marker at or after from and before end (where the text ends),
// or null. The search looks at no byte past the marker it finds: a search
// that measured the rest of the file at each call, as a sanitizer's check of
// strstr does, would cost a file of many comments the square of their
// count.
template <std::size_t Size>
char* FindMarker(char* from, const char* end, const char (&marker)[Size])
{
    constexpr std::ptrdiff_t length = Size - 1;
    while (end - from >= length) {
        auto* first = static_cast<char*>(std::memchr(from, marker[0], static_cast<std::size_t>(end - from - length + 1)));
        if (!first)
            return nullptr;
        if (std::memcmp(first + 1, marker + 1, length - 1) == 0)
            return first;
        from = first + 1;
    }
    return nullptr;
}

// The position just past the first end marker at or after from and before
// end, or null.
template <std::size_t Size>
char* PastMarker(char* from, const char* end, const char (&marker)[Size])
{
    char* at = FindMarker(from, end, marker);
    return at ? at + Size - 1 : nullptr;
}

// Text of the file for a message, in quotes: at most some forty bytes,
// cut between characters, control characters as blanks.
[[nodiscard]] std::string Quoted(const char* from, const char* to);
[[nodiscard]] std::string Quoted(std::string_view text);

// "<name>" of an element, for messages.
[[nodiscard]] std::string TagText(const char* name, std::size_t length);

// --- places ------------------------------------------------------------------

// Line ends and characters counted over text: a place is the line and
// column (in characters) that follow. "\r\n" and a lone "\r" end a line as
// "\n" does.
struct TextPlace {
    std::uint32_t lineEnds = 0;
    std::uint32_t characters = 0; // since the last line end
    bool afterReturn = false;

    void over(const char* from, const char* to)
    {
        for (const char* c = from; c < to; ++c) {
            if (*c == '\n') {
                if (!afterReturn)
                    ++lineEnds, characters = 0;
            } else if (*c == '\r') {
                ++lineEnds, characters = 0;
            } else {
                characters += (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
            }
            afterReturn = *c == '\r';
        }
    }
    // Followed by text whose count is given.
    void then(const TextPlace& next)
    {
        if (next.lineEnds > 0)
            lineEnds += next.lineEnds, characters = next.characters;
        else
            characters += next.characters;
        afterReturn = false;
    }
};

// A leaf's text rewritten where it lies (references decoded, line ends
// normalised, base64 decoded): what its bytes held before, so that places
// after it are still counted right.
struct RewrittenText {
    std::uint32_t begin;
    std::uint32_t end;
    TextPlace held;
};

// The refusal at at: its cause with the line and column, counted in the
// text from from; the rewritten leaves are listed in order, by their offsets
// from base.
[[nodiscard, gnu::cold]] ReadError RefusedAt(const char* base, const char* from, const char* at, std::string cause,
                                  const std::vector<RewrittenText>& rewritten = {});

// The refusal when memory runs out.
[[nodiscard, gnu::cold]] ReadError OutOfMemory();

// The first refusal met: where, and why. The scanning functions answer null
// (or false) when they set it. Cold, as every refusal below is: the compiler
// then lays the paths that word a refusal apart from the reading's own.
class Fault {
public:
    [[gnu::cold, gnu::noinline]] std::nullptr_t set(const char* at, std::string cause)
    {
        if (!_at) {
            _at = at;
            _cause = std::move(cause);
        }
        return nullptr;
    }
    // The same with the cause in parts, put together here: the functions
    // every read runs then hold a call where they would hold the joining.
    [[gnu::cold, gnu::noinline]] std::nullptr_t setJoined(const char* at, std::initializer_list<std::string_view> cause)
    {
        std::string text;
        for (const std::string_view part : cause)
            text += part;
        return set(at, std::move(text));
    }
    explicit operator bool() const { return _at != nullptr; }
    const char* at() const { return _at; }
    const std::string& cause() const { return _cause; }

private:
    const char* _at = nullptr;
    std::string _cause;
};

// --- markup ------------------------------------------------------------------

// A reference "&...;" at at, checked: one of the five predefined entities
// or a character reference to a character XML allows. The position past it,
// or null.
[[nodiscard]] char* CheckReference(char* at, Fault& fault);
// A reference that CheckReference passed, at in: its character written at
// out, both moved on. A reference is never shorter than what it stands for,
// so out never passes in.
void DecodeReference(char*& in, char*& out);

// A comment or processing instruction at "<!" or "<?" in content, between
// elements or in a document type, in the text that ends at end: the position
// past it, or null.
[[nodiscard]] char* SkipMarkup(char* at, const char* end, Fault& fault);

} // namespace plist::xml
