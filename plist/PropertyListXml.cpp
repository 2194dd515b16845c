#include "plist/PropertyListXml.h"
#include "plist/PropertyListBudget.h"
#include "plist/PropertyListDocumentWriter.h"
#include "plist/PropertyListText.h"
#include "plist/Utf8.h"
#include "plist/XmlCharacters.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace plist {

namespace {

// The XML form, read in one pass over the file's bytes with nuls after the
// last one: the elements of a property list with their attributes (checked,
// then ignored), character data with the five predefined entities and
// character references, CDATA sections, comments, processing instructions
// and a document type declaration without entity declarations, line ends
// normalised to "\n". Every text is decoded where it lies, so the document
// refers to the bytes instead of copying them. Whatever XML calls not
// well-formed is refused, with what was found and where.

using Type = PropertyListNode::Type;

enum class Kind : std::uint8_t {
    Plist,
    Dictionary,
    Array,
    String,
    Key,
    Integer,
    Real,
    Date,
    Data,
    True,
    False,
    Unknown,
};

// Character classes for the scanning loops. Text stops at "]" too, so that
// "]]>" is caught where it stands.
enum : std::uint8_t { kStopsText = 1, kBlank = 2 };

constexpr std::array<std::uint8_t, 256> MakeClasses()
{
    std::array<std::uint8_t, 256> classes{};
    for (unsigned char c : {'<', '&', '\r', ']', '\0'})
        classes[c] |= kStopsText;
    for (unsigned char c : {' ', '\t', '\n', '\r'})
        classes[c] |= kBlank;
    return classes;
}

constexpr std::array<std::uint8_t, 256> kClasses = MakeClasses();

bool Is(char c, std::uint8_t classes) { return kClasses[static_cast<unsigned char>(c)] & classes; }

bool IsBlank(char c) { return Is(c, kBlank); }

// Whether a name may start with c: a letter, "_", ":" or any byte of a
// multi-byte character; and whether it may hold c further on: those,
// digits, "-" and ".".
bool StartsName(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_' || byte == ':' || byte >= 0x80;
}

bool InName(char c) { return StartsName(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

char* NameEnd(char* at)
{
    while (InName(*at))
        ++at;
    return at;
}

template <std::size_t Size>
bool Named(const char* name, std::size_t length, const char (&known)[Size])
{
    return length == Size - 1 && std::memcmp(name, known, Size - 1) == 0;
}

Kind KindOf(const char* name, std::size_t length)
{
    switch (length) {
    case 3:
        return Named(name, length, "key") ? Kind::Key : Kind::Unknown;
    case 4:
        if (Named(name, length, "dict"))
            return Kind::Dictionary;
        if (Named(name, length, "date"))
            return Kind::Date;
        if (Named(name, length, "data"))
            return Kind::Data;
        if (Named(name, length, "real"))
            return Kind::Real;
        return Named(name, length, "true") ? Kind::True : Kind::Unknown;
    case 5:
        if (Named(name, length, "array"))
            return Kind::Array;
        if (Named(name, length, "false"))
            return Kind::False;
        return Named(name, length, "plist") ? Kind::Plist : Kind::Unknown;
    case 6:
        return Named(name, length, "string") ? Kind::String : Kind::Unknown;
    case 7:
        return Named(name, length, "integer") ? Kind::Integer : Kind::Unknown;
    default:
        return Kind::Unknown;
    }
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

char* SkipBlanks(char* at) { return SkipWhile<kBlank>(at); }

// Whether text starts with tag; the padding after the bytes lets the
// comparison load whole words.
template <std::size_t Size>
bool Tag(const char* text, const char (&tag)[Size])
{
    return std::memcmp(text, tag, Size - 1) == 0;
}

// The position just past the first end marker at or after from, or null.
template <std::size_t Size>
char* PastMarker(char* from, const char (&marker)[Size])
{
    for (char* at = from;; ++at) {
        at = std::strchr(at, marker[0]);
        if (!at)
            return nullptr;
        if (StartsWith(at, marker))
            return at + Size - 1;
    }
}

// Text of the file for a message, in quotes: at most some forty bytes,
// cut between characters, control characters as blanks.
std::string Quoted(const char* from, const char* to)
{
    constexpr std::size_t kShown = 40;
    std::size_t length = static_cast<std::size_t>(to - from);
    bool cut = false;
    if (length > kShown) {
        length = kShown;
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

// "<name>" of an element, for messages.
std::string TagText(const char* name, std::size_t length) { return "\"<" + std::string(name, length) + ">\""; }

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
ReadError RefusedAt(const char* base, const char* from, const char* at, std::string cause,
                    const std::vector<RewrittenText>& rewritten = {})
{
    TextPlace place;
    for (const RewrittenText& text : rewritten) {
        if (base + text.begin >= at)
            break;
        place.over(from, base + text.begin);
        place.then(text.held);
        from = base + text.end;
    }
    if (from < at)
        place.over(from, at);
    ReadError error(std::move(cause));
    error.line = place.lineEnds + 1;
    error.column = place.characters + 1;
    return error;
}

// The first refusal met: where, and why. The scanning functions answer null
// (or false) when they set it.
class Fault {
public:
    std::nullptr_t set(const char* at, std::string cause)
    {
        if (!_at) {
            _at = at;
            _cause = std::move(cause);
        }
        return nullptr;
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
char* CheckReference(char* at, Fault& fault)
{
    char* name = at + 1;
    if (*name == '#') {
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
            if (code <= 0x10FFFF)
                code = code * (hex ? 16 : 10) + value;
        }
        if (*digit != ';' || digits == 0) {
            // Shown up to its ";" when that is near.
            const char* end = std::strchr(at, ';');
            end = end && end - at < 12 ? end + 1 : digit;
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
    for (const char* entity : {"lt", "gt", "amp", "apos", "quot"})
        if (length == std::strlen(entity) && std::memcmp(name, entity, length) == 0)
            return end + 1;
    return fault.set(at, "the entity " + Quoted(at, end + 1)
                             + " is not defined (only &lt; &gt; &amp; &apos; &quot; are)");
}

// A checked reference at in: its character written at out, both moved on.
// A reference is never shorter than what it stands for, so out never passes
// in.
void DecodeReference(char*& in, char*& out)
{
    if (in[1] == '#') {
        const bool hex = in[2] == 'x';
        char* digit = in + (hex ? 3 : 2);
        std::uint32_t code = 0;
        for (; *digit != ';'; ++digit) {
            const char c = *digit;
            const std::uint32_t value = c <= '9' ? static_cast<std::uint32_t>(c - '0')
                : c >= 'a'                       ? static_cast<std::uint32_t>(c - 'a' + 10)
                                                 : static_cast<std::uint32_t>(c - 'A' + 10);
            if (code <= 0x10FFFF)
                code = code * (hex ? 16 : 10) + value;
        }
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
        if (in[2] == 'm') {
            *out++ = '&';
            in += 5;
        } else {
            *out++ = '\'';
            in += 6;
        }
    }
}

// A comment at "<!--": the position past its "-->", or null. XML allows no
// "--" inside one.
char* SkipComment(char* at, Fault& fault)
{
    char* dashes = std::strstr(at + 4, "--");
    if (!dashes)
        return fault.set(at, "a comment without its end \"-->\"");
    if (dashes[2] != '>')
        return fault.set(dashes, "\"--\" inside a comment");
    return dashes + 3;
}

// A processing instruction at "<?": the position past its "?>", or null.
// Its target is a name other than "xml" in any case, which only the
// declaration at the very start may use.
char* SkipInstruction(char* at, Fault& fault)
{
    char* name = at + 2;
    if (!StartsName(*name))
        return fault.set(at, "a processing instruction without a target name");
    char* end = NameEnd(name);
    if (end - name == 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' && (name[2] | 0x20) == 'l')
        return fault.set(at, "an XML declaration " + Quoted(at, end)
                                 + " after the start of the file (it may stand only at the very start)");
    if (!IsBlank(*end) && !StartsWith(end, "?>"))
        return fault.set(end, "the target " + Quoted(name, end) + " of a processing instruction runs into "
                                  + Quoted(end, end + 1));
    char* past = PastMarker(end, "?>");
    if (!past)
        return fault.set(at, "a processing instruction without its end \"?>\"");
    return past;
}

// A comment or processing instruction at "<!" or "<?" in content or
// between elements: the position past it, or null.
char* SkipMarkup(char* at, Fault& fault)
{
    if (at[1] == '?')
        return SkipInstruction(at, fault);
    if (StartsWith(at, "<!--"))
        return SkipComment(at, fault);
    return fault.set(at, Quoted(at, NameEnd(at + 2)) + " is no markup XML allows here");
}

// A quoted literal at at (system or public identifier, attribute default):
// the position past its closing quote, or null.
char* SkipLiteral(char* at, Fault& fault, const char* what)
{
    const char quote = *at;
    if (quote != '"' && quote != '\'')
        return fault.set(at, std::string("expected ") + what + " in quotes");
    char* end = std::strchr(at + 1, quote);
    if (!end)
        return fault.set(at, std::string(what) + " without its closing quote");
    return end + 1;
}

// --- the declarations of a document type's internal subset ------------------
//
// Checked as XML writes them, then ignored: this reader validates nothing.

// At least one blank at at: the position after the blanks, or null.
char* Blanks(char* at, Fault& fault, const char* before)
{
    char* next = SkipBlanks(at);
    if (next == at)
        return fault.set(at, std::string("expected a blank before ") + before + ", found " + Quoted(at, at + 1));
    return next;
}

// A name (or, as a name token, any run of name characters) at at: the
// position past it, or null.
char* DeclaredName(char* at, Fault& fault, const char* what, bool token = false)
{
    if (token ? !InName(*at) : !StartsName(*at))
        return fault.set(at, std::string("expected ") + what + ", found " + Quoted(at, at + 1));
    return NameEnd(at);
}

// A keyword at at, ended by no name character.
template <std::size_t Size>
bool Keyword(const char* at, const char (&keyword)[Size])
{
    return StartsWith(at, keyword) && !InName(at[Size - 1]);
}

// Content particles nested deeper than this are refused rather than read
// with ever more stack.
constexpr int kMaxModelDepth = 64;

char* ContentParticle(char* at, Fault& fault, int depth);

// "(" cp ("|" cp)+ ")" or "(" cp ("," cp)* ")" at at.
char* ContentGroup(char* at, Fault& fault, int depth)
{
    if (depth > kMaxModelDepth)
        return fault.set(at, "a content model nested deeper than " + std::to_string(kMaxModelDepth) + " groups");
    char* next = ContentParticle(SkipBlanks(at + 1), fault, depth);
    char separator = 0;
    while (next && (next = SkipBlanks(next), *next == '|' || *next == ',')) {
        if (separator && *next != separator)
            return fault.set(next, "\"|\" and \",\" in one group of a content model");
        separator = *next;
        next = ContentParticle(SkipBlanks(next + 1), fault, depth);
    }
    if (!next)
        return nullptr;
    if (*next != ')')
        return fault.set(next, "expected \")\" in a content model, found " + Quoted(next, next + 1));
    return next + 1;
}

// A name or a group, then "?", "*" or "+" if any.
char* ContentParticle(char* at, Fault& fault, int depth)
{
    char* next = *at == '(' ? ContentGroup(at, fault, depth + 1) : DeclaredName(at, fault, "a name in a content model");
    if (next && (*next == '?' || *next == '*' || *next == '+'))
        ++next;
    return next;
}

// "EMPTY", "ANY", a mixed content model or one of elements.
char* ContentSpecification(char* at, Fault& fault)
{
    if (Keyword(at, "EMPTY"))
        return at + 5;
    if (Keyword(at, "ANY"))
        return at + 3;
    if (*at != '(')
        return fault.set(at, "expected EMPTY, ANY or a content model, found " + Quoted(at, at + 1));
    char* next = SkipBlanks(at + 1);
    if (!StartsWith(next, "#PCDATA"))
        return ContentParticle(at, fault, 0);
    bool names = false;
    for (next = SkipBlanks(next + 7); *next == '|'; next = SkipBlanks(next), names = true) {
        next = DeclaredName(SkipBlanks(next + 1), fault, "a name in a mixed content model");
        if (!next)
            return nullptr;
    }
    if (*next != ')')
        return fault.set(next, "expected \")\" in a mixed content model, found " + Quoted(next, next + 1));
    ++next;
    if (names && *next != '*')
        return fault.set(next, "a mixed content model that names elements ends in \")*\"");
    return next + (*next == '*');
}

// "(" a ("|" b)* ")" of names or name tokens.
char* Enumeration(char* at, Fault& fault, bool tokens)
{
    if (*at != '(')
        return fault.set(at, "expected \"(\" and a list of values, found " + Quoted(at, at + 1));
    char* next = at;
    do {
        next = DeclaredName(SkipBlanks(next + 1), fault, tokens ? "a name token" : "a notation's name", tokens);
        if (!next)
            return nullptr;
        next = SkipBlanks(next);
    } while (*next == '|');
    if (*next != ')')
        return fault.set(next, "expected \")\" after a list of values, found " + Quoted(next, next + 1));
    return next + 1;
}

// An attribute's default value in quotes: no "<", references that XML allows.
char* AttributeDefault(char* at, Fault& fault)
{
    const char quote = *at;
    if (quote != '"' && quote != '\'')
        return fault.set(at, "expected #REQUIRED, #IMPLIED, #FIXED or a default value in quotes, found "
                                 + Quoted(at, at + 1));
    char* next = at + 1;
    while (next && *next != quote) {
        if (*next == '\0')
            return fault.set(at, "a default value without its closing quote");
        if (*next == '<')
            return fault.set(next, "\"<\" in a default value (write \"&lt;\")");
        next = *next == '&' ? CheckReference(next, fault) : next + 1;
    }
    return next ? next + 1 : nullptr;
}

// "<!ELEMENT name content>" at at.
char* ElementDeclaration(char* at, Fault& fault)
{
    char* next = Blanks(at + 9, fault, "the element's name");
    next = next ? DeclaredName(next, fault, "the element's name") : nullptr;
    next = next ? Blanks(next, fault, "the element's content") : nullptr;
    return next ? ContentSpecification(next, fault) : nullptr;
}

// "<!ATTLIST element (name type default)*>" at at.
char* AttributeListDeclaration(char* at, Fault& fault)
{
    char* next = Blanks(at + 9, fault, "the element's name");
    next = next ? DeclaredName(next, fault, "the element's name") : nullptr;
    while (next) {
        char* definition = SkipBlanks(next);
        if (*definition == '>')
            return definition;
        next = Blanks(next, fault, "an attribute's definition");
        next = next ? DeclaredName(next, fault, "an attribute's name") : nullptr;
        next = next ? Blanks(next, fault, "an attribute's type") : nullptr;
        if (!next)
            return nullptr;
        static constexpr const char* kTypes[] = {"CDATA",  "IDREFS",   "IDREF",   "ID",      "ENTITY",
                                                 "ENTITIES", "NMTOKENS", "NMTOKEN"};
        const auto* type = std::find_if(std::begin(kTypes), std::end(kTypes), [next](const char* name) {
            const std::size_t length = std::strlen(name);
            return std::strncmp(next, name, length) == 0 && !InName(next[length]);
        });
        if (type != std::end(kTypes))
            next += std::strlen(*type);
        else if (Keyword(next, "NOTATION"))
            next = (next = Blanks(next + 8, fault, "the notations")) ? Enumeration(next, fault, false) : nullptr;
        else
            next = Enumeration(next, fault, true);
        next = next ? Blanks(next, fault, "an attribute's default") : nullptr;
        if (!next)
            return nullptr;
        if (Keyword(next, "#REQUIRED"))
            next += 9;
        else if (Keyword(next, "#IMPLIED"))
            next += 8;
        else if (Keyword(next, "#FIXED"))
            next = (next = Blanks(next + 6, fault, "the fixed value")) ? AttributeDefault(next, fault) : nullptr;
        else
            next = AttributeDefault(next, fault);
    }
    return nullptr;
}

// "<!NOTATION name (SYSTEM "..." | PUBLIC "..." "..."?)>" at at.
char* NotationDeclaration(char* at, Fault& fault)
{
    char* next = Blanks(at + 10, fault, "the notation's name");
    next = next ? DeclaredName(next, fault, "the notation's name") : nullptr;
    next = next ? Blanks(next, fault, "the notation's identifier") : nullptr;
    if (!next)
        return nullptr;
    const bool system = Keyword(next, "SYSTEM");
    if (!system && !Keyword(next, "PUBLIC"))
        return fault.set(next, "expected SYSTEM or PUBLIC, found " + Quoted(next, next + 1));
    next = Blanks(next + 6, fault, "an identifier");
    next = next ? SkipLiteral(next, fault, "an identifier") : nullptr;
    if (next && !system) {
        // The system identifier after a public one is optional here.
        char* literal = SkipBlanks(next);
        if (literal != next && (*literal == '"' || *literal == '\''))
            next = SkipLiteral(literal, fault, "an identifier");
    }
    return next;
}

// "<!DOCTYPE name (SYSTEM "..." | PUBLIC "..." "...")? [subset]? >". The
// internal subset may declare elements, attribute lists and notations,
// which are checked and otherwise ignored, with comments
// and processing instructions among them. A declaration of entities is
// refused: no property-list writer makes one, and expanding them invites
// growth without bound.
char* SkipDocumentType(char* at, Fault& fault)
{
    char* next = at + 9;
    char* name = SkipBlanks(next);
    if (name == next || !StartsName(*name))
        return fault.set(name, "the document type declaration names no root element");
    next = NameEnd(name);
    char* blank = next;
    next = SkipBlanks(next);
    if (next != blank && (StartsWith(next, "SYSTEM") || StartsWith(next, "PUBLIC"))) {
        const bool isPublic = *next == 'P';
        next += 6;
        for (int literal = isPublic ? 0 : 1; literal < 2; ++literal) {
            char* quote = SkipBlanks(next);
            if (quote == next)
                return fault.set(quote, "expected a blank before an identifier in the document type declaration");
            next = SkipLiteral(quote, fault, "an identifier");
            if (!next)
                return nullptr;
            // A public identifier holds letters, digits, blanks and a few marks only.
            for (char* c = quote + 1; literal == 0 && c < next - 1; ++c)
                if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9'))
                    && !std::strchr(" \r\n-'()+,./:=?;!*#@$_%", *c))
                    return fault.set(c, Quoted(c, c + 1) + " in a public identifier");
        }
        next = SkipBlanks(next);
    }
    if (*next == '[') {
        for (next = SkipBlanks(next + 1); *next != ']'; next = SkipBlanks(next)) {
            if (StartsWith(next, "<!ENTITY"))
                return fault.set(next, "the document type declares an entity; this reader expands none");
            if (*next == '%')
                return fault.set(next, "a parameter-entity reference in the document type; this reader expands none");
            if (StartsWith(next, "<!--") || StartsWith(next, "<?")) {
                next = SkipMarkup(next, fault);
            } else if (StartsWith(next, "<!ELEMENT") || StartsWith(next, "<!ATTLIST")
                       || StartsWith(next, "<!NOTATION")) {
                next = next[3] == 'L' ? ElementDeclaration(next, fault)
                    : next[2] == 'A'  ? AttributeListDeclaration(next, fault)
                                      : NotationDeclaration(next, fault);
                if (next && *(next = SkipBlanks(next)) != '>')
                    return fault.set(next, "expected \">\" to end a declaration, found " + Quoted(next, next + 1));
                if (next)
                    ++next;
            } else if (*next == '\0') {
                return fault.set(next, "the file ends inside the document type declaration");
            } else {
                return fault.set(next, Quoted(next, NameEnd(next + 1)) + " is no declaration the document type may hold");
            }
            if (!next)
                return nullptr;
        }
        next = SkipBlanks(next + 1);
    }
    if (*next != '>')
        return fault.set(next, "expected \">\" to end the document type declaration, found " + Quoted(next, next + 1));
    return next + 1;
}

// Nul bytes after the last byte of the file: the first ends every scan, and
// the rest let a comparison load a few bytes at a time without a check.
constexpr std::size_t kPadding = 16;

// The plist element or a container that is open while its contents are read.
struct Open {
    Kind kind = Kind::Plist;
    bool keyPending = false; // dictionaries: a key waits for its value
    KeyWatch keys;           // dictionaries
    std::uint32_t count = 0;  // items, keys, or the plist's values
    std::uint32_t record = 0; // dictionaries and arrays: their record
    std::uint32_t nameLength = 0;
    const char* name = nullptr; // for the end tag
};

class XmlReader {
public:
    // The text starts at textAt in the writer's bytes (after a byte-order mark).
    XmlReader(PropertyListDocumentWriter& writer, const PropertyListLimits& limits, std::size_t textAt)
        : _writer(writer)
        , _budget(limits)
        , _base(writer.bytes().data())
        , _text(_base + textAt)
    {
        _open.reserve(16);
    }

    // Reads the whole document from at; false when it is not a property list
    // within the limits, error() then saying why and where.
    bool read(char* at);
    ReadError error() const { return RefusedAt(_base, _text, _fault.at(), _fault.cause(), _rewritten); }

private:
    char* rootElement(char* at);
    char* element(char* at);
    char* attributes(char* end, bool& empty);
    char* containerText(char* at);
    char* leafText(char* text, const char* name, std::size_t nameLength, char*& textEnd);
    char* endTag(char* at, const char* name, std::size_t length);
    bool place(Kind kind, const char* at, const char* name, std::size_t nameLength);
    bool closeContainer(const char* at);
    bool addLeaf(Kind kind, const char* element, char* text, char* end);
    bool take(const char* at, std::size_t textBytes = 0);
    // A record of the type for the value whose element starts at `at`, once
    // the budget takes it; null when it does not or memory runs out (said at
    // faultAt), the fault set either way.
    PropertyListDocument::Record* addRecord(Type type, const char* at, const char* faultAt);
    bool outOfMemory(const char* at)
    {
        _fault.set(at, std::strerror(ENOMEM));
        return false;
    }
    void rewrites(const char* begin, const char* end);

    std::uint32_t offset(const char* at) const { return static_cast<std::uint32_t>(at - _base); }

    PropertyListDocumentWriter& _writer;
    PropertyListBudget _budget;
    char* _base;
    const char* _text;
    std::vector<Open> _open;
    Fault _fault;
    std::vector<RewrittenText> _rewritten;
    std::vector<std::string_view> _attributes; // of the start tag being read
};

// Notes that the text [begin, end) is about to be rewritten, with what it
// holds now.
void XmlReader::rewrites(const char* begin, const char* end)
{
    RewrittenText text{offset(begin), offset(end), {}};
    text.held.over(begin, end);
    _rewritten.push_back(text);
}

// Charges one value or key; false, with the limit named, when it is spent.
bool XmlReader::take(const char* at, std::size_t textBytes)
{
    if (_budget.take(textBytes))
        return true;
    _fault.set(at, _budget.refusal());
    return false;
}

PropertyListDocument::Record* XmlReader::addRecord(Type type, const char* at, const char* faultAt)
{
    if (!take(at))
        return nullptr;
    PropertyListDocument::Record* record = _writer.add(type);
    if (!record)
        outOfMemory(faultAt);
    return record;
}

// The rest of a start tag after its name: attributes, each after a blank
// (name = "value" or 'value', unique, no "<" in the value and references
// that XML allows), then ">" or "/>" (empty). The position past the tag, or
// null.
char* XmlReader::attributes(char* end, bool& empty)
{
    _attributes.clear();
    for (;;) {
        char* next = SkipBlanks(end);
        if (*next == '>' || (next[0] == '/' && next[1] == '>')) {
            empty = *next == '/';
            if (_attributes.size() > 1) {
                // Sorted by name, then by place: of two alike, the later one is refused.
                std::sort(_attributes.begin(), _attributes.end(), [](std::string_view a, std::string_view b) {
                    return a != b ? a < b : a.data() < b.data();
                });
                const auto twice = std::adjacent_find(_attributes.begin(), _attributes.end());
                if (twice != _attributes.end())
                    return _fault.set(twice[1].data(), "the attribute " + Quoted(twice[1]) + " is given twice");
            }
            return next + (empty ? 2 : 1);
        }
        if (*next == '\0')
            return _fault.set(next, "the file ends inside a start tag");
        if (next == end || !StartsName(*next))
            return _fault.set(next, "expected an attribute, \"/>\" or \">\" in a start tag, found " + Quoted(next, next + 1));
        char* attribute = next;
        next = NameEnd(next);
        const std::string_view name(attribute, static_cast<std::size_t>(next - attribute));
        next = SkipBlanks(next);
        if (*next != '=')
            return _fault.set(next, "the attribute " + Quoted(name) + " has no \"=\" and value");
        next = SkipBlanks(next + 1);
        const char quote = *next;
        if (quote != '"' && quote != '\'')
            return _fault.set(next, "the value of the attribute " + Quoted(name) + " is not in quotes");
        for (++next; *next != quote;) {
            if (*next == '\0')
                return _fault.set(attribute, "the value of the attribute " + Quoted(name) + " has no closing quote");
            if (*next == '<')
                return _fault.set(next, "\"<\" in the value of the attribute " + Quoted(name) + " (write \"&lt;\")");
            next = *next == '&' ? CheckReference(next, _fault) : next + 1;
            if (!next)
                return nullptr;
        }
        _attributes.push_back(name);
        end = next + 1;
    }
}

// Blanks between the elements of a container (comments, processing
// instructions and blank CDATA sections among them). Answers the "<" of the
// next tag, or null.
char* XmlReader::containerText(char* at)
{
    for (;;) {
        at = SkipBlanks(at);
        if (*at != '<') {
            const Open& open = _open.back();
            if (*at == '\0')
                return _fault.set(at, "the file ends inside " + TagText(open.name, open.nameLength));
            return _fault.set(at, "the text " + Quoted(at, SkipUntil<kStopsText>(at)) + " inside "
                                      + TagText(open.name, open.nameLength) + ", where only elements may stand");
        }
        if (at[1] != '!' && at[1] != '?')
            return at;
        if (StartsWith(at, "<![CDATA[")) {
            char* end = PastMarker(at + 9, "]]>");
            if (!end)
                return _fault.set(at, "a CDATA section without its end \"]]>\"");
            const Open& open = _open.back();
            for (char* c = at + 9; c < end - 3; ++c)
                if (!IsBlank(*c))
                    return _fault.set(c, "the text " + Quoted(c, end - 3) + " inside "
                                             + TagText(open.name, open.nameLength) + ", where only elements may stand");
            at = end;
        } else {
            at = SkipMarkup(at, _fault);
            if (!at)
                return nullptr;
        }
    }
}

// A leaf's character data from text up to its next tag, with references,
// CDATA sections, comments and processing instructions in between: checked,
// then decoded where it lies. Answers the "<" of that tag, and where the
// decoded text ends; null at a fault.
char* XmlReader::leafText(char* text, const char* name, std::size_t nameLength, char*& textEnd)
{
    // Plain text, mostly, up to the tag.
    char* at = SkipUntil<kStopsText>(text);
    if (*at == '<' && at[1] != '!' && at[1] != '?') {
        textEnd = at;
        return at;
    }
    // Checked in full first, so that no fault lies in rewritten text.
    bool rewritten = false;
    while (*at != '<' || at[1] == '!' || at[1] == '?') {
        switch (*at) {
        case '\0':
            return _fault.set(at, "the file ends inside " + TagText(name, nameLength));
        case '\r':
            rewritten = true;
            ++at;
            break;
        case '&':
            rewritten = true;
            at = CheckReference(at, _fault);
            if (!at)
                return nullptr;
            break;
        case ']':
            if (StartsWith(at, "]]>"))
                return _fault.set(at, "\"]]>\" in text (write \"]]&gt;\")");
            ++at;
            break;
        default: // "<!" or "<?"
            rewritten = true;
            if (StartsWith(at, "<![CDATA[")) {
                char* end = PastMarker(at + 9, "]]>");
                if (!end)
                    return _fault.set(at, "a CDATA section without its end \"]]>\"");
                at = end;
            } else {
                at = SkipMarkup(at, _fault);
                if (!at)
                    return nullptr;
            }
        }
        at = SkipUntil<kStopsText>(at);
    }
    if (!rewritten) {
        textEnd = at;
        return at;
    }
    rewrites(text, at);
    char* stop = at;
    char* out = text;
    for (char* in = text; in < stop;) {
        char* start = in;
        in = SkipUntil<kStopsText>(in);
        if (in > stop)
            in = stop;
        if (out != start)
            std::memmove(out, start, static_cast<std::size_t>(in - start));
        out += in - start;
        if (in == stop)
            break;
        switch (*in) {
        case '\r':
            *out++ = '\n';
            in += in[1] == '\n' ? 2 : 1;
            break;
        case '&':
            DecodeReference(in, out);
            break;
        case ']':
            *out++ = *in++;
            break;
        default: // '<': a CDATA section, a comment or a processing instruction
            if (StartsWith(in, "<![CDATA[")) {
                char* end = PastMarker(in + 9, "]]>");
                for (in += 9; in < end - 3;) {
                    if (*in == '\r') {
                        *out++ = '\n';
                        in += in[1] == '\n' ? 2 : 1;
                    } else {
                        *out++ = *in++;
                    }
                }
                in = end;
            } else {
                in = in[1] == '?' ? PastMarker(in + 2, "?>") : PastMarker(in + 4, "-->");
            }
        }
    }
    textEnd = out;
    return stop;
}

// The end tag "</name>" (blanks allowed before the ">") at at: the position
// past it, or null when it is another one or no end tag.
char* XmlReader::endTag(char* at, const char* name, std::size_t length)
{
    if (at[0] == '<' && at[1] == '/') {
        char* tagName = at + 2;
        // Names are short: two overlapping four-byte words cover those of
        // four to eight characters. The nuls after the bytes stop a mismatch
        // in time.
        bool same = true;
        if (length >= 4 && length <= 8) {
            std::uint32_t head, tail, nameHead, nameTail;
            std::memcpy(&nameHead, name, 4);
            std::memcpy(&nameTail, name + length - 4, 4);
            std::memcpy(&head, tagName, 4);
            std::memcpy(&tail, tagName + length - 4, 4);
            same = head == nameHead && tail == nameTail;
        } else {
            for (std::size_t i = 0; same && i < length; ++i)
                same = tagName[i] == name[i];
        }
        if (same && !InName(tagName[length])) {
            char* close = tagName + length;
            if (*close != '>')
                close = SkipBlanks(close);
            if (*close == '>')
                return close + 1;
            return _fault.set(close, "expected \">\" to end " + Quoted(at, tagName + length) + ", found "
                                         + Quoted(close, close + 1));
        }
        char* found = NameEnd(tagName);
        return _fault.set(at, Quoted(at, found + (*found == '>')) + " does not close " + TagText(name, length));
    }
    if (!StartsName(at[1]))
        return _fault.set(at, "\"<\" begins no tag here (write \"&lt;\" in text)");
    return _fault.set(at, TagText(at + 1, static_cast<std::size_t>(NameEnd(at + 1) - (at + 1))) + " cannot stand inside "
                              + TagText(name, length));
}

bool XmlReader::read(char* at)
{
    bool root = false;
    bool documentType = false;
    for (;;) {
        at = SkipBlanks(at);
        if (*at == '\0') {
            if (!root)
                _fault.set(at, "the file holds no root element");
            return root;
        }
        if (*at != '<') {
            _fault.set(at, "the text " + Quoted(at, SkipUntil<kStopsText>(at)) + (root ? " after" : " before")
                               + " the root element");
            return false;
        }
        if (StartsWith(at, "<!DOCTYPE")) {
            if (root || documentType) {
                _fault.set(at, root ? "a document type declaration after the root element"
                                    : "a second document type declaration");
                return false;
            }
            documentType = true;
            at = SkipDocumentType(at, _fault);
        } else if (at[1] == '!' || at[1] == '?') {
            at = SkipMarkup(at, _fault);
        } else if (root) {
            _fault.set(at, "a second root element " + TagText(at + 1, static_cast<std::size_t>(NameEnd(at + 1) - at - 1)));
            return false;
        } else {
            root = true;
            at = rootElement(at);
        }
        if (!at)
            return false;
    }
}

// The root element from its start tag to its end tag.
char* XmlReader::rootElement(char* at)
{
    at = element(at);
    while (at && !_open.empty()) {
        at = containerText(at);
        if (!at)
            return nullptr;
        if (at[1] != '/') {
            at = element(at);
        } else {
            const Open& top = _open.back();
            char* tag = at;
            at = endTag(at, top.name, top.nameLength);
            if (!at || !closeContainer(tag))
                return nullptr;
        }
    }
    return at;
}

// An element from its start tag ("<name attributes>" or "<name
// attributes/>") at at: checks its place and adds its record. A leaf is read
// to its end tag at once; a container is left open for its contents. Answers
// the position after what was read, or null.
char* XmlReader::element(char* at)
{
    // Most of a schedule is <string> and <key> elements of plain text: those
    // are read at once. Anything else goes the general way below.
    const Kind plain = Tag(at, "<string>") ? Kind::String : Tag(at, "<key>") ? Kind::Key : Kind::Unknown;
    if (plain != Kind::Unknown) {
        char* text = at + (plain == Kind::String ? 8 : 5);
        char* stop = SkipUntil<kStopsText>(text);
        if (plain == Kind::String ? Tag(stop, "</string>") : Tag(stop, "</key>")) {
            if (!place(plain, at, at + 1, plain == Kind::String ? 6 : 3) || !addLeaf(plain, at, text, stop))
                return nullptr;
            if (plain == Kind::Key)
                _open.back().keys.see(std::string_view(text, static_cast<std::size_t>(stop - text)));
            return stop + (plain == Kind::String ? 9 : 6);
        }
    }

    char* name = at + 1;
    Kind kind;
    std::size_t nameLength;
    char* end;
    bool empty = false;
    if (Tag(at, "<dict>")) {
        kind = Kind::Dictionary;
        nameLength = 4;
        end = at + 6;
    } else if (Tag(at, "<array>")) {
        kind = Kind::Array;
        nameLength = 5;
        end = at + 7;
    } else {
        if (!StartsName(*name))
            return _fault.set(at, "\"<\" begins no tag here (write \"&lt;\" in text)");
        end = NameEnd(name);
        nameLength = static_cast<std::size_t>(end - name);
        kind = KindOf(name, nameLength);
        end = *end == '>' ? end + 1 : attributes(end, empty); // mostly there are none
        if (!end)
            return nullptr;
    }

    if (!place(kind, at, name, nameLength))
        return nullptr;
    switch (kind) {
    case Kind::Plist:
    case Kind::Dictionary:
    case Kind::Array: {
        Open opened;
        opened.kind = kind;
        opened.name = name;
        opened.nameLength = static_cast<std::uint32_t>(nameLength);
        if (kind != Kind::Plist) {
            // The root container is at depth 1 (the plist element is none).
            if (!_budget.allowsDepth(_open.size()))
                return _fault.set(at, _budget.depthRefusal());
            if (!addRecord(kind == Kind::Dictionary ? Type::Dictionary : Type::Array, at, at))
                return nullptr;
            opened.record = _writer.nextIndex() - 1;
        }
        _open.push_back(opened);
        if (empty)
            return closeContainer(end) ? end : nullptr;
        return end;
    }
    case Kind::True:
    case Kind::False: {
        PropertyListDocument::Record* record = addRecord(Type::Boolean, at, at);
        if (!record)
            return nullptr;
        record->boolean = kind == Kind::True;
        if (!empty) {
            // Nothing inside but blanks, comments and processing instructions.
            char* inside = SkipBlanks(end);
            while (inside[0] == '<' && (inside[1] == '?' || StartsWith(inside, "<!--"))) {
                inside = SkipMarkup(inside, _fault);
                if (!inside)
                    return nullptr;
                inside = SkipBlanks(inside);
            }
            if (inside[0] != '<' || inside[1] != '/')
                return _fault.set(inside, TagText(name, nameLength) + " holds something; it must be empty");
            end = endTag(inside, name, nameLength);
        }
        return end;
    }
    default: {
        // A leaf: its text is decoded where it lies, up to its end tag.
        char* text = end;
        char* textEnd = text;
        if (!empty) {
            end = leafText(end, name, nameLength, textEnd);
            end = end ? endTag(end, name, nameLength) : nullptr;
        }
        if (!end || !addLeaf(kind, at, text, textEnd))
            return nullptr;
        if (kind == Kind::Key)
            _open.back().keys.see(std::string_view(text, static_cast<std::size_t>(textEnd - text)));
        return end;
    }
    }
}

// Whether an element of kind may stand where it starts: the plist as the
// root, then its one value; in a dictionary a key and a value in turn; in
// an array values. A value of known kind only.
bool XmlReader::place(Kind kind, const char* at, const char* name, std::size_t nameLength)
{
    if (kind == Kind::Unknown) {
        _fault.set(at, TagText(name, nameLength) + " is not an element of a property list");
        return false;
    }
    if (_open.empty()) {
        if (kind != Kind::Plist)
            _fault.set(at, "the root element is " + TagText(name, nameLength) + ", not \"<plist>\"");
        return kind == Kind::Plist;
    }
    Open& parent = _open.back();
    if (kind == Kind::Plist) {
        _fault.set(at, "\"<plist>\" inside " + TagText(parent.name, parent.nameLength));
        return false;
    }
    switch (parent.kind) {
    case Kind::Dictionary:
        if ((kind == Kind::Key) == parent.keyPending) {
            _fault.set(at, parent.keyPending ? "a \"<key>\" where the value of the key before it belongs"
                                             : TagText(name, nameLength) + " in a dictionary where a \"<key>\" belongs");
            return false;
        }
        parent.keyPending = !parent.keyPending;
        parent.count += parent.keyPending;
        return true;
    case Kind::Array:
        ++parent.count;
        if (kind == Kind::Key)
            _fault.set(at, "a \"<key>\" in an array");
        return kind != Kind::Key;
    default: // the plist
        if (kind == Kind::Key)
            _fault.set(at, "a \"<key>\" outside a dictionary");
        else if (parent.count > 0)
            _fault.set(at, "a second value " + TagText(name, nameLength) + " in \"<plist>\"");
        return kind != Kind::Key && parent.count++ == 0;
    }
}

// Closes the innermost open container after its end tag at at.
bool XmlReader::closeContainer(const char* at)
{
    const Open& top = _open.back();
    bool complete = true;
    if (top.kind == Kind::Plist) {
        complete = top.count == 1;
        if (!complete)
            _fault.set(at, "\"<plist>\" holds no value");
    } else if (top.keyPending) {
        complete = false;
        _fault.set(at, "a \"<key>\" without its value before the end of the dictionary");
    } else {
        _writer.close(top.record, top.count, top.keys.keysMayRepeat());
    }
    _open.pop_back();
    return complete;
}

// A leaf whose element starts at element, its text decoded at [text, end).
bool XmlReader::addLeaf(Kind kind, const char* element, char* text, char* end)
{
    const std::size_t length = static_cast<std::size_t>(end - text);
    const std::string_view content(text, length);
    PropertyListDocument::Record* record = nullptr;
    switch (kind) {
    case Kind::String:
    case Kind::Key:
        if (!take(element, length))
            return false;
        return _writer.addText(kind == Kind::Key ? Type::Key : Type::String, offset(text),
                               static_cast<std::uint32_t>(length))
            || outOfMemory(text);
    case Kind::Integer: {
        const std::optional<PropertyListInteger> number = ParsePropertyListInteger(content);
        if (!number) {
            _fault.set(text, IntegerTextRefusal(content));
            return false;
        }
        if (!(record = addRecord(Type::Integer, element, text)))
            return false;
        record->integer = number->bits;
        record->flags = number->isUnsigned ? PropertyListDocument::UnsignedInteger : 0;
        return true;
    }
    case Kind::Real: {
        const std::optional<double> number = ParsePropertyListReal(content);
        if (!number) {
            _fault.set(text, Quoted(content) + " is not a real number");
            return false;
        }
        if (!(record = addRecord(Type::Real, element, text)))
            return false;
        record->real = *number;
        return true;
    }
    case Kind::Date: {
        const std::optional<Date> date = ParsePropertyListDate(content);
        if (!date) {
            _fault.set(text, Quoted(content) + " is not a date of the form YYYY-MM-DDTHH:MM:SSZ");
            return false;
        }
        if (!(record = addRecord(Type::Date, element, text)))
            return false;
        record->real = date->secondsSince2001;
        return true;
    }
    default: { // Data
        // Decoding rewrites the text: unless it was rewritten already, note
        // what it held.
        if (length > 0 && (_rewritten.empty() || _rewritten.back().begin != offset(text)))
            rewrites(text, end);
        const std::optional<std::size_t> bytes = DecodePropertyListDataInPlace(text, length);
        if (!bytes) {
            _fault.set(text, "the data is not base64");
            return false;
        }
        if (!take(element, *bytes))
            return false;
        return _writer.addText(Type::Data, offset(text), static_cast<std::uint32_t>(*bytes)) || outOfMemory(text);
    }
    }
}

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

ReadError OutOfMemory() { return ReadError(std::strerror(ENOMEM), ENOMEM); }

// At byte offset, for faults found before the text is UTF-8.
ReadError AtByte(std::size_t offset, std::string cause)
{
    ReadError error(std::move(cause));
    error.offset = offset;
    return error;
}

// The file's bytes as UTF-8 with its XML declaration read: UTF-16 (after its
// byte-order mark, or starting "<" without one) and ISO-8859-1 converted,
// US-ASCII checked, a UTF-8 byte-order mark passed over. Answers where the
// text starts, and the document proper after any declaration.
struct DecodedText {
    std::size_t start; // past a byte-order mark
    std::size_t body;  // past the declaration
};

ReadResult<DecodedText> DecodeText(PageBuffer& bytes)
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

ReadResult<PropertyListDocument> ReadXmlPropertyList(PageBuffer bytes, const PropertyListLimits& limits)
{
    try {
        if (bytes.size() > limits.maxFileBytes)
            return FileTooLarge(bytes.size(), limits.maxFileBytes);
        if (bytes.size() == 0)
            return ReadError("it is empty");
        const ReadResult<DecodedText> text = DecodeText(bytes);
        if (!text)
            return text.error();
        // Only characters XML allows, in UTF-8: checked for the whole text at
        // once, so that the scans below need not. The nul added after the
        // last byte then ends every scan.
        const std::size_t size = bytes.size();
        if (const char* bad = FindNonXmlCharacter(bytes.data(), bytes.data() + size); bad != bytes.data() + size)
            return RefusedAt(bytes.data(), bytes.data() + text->start, bad, NonXmlCharacterCause(bad, bytes.data() + size));
        if (!bytes.resize(size + kPadding))
            return OutOfMemory();
        std::memset(bytes.data() + size, 0, kPadding);
        ReadResult<PropertyListDocument> document{PropertyListDocument()};
        PropertyListDocumentWriter writer(*document);
        writer.bytes() = std::move(bytes);
        // The records follow the bytes. Every value and key is an element of
        // six bytes or more ("<key/>").
        if (!writer.startRecords(std::min(limits.maxNodes, size / 6 + 1)))
            return OutOfMemory();
        XmlReader reader(writer, limits, text->start);
        if (!reader.read(writer.bytes().data() + text->body))
            return reader.error();
        return document;
    } catch (const std::exception&) {
        // Out of memory on a file within the limits.
        return OutOfMemory();
    }
}

} // namespace plist
