#include "JobOutputIdentifier.h"

#include "Editions.h"

#include "plist/Utf8.h"

namespace {

// Kept as it is: a valid UTF-8 character that is no control character (C0,
// DEL, C1) and no backslash, which starts an escape.
bool Kept(const plist::Utf8Character& character)
{
    const std::uint32_t code = character.code;
    return character.length > 0 && code >= 0x20 && code != 0x7f && !(code >= 0x80 && code < 0xa0) && code != '\\';
}

} // namespace

std::string JobOutputIdentifier(std::string_view key)
{
    std::string identifier = std::string(HelperName) + ".";
    for (std::size_t i = 0; i < key.size();) {
        const plist::Utf8Character character = plist::ReadUtf8(key.substr(i));
        if (Kept(character)) {
            if (identifier.size() + character.length > JobOutputIdentifierMaxBytes)
                break;
            identifier.append(key.substr(i, character.length));
            i += character.length;
            continue;
        }
        if (identifier.size() + 4 > JobOutputIdentifierMaxBytes)
            break;
        constexpr char Hex[] = "0123456789abcdef";
        const auto byte = static_cast<unsigned char>(key[i]);
        identifier += "\\x";
        identifier += Hex[byte >> 4];
        identifier += Hex[byte & 0xf];
        ++i;
    }
    return identifier;
}
