// The channel logo of the info row: resolution, the logo_cache folder and the background download.
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "core/app_log.h"
#include "core/http.h"
#include "core/list_text.h"
#include "core/logos.h"
#include "core/playlist_store.h"
#include "core/settings_store.h"
#include "core/workers.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/window_host.h"

namespace zelvo {
namespace {

// 8 << 20 is 8,388,608 bytes (8 MiB). The same bound caps reads of cached or local files and the
// size of a download.
constexpr std::int64_t kLogoMaxBytes = 8LL << 20;

bool starts_ci(const std::string& s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

bool is_http(const std::string& s) { return starts_ci(s, "http://") || starts_ci(s, "https://"); }

QByteArray read_bytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    // A file that cannot be opened, or one larger than the cap, gives empty bytes. Those then fail
    // to decode in _show_logo_bytes, so the placeholder stays.
    if (!f.open(QIODevice::ReadOnly) || f.size() > kLogoMaxBytes) return {};
    return f.readAll();
}

// Downloads on a pool thread; the 8 MiB bound is the transfer's own cap, so nothing larger is held.
QByteArray download_logo(const std::string& url, const std::string& cache_path) {
    http::Request req;
    req.url = url;
    const QUrl parsed(QString::fromStdString(url));
    req.headers = {
        {"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/154.0 Safari/537.36"},
        {"Accept", "image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8"},
        {"Cache-Control", "no-cache"},
        {"Referer", (parsed.scheme() + QStringLiteral("://") + parsed.host() + QStringLiteral("/")).toStdString()}};
    req.connect_timeout = std::chrono::seconds(5);
    req.read_timeout = std::chrono::seconds(15);
    req.total_timeout = std::chrono::seconds(60);
    req.max_bytes = kLogoMaxBytes;
    http::Response resp;
    try {
        resp = http::shared_client().fetch(req);
    } catch (const http::HttpError& e) {
        // Only the too-large case gets its own message. Every other HttpError is rethrown
        // unchanged.
        if (e.kind() == http::HttpError::Kind::TooLarge) throw std::runtime_error("Logo maior que 8 MB.");
        throw;
    }
    if (resp.body.empty()) throw std::runtime_error("Logo vazio.");
    // A failed cache write is logged and ignored. The downloaded bytes are still returned, so the
    // logo shows this time and is fetched again next time.
    try {
        list_text::write_file_atomic(cache_path, resp.body);
    } catch (...) {
        swallowed("logo_cache: gravar");
    }
    return QByteArray(resp.body.data(), static_cast<qsizetype>(resp.body.size()));
}

}  // namespace

std::string MainWindow::_logo_cache_path(const std::string& resolved_url) { return logos::cache_path(resolved_url); }

logos::Origin WindowHost::logo_origin_of(const MainWindow& w) {
    logos::Origin origin;
    // When no saved list matches the active id, list_url stays empty.
    if (const auto* e = w.playlist_store_->find(w.settings_->active_playlist_id())) origin.list_url = e->url;
    origin.playing_url = w.current_url;
    origin.list_is_local_file = w._list_is_local_file;
    return origin;
}

std::string MainWindow::_resolve_logo_url(const std::string& logo) const {
    return logos::resolve(logo, WindowHost::logo_origin_of(*this));
}

void MainWindow::_set_logo_placeholder() {
    if (!logo_label) return;
    logo_label->setPixmap(QPixmap());
    logo_label->setText(_t(QStringLiteral("TELA PRINCIPAL")));
    logo_label->setStyleSheet(QStringLiteral(
        "font-size: 10px; font-weight: 900; color: #78CFF1; background: #050A0F; letter-spacing: 0.5px;"));
}

void MainWindow::_show_logo_bytes(const QByteArray& bytes) {
    QPixmap pix;
    // Bytes that do not decode leave the label as it was, which is normally the placeholder that
    // _load_logo set.
    if (!pix.loadFromData(bytes)) return;
    // The label's size is reduced by 8 px in width and 6 px in height, and never below 1. For
    // example, an 80x50 label gives a 72x44 box.
    const QSize box(std::max(1, logo_label->width() - 8), std::max(1, logo_label->height() - 6));
    logo_label->setText(QString());
    logo_label->setStyleSheet(QStringLiteral("background: transparent;"));
    logo_label->setPixmap(pix.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void MainWindow::_load_logo(const std::string& logo) {
    // The placeholder goes up first so that the previous channel's logo never lingers while this
    // one resolves or downloads.
    _set_logo_placeholder();
    // Raising the token makes any earlier download's result or error stale when it arrives.
    const auto token = ++job_tokens.logo;
    const std::string url = _resolve_logo_url(logo);
    if (url.empty()) return;
    // Inline data: images are decoded directly and never cached.
    if (starts_ci(url, "data:")) {
        if (const auto bytes = logos::data_image_bytes(url)) _show_logo_bytes(QByteArray::fromStdString(*bytes));
        return;
    }
    // Addresses that are neither data: nor http(s) are treated as local paths, resolved against
    // the list's origin. If no path comes back, nothing is shown.
    if (!is_http(url)) {
        if (const auto path = logos::local_path(url, WindowHost::logo_origin_of(*this))) _show_logo_bytes(read_bytes(*path));
        return;
    }
    const std::string cache = _logo_cache_path(url);
    // A cached file is decoded once to check it. A corrupt entry is deleted, with errors ignored,
    // and the code falls through to a fresh download.
    if (std::filesystem::exists(cache)) {
        QPixmap pix;
        const auto bytes = read_bytes(cache);
        if (pix.loadFromData(bytes)) {
            _show_logo_bytes(bytes);
            return;
        }
        std::error_code ec;
        std::filesystem::remove(cache, ec);
    }
    // url and cache are captured by value because the task runs on a pool thread after this method
    // returns.
    auto* task = new FunctionWorker([url, cache] { return QVariant(download_logo(url, cache)); });
    _track_worker(task->signal_object());
    connect(task->signal_object(), &WorkerSignals::result, this, [this, token, cache](const QVariant& v) {
        // A result is dropped when a newer logo request has replaced it or the window is closing.
        if (token != job_tokens.logo || _closing) return;
        QPixmap pix;
        const auto bytes = v.toByteArray();
        // Bytes that do not decode also delete the cache file that download_logo wrote, so the
        // next attempt downloads again.
        if (!pix.loadFromData(bytes)) {
            std::error_code ec;
            std::filesystem::remove(cache, ec);
            return;
        }
        _show_logo_bytes(bytes);
    });
    connect(task->signal_object(), &WorkerSignals::error, this, [this, token](const QString&) {
        if (token == job_tokens.logo && !_closing) _set_logo_placeholder();
    });
    // Both handlers are connected before the task starts.
    task->start(thread_pool);
}

}  // namespace zelvo
