/*
 * Loads poster pictures for catalogue cards in two stages. load resolves the logo to an address
 * and reads it on the shared pool from an inline data address, a local file or the disk cache.
 * Only an http address without a usable cached copy goes on to download, which fetches it on the
 * loader's own pool and writes the cache. Both stages end in show, which sets the icon only while
 * the card exists and the generation taken at load still matches.
 */
#include "features/catalog/poster_loader.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QUrl>
#include <filesystem>

#include "core/app_log.h"
#include "core/catalog/catalog.h"
#include "core/list_text.h"
#include "core/pytext.h"
#include "core/redact.h"
#include "core/workers.h"

namespace zelvo::catalog_ui {
namespace {

QByteArray read_capped(const std::string& path) {
    QFile f(QString::fromStdString(path));
    // Files above the poster cap are not read at all; the empty result decodes to a null image,
    // like an unreadable file.
    if (!f.open(QIODevice::ReadOnly) || f.size() > catalog::kPosterMaxBytes) return {};
    return f.readAll();
}

// What the shared pool found: an image, or that only a download can give one.
struct DiskResult {
    QImage image;
    bool needs_download = false;
};

// A null image with needs_download false means no poster: a bad data address, an unresolvable
// local path or undecodable bytes.
DiskResult from_disk(const std::string& url, const logos::Origin& origin) {
    if (pytext::starts_with_ascii_ci(url, "data:")) {
        const auto bytes = logos::data_image_bytes(url);
        if (!bytes) return {};
        return {decode_poster(QByteArray::fromStdString(*bytes)), false};
    }
    if (!logos::is_http(url)) {
        const auto path = logos::local_path(url, origin);
        if (!path) return {};
        return {decode_poster(read_capped(*path)), false};
    }
    const std::string cache = logos::cache_path(url);
    std::error_code ec;
    if (std::filesystem::exists(cache, ec)) {
        QImage image = decode_poster(read_capped(cache));
        if (!image.isNull()) return {image, false};
        std::filesystem::remove(cache, ec);  // a broken copy is fetched again
    }
    return {{}, true};
}

QImage fetch(const std::string& url, const http::CancelToken* cancel) {
    http::Request req;
    req.url = url;
    req.headers = {{"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/154.0"},
                   {"Accept", "image/avif,image/webp,image/apng,image/*,*/*;q=0.8"}};
    const QUrl parsed(QString::fromStdString(url));
    if (!parsed.scheme().isEmpty() && !parsed.host().isEmpty())
        req.headers.emplace_back("Referer", (parsed.scheme() + QStringLiteral("://") + parsed.host() + QStringLiteral("/")).toStdString());
    req.connect_timeout = std::chrono::seconds(5);
    req.read_timeout = std::chrono::seconds(12);
    // The cap holds while receiving: nothing larger is ever buffered.
    req.max_bytes = catalog::kPosterMaxBytes;
    http::Response resp;
    try {
        resp = http::shared_client().fetch(req, cancel);
    } catch (const http::HttpError& e) {
        // An oversized answer is reported like an empty one; other HTTP errors are rethrown
        // unchanged.
        if (e.kind() == http::HttpError::Kind::TooLarge) throw std::runtime_error("Poster inválido.");
        throw;
    }
    if (resp.body.empty()) throw std::runtime_error("Poster inválido.");
    // A failed cache write is only logged; the poster is still decoded from the received bytes.
    try {
        list_text::write_file_atomic(logos::cache_path(url), resp.body);
    } catch (...) {
        swallowed("catalogo: gravar poster no cache");
    }
    return decode_poster(QByteArray::fromStdString(resp.body));
}

}  // namespace

QImage decode_poster(const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Setting the scaled size before read lets the reader shrink while decoding; when no size is
    // known, the check after read scales the result instead. For a 148 × 184 box, 800 × 1200 fits
    // the height and comes out 122 × 184.
    const QSize full = reader.size();
    if (full.isValid() && !full.isEmpty())
        reader.setScaledSize(full.scaled(catalog::kPosterWidth, catalog::kPosterHeight, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) return {};
    if (image.width() > catalog::kPosterWidth || image.height() > catalog::kPosterHeight)
        image = image.scaled(catalog::kPosterWidth, catalog::kPosterHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

PosterLoader::PosterLoader(logos::Origin origin, QThreadPool* shared_pool, QObject* parent)
    : QObject(parent), origin_(std::move(origin)), shared_pool_(shared_pool),
      cancel_(std::make_shared<http::CancelToken>()) {
    transfers_pool_.setMaxThreadCount(4);
}

PosterLoader::~PosterLoader() {
    cancel_all();
    // Waiting is needed because download tasks use this object (transfers_), so none may still run
    // once it is gone.
    transfers_pool_.waitForDone();
}

void PosterLoader::cancel_all() {
    // Results carry the generation of their load, so bumping it makes load's handler or show drop
    // every result still pending.
    ++generation_;
    cancel_->cancel();
    // The old token stays cancelled for the tasks holding it; downloads started later get this
    // fresh one.
    cancel_ = std::make_shared<http::CancelToken>();
    transfers_pool_.clear();
}

void PosterLoader::load(QAbstractButton* card, const std::string& logo) {
    const std::string url = logos::resolve(logo, origin_);
    // A logo that resolves to no address, or a null card, starts nothing and is never counted in
    // loads_ended.
    if (url.empty() || !card) return;
    QPointer<QAbstractButton> guard(card);
    const auto generation = generation_;
    auto* task = new FunctionWorker([url, origin = origin_] {
        DiskResult r = from_disk(url, origin);
        return QVariant::fromValue(QVariantList{QVariant::fromValue(r.image), r.needs_download});
    });
    connect(task->signal_object(), &WorkerSignals::result, this, [this, guard, url, generation](const QVariant& v) {
        const auto parts = v.toList();
        // A stale or deleted card's result ends here without reaching download or show.
        if (parts.size() != 2 || generation != generation_ || !guard) return;
        if (parts[1].toBool()) {
            download(guard, url, generation);
            return;
        }
        ++ended_;
        show(guard, parts[0].value<QImage>(), generation);
    });
    task->start(shared_pool_ ? shared_pool_ : QThreadPool::globalInstance());
}

void PosterLoader::download(QPointer<QAbstractButton> card, const std::string& url, std::uint64_t generation) {
    // A copy of the current token, so a later cancel_all reaches tasks already queued or running.
    auto cancel = cancel_;
    auto* task = new FunctionWorker([this, url, cancel] {
        // A task reached after cancelling returns an empty value, whose image is null and ignored
        // by show.
        if (cancel->cancelled()) return QVariant();
        ++transfers_;
        return QVariant::fromValue(fetch(url, cancel.get()));
    });
    connect(task->signal_object(), &WorkerSignals::result, this,
            [this, card, generation](const QVariant& v) {
                ++ended_;
                show(card, v.value<QImage>(), generation);
            });
    // A failed download counts as ended too; its message is redacted before logging.
    connect(task->signal_object(), &WorkerSignals::error, this, [this](const QString& message) {
        ++ended_;
        app_log::debug("Poster nao carregado: " + redact_text(message.toStdString()));
    });
    task->start(&transfers_pool_);
}

void PosterLoader::show(const QPointer<QAbstractButton>& card, const QImage& image, std::uint64_t generation) {
    if (!card || generation != generation_ || image.isNull()) return;
    card->setIcon(QIcon(QPixmap::fromImage(image)));
    emit poster_shown(card.data());
}

}  // namespace zelvo::catalog_ui
