#pragma once

#include "ClientDataSet.h"
#include "DataSource.h"
#include "FieldType.h"
#include "Value.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

class Field;

// The rows of a lookup list as a table: one column per list field. Rows
// arrive in the dataset's packets; the model grows as they come, and a
// view scrolling to the end asks for the next packet.
class LookupListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit LookupListModel(QObject* parent = nullptr);

    DataSource* source() const { return source_; }
    void setSource(DataSource* source);
    void setKeyField(const QString& name) { keyField_ = name; }
    void setListFields(const QStringList& names);
    const QStringList& listFields() const { return listFields_; }

    // The list's dataset is open and has the key field and a list field.
    bool ready() const;
    QString text(int row, int column) const;
    // The key of a row, converted to the type of the field it will go to.
    Value key(int row, FieldType to) const;
    // The row whose key equals the value, fetching packets until it is
    // found or the list ends; -1 when no row has it.
    int rowOfKey(const Value& value);
    // The first row from `from` on whose first list field begins with the
    // text (case ignored), fetching packets as needed; -1 when none does.
    int findPrefix(const QString& prefix, int from = 0);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    ClientDataSet* dataSet() const;
    Field* field(const QString& name) const;
    void reload();
    void sync();

    QPointer<DataSource> source_;
    QString keyField_;
    QStringList listFields_;
    int count_ = 0;
};
