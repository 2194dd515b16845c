#include "platform/Log.h"
#include <string>
#include <unistd.h>
namespace platform {
void Log(std::string_view message) { std::string line(message); line += '\n'; (void)!write(2, line.data(), line.size()); }
}
