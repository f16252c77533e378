// The three download methods, tried in order: BITS, a plain web download through WinINet, curl.exe.
#include <windows.h>

// Defines the BITS class and interface ids here; no import library carries them.
#include <initguid.h>

#include <bits.h>
#include <wininet.h>

#include <stdexcept>

#include "installer/core/engine_text.h"
#include "installer/core/win_text.h"
#include "installer/engine/engine.h"

namespace zelvo::install::engine {

namespace text = engine_text;

namespace {

constexpr DWORD kWebTimeoutMs = 900'000;

std::string hr_text(HRESULT hr) { return system_message(static_cast<unsigned long>(hr)); }

template <class T>
struct Com {
    T* p = nullptr;
    ~Com() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
};

// One BITS job, waited for in the foreground; a transient error counts as a failure here.
void bits_download(const std::string& url, const fs::path& destination) {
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
    std::wstring remote = widen(url), local = fs::absolute(destination).wstring();
    hr = job->AddFile(remote.c_str(), local.c_str());
    if (SUCCEEDED(hr)) hr = job->Resume();
    if (FAILED(hr)) {
        job->Cancel();
        throw std::runtime_error(hr_text(hr));
    }
    for (DWORD waited = 0;; waited += 100) {
        BG_JOB_STATE state{};
        job->GetState(&state);
        if (state == BG_JOB_STATE_TRANSFERRED) break;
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
    hr = job->Complete();
    if (FAILED(hr)) throw std::runtime_error(hr_text(hr));
}

struct Inet {
    HINTERNET h = nullptr;
    ~Inet() {
        if (h) InternetCloseHandle(h);
    }
};

std::string inet_error() {
    DWORD code = GetLastError();
    return code >= INTERNET_ERROR_BASE && code <= INTERNET_ERROR_LAST ? "erro WinINet " + std::to_string(code)
                                                                       : system_message(code);
}

void web_download(const std::string& url, const fs::path& destination) {
    Inet session, request;
    session.h = InternetOpenW(L"ZELVO Stream Player Installer", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session.h) throw std::runtime_error(inet_error());
    DWORD timeout = kWebTimeoutMs;
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT})
        InternetSetOptionW(session.h, option, &timeout, sizeof timeout);
    request.h = InternetOpenUrlW(session.h, widen(url).c_str(), nullptr, 0,
                                 INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI, 0);
    if (!request.h) throw std::runtime_error(inet_error());
    DWORD status = 0, len = sizeof status;
    if (HttpQueryInfoW(request.h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &len, nullptr) &&
        status >= 400)
        throw std::runtime_error("HTTP " + std::to_string(status));
    HANDLE out = CreateFileW(destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) throw std::runtime_error("open " + u8(destination) + ": " + system_message(GetLastError()));
    std::string error;
    char buf[64 * 1024];
    for (;;) {
        DWORD got = 0, written = 0;
        if (!InternetReadFile(request.h, buf, sizeof buf, &got)) {
            error = inet_error();
            break;
        }
        if (got == 0) break;
        if (!WriteFile(out, buf, got, &written, nullptr) || written != got) {
            error = "write " + u8(destination) + ": " + system_message(GetLastError());
            break;
        }
    }
    CloseHandle(out);
    if (!error.empty()) {
        delete_quietly(destination);
        throw std::runtime_error(error);
    }
}

bool curl_download(const std::string& url, const fs::path& destination) {
    auto curl = find_on_path(L"curl.exe");
    if (!curl) return false;
    std::vector<std::string> args = {"-L", "--fail", "--retry", "5", "--retry-delay", "3", "--connect-timeout", "30",
                                     "-o", u8(destination), url};
    try {
        return run_waiting(*curl, args) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool network_download(const std::string& url, const fs::path& destination) {
    try {
        bits_download(url, destination);
        return true;
    } catch (const std::exception& e) {
        log(text::kBitsFailed + std::string(e.what()));
    }
    try {
        web_download(url, destination);
        return true;
    } catch (const std::exception& e) {
        log(text::kWebFailed + std::string(e.what()));
    }
    return curl_download(url, destination);
}

}  // namespace zelvo::install::engine
