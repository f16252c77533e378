#include "core/json_file_store.h"

#include <QTimer>
#include <algorithm>
#include <vector>
#include <exception>
#include <string>
#include <system_error>

#include "core/app_log.h"
#include "core/redact.h"

namespace zelvo {
namespace {

// The reason alone: the system's message for an OS error (its text carries full paths), else the
// error's own text, redacted either way since it reaches the screen.
std::string failure_reason(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        return redact_text(e.code().message());
    } catch (const std::exception& e) {
        return redact_text(e.what());
    } catch (...) {
        return "erro desconhecido";
    }
}

// Live stores, so that a backup can first put every pending change on disk.
std::vector<JsonFileStore*>& live_stores() {
    static std::vector<JsonFileStore*> stores;
    return stores;
}

}  // namespace

JsonFileStore::JsonFileStore(std::filesystem::path path, QObject* parent)
    : QObject(parent), path_(std::move(path)), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(kSaveDelayMs);
    connect(timer_, &QTimer::timeout, this, [this] { write_now(); });
    live_stores().push_back(this);
}

JsonFileStore::~JsonFileStore() {
    auto& stores = live_stores();
    stores.erase(std::remove(stores.begin(), stores.end(), this), stores.end());
}

bool JsonFileStore::flush_all() {
    bool ok = true;
    for (JsonFileStore* store : std::vector<JsonFileStore*>(live_stores())) ok = store->flush() && ok;
    return ok;
}

QString JsonFileStore::file_name() const {
    return QString::fromStdString(path_.filename().string());
}

void JsonFileStore::mark_changed() {
    dirty_ = true;
    // Not restarted by later changes: a steady stream (a dragged slider) still writes every delay.
    if (!timer_->isActive()) timer_->start();
}

bool JsonFileStore::flush() {
    timer_->stop();
    return !dirty_ || write_now();
}

bool JsonFileStore::write_now() {
    if (!dirty_) return true;
    try {
        storage::save_json(path_, document());
    } catch (...) {
        const std::string reason = failure_reason(std::current_exception());
        const std::string name = path_.filename().string();
        app_log::warning("Falha ao salvar " + name + ": " + reason);
        emit save_failed(QStringLiteral("Não foi possível salvar %1: %2")
                             .arg(QString::fromStdString(name), QString::fromStdString(reason)));
        return false;
    }
    dirty_ = false;
    emit saved();
    return true;
}

}  // namespace zelvo
