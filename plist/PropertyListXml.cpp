#include "plist/PropertyListXml.h"
#include "plist/PropertyListBudget.h"
#include "plist/PropertyListDocumentWriter.h"
#include "plist/PropertyListText.h"
#include "plist/Utf8.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <exception>
#include <vector>

namespace plist {

namespace {

// The XML form, read in one pass over the file's bytes with a nul after the
// last one: the elements of a property list with their attributes (ignored),
// character data with the five predefined entities and character references,
// CDATA sections, comments, processing instructions and a document type
// declaration, line ends normalised to "\n". Every text is decoded where it
// lies, so the document refers to the bytes instead of copying them.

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

// Character classes for the scanning loops.
enum : std::uint8_t { kStopsText = 1, kEndsName = 2, kEndsAttributeName = 4, kBlank = 8 };

constexpr std::array<std::uint8_t, 256> MakeClasses()
{
    std::array<std::uint8_t, 256> classes{};
    for (unsigned char c : {'<', '&', '\r', '\0'})
        classes[c] |= kStopsText;
    for (unsigned char c : {' ', '\t', '\n', '\r', '/', '>', '\0'})
        classes[c] |= kEndsName;
    for (unsigned char c : {' ', '\t', '\n', '\r', '/', '>', '=', '"', '\'', '<', '\0'})
        classes[c] |= kEndsAttributeName;
    for (unsigned char c : {' ', '\t', '\n', '\r'})
        classes[c] |= kBlank;
    return classes;
}

constexpr std::array<std::uint8_t, 256> kClasses = MakeClasses();

bool Is(char c, std::uint8_t classes) { return kClasses[static_cast<unsigned char>(c)] & classes; }

bool IsBlank(char c) { return Is(c, kBlank); }

// Whether a name (of an attribute or a processing instruction's target) may
// start with c: a letter, "_", ":" or any byte of a multi-byte character;
// and whether it may hold c further on: those, digits, "-" and ".".
bool StartsName(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_' || byte == ':' || byte >= 0x80;
}

bool InName(char c) { return StartsName(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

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

// A reference "&...;" at in: its character(s) written at out, both moved on.
// A reference is never shorter than what it stands for, so out never passes
// in. What is not a reference to a known entity or to a character is kept as
// it stands.
void DecodeReference(char*& in, char*& out)
{
    static constexpr struct {
        const char* name;
        std::size_t length;
        char character;
    } kEntities[] = {{"lt;", 3, '<'}, {"gt;", 3, '>'}, {"amp;", 4, '&'}, {"apos;", 5, '\''}, {"quot;", 5, '"'}};
    for (const auto& entity : kEntities)
        if (std::strncmp(in + 1, entity.name, entity.length) == 0) {
            *out++ = entity.character;
            in += 1 + entity.length;
            return;
        }
    if (in[1] == '#') {
        const bool hex = in[2] == 'x';
        char* digit = in + (hex ? 3 : 2);
        std::uint32_t code = 0;
        std::size_t digits = 0;
        for (;; ++digit, ++digits) {
            const char c = *digit;
            int value;
            if (c >= '0' && c <= '9')
                value = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                value = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                value = c - 'A' + 10;
            else
                break;
            if (code <= 0x10FFFF)
                code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
        }
        if (*digit == ';' && digits > 0 && code >= 1 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
            out += PutUtf8(out, code);
            in = digit + 1;
            return;
        }
    }
    *out++ = *in++;
}

// Comments and processing instructions at "<!" or "<?": the position past
// their end, or null when it is neither or has no end.
char* SkipMarkup(char* at)
{
    if (at[1] == '?')
        return StartsName(at[2]) ? PastMarker(at + 2, "?>") : nullptr; // a target names it
    if (StartsWith(at, "<!--"))
        return PastMarker(at + 4, "-->");
    return nullptr;
}

// "<!DOCTYPE ...>" with an internal subset in brackets, whose declarations
// may hold quoted text, comments and processing instructions.
char* SkipDocumentType(char* at)
{
    bool subset = false;
    for (at += 9;;) {
        const char c = *at;
        if (c == '\0') {
            return nullptr;
        } else if (c == '"' || c == '\'') {
            at = std::strchr(at + 1, c);
            if (!at)
                return nullptr;
            ++at;
        } else if (subset && c == '<' && (at[1] == '?' || StartsWith(at, "<!--"))) {
            at = SkipMarkup(at);
            if (!at)
                return nullptr;
        } else if (subset && c == ']') {
            subset = false;
            ++at;
        } else if (!subset && c == '[') {
            subset = true;
            ++at;
        } else if (!subset && c == '>') {
            return at + 1;
        } else {
            ++at;
        }
    }
}

// A CDATA section at at: its text written to out (or, without out, checked
// to be blanks); the position past it, or null.
char* CdataSection(char* at, char** out)
{
    char* end = PastMarker(at + 9, "]]>");
    if (!end)
        return nullptr;
    for (char* in = at + 9; in < end - 3;) {
        if (!out) {
            if (!IsBlank(*in++))
                return nullptr;
        } else if (*in == '\r') {
            *(*out)++ = '\n';
            in += in[1] == '\n' ? 2 : 1;
        } else {
            *(*out)++ = *in++;
        }
    }
    return end;
}

// A leaf's character data up to its next tag, with CDATA sections, comments
// and processing instructions in between, decoded to out. Answers the "<" of
// that tag; null at the end of the bytes or at a broken section.
char* LeafText(char* at, char*& out)
{
    for (;;) {
        char* start = at;
        at = SkipUntil<kStopsText>(at);
        if (out != start)
            std::memmove(out, start, static_cast<std::size_t>(at - start));
        out += at - start;
        switch (*at) {
        case '\0':
            return nullptr;
        case '\r':
            *out++ = '\n';
            at += at[1] == '\n' ? 2 : 1;
            break;
        case '&':
            DecodeReference(at, out);
            break;
        default: // '<'
            if (at[1] != '!' && at[1] != '?')
                return at;
            at = StartsWith(at, "<![CDATA[") ? CdataSection(at, &out) : SkipMarkup(at);
            if (!at)
                return nullptr;
        }
    }
}

// Blanks between the elements of a container (comments, processing
// instructions and blank CDATA sections among them). Answers the "<" of the
// next tag, or null.
char* ContainerText(char* at)
{
    for (;;) {
        at = SkipBlanks(at);
        if (*at != '<')
            return nullptr;
        if (at[1] != '!' && at[1] != '?')
            return at;
        at = StartsWith(at, "<![CDATA[") ? CdataSection(at, nullptr) : SkipMarkup(at);
        if (!at)
            return nullptr;
    }
}

// The rest of a start tag after its name: attributes, each after a blank
// (name = "value" or 'value'), then ">" or "/>" (empty). The position past
// the tag, or null.
char* Attributes(char* end, bool& empty)
{
    for (;;) {
        char* next = SkipBlanks(end);
        if (*next == '>') {
            empty = false;
            return next + 1;
        }
        if (next[0] == '/' && next[1] == '>') {
            empty = true;
            return next + 2;
        }
        char* attribute = next;
        next = SkipUntil<kEndsAttributeName>(next);
        if (next == attribute || attribute == end || !StartsName(*attribute)
            || !std::all_of(attribute + 1, next, InName))
            return nullptr;
        next = SkipBlanks(next);
        if (*next != '=')
            return nullptr;
        next = SkipBlanks(next + 1);
        const char quote = *next;
        if (quote != '"' && quote != '\'')
            return nullptr;
        for (++next; *next != quote; ++next)
            if (*next == '\0')
                return nullptr;
        end = next + 1;
    }
}

// A refusal at a place in the text: its line and column (in characters),
// both counted from 1.
ReadError RefusedAt(const char* text, const char* at, std::string cause)
{
    ReadError error(std::move(cause));
    error.line = 1;
    const char* lineStart = text;
    for (const char* c = text; c < at; ++c)
        if (*c == '\n')
            ++error.line, lineStart = c + 1;
    error.column = 1;
    for (const char* c = lineStart; c < at; ++c)
        error.column += (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
    return error;
}

// Nul bytes after the last byte of the file: the first ends every scan, and
// the rest let a comparison load a few bytes at a time without a check.
constexpr std::size_t kPadding = 16;

// The plist element or a container that is open while its contents are read.
struct Open {
    Kind kind = Kind::Plist;
    bool keyPending = false;    // dictionaries: a key waits for its value
    KeyWatch keys; // dictionaries
    std::uint32_t count = 0;    // items, keys, or the plist's values
    std::uint32_t record = 0;   // dictionaries and arrays: their record
    std::uint32_t nameLength = 0;
    const char* name = nullptr; // for the end tag
};

class XmlReader {
public:
    XmlReader(PropertyListDocumentWriter& writer, const PropertyListLimits& limits)
        : _writer(writer)
        , _budget(limits)
        , _base(writer.bytes().data())
    {
        _open.reserve(16);
    }

    // Reads the whole document from at; false when it is not a property list
    // within the limits.
    bool read(char* at);

private:
    char* rootElement(char* at);
    char* element(char* at);
    bool place(Kind kind);
    bool closeContainer();
    bool addLeaf(Kind kind, char* text, char* end);

    std::uint32_t offset(const char* at) const { return static_cast<std::uint32_t>(at - _base); }

    PropertyListDocumentWriter& _writer;
    PropertyListBudget _budget;
    char* _base;
    std::vector<Open> _open;
};

// The end tag "</name>" (blanks allowed before the ">") at at: the position
// past it, or null when it is another one.
char* EndTag(char* at, const char* name, std::size_t length)
{
    if (at[0] != '<' || at[1] != '/')
        return nullptr;
    at += 2;
    // Names are short: two overlapping four-byte words cover those of four
    // to eight characters. The nul after the bytes stops a mismatch in time.
    if (length >= 4 && length <= 8) {
        std::uint32_t head, tail, nameHead, nameTail;
        std::memcpy(&nameHead, name, 4);
        std::memcpy(&nameTail, name + length - 4, 4);
        std::memcpy(&head, at, 4);
        if (head != nameHead)
            return nullptr;
        std::memcpy(&tail, at + length - 4, 4);
        if (tail != nameTail)
            return nullptr;
    } else {
        for (std::size_t i = 0; i < length; ++i)
            if (at[i] != name[i])
                return nullptr;
    }
    at += length;
    if (*at != '>') {
        at = SkipBlanks(at);
        if (*at != '>')
            return nullptr;
    }
    return at + 1;
}

bool XmlReader::read(char* at)
{
    bool root = false;
    for (;;) {
        at = SkipBlanks(at);
        if (*at == '\0')
            return root;
        if (*at != '<')
            return false; // text outside the root element
        if (StartsWith(at, "<!DOCTYPE"))
            at = SkipDocumentType(at);
        else if (at[1] == '!' || at[1] == '?')
            at = SkipMarkup(at);
        else if (root)
            return false; // a second root element
        else {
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
        at = ContainerText(at);
        if (!at)
            return nullptr;
        if (at[1] != '/') {
            at = element(at);
        } else {
            const Open& top = _open.back();
            at = EndTag(at, top.name, top.nameLength);
            if (!at || !closeContainer())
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
            if (!place(plain) || !addLeaf(plain, text, stop))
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
        end = SkipUntil<kEndsName>(name);
        nameLength = static_cast<std::size_t>(end - name);
        kind = KindOf(name, nameLength);
        end = *end == '>' ? end + 1 : Attributes(end, empty); // mostly there are none
        if (!end)
            return nullptr;
    }

    if (!place(kind))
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
            if (!_budget.allowsDepth(_open.size()) || !_budget.take()
                || !_writer.add(kind == Kind::Dictionary ? Type::Dictionary : Type::Array))
                return nullptr;
            opened.record = _writer.nextIndex() - 1;
        }
        _open.push_back(opened);
        if (empty)
            return closeContainer() ? end : nullptr;
        return end;
    }
    case Kind::True:
    case Kind::False: {
        PropertyListDocument::Record* record = _budget.take() ? _writer.add(Type::Boolean) : nullptr;
        if (!record)
            return nullptr;
        record->boolean = kind == Kind::True;
        if (!empty) {
            // Nothing inside but blanks.
            end = ContainerText(end);
            end = end ? EndTag(end, name, nameLength) : nullptr;
        }
        return end;
    }
    default: {
        // A leaf: its text is decoded where it lies, up to its end tag.
        char* text = end;
        char* textEnd = text;
        if (!empty) {
            end = LeafText(end, textEnd);
            end = end ? EndTag(end, name, nameLength) : nullptr;
        }
        if (!end || !addLeaf(kind, text, textEnd))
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
bool XmlReader::place(Kind kind)
{
    if (_open.empty())
        return kind == Kind::Plist;
    if (kind == Kind::Unknown || kind == Kind::Plist)
        return false;
    Open& parent = _open.back();
    switch (parent.kind) {
    case Kind::Dictionary:
        if ((kind == Kind::Key) == parent.keyPending)
            return false; // a key after a key, or a value without one
        parent.keyPending = !parent.keyPending;
        parent.count += parent.keyPending;
        return true;
    case Kind::Array:
        ++parent.count;
        return kind != Kind::Key;
    default: // the plist
        return kind != Kind::Key && parent.count++ == 0;
    }
}

// Closes the innermost open container after its end tag.
bool XmlReader::closeContainer()
{
    const Open& top = _open.back();
    bool complete = true;
    if (top.kind == Kind::Plist)
        complete = top.count == 1;
    else if (top.keyPending)
        complete = false; // a key without a value at the end
    else
        _writer.close(top.record, top.count, top.keys.keysMayRepeat());
    _open.pop_back();
    return complete;
}

bool XmlReader::addLeaf(Kind kind, char* text, char* end)
{
    const std::size_t length = static_cast<std::size_t>(end - text);
    const std::string_view content(text, length);
    switch (kind) {
    case Kind::String:
    case Kind::Key:
        return _budget.take(length)
            && _writer.addText(kind == Kind::Key ? Type::Key : Type::String, offset(text),
                               static_cast<std::uint32_t>(length));
    case Kind::Integer: {
        const std::optional<std::int64_t> number = ParsePropertyListInteger(content);
        PropertyListDocument::Record* record = number && _budget.take() ? _writer.add(Type::Integer) : nullptr;
        if (record)
            record->integer = *number;
        return record;
    }
    case Kind::Real: {
        const std::optional<double> number = ParsePropertyListReal(content);
        PropertyListDocument::Record* record = number && _budget.take() ? _writer.add(Type::Real) : nullptr;
        if (record)
            record->real = *number;
        return record;
    }
    case Kind::Date: {
        const std::optional<Date> date = ParsePropertyListDate(content);
        PropertyListDocument::Record* record = date && _budget.take() ? _writer.add(Type::Date) : nullptr;
        if (record)
            record->real = date->secondsSince2001;
        return record;
    }
    default: { // Data
        const std::optional<std::size_t> bytes = DecodePropertyListDataInPlace(text, length);
        return bytes && _budget.take(*bytes)
            && _writer.addText(Type::Data, offset(text), static_cast<std::uint32_t>(*bytes));
    }
    }
}

} // namespace

ReadResult<PropertyListDocument> ReadXmlPropertyList(PageBuffer bytes, const PropertyListLimits& limits)
{
    try {
        const std::size_t size = bytes.size();
        if (size > limits.maxFileBytes)
            return ReadError("it holds " + std::to_string(size) + " bytes, more than the "
                           + std::to_string(limits.maxFileBytes) + " a property list may hold");
        // The text is taken as UTF-8 (after a byte-order mark, if any), the
        // encoding every writer of property lists uses. A nul byte has no
        // place in it; the one added after the last byte ends every scan.
        if (const void* nul = std::memchr(bytes.data(), '\0', size))
            return RefusedAt(bytes.data(), static_cast<const char*>(nul), "a nul character has no place in XML");
        if (!bytes.resize(size + kPadding))
            return ReadError(std::strerror(ENOMEM), ENOMEM);
        std::memset(bytes.data() + size, 0, kPadding);
        ReadResult<PropertyListDocument> document{PropertyListDocument()};
        PropertyListDocumentWriter writer(*document);
        writer.bytes() = std::move(bytes);
        // The records follow the bytes. Every value and key is an element of
        // six bytes or more ("<key/>").
        if (!writer.startRecords(std::min(limits.maxNodes, size / 6 + 1)))
            return ReadError(std::strerror(ENOMEM), ENOMEM);
        char* at = writer.bytes().data();
        if (StartsWith(at, "\xEF\xBB\xBF"))
            at += 3;
        if (!XmlReader(writer, limits).read(at))
            return ReadError("it is not a well-formed property list within the reader's limits");
        return document;
    } catch (const std::exception&) {
        // Out of memory on a file within the limits.
        return ReadError(std::strerror(ENOMEM), ENOMEM);
    }
}

} // namespace plist
