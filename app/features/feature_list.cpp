#include "features/feature_list.h"

#include <QPointer>
#include <exception>

#include "core/app_log.h"
#include "core/storage.h"
#include "features/audio_fx/audio_fx_feature.h"
#include "features/backup/backup_feature.h"
#include "features/bluetooth/bluetooth_manager.h"
#include "features/catalog/catalog_feature.h"
#include "features/complete_suite/complete_suite_manager.h"
#include "features/features_r32/r32_manager.h"
#include "features/guide_tv/guide_tv_feature.h"
#include "features/multiview/multiview_feature.h"
#include "features/organizer/organizer_feature.h"
#include "features/pip/pip_feature.h"
#include "features/profiles/profiles_feature.h"
#include "ui/error_text.h"

namespace zelvo {

void FeatureList::add(std::unique_ptr<Feature> feature) {
    if (feature) features_.push_back(std::move(feature));
}

void FeatureList::start_all() {
    for (auto it = features_.begin(); it != features_.end();) {
        try {
            (*it)->start();
            ++it;
        } catch (...) {
            app_log::log_exception(app_log::Level::Error, "Falha ao iniciar recurso " + (*it)->name().toStdString(),
                                   std::current_exception());
            start_failures_.push_back(
                {(*it)->name().toStdString(), describe_exception(std::current_exception())});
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
    if (shut_down_) return;
    shut_down_ = true;
    for (auto it = features_.rbegin(); it != features_.rend(); ++it) {
        try {
            app_log::debug("Encerrando recurso " + (*it)->name().toStdString());
            (*it)->shutdown();
        } catch (...) {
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
    auto* fx_ptr = fx.get();
    list->add(std::move(fx));
    list->add(std::make_unique<BluetoothManager>(host, fx_ptr));
    auto suite = std::make_unique<suite::CompleteSuiteManager>(host, storage::app_dir());
    auto& guide = suite->guide();
    QPointer<suite::CompleteSuiteManager> s = suite.get();
    r32::SuiteLinks links{[s, &host](const std::shared_ptr<const Channel>& c) {
                              return s ? s->play_channel(c) : host.playback.play(c, host::PlayOrigin::Feature);
                          },
                          [s] {
                              if (s) s->toggle_pause();
                          },
                          &guide, {}};
    auto& suite_ref = *suite;
    list->add(std::move(suite));
    list->add(std::make_unique<ProfilesFeature>(host, suite_ref, suite_ref.suite_dir()));
    list->add(std::make_unique<r32::R32Manager>(host, std::move(links), storage::app_dir()));
    list->add(std::make_unique<OrganizerFeature>(host.channels, host.chrome, host.jobs, host.translator));
    list->add(std::make_unique<BackupFeature>(host.chrome, host.jobs, host.clock, host.translator));
    list->add(std::make_unique<GuideTvFeature>(host, guide));
    list->add(std::make_unique<PipFeature>(host));
    list->add(std::make_unique<MultiviewFeature>(host));
    return list;
}

}  // namespace zelvo
