#include "platform/PropertyListXml.h"
#include "platform/PropertyListBudget.h"
#include "platform/PropertyListText.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <pugixml.hpp>

namespace platform {

namespace {

// pugixml's document tree costs up to some 25 times the size of a hostile
// file (an empty element every few bytes), far more than the file itself.
// Its allocations go through the functions below, which hold each parse to
// an allowance; past it pugixml reports out of memory and the file reads as
// none. Outside a parse they are plain malloc and free, as pugixml's own, so
// installing them on first use is safe even after other pugixml use.
thread_local std::size_t* tAllowance = nullptr;

void* AllocateWithinAllowance(std::size_t size)
{
    if (tAllowance) {
        if (size > *tAllowance)
            return nullptr;
        *tAllowance -= size;
    }
    return std::malloc(size);
}

void Deallocate(void* block) { std::free(block); }

// Puts the allowance in force for the life of one parse.
class TreeAllowance {
public:
    explicit TreeAllowance(std::size_t bytes) : _left(bytes), _previous(tAllowance)
    {
        static const bool installed = [] {
            pugi::set_memory_management_functions(AllocateWithinAllowance, Deallocate);
            return true;
        }();
        (void)installed;
        tAllowance = &_left;
    }
    ~TreeAllowance() { tAllowance = _previous; }
    TreeAllowance(const TreeAllowance&) = delete;
    TreeAllowance& operator=(const TreeAllowance&) = delete;

private:
    std::size_t _left;
    std::size_t* _previous;
};

// A plist of n values and keys has n elements, and <plist> one more; pugixml
// keeps each in a node of 64 bytes, in pages of 32 KB with small headers.
// The text stays where it is, parsed in place.
constexpr std::size_t kTreeBytesPerNode = 66;

std::size_t TreeAllowanceFor(const PropertyListLimits& limits)
{
    return kTreeBytesPerNode * limits.maxNodes + (1u << 20);
}

// Text in pugixml is stored nul-terminated, so the scan stops there.
bool IsBlank(const char* text)
{
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r')
            return false;
    return true;
}

// The elements among node's children, or none when text other than blanks
// sits beside them: containers, booleans and <plist> hold elements only.
std::optional<std::size_t> ElementsOnly(pugi::xml_node node)
{
    if (!IsBlank(node.value()))
        return std::nullopt;
    std::size_t count = 0;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element)
            ++count;
        else if (!IsBlank(child.value()))
            return std::nullopt;
    }
    return count;
}

enum class Kind { Dictionary, Array, String, Integer, Real, True, False, Date, Data, Key, Unknown };

// Whether name is known; stops at the first difference, so it never reads
// past the end of a shorter name.
template <std::size_t Size>
bool Is(const char* name, const char (&known)[Size])
{
    for (std::size_t i = 0; i < Size; ++i)
        if (name[i] != known[i])
            return false;
    return true;
}

Kind KindOf(const char* name)
{
    switch (name[0]) {
    case 'a':
        return Is(name, "array") ? Kind::Array : Kind::Unknown;
    case 'd':
        if (Is(name, "dict"))
            return Kind::Dictionary;
        if (Is(name, "date"))
            return Kind::Date;
        return Is(name, "data") ? Kind::Data : Kind::Unknown;
    case 'f':
        return Is(name, "false") ? Kind::False : Kind::Unknown;
    case 'i':
        return Is(name, "integer") ? Kind::Integer : Kind::Unknown;
    case 'k':
        return Is(name, "key") ? Kind::Key : Kind::Unknown;
    case 'r':
        return Is(name, "real") ? Kind::Real : Kind::Unknown;
    case 's':
        return Is(name, "string") ? Kind::String : Kind::Unknown;
    case 't':
        return Is(name, "true") ? Kind::True : Kind::Unknown;
    default:
        return Kind::Unknown;
    }
}

// Turns pugixml's tree of a <plist> into values, checking every element.
// Each reader fills out, a placeholder made in its final place, so that
// values are not moved from one temporary to the next.
class XmlConverter {
public:
    explicit XmlConverter(const PropertyListLimits& limits) : _budget(limits) {}

    bool read(pugi::xml_node node, Kind kind, std::size_t depth, Value& out);

private:
    bool readScalar(pugi::xml_node node, Kind kind, Value& out);
    bool readArray(pugi::xml_node node, std::size_t depth, Value& out);
    bool readDictionary(pugi::xml_node node, std::size_t depth, Value& out);
    static bool text(pugi::xml_node node, std::string& out);

    PropertyListBudget _budget;
};

// The character content of a leaf: text and CDATA, no elements inside.
bool XmlConverter::text(pugi::xml_node node, std::string& out)
{
    // Mostly the text is kept in the element itself and there are no children.
    out = node.value();
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata)
            return false;
        out += child.value();
    }
    return true;
}

bool XmlConverter::read(pugi::xml_node node, Kind kind, std::size_t depth, Value& out)
{
    switch (kind) {
    case Kind::Dictionary:
        return readDictionary(node, depth + 1, out);
    case Kind::Array:
        return readArray(node, depth + 1, out);
    case Kind::True:
    case Kind::False:
        if (ElementsOnly(node) != 0u || !_budget.take())
            return false;
        out.storage() = kind == Kind::True;
        return true;
    case Kind::Key:
    case Kind::Unknown:
        return false;
    default:
        return readScalar(node, kind, out);
    }
}

bool XmlConverter::readScalar(pugi::xml_node node, Kind kind, Value& out)
{
    Value::Storage& storage = out.storage();
    if (kind == Kind::String) {
        std::string& content = storage.emplace<std::string>();
        return text(node, content) && _budget.take(content.size());
    }
    std::string content;
    if (!text(node, content))
        return false;
    if (kind == Kind::Integer) {
        const std::optional<std::int64_t> number = ParsePropertyListInteger(content);
        if (!number || !_budget.take())
            return false;
        storage = *number;
    } else if (kind == Kind::Real) {
        const std::optional<double> number = ParsePropertyListReal(content);
        if (!number || !_budget.take())
            return false;
        storage = *number;
    } else if (kind == Kind::Date) {
        const std::optional<Date> date = ParsePropertyListDate(content);
        if (!date || !_budget.take())
            return false;
        storage = *date;
    } else {
        std::optional<Data> data = DecodePropertyListData(content);
        if (!data || !_budget.take(data->size()))
            return false;
        storage = std::move(*data);
    }
    return true;
}

bool XmlConverter::readArray(pugi::xml_node node, std::size_t depth, Value& out)
{
    const std::optional<std::size_t> count = ElementsOnly(node);
    if (!_budget.allowsDepth(depth) || !count || !_budget.take() || !_budget.couldTake(*count))
        return false;
    Array& items = out.storage().emplace<Array>();
    items.reserve(*count);
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && !read(child, KindOf(child.name()), depth, items.emplace_back(false)))
            return false;
    return true;
}

bool XmlConverter::readDictionary(pugi::xml_node node, std::size_t depth, Value& out)
{
    const std::optional<std::size_t> count = ElementsOnly(node);
    if (!_budget.allowsDepth(depth) || !count || !_budget.take() || !_budget.couldTake(*count))
        return false;
    Dictionary& entries = out.storage().emplace<Dictionary>();
    entries.reserve(*count / 2);
    std::string key;
    bool keyPending = false;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const Kind kind = KindOf(child.name());
        const bool isKey = kind == Kind::Key;
        if (isKey == keyPending)
            return false; // a key after a key, or a value without one
        if (isKey) {
            if (!text(child, key) || !_budget.take(key.size()))
                return false;
            keyPending = true;
        } else {
            if (!read(child, kind, depth, entries.set(std::move(key), false)))
                return false;
            keyPending = false;
        }
    }
    return !keyPending; // a key without a value at the end is malformed
}

pugi::xml_node FirstElement(pugi::xml_node node)
{
    pugi::xml_node child = node.first_child();
    while (child && child.type() != pugi::node_element)
        child = child.next_sibling();
    return child;
}

} // namespace

std::optional<Value> ParseXmlPropertyListInPlace(std::string& bytes, const PropertyListLimits& limits)
{
    try {
        if (bytes.size() > limits.maxFileBytes)
            return std::nullopt;
        // The text is taken as UTF-8 (after a byte-order mark, if any), the
        // encoding every writer of property lists uses. A nul byte has no
        // place in it, and pugixml would stop there and take the rest for
        // the end of the file.
        if (std::memchr(bytes.data(), '\0', bytes.size()) != nullptr)
            return std::nullopt;
        // The terminator makes pugixml see text at the very end of the file.
        bytes.push_back('\0');
        // Fragment parsing keeps text outside the root element, so it can be
        // turned away; embedded text keeps one node per leaf element; a leaf
        // of blanks only (<string> </string>) keeps its blanks.
        const unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_fragment
            | pugi::parse_embed_pcdata | pugi::parse_ws_pcdata_single;
        const TreeAllowance allowance(TreeAllowanceFor(limits));
        pugi::xml_document document;
        if (document.load_buffer_inplace(bytes.data(), bytes.size(), options, pugi::encoding_utf8).status
            != pugi::status_ok)
            return std::nullopt;
        // One <plist> holding one value, with nothing but blanks around.
        if (ElementsOnly(document) != 1u)
            return std::nullopt;
        const pugi::xml_node plist = FirstElement(document);
        if (!Is(plist.name(), "plist") || ElementsOnly(plist) != 1u)
            return std::nullopt;
        std::optional<Value> root(std::in_place, false);
        const pugi::xml_node value = FirstElement(plist);
        if (!XmlConverter(limits).read(value, KindOf(value.name()), 0, *root))
            return std::nullopt;
        return root;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Value> ParseXmlPropertyList(std::string_view bytes, const PropertyListLimits& limits)
{
    try {
        if (bytes.size() > limits.maxFileBytes)
            return std::nullopt;
        std::string copy;
        copy.reserve(bytes.size() + 1);
        copy.assign(bytes);
        return ParseXmlPropertyListInPlace(copy, limits);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace platform
