#pragma once

namespace plist::xml {

class Fault;

// "<!DOCTYPE name (SYSTEM "..." | PUBLIC "..." "...")? [subset]? >" at at,
// checked as XML writes it, then ignored: this reader validates nothing. The
// internal subset may declare elements, attribute lists and notations, with
// comments and processing instructions among them. A declaration of
// entities is refused: no property-list writer makes one, and expanding them
// invites growth without bound. The text ends at end. The position past the
// declaration, or null with the fault set.
[[nodiscard]] char* SkipDocumentType(char* at, const char* end, Fault& fault);

} // namespace plist::xml
