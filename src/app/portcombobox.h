#pragma once

#include "session/comboxentries.h"

#include <QAbstractListModel>
#include <QComboBox>

namespace molvex {

// The COM box's list: each entry shows its label (the port and what it is), puts its
// value into the editable box when chosen, and shows the port's facts as its tooltip.
class ComBoxModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    // False when the entries are the ones shown already (the model is left alone).
    bool setEntries(const QList<ComBoxEntry> &entries);
    int indexOfValue(const QString &value) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<ComBoxEntry> m_entries;
};

// The COM box (ComBx): an editable combo box that says when its list is about to open,
// so that the list can be brought up to date first.
class PortComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit PortComboBox(QWidget *parent = nullptr);
    ComBoxModel &entries() { return *m_model; }
    void showPopup() override;
    // Shows the entries and the text; the signals stay with the caller.
    void showEntries(const QList<ComBoxEntry> &entries, const QString &text);

signals:
    void popupAboutToShow();

private:
    ComBoxModel *m_model;
};

} // namespace molvex
