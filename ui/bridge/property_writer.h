#pragma once
// Writes a property the way C++ does, which keeps a binding the host put on it. A widget that
// flips its own state with this stays linked to the host: the host's later changes still arrive.
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class PropertyWriter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
  public:
    using QObject::QObject;
    Q_INVOKABLE bool write(QObject* target, const QString& name, const QVariant& value) const;
};
