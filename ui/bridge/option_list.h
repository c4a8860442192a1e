#pragma once
// Reads a list of option texts from whatever a QML user passes: a JS array, a string list or a
// QAbstractItemModel (its display role, else its first role), and follows the model's changes.
#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class OptionList : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant source READ source WRITE set_source NOTIFY source_changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    // Raised on every change of the texts, so bindings that call text() are re-evaluated.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
  public:
    using QObject::QObject;

    QVariant source() const { return source_; }
    void set_source(const QVariant& source);
    int count() const;
    int revision() const { return revision_; }
    // The text of row `row`; "" outside the list or where the model has no data.
    Q_INVOKABLE QString text(int row) const;

  signals:
    void source_changed();
    void changed();

  private:
    void bump();

    QVariant source_;
    QVariantList list_;
    QPointer<QAbstractItemModel> model_;
    int role_ = Qt::DisplayRole;
    int revision_ = 0;
};
