// The guide source a freshly loaded list names or implies, set and loaded unless the user chose one.
#include <fstream>

#include <QPointer>

#include "core/app_log.h"
#include "core/epg/epg_source.h"
#include "core/playlist_store.h"
#include "core/pytext.h"
#include "core/r32_core.h"
#include "core/redact.h"
#include "core/storage.h"
#include "features/features_r32/r32_manager.h"

namespace zelvo::r32 {

// Reads only the opening bytes of the cached list text for the guide detection. A missing file is
// thrown into the same catch as any other failure, so the caller always gets "" plus one log line
// instead of an exception.
std::string R32Manager::_cached_head(const QString& playlist_id) const {
    try {
        const auto path = storage::playlist_cache_path(playlist_id.toStdString());
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("lista em cache ausente ou ilegivel");
        // At most four bytes per character: enough for the head, never the whole file.
        std::string bytes(kHeaderChars * 4, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Shrinks to the bytes actually read: a 100-byte file leaves 100 bytes, not a buffer
        // padded with NULs.
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        // The fixed-size read can cut a multi-byte character in half at the end, so invalid UTF-8
        // is dropped before the head is taken.
        return std::string(m3u_head(pytext::drop_invalid_utf8(bytes)));
    } catch (...) {
        swallowed("cabecalho da lista em cache (EPG automatico)");
        return {};
    }
}

// Runs from detect_timer_ after a list is delivered. Every path, including the early returns and
// an exception, emits auto_epg_finished exactly once. started only means a load was requested, not
// that it succeeded.
void R32Manager::_auto_epg(const QString& playlist_id) {
    bool started = false;
    try {
        host::Guide* guide = suite_.guide;
        if (!guide || !settings_->epg_auto()) {
            emit auto_epg_finished(false);
            return;
        }
        const std::string current = std::string(pytext::strip(guide->source().toStdString()));
        // Compared normalised: the guide stores a detected get.php address as xmltv.php.
        const std::string current_norm = epg::normalize_epg_source(current);
        // An empty source, or one equal to the last automatic choice, may be replaced. Any other
        // source was set by the user and is left alone.
        if (!current.empty() && current_norm != epg::normalize_epg_source(settings_->epg_auto_source())) {
            emit auto_epg_finished(false);  // the user's own source is never replaced
            return;
        }
        const std::string head = _cached_head(playlist_id);
        std::string list_url;
        // Lists that are not saved have no entry, so list_url stays empty and detection relies on
        // the head and the provider.
        if (const auto* entry = host_.channels.playlists().find(playlist_id.toStdString())) list_url = entry->url;
        const nlohmann::ordered_json provider = suite_.provider ? suite_.provider() : nlohmann::ordered_json();
        const EpgSource found = detect_epg_source(head, list_url, provider);
        if (found.url.empty() || epg::normalize_epg_source(found.url) == current_norm) {
            // The detected source is already in place, so it loads only when no guide index exists
            // yet or it is empty. This avoids reloading a guide that is already there.
            if (!found.url.empty() && (!guide->index() || guide->index()->empty())) {
                guide->load();
                started = true;
            }
            emit auto_epg_finished(started);
            return;
        }
        guide->set_source(QString::fromStdString(found.url));
        settings_->set("epg_auto_source", found.url);
        save();
        app_log::info("EPG automatico configurado a partir de: " + found.description);
        osd(QStringLiteral("EPG automático encontrado (%1). Carregando guia...").arg(QString::fromStdString(found.description)),
            5000);
        // The load callbacks may run after this manager is gone. The success message goes through
        // the guarded pointer, and the failure callback touches nothing of the manager.
        QPointer<R32Manager> self(this);
        guide->load(
            [self](qint64 programs) {
                if (self) self->osd(QStringLiteral("EPG automático: %1 programas carregados.").arg(programs), 5000);
            },
            [](const QString& message) { app_log::warning("EPG automatico falhou: " + redact_text(message.toStdString())); });
        started = true;
    } catch (...) {
        // A throw after the load was requested still reports started as true, because the emit
        // below runs after the catch.
        app_log::log_exception(app_log::Level::Error, "Falha no EPG automatico", std::current_exception());
    }
    emit auto_epg_finished(started);
}

}  // namespace zelvo::r32
