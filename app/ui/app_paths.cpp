#include "ui/app_paths.h"

#include "media/vlc_bootstrap.h"

namespace zelvo::app_paths {

std::filesystem::path install_folder() { return vlc_bootstrap::app_root(); }

std::filesystem::path app_folder() { return install_folder() / "app"; }

QString asset(const QString& relative) {
    auto path = app_folder() / "assets" / relative.toStdString();
    return QString::fromStdString(path.string());
}

}  // namespace zelvo::app_paths
