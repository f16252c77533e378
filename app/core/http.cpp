/*
 * Runs one HTTP transfer per call on a private libcurl easy handle that is driven through its own
 * multi handle, so the loop can check cancellation, shutdown and idle time between short polls.
 * Client::fetch collects the body into a string, and Client::stream hands each piece to the
 * caller's hooks; both go through perform. libcurl calls on_header and on_write with a Transfer,
 * which gathers headers, counts bytes and records in a Stop value why the transfer ended early.
 * After the loop, perform turns that value, or libcurl's own result code, into an HttpError. The
 * headers hook runs once: on the first body byte, or after the transfer if there was no body.
 */
#include "core/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "core/redact.h"
#include "core/shutdown.h"

namespace zelvo::http {

namespace {

using Clock = std::chrono::steady_clock;

// Lower-cases ASCII letters; each char goes through unsigned char so that bytes above 127 do not
// reach tolower as negative values.
std::string lower(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Strips only spaces and tabs at the front, but also CR and LF at the back, because libcurl hands
// header lines over with their line ending still attached.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Why the loop or a callback ended the transfer; None means libcurl finished or failed on its own.
enum class Stop { None, TooLarge, Cancelled, Timeout, StatusError, CallbackStop, CallbackError };

// Per-call state that libcurl callbacks reach through their user pointer; it lives on perform's
// stack, and callbacks only run inside curl_multi_perform calls made from that same frame.
struct Transfer {
    CURL* easy = nullptr;
    const Request* req = nullptr;
    const HeadersFn* on_headers = nullptr;
    const ChunkFn* on_chunk = nullptr;
    std::string* body = nullptr;
    Response resp;
    // Set on the first deliver_headers call so that the status check and the headers hook run only
    // once.
    bool headers_delivered = false;
    bool headers_complete = false;  // the blank line after the final response's headers
    // Body bytes as libcurl hands them to on_write (decoded when decoding is on), compared against
    // max_bytes.
    std::int64_t received = 0;
    // Each header line or body piece moves this forward; the read timeout is measured from it.
    Clock::time_point last_activity = Clock::now();
    // Until the connection is up, the connect deadline applies instead of the read timeout.
    bool saw_connect = false;
    Stop stop = Stop::None;
    // Exception thrown by a hook, held here so that it is not thrown through libcurl's frames;
    // perform rethrows it once the handle is out of the multi handle.
    std::exception_ptr callback_error;

    // Fills status, url and length of the response whose body is starting; runs the headers hook.
    bool deliver_headers() {
        // Later calls return true without rechecking anything; perform has already thrown for any
        // stop recorded by an earlier call.
        if (headers_delivered) return true;
        headers_delivered = true;
        // Read when the body starts, so after redirects the status, URL and length belong to the
        // final response.
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &resp.status);
        char* eff = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &eff);
        if (eff) resp.url = eff;
        // libcurl reports -1 when no length was announced, which leaves content_length empty.
        curl_off_t len = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
        if (len >= 0) resp.content_length = len;
        // Checked before the hook, so with throw_on_http_error the hook never sees a status of 400
        // or more.
        if (req->throw_on_http_error && resp.status >= 400) {
            stop = Stop::StatusError;
            return false;
        }
        if (on_headers && *on_headers) {
            try {
                if (!(*on_headers)(resp)) {
                    stop = Stop::CallbackStop;
                    return false;
                }
            } catch (...) {
                callback_error = std::current_exception();
                stop = Stop::CallbackError;
                return false;
            }
        }
        return true;
    }
};

// libcurl calls this for every header line, including status lines and the blank line after each
// block; returning the full size lets the transfer go on.
size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    t->last_activity = Clock::now();
    // A status line starts a new block, so only the last block survives: for a 302 followed by a
    // 200, only the 200's headers remain.
    if (line.rfind("HTTP/", 0) == 0) {
        t->resp.headers.clear();  // a new response (redirect, 100-continue): start over
        t->headers_complete = false;
        return size * n;
    }
    // perform checks this flag after the loop to tell a complete header block from a reply cut in
    // the middle of its headers.
    if (trim(line).empty()) {
        t->headers_complete = true;
        return size * n;
    }
    // Lines without a colon are dropped; names are lower-cased and values trimmed, and repeated
    // names are kept in arrival order.
    size_t colon = line.find(':');
    if (colon != std::string_view::npos)
        t->resp.headers.emplace_back(lower(trim(line.substr(0, colon))),
                                     std::string(trim(line.substr(colon + 1))));
    return size * n;
}

// Returning less than the bytes given makes libcurl abort the transfer; stop keeps the real
// reason, and perform reports it ahead of libcurl's write error.
size_t on_write(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t bytes = size * n;
    t->last_activity = Clock::now();
    // The first body byte triggers the status check and the headers hook; if either stops the
    // transfer, that byte is never counted or delivered.
    if (!t->deliver_headers()) return 0;
    t->received += static_cast<std::int64_t>(bytes);
    // With max_bytes 100 and pieces of 60 and 60, received reaches 120 on the second piece, so
    // that piece is refused after the first was already passed on.
    if (t->req->max_bytes > 0 && t->received > t->req->max_bytes) {
        t->stop = Stop::TooLarge;
        return 0;
    }
    std::string_view piece(data, bytes);
    // fetch supplies a string and no hooks; stream supplies hooks and no string.
    if (t->body) {
        t->body->append(piece);
        return bytes;
    }
    if (t->on_chunk && *t->on_chunk) {
        try {
            if (!(*t->on_chunk)(piece)) {
                t->stop = Stop::CallbackStop;
                return 0;
            }
        } catch (...) {
            t->callback_error = std::current_exception();
            t->stop = Stop::CallbackError;
            return 0;
        }
    }
    return bytes;
}

// Deleters that let unique_ptr release libcurl handles and header lists on every exit path, throws
// included.
struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
    void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

// curl_global_init is run once per process; call_once makes concurrent first calls wait for it.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Maps a libcurl result code to an HttpError kind. The URL is redacted, and so is libcurl's
// error-buffer text, which takes the place of the generic strerror text when present; timeout and
// size messages leave out the detail.
[[noreturn]] void raise_curl(CURLcode rc, const Request& req, const char* detail) {
    std::string where = redact_url(req.url);
    std::string text = detail && *detail ? redact_text(detail) : curl_easy_strerror(rc);
    switch (rc) {
        case CURLE_OPERATION_TIMEDOUT:
            throw HttpError(HttpError::Kind::Timeout, "Tempo esgotado: " + where);
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            throw HttpError(HttpError::Kind::Connect, "Falha de conexao: " + where + " (" + text + ")");
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_URL_MALFORMAT:
            throw HttpError(HttpError::Kind::Protocol, "Endereco recusado: " + where + " (" + text + ")");
        case CURLE_FILESIZE_EXCEEDED:
            throw HttpError(HttpError::Kind::TooLarge, "Resposta grande demais: " + where);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
            throw HttpError(HttpError::Kind::Tls, "Falha de seguranca (TLS): " + where + " (" + text + ")");
        default:
            throw HttpError(HttpError::Kind::Network, "Falha de rede: " + where + " (" + text + ")");
    }
}

// Exactly one of body and on_chunk is expected to be set: fetch passes a string, stream passes
// hooks.
Response perform(const ClientOptions& opts, const Request& req, const HeadersFn* on_headers,
                 const ChunkFn* on_chunk, std::string* body, const CancelToken* cancel) {
    global_init();
    // Closing the player cancels every transfer, whether or not its caller passed a token.
    auto cancelled = [cancel] { return (cancel && cancel->cancelled()) || shutdown::requested(); };
    // A transfer already cancelled before it starts never opens a connection.
    if (cancelled()) throw HttpError(HttpError::Kind::Cancelled, "Transferencia cancelada");
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) throw HttpError(HttpError::Kind::Network, "Falha de rede: sem cliente HTTP");
    Transfer t;
    t.easy = easy.get();
    t.req = &req;
    t.on_headers = on_headers;
    t.on_chunk = on_chunk;
    t.body = body;
    // libcurl writes its detailed message here; the buffer has to stay alive until the handle is
    // done, which it does because it sits in this frame.
    char errbuf[CURL_ERROR_SIZE] = {0};

    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
    // Keeps libcurl from using signals for its timeouts, which matters when transfers run on
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
    // The same list limits the first URL and every redirect, so an http redirect under https_only
    // fails as CURLE_UNSUPPORTED_PROTOCOL, which is reported as Kind::Protocol.
    const char* protocols = req.https_only ? "https" : "http,https";
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, req.follow_redirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(req.max_redirects));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.count()));
    // A total of 0 sets no overall deadline, leaving only the connect and idle limits.
    if (req.total_timeout.count() > 0)
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(req.total_timeout.count()));
    // Lets libcurl refuse a reply whose announced length is already too big; on_write's counter
    // catches replies that announce nothing.
    if (req.max_bytes > 0)
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.max_bytes));
    if (!opts.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, opts.user_agent.c_str());
    if (!opts.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, opts.ca_file.c_str());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

    std::string accept_encoding;  // "" asks for every encoding libcurl can decode
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    // A caller's Accept-Encoding is taken out of the header list and given to libcurl instead, so
    // it is both sent and decoded.
    for (const auto& [name, value] : req.headers) {
        if (req.decode_content && lower(name) == "accept-encoding") {
            accept_encoding = value;  // sent as given, and still decoded
            continue;
        }
        std::string line = name + ": " + value;
        // The list is handed to curl_slist_append and owned again from its result, since the
        // append can return a new head.
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    // libcurl keeps only a pointer to the list, which stays alive until perform returns.
    if (headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    if (req.decode_content) {
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, accept_encoding.c_str());
    } else {
        curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    }
    // HEAD asks for no body; any other method other than GET sends req.body, which libcurl reads
    // in place, so req must outlive the call (it does, as a reference parameter).
    if (req.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (req.method != "GET") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, req.body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    }

    // Driving one handle through a multi handle and polling for at most 50 ms at a time lets
    // cancellation be seen within about that long.
    curl_multi_add_handle(multi.get(), e);
    int running = 1;
    auto started = Clock::now();
    while (true) {
        curl_multi_perform(multi.get(), &running);
        // Stop as soon as libcurl is done or a callback has recorded a reason to stop.
        if (!running || t.stop != Stop::None) break;
        if (cancelled()) {
            t.stop = Stop::Cancelled;
            break;
        }
        // The connect time stays 0 until the connection is up; at that point the idle clock starts
        // again from now, or from a later callback time if there is one.
        if (!t.saw_connect) {
            curl_off_t connect_us = 0;
            curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connect_us);
            if (connect_us > 0) {
                t.saw_connect = true;
                t.last_activity = std::max(t.last_activity, Clock::now());
            }
        }
        auto now = Clock::now();
        // With a 30 s read_timeout, 30 s after connecting without any header line or body piece
        // ends the transfer as Timeout.
        if (t.saw_connect && now - t.last_activity > req.read_timeout) {
            t.stop = Stop::Timeout;
            break;
        }
        // This watchdog fires one second after libcurl's own connect timeout, so libcurl normally
        // reports the connect timeout first.
        if (!t.saw_connect && now - started > req.connect_timeout + std::chrono::seconds(1)) {
            t.stop = Stop::Timeout;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
    }
    // The result code is only used when libcurl finished; after an early break it is ignored.
    CURLcode rc = CURLE_OK;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
        if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
    // Captured before the handle is removed; after an early break, running can still be 1.
    bool finished = !running;
    curl_multi_remove_handle(multi.get(), e);

    // An early stop decides the error before libcurl's result code, which for callback stops is
    // only a write error.
    switch (t.stop) {
        case Stop::Cancelled:
            throw HttpError(HttpError::Kind::Cancelled, "Transferencia cancelada");
        case Stop::CallbackStop:
            throw HttpError(HttpError::Kind::Cancelled, "Transferencia interrompida");
        case Stop::CallbackError:
            std::rethrow_exception(t.callback_error);
        case Stop::Timeout:
            throw HttpError(HttpError::Kind::Timeout, "Tempo esgotado: " + redact_url(req.url));
        case Stop::TooLarge:
            throw HttpError(HttpError::Kind::TooLarge, "Resposta grande demais: " + redact_url(req.url));
        case Stop::StatusError:
            throw HttpError(HttpError::Kind::Status, "HTTP " + std::to_string(t.resp.status),
                            t.resp.status);
        case Stop::None:
            break;
    }
    if (finished && rc != CURLE_OK) raise_curl(rc, req, errbuf);
    // libcurl reports a reply cut inside its headers as success.
    if (!t.headers_complete)
        throw HttpError(HttpError::Kind::Network, "Falha de rede: " + redact_url(req.url) + " (resposta incompleta)");
    // Replies with no body (HEAD, 204, empty) never reach on_write, so the status check and
    // headers hook run here; when they refuse, stop says why.
    if (!t.deliver_headers()) {  // no body at all: the status still counts
        if (t.stop == Stop::StatusError)
            throw HttpError(HttpError::Kind::Status, "HTTP " + std::to_string(t.resp.status),
                            t.resp.status);
        if (t.stop == Stop::CallbackError) std::rethrow_exception(t.callback_error);
        throw HttpError(HttpError::Kind::Cancelled, "Transferencia interrompida");
    }
    return std::move(t.resp);
}

}  // namespace

// Values outside the enum fall through to "HttpError".
const char* kind_name(HttpError::Kind kind) {
    using K = HttpError::Kind;
    switch (kind) {
        case K::Network: return "NetworkError";
        case K::Connect: return "ConnectError";
        case K::Timeout: return "Timeout";
        case K::TooLarge: return "TooLarge";
        case K::Cancelled: return "Cancelled";
        case K::Protocol: return "ProtocolError";
        case K::Status: return "HTTPStatusError";
        case K::Tls: return "SSLError";
    }
    return "HttpError";
}

// Linear search over the stored names, which are already lower-case, so the argument must be
// lower-case too; the first match wins, and a missing header returns an empty string, the same as
// an empty value.
std::string Response::header(std::string_view lower_name) const {
    for (const auto& [k, v] : headers)
        if (k == lower_name) return v;
    return {};
}

// Runs curl_global_init now, so a client built at startup pays that cost before its first
// transfer.
Client::Client(ClientOptions options) : options_(std::move(options)) { global_init(); }

// The body is gathered in a local string and moved into the response only after perform succeeds.
Response Client::fetch(const Request& request, const CancelToken* cancel) const {
    std::string body;
    Response r = perform(options_, request, nullptr, nullptr, &body, cancel);
    r.body = std::move(body);
    return r;
}

// The returned Response carries status, URL and headers but no body, since every piece went to
// on_chunk.
Response Client::stream(const Request& request, const HeadersFn& on_headers, const ChunkFn& on_chunk,
                        const CancelToken* cancel) const {
    return perform(options_, request, &on_headers, &on_chunk, nullptr, cancel);
}

// Built on first use with default options; C++ makes that first construction thread-safe.
Client& shared_client() {
    static Client client;
    return client;
}

}  // namespace zelvo::http
