#include "core/epg/epg_store.h"

#include <system_error>

#include "core/app_log.h"
#include "core/epg/epg_cache.h"
#include "core/epg/epg_errors.h"
#include "core/epg/epg_source.h"
#include "core/epg/epg_text.h"

namespace zelvo::epg {

EpgStore::EpgStore(std::filesystem::path suite_dir, EpgHttpOptions http)
    : dir_(std::move(suite_dir)), http_(http) {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    config_ = storage::load_json(dir_ / EPG_CONFIG_FILE, json{{"source", ""}});
    if (!config_.is_object()) config_ = json{{"source", ""}};
    index_ = load_epg_cache_at_start(dir_);
}

std::string EpgStore::source() const {
    std::lock_guard lock(mu_);
    const auto it = config_.find("source");
    if (it == config_.end() || !it->is_string()) return {};
    return std::string(trim_text(it->get_ref<const std::string&>()));
}

json EpgStore::config() const {
    std::lock_guard lock(mu_);
    return config_;
}

void EpgStore::save_config() {
    const json copy = config();
    try {
        storage::save_json(dir_ / EPG_CONFIG_FILE, copy);
    } catch (const std::exception& e) {
        app_log::warning(std::string("Nao foi possivel gravar ") + EPG_CONFIG_FILE + ": " + e.what());
    }
}

void EpgStore::set_source(std::string_view source) {
    {
        std::lock_guard lock(mu_);
        config_["source"] = normalize_epg_source(source);
    }
    save_config();
}

void EpgStore::clear_source() {
    {
        std::lock_guard lock(mu_);
        config_["source"] = "";
        index_ = std::make_shared<const EpgIndex>();
    }
    save_config();
    try {
        std::filesystem::remove(dir_ / EPG_CACHE_FILE);
    } catch (const std::exception&) {
        swallowed("clear_epg_source");
    }
}

EpgIndexPtr EpgStore::index() const {
    std::lock_guard lock(mu_);
    return index_;
}

void EpgStore::apply(EpgIndexPtr index) {
    if (!index) return;
    std::lock_guard lock(mu_);
    index_ = std::move(index);
}

std::string EpgStore::status_text() const { return epg_status_text(index().get()); }

std::function<EpgIndexPtr()> EpgStore::load_job(std::function<double()> clock) const {
    const std::string configured = source();
    if (configured.empty()) return {};
    EpgLoadOptions options;
    options.http = http_;
    options.cache_path = dir_ / EPG_CACHE_FILE;
    options.clock = std::move(clock);
    const std::string normalised = normalize_epg_source(configured);
    return [normalised, options] { return load_epg_source(normalised, options); };
}

std::string EpgStore::failure_message(std::exception_ptr error) const {
    return friendly_epg_error(epg_error_report(error), dir_ / EPG_ERROR_LOG);
}

}  // namespace zelvo::epg
