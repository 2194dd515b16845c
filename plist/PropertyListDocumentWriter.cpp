/*
 * Settles a dictionary in which a key may occur more than once: it collects the record index of
 * each key, has the finder pair the repeats, and then relinks, flags and recounts.
 */
#include "plist/PropertyListDocumentWriter.h"

#include <new>

namespace plist {

void PropertyListDocumentWriter::markKeysGivenAgain(std::uint32_t dictionary, std::uint32_t count)
{
    if (!_keys.resize(count * sizeof(std::uint32_t)))
        throw std::bad_alloc();
    auto* keys = reinterpret_cast<std::uint32_t*>(_keys.data());
    std::uint32_t position = 0;
    for (std::uint32_t key = dictionary + 1; position < count; key = _document.after(key + 1))
        keys[position++] = key;
    std::uint32_t given = 0;
    // Pairs arrive in rising order of later, so of three equal keys the last one's value stays
    // linked.
    _repeats.find(
        count, [&](std::uint32_t at) { return text(keys[at]); },
        [&](std::uint32_t first, std::uint32_t later) {
            // The first place takes the new value; the later key no longer counts.
            at(keys[first]).link = keys[later] + 1;
            at(keys[later]).flags |= PropertyListDocument::GivenAgain;
            ++given;
        });
    at(dictionary).count = count - given;
}

} // namespace plist
