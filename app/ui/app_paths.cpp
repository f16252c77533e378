/*
 * Finds the player's folders from vlc_bootstrap::app_root() and picks an asset path: the disk copy
 * first, then the built-in resource, then an .svg of the same base name.
 */
#include "ui/app_paths.h"

#include <QFile>

#include "media/vlc_bootstrap.h"

namespace zelvo::app_paths {

std::filesystem::path install_folder() { return vlc_bootstrap::app_root(); }

std::filesystem::path app_folder() { return install_folder() / "app"; }

QString asset(const QString& relative) {
    const auto on_disk = QString::fromStdString((app_folder() / "assets" / relative.toStdString()).string());
    if (QFile::exists(on_disk)) return on_disk;
    // The built-in pictures are drawings: "open.png" is found as "open.svg".
    const QString built_in = QStringLiteral(":/assets/") + relative;
    if (QFile::exists(built_in)) return built_in;
    // For "open.png", dot marks ".png" and drawing becomes ":/assets/open.svg". With no dot,
    // lastIndexOf gives -1 and dot > 0 skips the try.
    const auto dot = built_in.lastIndexOf(QLatin1Char('.'));
    const QString drawing = built_in.left(dot) + QStringLiteral(".svg");
    if (dot > 0 && QFile::exists(drawing)) return drawing;
    // The disk path comes back even when it is missing, so callers always get a path.
    return on_disk;
}

}  // namespace zelvo::app_paths
