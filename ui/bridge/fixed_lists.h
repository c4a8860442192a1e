#pragma once
// The fixed option lists of the pages, each a list model built once and never changed:
// the hotkey actions and the theme options of the settings page, the reader's sound sliders.
#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// A read-only list of records with named fields; every field is a role of the same name.
class RecordListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
  public:
    RecordListModel(QList<QByteArray> fields, QList<QVariantList> rows, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

  private:
    QList<QByteArray> fields_;
    QList<QVariantList> rows_;
};

class FixedLists : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Records {label, action_id}: "Dyktuj (Surowy)" 1, "Czytaj zaznaczenie" 100.
    Q_PROPERTY(QAbstractListModel* hotkey_actions READ hotkey_actions CONSTANT)
    // Records {dark, label}: true "Ciemny", false "Jasny".
    Q_PROPERTY(QAbstractListModel* theme_options READ theme_options CONSTANT)
    // Records {label, min, max} of the reader page's sliders.
    Q_PROPERTY(QAbstractListModel* sound_sliders READ sound_sliders CONSTANT)
  public:
    using QObject::QObject;
    QAbstractListModel* hotkey_actions();
    QAbstractListModel* theme_options();
    QAbstractListModel* sound_sliders();

  private:
    RecordListModel* hotkey_actions_ = nullptr;
    RecordListModel* theme_options_ = nullptr;
    RecordListModel* sound_sliders_ = nullptr;
};
