/*
 * Loads channel logos off the GUI thread and keeps them as pixmaps. get() answers from known_, or
 * marks the reference in fetching_ and queues a worker on the private pool that runs load(). load
 * tries a data: URL, a local path, the disk cache and then an HTTP fetch, and each path ends in
 * decode_logo. The worker's result or error comes back to arrived() on the store's thread, which
 * records a pixmap or a remembered failure and emits ready(). close() sets closed_ so later
 * arrivals are dropped, then cancels the shared token and waits for the pool.
 */
#include "features/guide_tv/logo_store.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <filesystem>

#include "core/app_log.h"
#include "core/epg/epg_fetch.h"
#include "core/list_text.h"
#include "core/pytext.h"
#include "core/redact.h"
#include "core/workers.h"

namespace zelvo::guide_ui {
namespace {

// 8 << 20 is 8 MiB; the same cap bounds disk reads and HTTP bodies.
constexpr std::int64_t kLogoMaxBytes = 8LL << 20;

// The bound holds while reading: a larger file is never read in.
QByteArray read_capped(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly) || f.size() > kLogoMaxBytes) return {};
    // Reading one byte past the cap and keeping only the first kLogoMaxBytes keeps the result
    // bounded even if the file grew after the size check.
    return f.read(kLogoMaxBytes + 1).left(static_cast<qsizetype>(kLogoMaxBytes));
}

QByteArray fetch(const std::string& url, const http::CancelToken* cancel) {
    http::Request req;
    req.url = url;
    req.headers = {{"User-Agent", epg::EPG_HTTP_PROFILES[1].user_agent}, {"Accept", "image/*,*/*;q=0.8"}};
    req.connect_timeout = std::chrono::seconds(12);
    req.read_timeout = std::chrono::seconds(12);
    // All three timeouts are 12 seconds, so a stalled transfer holds one of the pool's slots for a
    // bounded time.
    req.total_timeout = std::chrono::seconds(12);
    req.max_bytes = kLogoMaxBytes;
    // Any throw here reaches load(), which logs it and returns a null image.
    const http::Response resp = http::shared_client().fetch(req, cancel);  // status >= 400 throws
    if (resp.body.empty()) return {};
    try {
        // A failed cache write is only logged, so the logo still shows; the next guide simply
        // fetches it again.
        list_text::write_file_atomic(logos::cache_path(url), resp.body);
    } catch (...) {
        swallowed("guia: gravar logo no cache");
    }
    return QByteArray(resp.body.data(), static_cast<qsizetype>(resp.body.size()));
}

// Runs on the logo pool: every source of a logo, ending in a scaled image or a null one.
QImage load(const std::string& url, const logos::Origin& origin, const http::CancelToken* cancel) {
    // data: URLs are decoded in place and never touch the disk cache.
    if (pytext::starts_with_ascii_ci(url, "data:")) {
        const auto bytes = logos::data_image_bytes(url);
        return bytes ? decode_logo(QByteArray::fromStdString(*bytes)) : QImage();
    }
    // A non-HTTP reference is resolved against the origin; no path gives a null image.
    if (!logos::is_http(url)) {
        const auto path = logos::local_path(url, origin);
        return path ? decode_logo(read_capped(*path)) : QImage();
    }
    const std::string cache = logos::cache_path(url);
    std::error_code ec;
    // The error_code overload never throws; an unreadable cache counts as absent.
    if (std::filesystem::exists(cache, ec)) {
        QImage image = decode_logo(read_capped(cache));
        if (!image.isNull()) return image;
        // A cached file that no longer decodes is deleted so this load, and later ones, fall
        // through to a fresh fetch.
        std::filesystem::remove(cache, ec);
    }
    try {
        return decode_logo(fetch(url, cancel));
    } catch (const std::exception& e) {
        app_log::debug("Guia: logo nao carregado: " + redact_text(e.what()));
        return {};
    }
}

}  // namespace

// Empty input returns null before any reader is built.
QImage decode_logo(const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull()) return {};
    // KeepAspectRatio fits inside the box: a 200 × 100 image scales by min(88/200, 60/100) = 0.44
    // to 88 × 44.
    return image.scaled(LogoStore::kWidth, LogoStore::kHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

LogoStore::LogoStore(logos::Origin origin, QObject* parent)
    : QObject(parent), origin_(std::move(origin)), cancel_(std::make_shared<http::CancelToken>()) {
    pool_.setMaxThreadCount(kMaxFetches);
    pool_.setObjectName(QStringLiteral("guide-logos"));
}

LogoStore::~LogoStore() { close(); }

void LogoStore::close() {
    // Idempotent, so the destructor's call after an explicit close does nothing.
    if (closed_) return;
    closed_ = true;
    cancel_->cancel();
    // The token is cancelled first so running loads end quickly; clear() drops tasks not yet
    // started and waitForDone() blocks for the rest.
    pool_.clear();
    pool_.waitForDone();
    fetching_.clear();
}

const QPixmap* LogoStore::get(const std::string& reference) {
    if (reference.empty()) return nullptr;
    // A stored nullopt is a remembered failure and answers null without a retry.
    if (const auto it = known_.find(reference); it != known_.end()) return it->second ? &*it->second : nullptr;
    // A reference already loading starts no second task, and a closed store starts none.
    if (closed_ || fetching_.count(reference)) return nullptr;
    const std::string url = logos::resolve(reference, origin_);
    // An unresolvable reference is remembered as a failure without spending a task.
    if (url.empty()) {
        known_.emplace(reference, std::nullopt);
        return nullptr;
    }
    fetching_.insert(reference);
    // The worker holds its own reference to the token.
    auto cancel = cancel_;
    auto* task = new FunctionWorker([url, origin = origin_, cancel] {
        // A task that starts after cancellation skips loading entirely.
        if (cancel->cancelled()) return QVariant();
        return QVariant::fromValue(load(url, origin, cancel.get()));
    });
    // The store is the context: a report after it is gone goes nowhere.
    connect(task->signal_object(), &WorkerSignals::result, this,
            [this, reference](const QVariant& v) { arrived(reference, v.value<QImage>()); });
    // A worker error is treated as a failed load, so the reference leaves fetching_ instead of
    // staying pending.
    connect(task->signal_object(), &WorkerSignals::error, this,
            [this, reference](const QString&) { arrived(reference, QImage()); });
    task->start(&pool_);
    // Callers learn of the result through ready() and call get() again.
    return nullptr;
}

void LogoStore::arrived(const std::string& reference, const QImage& image) {
    // After close, fetching_ is already empty and nothing is recorded.
    if (closed_) return;
    fetching_.erase(reference);
    if (image.isNull())
        known_[reference] = std::nullopt;
    else
        known_[reference] = QPixmap::fromImage(image);
    // Emitted for failures too, so a waiting painter repaints either way.
    emit ready();
}

}  // namespace zelvo::guide_ui
