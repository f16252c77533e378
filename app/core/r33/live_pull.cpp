/*
 * Runs one streaming HTTP request on a worker thread started in the constructor and passes each
 * received piece to the TimeshiftBuffer, whose write() waits when full and so slows the download.
 * thread_ is the last member, so it starts after the others are built. The destructor cancels the
 * request and interrupts the buffer before joining, so run() waiting in either returns.
 */
#include "core/r33/live_pull.h"

#include "core/app_log.h"
#include "core/redact.h"
#include "core/thread_name.h"

namespace zelvo::r33 {

LivePull::LivePull(std::string url, std::string user_agent, TimeshiftBuffer::Config config)
    : url_(std::move(url)),
      user_agent_(std::move(user_agent)),
      buffer_(std::make_shared<TimeshiftBuffer>(std::move(config))),
      thread_([this] { run(); }) {}

LivePull::~LivePull() {
    cancel_.cancel();
    // Wakes a write() waiting for room; without it the join could wait on it.
    buffer_->interrupt();
    if (thread_.joinable()) thread_.join();
}

void LivePull::run() {
    name_this_thread("live-pause");
    try {
        http::Request request;
        request.url = url_;
        if (!user_agent_.empty()) request.headers.emplace_back("User-Agent", user_agent_);
        request.max_bytes = 0;
        request.decode_content = false;
        // A paused player holds the pull back for as long as the buffer is full.
        request.read_timeout = std::chrono::minutes(10);
        http::shared_client().stream(
            request, [](const http::Response&) { return true; },
            [this](std::string_view piece) { return buffer_->write(piece); }, &cancel_);
    } catch (const http::HttpError& e) {
        // A cancelled transfer comes from the destructor and is not logged.
        if (e.kind() != http::HttpError::Kind::Cancelled)
            app_log::warning("Pausa ao vivo: transmissao encerrada (" + redact_text(e.what()) + ")");
    } catch (...) {
        swallowed("pausa ao vivo: leitura da transmissao");
    }
    // ended_ is set before finish(), so once the reader gets the end, ended() already reads true.
    ended_ = true;
    buffer_->finish();
}

}  // namespace zelvo::r33
