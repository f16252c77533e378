// The three download methods, tried in order: BITS, a plain web download through WinINet, curl.exe.
#include <windows.h>

// Defines the BITS class and interface ids here; no import library carries them.
#include <initguid.h>

#include <bits.h>
#include <wininet.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "installer/core/engine_text.h"
#include "installer/core/win_text.h"
#include "installer/engine/engine.h"

namespace zelvo::install::engine {

namespace text = engine_text;

namespace {

// Caps every single wait at 900,000 ms. The BITS poll gives up after this much sleep time, and
// remaining_ms never returns more, so the WinINet timeouts and curl's --max-time stay within this
// cap even when the overall deadline is further away.
constexpr DWORD kWebTimeoutMs = 900'000;
// One download, every method together, never takes longer than this.
constexpr ULONGLONG kDownloadDeadlineMs = 1'800'000;

// A transfer past its size bound or its deadline: the download stops there, whatever the method.
struct LimitExceeded : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One Limits value is shared by all three methods, and its deadline is absolute. Time spent in a
// failed BITS attempt therefore shortens what the web download and curl may use.
struct Limits {
    uint64_t max_bytes;
    ULONGLONG deadline;  // GetTickCount64 value

    // A byte count equal to max_bytes passes and one byte more throws: with max_bytes 100, 100
    // passes and 101 throws. The deadline is tested on every call, so check(0) enforces only the
    // time limit.
    void check(uint64_t bytes) const {
        if (bytes > max_bytes) throw LimitExceeded("mais de " + std::to_string(max_bytes) + " bytes");
        if (GetTickCount64() >= deadline) throw LimitExceeded("prazo do download esgotado");
    }
    // Once the deadline has passed this returns 1, never 0. Otherwise it returns the time left
    // capped at kWebTimeoutMs: 400,000 ms left gives 400,000, and 2,000,000 ms left gives 900,000.
    DWORD remaining_ms() const {
        ULONGLONG now = GetTickCount64();
        return now >= deadline ? 1 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, kWebTimeoutMs));
    }
};

std::string hr_text(HRESULT hr) { return system_message(static_cast<unsigned long>(hr)); }

// Owns one interface reference and releases it when the scope ends, so each throw below leaves no
// reference held. Callers fill p directly through &x.p.
template <class T>
struct Com {
    T* p = nullptr;
    ~Com() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
};

// One BITS job, waited for in the foreground; a transient error counts as a failure here.
void bits_download(const std::string& url, const fs::path& destination, const Limits& limits) {
    // Only a successful CoInitializeEx is balanced, and S_FALSE counts as success. Uninit is
    // declared before the Com holders, so the interfaces are released before CoUninitialize runs.
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    struct Uninit {
        HRESULT hr;
        ~Uninit() {
            if (SUCCEEDED(hr)) CoUninitialize();
        }
    } uninit{init};
    Com<IBackgroundCopyManager> manager;
    HRESULT hr = CoCreateInstance(CLSID_BackgroundCopyManager, nullptr, CLSCTX_LOCAL_SERVER,
                                  IID_IBackgroundCopyManager, reinterpret_cast<void**>(&manager.p));
    if (FAILED(hr)) throw std::runtime_error(hr_text(hr));
    Com<IBackgroundCopyJob> job;
    GUID id{};
    hr = manager->CreateJob(L"ZELVO Stream Player", BG_JOB_TYPE_DOWNLOAD, &id, &job.p);
    if (FAILED(hr)) throw std::runtime_error(hr_text(hr));
    // BITS takes a full local path, so a relative destination is made absolute against the current
    // directory.
    std::wstring remote = widen(url), local = fs::absolute(destination).wstring();
    hr = job->AddFile(remote.c_str(), local.c_str());
    if (SUCCEEDED(hr)) hr = job->Resume();
    // If AddFile or Resume fails, the job is cancelled so that it does not stay in the BITS queue.
    if (FAILED(hr)) {
        job->Cancel();
        throw std::runtime_error(hr_text(hr));
    }
    // waited counts only the 100 ms sleeps, so the kWebTimeoutMs cutoff is reached after 9,000
    // polls.
    for (DWORD waited = 0;; waited += 100) {
        BG_JOB_STATE state{};
        job->GetState(&state);
        if (state == BG_JOB_STATE_TRANSFERRED) break;
        BG_JOB_PROGRESS progress{};
        try {
            if (SUCCEEDED(job->GetProgress(&progress))) {
                // When the total size is known, it is checked first, so an oversized file is
                // refused before most of it arrives.
                if (progress.BytesTotal != BG_SIZE_UNKNOWN) limits.check(progress.BytesTotal);
                limits.check(progress.BytesTransferred);
            } else {
                limits.check(0);
            }
        } catch (const LimitExceeded&) {
            job->Cancel();  // also removes BITS's partial file
            throw;
        }
        // Any error state, or the poll cap, ends the job. The message starts as the numeric state
        // and is replaced by the system text of the job's own error code when BITS reports one.
        if (state == BG_JOB_STATE_ERROR || state == BG_JOB_STATE_TRANSIENT_ERROR || waited >= kWebTimeoutMs) {
            std::string why = "estado " + std::to_string(static_cast<int>(state));
            Com<IBackgroundCopyError> error;
            if (SUCCEEDED(job->GetError(&error.p))) {
                BG_ERROR_CONTEXT ctx{};
                HRESULT code = S_OK;
                if (SUCCEEDED(error->GetError(&ctx, &code))) why = hr_text(code);
            }
            job->Cancel();
            throw std::runtime_error(why);
        }
        Sleep(100);
    }
    // BITS keeps the data in a temporary file until Complete, so the destination exists only after
    // this call.
    hr = job->Complete();
    if (FAILED(hr)) throw std::runtime_error(hr_text(hr));
}

// session is declared before request, so request is closed first when both go out of scope.
struct Inet {
    HINTERNET h = nullptr;
    ~Inet() {
        if (h) InternetCloseHandle(h);
    }
};

// GetLastError must be read right after the failing call. Codes in WinINet's own range are
// reported by number, and others go through system_message.
std::string inet_error() {
    DWORD code = GetLastError();
    return code >= INTERNET_ERROR_BASE && code <= INTERNET_ERROR_LAST ? "erro WinINet " + std::to_string(code)
                                                                       : system_message(code);
}

void web_download(const std::string& url, const fs::path& destination, const Limits& limits) {
    Inet session, request;
    session.h = InternetOpenW(L"ZELVO Stream Player Installer", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session.h) throw std::runtime_error(inet_error());
    // The timeout is taken once from the time left at the start and is not refreshed while
    // reading.
    DWORD timeout = limits.remaining_ms();
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT})
        InternetSetOptionW(session.h, option, &timeout, sizeof timeout);
    // RELOAD with NO_CACHE_WRITE fetches from the server and keeps no copy in the cache.
    request.h = InternetOpenUrlW(session.h, widen(url).c_str(), nullptr, 0,
                                 INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI, 0);
    if (!request.h) throw std::runtime_error(inet_error());
    DWORD status = 0, len = sizeof status;
    // The status is judged only when the query succeeds. Any 4xx or 5xx status stops the download
    // before the file is created.
    if (HttpQueryInfoW(request.h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &len, nullptr) &&
        status >= 400)
        throw std::runtime_error("HTTP " + std::to_string(status));
    wchar_t length[32];
    DWORD length_size = sizeof length;
    // An advertised Content-Length above the bound is refused before the destination is opened. A
    // header that does not parse as a number reads as 0 and passes.
    if (HttpQueryInfoW(request.h, HTTP_QUERY_CONTENT_LENGTH, length, &length_size, nullptr))
        limits.check(std::wcstoull(length, nullptr, 10));
    HANDLE out = CreateFileW(destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) throw std::runtime_error("open " + u8(destination) + ": " + system_message(GetLastError()));
    std::string error;
    // The limit breach is held here rather than thrown, so the handle is closed and the partial
    // file removed first.
    std::optional<LimitExceeded> exceeded;
    char buf[64 * 1024];
    uint64_t total = 0;
    for (;;) {
        DWORD got = 0, written = 0;
        if (!InternetReadFile(request.h, buf, sizeof buf, &got)) {
            error = inet_error();
            break;
        }
        if (got == 0) break;
        // The count includes this chunk before it is written, so a chunk that crosses the bound
        // never reaches the file.
        total += got;
        try {
            limits.check(total);
        } catch (const LimitExceeded& e) {
            exceeded = e;
            break;
        }
        if (!WriteFile(out, buf, got, &written, nullptr) || written != got) {
            error = "write " + u8(destination) + ": " + system_message(GetLastError());
            break;
        }
    }
    CloseHandle(out);
    // Any failure leaves no partial file behind.
    if (exceeded || !error.empty()) delete_quietly(destination);
    if (exceeded) throw *exceeded;
    if (!error.empty()) throw std::runtime_error(error);
}

// Reports failure by returning false rather than throwing; a curl.exe not found on the search path
// also gives false.
bool curl_download(const std::string& url, const fs::path& destination, const Limits& limits) {
    auto curl = find_on_path(L"curl.exe");
    if (!curl) return false;
    // --max-time rounds the time left down to seconds and adds one. For example, 45,500 ms gives
    // 46 s, and a passed deadline, where remaining_ms is 1, gives 1 s.
    std::vector<std::string> args = {"-L", "--fail", "--retry", "5", "--retry-delay", "3", "--connect-timeout", "30",
                                     "--max-filesize", std::to_string(limits.max_bytes), "--max-time",
                                     std::to_string(limits.remaining_ms() / 1000 + 1), "-o", u8(destination), url};
    bool ok = false;
    try {
        // A launch error is swallowed, and any nonzero exit code counts as failure.
        ok = run_waiting(*curl, args) == 0;
    } catch (const std::exception&) {
    }
    if (!ok) delete_quietly(destination);
    return ok;
}

}  // namespace

// The deadline is fixed once, before the first method, and covers all three.
bool network_download(const std::string& url, const fs::path& destination, uint64_t max_bytes) {
    ULONGLONG deadline_ms = kDownloadDeadlineMs;
    if (std::string ms = ZELVO_TEST_SWITCH("ZELVO_ENGINE_TEST_DOWNLOAD_MS"); !ms.empty()) deadline_ms = std::stoull(ms);
    Limits limits{max_bytes, GetTickCount64() + deadline_ms};
    // A limit breach ends the whole download: no later method is tried, the file is removed and
    // the reason is logged twice.
    auto cut = [&](const char* method, const LimitExceeded& e) {
        delete_quietly(destination);
        log(method + std::string(e.what()));
        log(text::kDownloadCut + std::string(e.what()));
        return false;
    };
    try {
        bits_download(url, destination, limits);
        return true;
    } catch (const LimitExceeded& e) {
        return cut(text::kBitsFailed, e);
    } catch (const std::exception& e) {
        log(text::kBitsFailed + std::string(e.what()));
    }
    try {
        web_download(url, destination, limits);
        return true;
    } catch (const LimitExceeded& e) {
        return cut(text::kWebFailed, e);
    } catch (const std::exception& e) {
        log(text::kWebFailed + std::string(e.what()));
    }
    // curl gets whatever time is left, and its result is the result of the download.
    return curl_download(url, destination, limits);
}

}  // namespace zelvo::install::engine
