#pragma once
// Process-wide close signal for background work: when the player closes, every transfer that
// passes this token (or polls requested()) stops, so no hidden process keeps downloading.
#include <chrono>

#include "core/http.h"

namespace zelvo::shutdown {

// Cancelled once the close sequence starts; never reset.
http::CancelToken& token();
void request();
bool requested();

// Drops the queued tasks of the process-wide pool and waits up to `limit` for the running ones.
// False when some are still running: the caller then ends the process without waiting for them.
bool drain_thread_pool(std::chrono::milliseconds limit);

}  // namespace zelvo::shutdown
