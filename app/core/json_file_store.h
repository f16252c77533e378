#pragma once
// The save behaviour shared by the window's JSON files (settings, favourites, saved lists): every
// change marks the store dirty and schedules one coalesced write; flush() writes at once. A write
// that fails keeps the data in memory, stays pending and is reported through save_failed, so the
// user hears of it and the next change or flush tries again. Lives on the window thread.
#include <QObject>
#include <QString>
#include <filesystem>

#include "core/storage.h"

class QTimer;

namespace zelvo {

class JsonFileStore : public QObject {
    Q_OBJECT
public:
    // A burst of changes within this time gives one write.
    static constexpr int kSaveDelayMs = 400;

    ~JsonFileStore() override;

    const std::filesystem::path& path() const { return path_; }
    // The file's name alone, as shown to the user and logged.
    QString file_name() const;
    // Changes not yet on disk (pending, or the last write failed).
    bool dirty() const { return dirty_; }
    // Writes now when dirty. True when the file on disk holds the current data (also when nothing
    // was pending); false when the write failed.
    bool flush();
    // Flushes every live store (window thread). False when any of them could not write.
    static bool flush_all();

signals:
    void saved();
    // "Não foi possível salvar <file>: <reason>", for the status bar or a message box.
    void save_failed(const QString& text);

protected:
    JsonFileStore(std::filesystem::path path, QObject* parent);
    // The whole document as it must stand in the file.
    virtual json document() const = 0;
    // Called after every real change of the data.
    void mark_changed();

private:
    bool write_now();

    std::filesystem::path path_;
    QTimer* timer_ = nullptr;
    bool dirty_ = false;
};

}  // namespace zelvo
