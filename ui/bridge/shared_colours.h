#pragma once
// The colours the QML theme shares with the page models (voice/src/pages/palette.h), for QML:
// `Theme` reads them here instead of writing them a second time.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "pages/palette.h"

class SharedColours : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString accent_text_dark READ accent_text_dark CONSTANT)
    Q_PROPERTY(QString accent_text_light READ accent_text_light CONSTANT)
  public:
    using QObject::QObject;
    QString accent_text_dark() const { return QString::fromLatin1(qorv::kAccentText.dark); }
    QString accent_text_light() const { return QString::fromLatin1(qorv::kAccentText.light); }
};
