#pragma once
// Path data of the line icons, on a 24 x 24 grid, and its scaling to a drawn size.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qorv_ui {

// The path data of a named icon; empty for an unknown name (names are case-sensitive).
QString icon_path(const QString& name);

// Path data rewritten in absolute coordinates, every x multiplied by sx and every y by sy.
// Understands M L H V C S Q T A Z in both cases; returns "" for text it cannot read.
QString scale_path(const QString& data, double sx, double sy);

}  // namespace qorv_ui

// For QML: the path of `name` scaled from the 24-unit grid to width x height, so the stroke
// width stays in pixels whatever the size.
class IconPaths : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
  public:
    using QObject::QObject;
    Q_INVOKABLE QString path(const QString& name, double width, double height) const;
};
