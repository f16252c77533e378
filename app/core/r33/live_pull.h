#pragma once
// Pulls a live http(s) stream into a TimeshiftBuffer on its own thread, through the shared client
// (one connection for the whole opening). The stream's end or failure reaches the reader as the
// end of its bytes; destroying the pull stops the transfer and lets the reader go.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "core/http.h"
#include "core/r33/timeshift_buffer.h"

namespace zelvo::r33 {

class LivePull {
public:
    LivePull(std::string url, std::string user_agent, TimeshiftBuffer::Config config);
    ~LivePull();
    LivePull(const LivePull&) = delete;
    LivePull& operator=(const LivePull&) = delete;

    const std::shared_ptr<TimeshiftBuffer>& buffer() const { return buffer_; }
    bool ended() const { return ended_.load(); }

private:
    void run();
    std::string url_;
    std::string user_agent_;
    std::shared_ptr<TimeshiftBuffer> buffer_;
    http::CancelToken cancel_;
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

}  // namespace zelvo::r33
