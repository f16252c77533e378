/*
 * Serves each configured path's file over a TestHttpServer whose handler runs once per request.
 * The handler first reads the path's Behaviour, and a status other than 200 answers at once.
 * Otherwise it logs a Connection, sends the headers and streams the body in chunks: as fast as
 * possible, at a set byte rate, or spread over pace_ms. It then pads with null packets until the
 * peer leaves or end_after_ms passes. behaviours_, rates_ and log_ are shared with the test's
 * setters and queries under mu_. bytes_ is filled before the server exists and is only read
 * afterwards.
 */
#include "support/stream_server.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace zelvo::test {
namespace {

std::string read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One MPEG-TS null packet (PID 0x1FFF): demuxers skip it.
std::string null_packet() {
    std::string p(188, '\xff');
    p[0] = 0x47;
    p[1] = 0x1f;
    p[2] = '\xff';
    p[3] = 0x10;
    return p;
}

}  // namespace

StreamServer::StreamServer(std::map<std::string, std::filesystem::path> files) {
    for (const auto& [path, file] : files) bytes_[path] = read_all(file);
    // The Behaviour is copied under the lock, so a later set_behaviour does not change a
    // connection already running. A path with no entry gets the default, status 200.
    server_ = std::make_unique<TestHttpServer>([this](const TestRequest& req, TestConnection& conn) {
        Behaviour how;
        {
            std::lock_guard lock(mu_);
            if (auto b = behaviours_.find(req.target); b != behaviours_.end()) how = b->second;
        }
        if (how.status != 200) {
            conn.send(http_response(how.status, "nao encontrado"));
            return;
        }
        auto it = bytes_.find(req.target);
        if (it == bytes_.end()) {
            conn.send(http_response(404, "nao encontrado"));
            return;
        }
        // The handler keeps an index rather than a reference, because another connection's
        // push_back may reallocate log_. It locks again for each update.
        std::size_t index;
        {
            std::lock_guard lock(mu_);
            index = log_.size();
            log_.push_back({req.target, Clock::now(), std::nullopt});
        }
        auto closed = [&] {
            std::lock_guard lock(mu_);
            log_[index].closed = Clock::now();
        };
        // If even the headers cannot be sent, the connection is still logged and closed at once
        // with zero bytes.
        if (!conn.send("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n")) return closed();
        const std::string& body = it->second;
        const auto began = Clock::now();
        // The end time counts from after the headers: end_after_ms 0 ends at the first check, and
        // -1 never ends.
        auto past_end = [&] {
            return how.end_after_ms >= 0 && Clock::now() - began >= std::chrono::milliseconds(how.end_after_ms);
        };
        if (how.silent) {
            while (!conn.peer_closed() && !past_end() && conn.pause_ms(20)) {
            }
            return closed();
        }
        std::size_t rate = 0;
        {
            std::lock_guard lock(mu_);
            if (auto r = rates_.find(req.target); r != rates_.end()) rate = r->second;
        }
        auto sent = [&](std::size_t n) {
            std::lock_guard lock(mu_);
            log_[index].bytes += n;
        };
        // At a byte rate: a twentieth of a second's bytes on a fixed schedule.
        const std::size_t kChunk = rate ? std::max<std::size_t>(rate / 20, 188) : 16 * 1024;
        // With a rate, next advances 50 ms before every chunk, so even the first chunk waits.
        // Example: at 376000 bytes per second, 18800-byte chunks leave every 50 ms. Rates under
        // 3760 still send one 188-byte packet per step. Without a rate, chunks are 16 KiB.
        auto next = began;
        // Pace example: with pace_ms 1000 and a 100000-byte body, the chunk at offset 50000 is due
        // at 500 ms, and the first is due at once.
        for (std::size_t at = 0; at < body.size(); at += kChunk) {
            if (rate) {
                next += std::chrono::milliseconds(50);
            } else if (how.pace_ms > 0) {
                // Chunk k leaves at its share of the file's duration.
                next = began + std::chrono::milliseconds(static_cast<long long>(how.pace_ms) *
                                                         static_cast<long long>(at) /
                                                         static_cast<long long>(body.size()));
            }
            // Sleeps in steps of 1 to 5 ms so a closed peer or the end time is seen quickly. With
            // neither rate nor pace, next stays at began and nothing waits.
            while (Clock::now() < next && !past_end()) {
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
                if (conn.peer_closed() || !conn.pause_ms(static_cast<int>(std::clamp<long long>(wait, 1, 5))))
                    return closed();
            }
            if (past_end()) return closed();
            const auto piece = std::string_view(body).substr(at, kChunk);
            if (conn.peer_closed() || !conn.send(piece)) return closed();
            // Counts only body bytes, after each successful send, so tests can read progress while
            // the stream runs.
            sent(piece.size());
        }
        // After the body, a null packet every 5 ms keeps the connection alive until the peer, the
        // end time or a failed send stops it.
        const std::string filler = null_packet();
        while (!conn.peer_closed() && !past_end() && conn.send(filler) && conn.pause_ms(5)) {
        }
        closed();
    });
}

// The server is stopped explicitly, because its handler captures this and uses mu_, log_ and the
// maps.
StreamServer::~StreamServer() { server_->stop(); }

void StreamServer::set_behaviour(const std::string& path, Behaviour behaviour) {
    std::lock_guard lock(mu_);
    behaviours_[path] = behaviour;
}

// Taken from the server's own record, so it includes 404 and non-200 answers that never enter
// log_.
std::vector<std::string> StreamServer::requests() const {
    std::vector<std::string> targets;
    for (const auto& r : server_->requests()) targets.push_back(r.target);
    return targets;
}

void StreamServer::set_rate(const std::string& path, std::size_t bytes_per_second) {
    std::lock_guard lock(mu_);
    rates_[path] = bytes_per_second;
}

std::vector<StreamServer::Connection> StreamServer::connections() const {
    std::lock_guard lock(mu_);
    return log_;
}

// A connection counts as open until its handler sets closed, so one still streaming is counted.
int StreamServer::open_count(const std::string& path) const {
    std::lock_guard lock(mu_);
    return static_cast<int>(
        std::count_if(log_.begin(), log_.end(), [&](const Connection& c) { return c.path == path && !c.closed; }));
}

// This is a pairwise check in which a missing close means the connection never ended. Two
// connections overlap when each opened before the other ended. Example: a open from 0 to 10 and b
// opened at 10 gives 10 < 10, false, so end-to-start is not an overlap.
bool StreamServer::overlapped(const std::string& path) const {
    std::lock_guard lock(mu_);
    for (std::size_t i = 0; i < log_.size(); ++i)
        for (std::size_t j = i + 1; j < log_.size(); ++j) {
            const auto& a = log_[i];
            const auto& b = log_[j];
            if (a.path != path || b.path != path) continue;
            const auto a_end = a.closed.value_or(Clock::time_point::max());
            const auto b_end = b.closed.value_or(Clock::time_point::max());
            if (a.opened < b_end && b.opened < a_end) return true;
        }
    return false;
}

}  // namespace zelvo::test
