#pragma once
// Termination requests from the system (SIGTERM and SIGINT on Linux), handed to the event loop of
// the thread that asked for them, so that the player closes as if its window had been closed.
#include <QObject>
#include <functional>
#include <memory>

namespace zelvo::platform {

// Calls `on_request` on the calling thread's event loop for every request that arrives while the
// returned object lives; destroying it gives the signals their previous handling back. Null
// where the system sends no such requests (Windows) or when they cannot be caught.
std::unique_ptr<QObject> watch_termination_requests(std::function<void()> on_request);

}  // namespace zelvo::platform
