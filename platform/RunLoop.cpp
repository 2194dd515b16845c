#include "platform/RunLoop.h"
namespace platform {
struct RunLoop::State {};
RunLoop& RunLoop::main() { static RunLoop loop; return loop; }
RunLoop::RunLoop() : _state(new State) {}
RunLoop::~RunLoop() { delete _state; }
void RunLoop::scheduleTimer(double, std::function<void()>) {}
void RunLoop::run() {}
void RunLoop::runFor(double) {}
void RunLoop::stop() {}
}
