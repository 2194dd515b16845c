#pragma once

namespace platform {

// Whether standard output goes to a terminal that takes colour: a terminal,
// NO_COLOR not set, and TERM set and not "dumb".
[[nodiscard]] bool StandardOutputTakesColour();

} // namespace platform
