#include "plist/PropertyListXml.h"
#include "plist/PropertyListBudget.h"
#include "plist/PropertyListDocumentWriter.h"
#include "plist/PropertyListText.h"
#include "plist/XmlCharacters.h"
#include "plist/XmlDocumentType.h"
#include "plist/XmlEncodings.h"
#include "plist/XmlScanner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

// The XML form, read in one pass over the file's bytes with nuls after the
// last one: the elements of a property list with their attributes (checked,
// then ignored), character data with the five predefined entities and
// character references, CDATA sections, comments, processing instructions
// and a document type declaration without entity declarations, line ends
// normalised to "\n". Every text is decoded where it lies, so the document
// refers to the bytes instead of copying them. Whatever XML calls not
// well-formed is refused, with what was found and where.
//
// This file reads the elements; the scanning loops and the markup allowed
// anywhere (XmlScanner), the document type declaration (XmlDocumentType)
// and the encodings (XmlEncodings) have files of their own.

namespace plist::xml {

namespace {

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

// The plist element or a container that is open while its contents are read.
// Made in place with only its fields set: one is made for every container,
// and zeroing all of it (the key watch's room for held keys among it) cost
// a tenth of a read.
struct Open {
    Open(Kind openKind, const char* openName, std::size_t openNameLength, std::uint32_t openRecord)
        : kind(openKind)
        , record(openRecord)
        , nameLength(static_cast<std::uint32_t>(openNameLength))
        , name(openName)
    {
    }

    Kind kind;
    bool keyPending = false; // dictionaries: a key waits for its value
    KeyWatch keys;           // dictionaries
    std::uint32_t count = 0; // items, keys, or the plist's values
    std::uint32_t record;    // dictionaries and arrays: their record
    std::uint32_t nameLength;
    const char* name; // for the end tag
};

// The room for the containers open while a document is read, kept from one
// read to the next on a thread: it depends on no file, and a read then makes
// no allocation for it. Room grown for a deeper file than a schedule is not
// kept.
class OpenContainers {
public:
    OpenContainers() : _open(Kept()) { _open.reserve(kKept); }
    ~OpenContainers()
    {
        _open.clear();
        if (_open.capacity() > kKept)
            std::vector<Open>().swap(_open);
    }
    OpenContainers(const OpenContainers&) = delete;
    OpenContainers& operator=(const OpenContainers&) = delete;

    std::vector<Open>* operator->() { return &_open; }
    const std::vector<Open>* operator->() const { return &_open; }

private:
    static constexpr std::size_t kKept = 16;
    static std::vector<Open>& Kept()
    {
        thread_local std::vector<Open> open;
        return open;
    }

    std::vector<Open>& _open;
};

class XmlReader {
public:
    // The text starts at textAt in the writer's bytes (after a byte-order
    // mark) and ends at textEnd, where the nuls after it start.
    XmlReader(PropertyListDocumentWriter& writer, const PropertyListLimits& limits, std::size_t textAt,
              std::size_t textEnd)
        : _writer(writer)
        , _budget(limits)
        , _base(writer.bytes().data())
        , _text(_base + textAt)
        , _end(_base + textEnd)
    {
    }

    // Reads the whole document from at; false when it is not a property list
    // within the limits, error() then saying why and where.
    bool read(char* at);
    ReadError error() const { return RefusedAt(_base, _text, _fault.at(), _fault.cause(), _rewritten); }

private:
    char* rootElement(char* at);
    // The tags that make up nearly all of a schedule, read where they stand
    // in the loop of rootElement; at itself for any other, left to element.
    [[gnu::always_inline]] inline char* commonTag(char* at);
    [[gnu::always_inline]] inline char* plainText(char* at, Kind kind);
    char* element(char* at);
    char* otherElement(char* at);
    char* openContainer(Kind kind, char* at, const char* name, std::size_t nameLength, char* end, bool empty);
    char* attributes(char* end, bool& empty);
    // Runs between any two elements of a container: its blanks are crossed
    // in the loop of rootElement, where a call each time would cost a tenth
    // of a read; anything else goes to containerMarkup.
    [[gnu::always_inline]] inline char* containerText(char* at);
    char* containerMarkup(char* at);
    char* leafText(char* text, const char* name, std::size_t nameLength, char*& textEnd);
    char* endTag(char* at, const char* name, std::size_t length);
    bool place(Kind kind, const char* at, const char* name, std::size_t nameLength);
    bool closeContainer(const char* at);
    bool addLeaf(Kind kind, const char* element, char* text, char* end);
    bool take(const char* at, std::size_t textBytes = 0);
    [[gnu::cold, gnu::noinline]] bool overBudget(const char* at);
    // A record of the type for the value whose element starts at `at`, once
    // the budget takes it; null when it does not or memory runs out (said at
    // faultAt), the fault set either way.
    PropertyListDocument::Record* addRecord(Type type, const char* at, const char* faultAt);
    [[gnu::cold, gnu::noinline]] bool outOfMemory(const char* at)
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
    const char* _end; // searches for the end of markup stop here
    OpenContainers _open;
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
    return overBudget(at);
}

bool XmlReader::overBudget(const char* at)
{
    _fault.set(at, _budget.refusal());
    return false;
}

[[gnu::hot]] PropertyListDocument::Record* XmlReader::addRecord(Type type, const char* at, const char* faultAt)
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
    // The names are gathered, to be compared, only once there are two: a
    // tag of a property list has one at most.
    _attributes.clear();
    std::string_view first;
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
        if (first.empty()) {
            first = name;
        } else {
            if (_attributes.empty())
                _attributes.push_back(first);
            _attributes.push_back(name);
        }
        end = next + 1;
    }
}

// Blanks between the elements of a container (comments, processing
// instructions and blank CDATA sections among them). Answers the "<" of the
// next tag, or null.
char* XmlReader::containerText(char* at)
{
    at = SkipBlanks(at);
    if (*at == '<' && at[1] != '!' && at[1] != '?')
        return at;
    return containerMarkup(at);
}

char* XmlReader::containerMarkup(char* at)
{
    for (;;) {
        at = SkipBlanks(at);
        if (*at != '<') {
            const Open& open = _open->back();
            if (*at == '\0')
                return _fault.set(at, "the file ends inside " + TagText(open.name, open.nameLength));
            return _fault.set(at, "the text " + Quoted(at, SkipText(at)) + " inside "
                                      + TagText(open.name, open.nameLength) + ", where only elements may stand");
        }
        if (at[1] != '!' && at[1] != '?')
            return at;
        if (StartsWith(at, "<![CDATA[")) {
            char* end = PastMarker(at + 9, _end, "]]>");
            if (!end)
                return _fault.set(at, "a CDATA section without its end \"]]>\"");
            const Open& open = _open->back();
            for (char* c = at + 9; c < end - 3; ++c)
                if (!IsBlank(*c))
                    return _fault.set(c, "the text " + Quoted(c, end - 3) + " inside "
                                             + TagText(open.name, open.nameLength) + ", where only elements may stand");
            at = end;
        } else {
            at = SkipMarkup(at, _end, _fault);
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
    char* at = SkipText(text);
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
                char* end = PastMarker(at + 9, _end, "]]>");
                if (!end)
                    return _fault.set(at, "a CDATA section without its end \"]]>\"");
                at = end;
            } else {
                at = SkipMarkup(at, _end, _fault);
                if (!at)
                    return nullptr;
            }
        }
        at = SkipText(at);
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
        in = SkipText(in);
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
                char* end = PastMarker(in + 9, _end, "]]>");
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
                in = in[1] == '?' ? PastMarker(in + 2, _end, "?>") : PastMarker(in + 4, _end, "-->");
            }
        }
    }
    textEnd = out;
    return stop;
}

// The end tag "</name>" (blanks allowed before the ">") at at: the position
// past it, or null when it is another one or no end tag.
[[gnu::hot]] char* XmlReader::endTag(char* at, const char* name, std::size_t length)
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
            return _fault.setJoined(close, {"expected \">\" to end ", Quoted(at, tagName + length), ", found ",
                                            Quoted(close, close + 1)});
        }
        char* found = NameEnd(tagName);
        return _fault.setJoined(at, {Quoted(at, found + (*found == '>')), " does not close ", TagText(name, length)});
    }
    if (!StartsName(at[1]))
        return _fault.setJoined(at, {"\"<\" begins no tag here (write \"&lt;\" in text)"});
    return _fault.setJoined(at, {TagText(at + 1, static_cast<std::size_t>(NameEnd(at + 1) - (at + 1))),
                                 " cannot stand inside ", TagText(name, length)});
}

[[gnu::hot]] bool XmlReader::read(char* at)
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
            _fault.set(at, "the text " + Quoted(at, SkipText(at)) + (root ? " after" : " before")
                               + " the root element");
            return false;
        }
        if (StartsWith(at, "<!DOCTYPE")) {
            if (root || documentType) {
                _fault.setJoined(at, {root ? "a document type declaration after the root element"
                                           : "a second document type declaration"});
                return false;
            }
            documentType = true;
            at = SkipDocumentType(at, _end, _fault);
        } else if (at[1] == '!' || at[1] == '?') {
            at = SkipMarkup(at, _end, _fault);
        } else if (root) {
            _fault.setJoined(at, {"a second root element ",
                                  TagText(at + 1, static_cast<std::size_t>(NameEnd(at + 1) - at - 1))});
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
[[gnu::hot]] char* XmlReader::rootElement(char* at)
{
    at = element(at);
    while (at && !_open->empty()) {
        at = containerText(at);
        if (!at)
            return nullptr;
        if (char* past = commonTag(at); past != at) {
            at = past;
            continue;
        }
        if (at[1] != '/') {
            at = element(at);
        } else {
            const Open& top = _open->back();
            char* tag = at;
            at = endTag(at, top.name, top.nameLength);
            if (!at || !closeContainer(tag))
                return nullptr;
        }
    }
    return at;
}

// A tag at at, when it is one of those a schedule is made of and stands
// where it may: a key or a string of plain text in a dictionary or an
// array, the start of a dictionary or an array as a value, their end tags
// closing them. Such a tag is read here with all the checks element,
// endTag and closeContainer make of it, and answers the position past it;
// null at a fault (out of memory). Any other tag, or one that fails a check,
// answers at, untouched, for the general way to read and refuse.
char* XmlReader::commonTag(char* at)
{
    Open& top = _open->back();
    const bool dictionary = top.kind == Kind::Dictionary;
    if (!dictionary && top.kind != Kind::Array)
        return at;
    // A value stands in an array, or after a key in a dictionary.
    const bool valueHere = !dictionary || top.keyPending;
    switch (at[1]) {
    case 'k':
        return dictionary && !top.keyPending && Tag(at, "<key>") ? plainText(at, Kind::Key) : at;
    case 's':
        return valueHere && Tag(at, "<string>") ? plainText(at, Kind::String) : at;
    case 'd':
    case 'a': {
        const bool isDictionary = Tag(at, "<dict>");
        if (!valueHere || !(isDictionary || Tag(at, "<array>")) || !_budget.allowsDepth(_open->size()))
            return at;
        if (!_budget.take())
            return at;
        if (!_writer.add(isDictionary ? Type::Dictionary : Type::Array))
            return outOfMemory(at), nullptr;
        if (dictionary)
            top.keyPending = false;
        else
            ++top.count;
        _open->emplace_back(isDictionary ? Kind::Dictionary : Kind::Array, at + 1, isDictionary ? 4 : 5,
                           _writer.nextIndex() - 1);
        return at + (isDictionary ? 6 : 7);
    }
    case '/':
        if (dictionary ? top.keyPending || !Tag(at, "</dict>") : !Tag(at, "</array>"))
            return at;
        _writer.close(top.record, top.count, top.keys.keysMayRepeat());
        _open->pop_back();
        return at + (dictionary ? 7 : 8);
    default:
        return at;
    }
}

// A key or a string at at whose text holds nothing to decode, ended by its
// own end tag, where commonTag found it may stand: its record added. The
// position past its end tag; at when it is of another form, or the budget
// refuses it (for element to say so); null when memory runs out.
char* XmlReader::plainText(char* at, Kind kind)
{
    const bool key = kind == Kind::Key;
    char* text = at + (key ? 5 : 8);
    char* stop = SkipText(text);
    if (!(key ? Tag(stop, "</key>") : Tag(stop, "</string>")))
        return at;
    const std::size_t length = static_cast<std::size_t>(stop - text);
    if (!_budget.take(length))
        return at;
    if (!_writer.addText(key ? Type::Key : Type::String, offset(text), static_cast<std::uint32_t>(length)))
        return outOfMemory(text), nullptr;
    Open& top = _open->back();
    if (key) {
        top.keyPending = true;
        ++top.count;
        top.keys.see(std::string_view(text, length));
    } else if (top.kind == Kind::Dictionary) {
        top.keyPending = false;
    } else {
        ++top.count;
    }
    return stop + (key ? 6 : 9);
}

// An element from its start tag ("<name attributes>" or "<name
// attributes/>") at at: checks its place and adds its record. A leaf is read
// to its end tag at once; a container is left open for its contents. Answers
// the position after what was read, or null.
[[gnu::hot]] char* XmlReader::element(char* at)
{
    // Most of a schedule is <string> and <key> elements of plain text: those
    // are read at once. Anything else goes the general way below.
    const Kind plain = Tag(at, "<string>") ? Kind::String : Tag(at, "<key>") ? Kind::Key : Kind::Unknown;
    if (plain != Kind::Unknown) {
        char* text = at + (plain == Kind::String ? 8 : 5);
        char* stop = SkipText(text);
        if (plain == Kind::String ? Tag(stop, "</string>") : Tag(stop, "</key>")) {
            if (!place(plain, at, at + 1, plain == Kind::String ? 6 : 3) || !addLeaf(plain, at, text, stop))
                return nullptr;
            if (plain == Kind::Key)
                _open->back().keys.see(std::string_view(text, static_cast<std::size_t>(stop - text)));
            return stop + (plain == Kind::String ? 9 : 6);
        }
    }

    // Then the containers, and the root's start tag as writers write it,
    // whose one attribute needs no reading.
    Kind kind;
    std::size_t nameLength;
    char* end;
    if (Tag(at, "<dict>")) {
        kind = Kind::Dictionary;
        nameLength = 4;
        end = at + 6;
    } else if (Tag(at, "<array>")) {
        kind = Kind::Array;
        nameLength = 5;
        end = at + 7;
    } else if (Tag(at, "<plist version=\"1.0\">")) {
        kind = Kind::Plist;
        nameLength = 5;
        end = at + 21;
    } else {
        return otherElement(at);
    }
    if (!place(kind, at, at + 1, nameLength))
        return nullptr;
    return openContainer(kind, at, at + 1, nameLength, end, false);
}

// A container's start tag at at, its name at name and end, read and placed:
// adds its record and leaves it open (closed at once when empty).
[[gnu::hot]] char* XmlReader::openContainer(Kind kind, char* at, const char* name, std::size_t nameLength, char* end,
                                            bool empty)
{
    std::uint32_t record = 0;
    if (kind != Kind::Plist) {
        // The root container is at depth 1 (the plist element is none).
        if (!_budget.allowsDepth(_open->size()))
            return _fault.set(at, _budget.depthRefusal());
        if (!addRecord(kind == Kind::Dictionary ? Type::Dictionary : Type::Array, at, at))
            return nullptr;
        record = _writer.nextIndex() - 1;
    }
    _open->emplace_back(kind, name, nameLength, record);
    if (empty)
        return closeContainer(end) ? end : nullptr;
    return end;
}

// Any other element, or one of those above written otherwise (with
// attributes, blanks, empty): rare in a schedule, so laid apart from the
// way of the usual ones.
[[gnu::cold, gnu::noinline]] char* XmlReader::otherElement(char* at)
{
    char* name = at + 1;
    bool empty = false;
    if (!StartsName(*name))
        return _fault.set(at, "\"<\" begins no tag here (write \"&lt;\" in text)");
    char* end = NameEnd(name);
    const std::size_t nameLength = static_cast<std::size_t>(end - name);
    const Kind kind = KindOf(name, nameLength);
    end = *end == '>' ? end + 1 : attributes(end, empty); // mostly there are none
    if (!end)
        return nullptr;

    if (!place(kind, at, name, nameLength))
        return nullptr;
    switch (kind) {
    case Kind::Plist:
    case Kind::Dictionary:
    case Kind::Array:
        return openContainer(kind, at, name, nameLength, end, empty);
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
                inside = SkipMarkup(inside, _end, _fault);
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
            _open->back().keys.see(std::string_view(text, static_cast<std::size_t>(textEnd - text)));
        return end;
    }
    }
}

// Whether an element of kind may stand where it starts: the plist as the
// root, then its one value; in a dictionary a key and a value in turn; in
// an array values. A value of known kind only.
[[gnu::hot]] bool XmlReader::place(Kind kind, const char* at, const char* name, std::size_t nameLength)
{
    if (kind == Kind::Unknown) {
        _fault.setJoined(at, {TagText(name, nameLength), " is not an element of a property list"});
        return false;
    }
    if (_open->empty()) {
        if (kind != Kind::Plist)
            _fault.setJoined(at, {"the root element is ", TagText(name, nameLength), ", not \"<plist>\""});
        return kind == Kind::Plist;
    }
    Open& parent = _open->back();
    if (kind == Kind::Plist) {
        _fault.setJoined(at, {"\"<plist>\" inside ", TagText(parent.name, parent.nameLength)});
        return false;
    }
    switch (parent.kind) {
    case Kind::Dictionary:
        if ((kind == Kind::Key) == parent.keyPending) {
            if (parent.keyPending)
                _fault.setJoined(at, {"a \"<key>\" where the value of the key before it belongs"});
            else
                _fault.setJoined(at, {TagText(name, nameLength), " in a dictionary where a \"<key>\" belongs"});
            return false;
        }
        parent.keyPending = !parent.keyPending;
        parent.count += parent.keyPending;
        return true;
    case Kind::Array:
        ++parent.count;
        if (kind == Kind::Key)
            _fault.setJoined(at, {"a \"<key>\" in an array"});
        return kind != Kind::Key;
    default: // the plist
        if (kind == Kind::Key)
            _fault.setJoined(at, {"a \"<key>\" outside a dictionary"});
        else if (parent.count > 0)
            _fault.setJoined(at, {"a second value ", TagText(name, nameLength), " in \"<plist>\""});
        return kind != Kind::Key && parent.count++ == 0;
    }
}

// Closes the innermost open container after its end tag at at.
[[gnu::hot]] bool XmlReader::closeContainer(const char* at)
{
    const Open& top = _open->back();
    bool complete = true;
    if (top.kind == Kind::Plist) {
        complete = top.count == 1;
        if (!complete)
            _fault.setJoined(at, {"\"<plist>\" holds no value"});
    } else if (top.keyPending) {
        complete = false;
        _fault.setJoined(at, {"a \"<key>\" without its value before the end of the dictionary"});
    } else {
        _writer.close(top.record, top.count, top.keys.keysMayRepeat());
    }
    _open->pop_back();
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

// A text refused for a character XML does not allow, at bad.
[[gnu::cold, gnu::noinline]] ReadError RefusedCharacter(const char* base, const char* from, const char* bad,
                                                        const char* end)
{
    return RefusedAt(base, from, bad, NonXmlCharacterCause(bad, end));
}

} // namespace

} // namespace plist::xml

namespace plist {

[[gnu::hot]] ReadResult<PropertyListDocument> ReadXmlPropertyList(PageBuffer bytes, const PropertyListLimits& limits)
{
    try {
        if (bytes.size() > limits.maxFileBytes)
            return FileTooLarge(bytes.size(), limits.maxFileBytes);
        if (bytes.size() == 0)
            return ReadError("it is empty");
        const ReadResult<xml::DecodedText> text = xml::DecodeText(bytes);
        if (!text)
            return text.error();
        // Only characters XML allows, in UTF-8: checked for the whole text at
        // once, so that the scans below need not. The nul added after the
        // last byte then ends every scan.
        const std::size_t size = bytes.size();
        if (const char* bad = FindNonXmlCharacter(bytes.data(), bytes.data() + size); bad != bytes.data() + size)
            return xml::RefusedCharacter(bytes.data(), bytes.data() + text->start, bad, bytes.data() + size);
        if (!bytes.resize(size + xml::kPadding))
            return xml::OutOfMemory();
        std::memset(bytes.data() + size, 0, xml::kPadding);
        ReadResult<PropertyListDocument> document{PropertyListDocument()};
        PropertyListDocumentWriter writer(*document);
        writer.bytes() = std::move(bytes);
        // The records follow the bytes. Every value and key is an element of
        // six bytes or more ("<key/>").
        if (!writer.startRecords(std::min(limits.maxNodes, size / 6 + 1)))
            return xml::OutOfMemory();
        xml::XmlReader reader(writer, limits, text->start, size);
        if (!reader.read(writer.bytes().data() + text->body))
            return reader.error();
        return document;
    } catch (const std::exception&) {
        // Out of memory on a file within the limits.
        return xml::OutOfMemory();
    }
}

} // namespace plist
