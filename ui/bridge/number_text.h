#pragma once
// Shortest decimal text of a number that reads back to the same value ("0.1", "2", "1e+20").
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qorv_ui {

// Shortest round-trip text of a single-precision value.
QString shortest_text(float value);
// Shortest round-trip text of a double-precision value.
QString shortest_text(double value);

}  // namespace qorv_ui

// The same for QML: `NumberText.of_float(x)` treats x as a single-precision value.
class NumberText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
  public:
    using QObject::QObject;
    Q_INVOKABLE QString of_float(double value) const {
        return qorv_ui::shortest_text(static_cast<float>(value));
    }
    Q_INVOKABLE QString of_double(double value) const { return qorv_ui::shortest_text(value); }
};
