#pragma once
// The interface language: texts are written in Portuguese and shown in the chosen language.
#include <QObject>
#include <QString>

class QWidget;

namespace zelvo::host {

class Translator : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QString language() const = 0;
    // The Portuguese text in the current language.
    virtual QString text(const QString& portuguese) const = 0;
    // Translates the widget and its children now; later changes follow language_changed.
    virtual void translate_tree(QWidget* root) = 0;

signals:
    void language_changed(const QString& language);
};

}  // namespace zelvo::host
