#include "platform/Task.h"
namespace platform {
Status LaunchTask(const std::string&, const std::vector<std::string>&, const std::optional<Environment>&) { return Status::failure("not yet"); }
int ReapChildren() { return 0; }
}
