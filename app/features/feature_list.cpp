/*
 * Owns the player's features, starts them in the order they were added and shuts them down in
 * reverse. install_features() builds that list and fixes both start and teardown order by the
 * order of adding. It wires callbacks between features mostly through QPointer, so such a callback
 * checks that its target still exists. A feature whose start() throws is logged, recorded, shut
 * down and removed, so shutdown_all() never reaches it.
 */
#include "features/feature_list.h"

#include <QPointer>
#include <QSystemTrayIcon>
#include <exception>

#include "core/app_log.h"
#include "core/storage.h"
#include "features/audio_fx/audio_fx_feature.h"
#include "features/backup/backup_feature.h"
#include "features/bluetooth/bluetooth_manager.h"
#include "features/cast/cast_manager.h"
#include "features/catalog/catalog_feature.h"
#include "features/complete_suite/complete_suite_manager.h"
#include "features/features_r32/r32_manager.h"
#include "features/features_r33/r33_manager.h"
#include "features/guide_tv/guide_tv_feature.h"
#include "features/multiview/multiview_feature.h"
#include "features/organizer/organizer_feature.h"
#include "features/pip/pip_feature.h"
#include "features/profiles/profiles_feature.h"
#include "features/provider/provider_feature.h"
#include "features/recordings/recordings_feature.h"
#include "features/remote_control/remote_operations.h"
#include "features/remote_control/remote_server.h"
#include "features/scheduler/scheduler.h"
#include "features/sonos/sonos_manager.h"
#include "ui/error_text.h"

namespace zelvo {

void FeatureList::add(std::unique_ptr<Feature> feature) {
    // Null features are ignored.
    if (feature) features_.push_back(std::move(feature));
}

void FeatureList::start_all() {
    // The iterator advances only after a successful start. A failed feature is erased, and erase()
    // returns the next one.
    for (auto it = features_.begin(); it != features_.end();) {
        try {
            (*it)->start();
            ++it;
        } catch (...) {
            app_log::log_exception(app_log::Level::Error, "Falha ao iniciar recurso " + (*it)->name().toStdString(),
                                   std::current_exception());
            start_failures_.push_back(
                {(*it)->name().toStdString(), describe_exception(std::current_exception())});
            // Shutdown is still attempted after a failed start, and an exception from it cannot
            // stop the loop.
            try {
                (*it)->shutdown();
            } catch (...) {
                swallowed("recurso que falhou ao iniciar");
            }
            it = features_.erase(it);
        }
    }
}

void FeatureList::shutdown_all() noexcept {
    // Runs at most once; later calls return at once.
    if (shut_down_) return;
    shut_down_ = true;
    // Reverse order: features added later, which may hold references into earlier ones, close
    // first.
    for (auto it = features_.rbegin(); it != features_.rend(); ++it) {
        try {
            app_log::debug("Encerrando recurso " + (*it)->name().toStdString());
            (*it)->shutdown();
        } catch (...) {
            // Recording and logging can throw too. The function is noexcept, so such failures are
            // dropped and the next feature still closes.
            try {
                shutdown_failures_.push_back(
                    {(*it)->name().toStdString(), describe_exception(std::current_exception())});
                app_log::log_exception(app_log::Level::Error, "Falha ao fechar: " + (*it)->name().toStdString(),
                                       std::current_exception());
            } catch (...) {
            }
        }
    }
}

std::unique_ptr<FeatureList> install_features(host::Host& host) {
    auto list = std::make_unique<FeatureList>();
    list->add(std::make_unique<CatalogFeature>(host));
    auto fx = std::make_unique<AudioFxFeature>(host.playback, host.channels, host.chrome, host.translator, host.events);
    // These raw pointers stay valid while the list owns the features. Bluetooth and the speakers
    // use the audio effects through fx_ptr.
    auto* fx_ptr = fx.get();
    list->add(std::move(fx));
    auto bluetooth = std::make_unique<BluetoothManager>(host, fx_ptr);
    auto* bluetooth_ptr = bluetooth.get();
    list->add(std::move(bluetooth));
    auto suite = std::make_unique<suite::CompleteSuiteManager>(host, storage::app_dir());
    // The guide belongs to the suite, and its address is handed to several later features.
    auto& guide = suite->guide();
    QPointer<suite::CompleteSuiteManager> s = suite.get();
    // Plays through the suite while it exists, otherwise straight through host playback with the
    // Feature origin.
    r32::SuiteLinks links{[s, &host](const std::shared_ptr<const Channel>& c) {
                              return s ? s->play_channel(c) : host.playback.play(c, host::PlayOrigin::Feature);
                          },
                          [s] {
                              if (s) s->toggle_pause();
                          },
                          &guide, {}};
    auto& suite_ref = *suite;
    list->add(std::move(suite));
    auto profiles = std::make_unique<ProfilesFeature>(host, suite_ref, suite_ref.suite_dir());
    auto provider = std::make_unique<provider_ui::ProviderFeature>(host.channels, host.chrome, host.events, host.jobs,
                                                                   host.clock, http::shared_client(),
                                                                   suite_ref.suite_dir(), storage::app_dir());
    QPointer<ProfilesFeature> pf = profiles.get();
    // Before an upload, profile favourites are synced and history is flushed. After a download,
    // synced data is reloaded. Both do nothing once the profiles feature is gone.
    provider->before_upload = [pf] {
        if (!pf) return;
        pf->sync_profile_favorites();
        pf->history().flush();
    };
    provider->after_download = [pf] {
        if (pf) pf->reload_synced();
    };
    QPointer<provider_ui::ProviderFeature> pv = provider.get();
    // Set before links is moved into the R32 manager below.
    links.provider = [pv] { return pv ? pv->provider_json() : nlohmann::ordered_json(); };
    list->add(std::move(profiles));
    list->add(std::move(provider));
    auto r32_manager = std::make_unique<r32::R32Manager>(host, std::move(links), storage::app_dir());
    QPointer<r32::R32Manager> zapping = r32_manager.get();
    if (pv)
        pv->tray_balloon = [zapping](const QString& title, const QString& text) {
            // Tray messages go through the R32 manager's tray, when the manager exists and has
            // one.
            if (zapping && zapping->tray()) zapping->tray()->showMessage(title, text);
        };
    auto recordings = std::make_unique<RecordingsFeature>(host, *r32_manager, &guide);
    QPointer<RecordingsFeature> recorder = recordings.get();
    // The scheduler takes the R32 manager and the recordings feature, so it is added after both.
    auto scheduler = std::make_unique<Scheduler>(host, *r32_manager, *recordings, storage::app_dir(), &guide);
    Scheduler* scheduling = scheduler.get();
    // The pause, reconnect-count and recording callbacks each answer a neutral value once their
    // target is gone.
    r33::Links r33_links{zapping, [s] { if (s) s->toggle_pause(); }, [s] { return s ? s->_reconnect_attempts() : 0; },
                         &guide, [recorder] { return recorder && recorder->recording(); }};
    list->add(std::move(r32_manager));
    list->add(std::move(recordings));
    list->add(std::move(scheduler));
    list->add(std::make_unique<r33::R33Manager>(host, std::move(r33_links), storage::app_dir()));
    // Before the organizer: its menu entry comes first in "Recursos R33".
    list->add(std::make_unique<remote::RemoteServer>(host.playback, host.channels, host.chrome, host.clock, &guide,
                                                     remote::operations_of(s, zapping)));
    list->add(std::make_unique<OrganizerFeature>(host.channels, host.chrome, host.jobs, host.translator));
    list->add(std::make_unique<BackupFeature>(host.chrome, host.jobs, host.clock, host.translator));
    auto guide_tv = std::make_unique<GuideTvFeature>(host, guide, scheduling);
    // The TV guide's fallback opens the scheduler's grid. scheduling is a plain pointer, not a
    // QPointer.
    guide_tv->fallback = [scheduling] { scheduling->open_grid(); };
    list->add(std::move(guide_tv));
    list->add(std::make_unique<PipFeature>(host));
    list->add(std::make_unique<MultiviewFeature>(host));
    // Closed in reverse: casting before the speakers.
    auto sonos = std::make_unique<SonosManager>(host, fx_ptr);
    // While the speakers play, a Bluetooth switch must not take the sound away from them.
    bluetooth_ptr->set_sonos_active([speakers = QPointer<SonosManager>(sonos.get())] { return speakers && speakers->active(); });
    list->add(std::move(sonos));
    // Casting plays through the R32 manager while it exists, otherwise through host playback.
    list->add(std::make_unique<cast::CastManager>(host.playback, host.chrome, [zapping, &host](const auto& c) {
        return zapping ? zapping->_play(c) : host.playback.play(c, host::PlayOrigin::Feature);
    }));
    return list;
}

}  // namespace zelvo
