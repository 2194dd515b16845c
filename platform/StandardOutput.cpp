/*
 * Hands a text to descriptor 1 with write() until nothing is left or a call fails.
 */
#include "platform/StandardOutput.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace platform {

Status WriteStandardOutput(std::string_view text)
{
    // The static's initialiser runs once, so later calls skip signal().
    static const bool pipeSignalIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)pipeSignalIgnored;
    while (!text.empty()) {
        const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const int code = errno;
            return Status::failure(std::strerror(code), code);
        }
        // write() may take only part of the text.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace platform
