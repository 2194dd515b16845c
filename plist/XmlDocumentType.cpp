#include "plist/XmlDocumentType.h"

#include "plist/XmlScanner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>

namespace plist::xml {

namespace {

// A quoted literal at at (a system or public identifier) in the text that
// ends at textEnd: the position past its closing quote, or null.
[[gnu::hot]] char* SkipLiteral(char* at, const char* textEnd, Fault& fault, const char* what)
{
    const char quote = *at;
    if (quote != '"' && quote != '\'')
        return fault.set(at, std::string("expected ") + what + " in quotes");
    auto* end = static_cast<char*>(std::memchr(at + 1, quote, static_cast<std::size_t>(textEnd - (at + 1))));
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
char* NotationDeclaration(char* at, const char* end, Fault& fault)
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
    next = next ? SkipLiteral(next, end, fault, "an identifier") : nullptr;
    if (next && !system) {
        // The system identifier after a public one is optional here.
        char* literal = SkipBlanks(next);
        if (literal != next && (*literal == '"' || *literal == '\''))
            next = SkipLiteral(literal, end, fault, "an identifier");
    }
    return next;
}

// The characters a public identifier may hold, by their code.
constexpr std::array<bool, 256> kPublicIdentifier = [] {
    std::array<bool, 256> allowed{};
    for (int c = 0; c < 256; ++c)
        allowed[static_cast<std::size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    for (const char c : std::string_view(" \r\n-'()+,./:=?;!*#@$_%"))
        allowed[static_cast<unsigned char>(c)] = true;
    return allowed;
}();

bool InPublicIdentifier(char c) { return kPublicIdentifier[static_cast<unsigned char>(c)]; }

// The internal subset from its "[" at next: the position past its "]" and
// the blanks after it, or null at a fault. Rare in a schedule, so laid
// apart from the way of the usual declaration.
[[gnu::cold, gnu::noinline]] char* SkipInternalSubset(char* next, const char* end, Fault& fault)
{
    for (next = SkipBlanks(next + 1); *next != ']'; next = SkipBlanks(next)) {
        if (StartsWith(next, "<!ENTITY"))
            return fault.set(next, "the document type declares an entity; this reader expands none");
        if (*next == '%')
            return fault.set(next, "a parameter-entity reference in the document type; this reader expands none");
        if (StartsWith(next, "<!--") || StartsWith(next, "<?")) {
            next = SkipMarkup(next, end, fault);
        } else if (StartsWith(next, "<!ELEMENT") || StartsWith(next, "<!ATTLIST")
                   || StartsWith(next, "<!NOTATION")) {
            next = next[3] == 'L' ? ElementDeclaration(next, fault)
                : next[2] == 'A'  ? AttributeListDeclaration(next, fault)
                                  : NotationDeclaration(next, end, fault);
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
    return SkipBlanks(next + 1);
}

} // namespace

[[gnu::hot]] char* SkipDocumentType(char* at, const char* end, Fault& fault)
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
            next = SkipLiteral(quote, end, fault, "an identifier");
            if (!next)
                return nullptr;
            // A public identifier holds letters, digits, blanks and a few marks only.
            for (char* c = quote + 1; literal == 0 && c < next - 1; ++c)
                if (!InPublicIdentifier(*c))
                    return fault.set(c, Quoted(c, c + 1) + " in a public identifier");
        }
        next = SkipBlanks(next);
    }
    if (*next == '[') {
        next = SkipInternalSubset(next, end, fault);
        if (!next)
            return nullptr;
    }
    if (*next != '>')
        return fault.set(next, "expected \">\" to end the document type declaration, found " + Quoted(next, next + 1));
    return next + 1;
}

} // namespace plist::xml
