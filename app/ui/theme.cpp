/*
 * Reads the style sheet resource once and returns the cached text.
 */
#include "ui/theme.h"

#include <QFile>

#include "core/app_log.h"

namespace zelvo {

const QString& APP_STYLE() {
    static const QString style = [] {
        QFile file(QStringLiteral(":/style/app_style.qss"));
        // On failure the error is logged once and an empty sheet is cached for every later call.
        if (!file.open(QIODevice::ReadOnly)) {
            app_log::error("Folha de estilo ausente nos recursos");
            return QString();
        }
        return QString::fromUtf8(file.readAll());
    }();
    return style;
}

}  // namespace zelvo
