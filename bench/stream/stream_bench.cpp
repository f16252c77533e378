// The speakers' stream under load: CPU per second of audio for LAME alone and for encoding and
// serving to N listeners, memory with a stalled listener, and the latency from the hand-on of a
// new tone to a client receiving its first frame. Sound comes from a feeder thread that hands on
// 10 ms blocks at real-time pace, as the audio tap's pacer does.
//
//   stream_bench lame [SECONDS]                 LAME alone, as fast as it goes
//   stream_bench serve LISTENERS [SECONDS]      curl processes read /live.mp3 (0: just serve, e.g. for ffplay)
//   stream_bench stalled [SECONDS]              7 curl listeners and one that never reads: memory
//   stream_bench latency [CHANGES]              tone changes every 1.5 s, median and worst
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/sonos/live_stream.h"
#include "core/sonos/media_server.h"

namespace {

using namespace zelvo::sonos;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double user_seconds() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return static_cast<double>(r.ru_utime.tv_sec) + static_cast<double>(r.ru_utime.tv_usec) / 1e6;
}

double cpu_seconds() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// `frames` of a stereo sine starting at sample `phase`.
std::string tone(double frequency, int frames, long long phase) {
    std::string out(static_cast<std::size_t>(frames) * FRAME_BYTES, '\0');
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(
            9000 * std::sin(2 * M_PI * frequency * static_cast<double>(phase + i) / RATE));
        std::memcpy(&out[static_cast<std::size_t>(i) * 4], &v, 2);
        std::memcpy(&out[static_cast<std::size_t>(i) * 4 + 2], &v, 2);
    }
    return out;
}

// Hands on 10 ms blocks at real-time pace; `frequency_at` picks the tone of each block and
// `handed_on` hears of each change.
void feed_for(LiveStream& stream, double seconds, const std::function<double(double)>& frequency_at,
              const std::function<void(double, Clock::time_point)>& handed_on = {}) {
    // 10 ms holds whole periods of both tones, so one block of each serves the whole run and the
    // feeder itself costs next to nothing.
    constexpr int kBlock = RATE / 100;
    const std::string low = tone(1000, kBlock, 0), high = tone(2500, kBlock, 0);
    const auto start = Clock::now();
    double last = -1;
    for (int b = 0; b < static_cast<int>(seconds * 100); ++b) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * b));
        const double f = frequency_at(b / 100.0);
        if (f != last && handed_on) handed_on(f, Clock::now());
        last = f;
        stream.feed(f == 1000.0 ? low : high);
    }
}

std::vector<pid_t> spawn_curls(int n, const std::string& url) {
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            execlp("curl", "curl", "-s", "-o", "/dev/null", url.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        pids.push_back(pid);
    }
    return pids;
}

void end_children(const std::vector<pid_t>& pids) {
    for (pid_t p : pids) kill(p, SIGTERM);
    for (pid_t p : pids) waitpid(p, nullptr, 0);
}

int lame_alone(double seconds) {
    LiveStream stream(LiveStream::Config{{}, false});
    stream.start();
    const std::string block = tone(1000, RATE / 10, 0);
    const double before = cpu_seconds();
    for (int i = 0; i < static_cast<int>(seconds * 10); ++i) {
        stream.feed(block);
        stream.encode_pending();
    }
    const double used = cpu_seconds() - before;
    std::printf("lame_alone_cpu_percent_of_one_core %.3f\n", 100.0 * used / seconds);
    std::printf("lame_alone_mp3_bytes %llu\n", static_cast<unsigned long long>(stream.bytes_out()));
    return 0;
}

int serve(int listeners, double seconds, bool one_stalled) {
    auto stream = std::make_shared<LiveStream>();
    stream->start();
    MediaServer server(stream);
    server.start();
    const std::string url = server.url("127.0.0.1");
    std::fprintf(stderr, "serving %s for %.0f s\n", url.c_str(), seconds);
    auto pids = spawn_curls(one_stalled ? listeners - 1 : listeners, url);
    int stalled = -1;
    if (one_stalled) {
        stalled = ::socket(AF_INET, SOCK_STREAM, 0);
        int small = 4096;
        setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(server.port()));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (::connect(stalled, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0) {
            const char req[] = "GET /live.mp3 HTTP/1.0\r\n\r\n";
            if (::send(stalled, req, sizeof(req) - 1, 0) < 0) std::perror("send");
        }
    }
    const auto until = Clock::now() + 5s;
    while (server.listener_count() < static_cast<std::size_t>(listeners) && Clock::now() < until)
        std::this_thread::sleep_for(10ms);
    const std::size_t connected = server.listener_count();
    const double before = cpu_seconds(), user_before = user_seconds();
    feed_for(*stream, seconds, [](double) { return 1000.0; });
    const double used = cpu_seconds() - before, user = user_seconds() - user_before;
    std::printf("listeners_connected %zu\n", connected);
    std::printf("listeners_at_end %zu\n", server.listener_count());
    std::printf("serve_%d_cpu_percent_of_one_core %.3f\n", listeners, 100.0 * used / seconds);
    // Over loopback the kernel's receive side of every listener is charged to the sender.
    std::printf("serve_%d_user_percent %.3f system_percent %.3f\n", listeners, 100.0 * user / seconds,
                100.0 * (used - user) / seconds);
    std::printf("vm_hwm_kib %ld\n", status_kib("VmHWM:"));
    std::printf("vm_rss_kib %ld\n", status_kib("VmRSS:"));
    end_children(pids);
    if (stalled >= 0) ::close(stalled);
    server.stop();
    stream->stop();
    return 0;
}

// Goertzel power of one frequency in a mono block.
double power(const std::int16_t* s, std::size_t n, double f) {
    const double k = 2 * std::cos(2 * M_PI * f / RATE);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s0 = s[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

int latency(int changes) {
    auto stream = std::make_shared<LiveStream>();
    stream->start();
    MediaServer server(stream);
    const int port = server.start();
    // The client: every byte's arrival time.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) return 1;
    const char req[] = "GET /live.mp3 HTTP/1.0\r\n\r\n";
    if (::send(fd, req, sizeof(req) - 1, 0) < 0) return 1;
    std::string bytes;
    std::vector<std::pair<std::size_t, Clock::time_point>> arrivals;  // end offset, time
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char buf[65536];
        while (!done) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            auto n = ::recv(fd, buf, sizeof(buf), 0);
            if (n <= 0) break;
            bytes.append(buf, static_cast<std::size_t>(n));
            arrivals.emplace_back(bytes.size(), Clock::now());
        }
    });
    while (server.listener_count() < 1) std::this_thread::sleep_for(5ms);
    std::vector<Clock::time_point> handed;
    const double period = 1.5;
    feed_for(
        *stream, period * (changes + 1) + 1.0,
        [&](double t) { return static_cast<int>(t / period) % 2 == 0 ? 1000.0 : 2500.0; },
        [&](double, Clock::time_point at) { handed.push_back(at); });
    done = true;
    reader.join();
    ::close(fd);
    server.stop();
    stream->stop();

    // Body after the head, then frame offsets from the first header on.
    const auto head_end = bytes.find("\r\n\r\n") + 4;
    std::size_t first = bytes.find("\xFF\xFB", head_end);
    std::vector<std::size_t> frame_ends;
    for (std::size_t pos = first; pos + 4 <= bytes.size();) {
        const auto b2 = static_cast<unsigned char>(bytes[pos + 2]);
        pos += 1044 + ((b2 >> 1) & 1);
        frame_ends.push_back(pos);
    }
    const std::string mp3_file = "/tmp/stream_bench_latency.mp3";
    std::ofstream(mp3_file, std::ios::binary).write(bytes.data() + first, static_cast<std::streamsize>(bytes.size() - first));
    FILE* p = ::popen(("ffmpeg -v error -i " + mp3_file + " -f s16le -ac 1 -ar 44100 -").c_str(), "r");
    std::vector<std::int16_t> pcm;
    std::int16_t chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 2, 4096, p)) > 0) pcm.insert(pcm.end(), chunk, chunk + n);
    ::pclose(p);

    // Each change: the first 5 ms window where the new tone dominates.
    std::vector<double> ms;
    constexpr std::size_t kWin = RATE / 200;
    bool high = false;
    std::size_t change = 1;  // handed[0] is the first block, not a change
    for (std::size_t w = 0; w + kWin <= pcm.size() && change < handed.size(); w += kWin) {
        const double hi = power(&pcm[w], kWin, 2500), lo = power(&pcm[w], kWin, 1000);
        // Silence and the encoder's start-up noise decide nothing.
        if (std::max(hi, lo) < 1e4 * static_cast<double>(kWin * kWin)) continue;
        const bool now_high = hi > lo;
        if (now_high == high) continue;
        high = now_high;
        const std::size_t frame = w / 1152;
        if (frame >= frame_ends.size()) break;
        const std::size_t need = frame_ends[frame] + first;
        auto it = std::find_if(arrivals.begin(), arrivals.end(), [&](auto& a) { return a.first >= need; });
        if (it == arrivals.end()) break;
        ms.push_back(std::chrono::duration<double, std::milli>(it->second - handed[change]).count());
        ++change;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("latency_changes %zu\n", ms.size());
    if (ms.empty()) return 1;
    std::printf("latency_median_ms %.1f\n", ms[ms.size() / 2]);
    std::printf("latency_worst_ms %.1f\n", ms.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "lame") return lame_alone(argc > 2 ? std::atof(argv[2]) : 60);
    if (mode == "serve" && argc > 2) return serve(std::atoi(argv[2]), argc > 3 ? std::atof(argv[3]) : 60, false);
    if (mode == "stalled") return serve(8, argc > 2 ? std::atof(argv[2]) : 60, true);
    if (mode == "latency") return latency(argc > 2 ? std::atoi(argv[2]) : 10);
    std::fprintf(stderr, "usage: stream_bench lame|serve N|stalled|latency [...]\n");
    return 2;
}
