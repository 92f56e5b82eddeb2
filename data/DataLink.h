#pragma once

// A party that a data source tells of its dataset's changes by a plain call:
// a bound control is told on every lookup, and Qt's signals cost it more
// than its own work. It adds itself to its source and removes itself before
// it goes.
class DataLink {
public:
    // The current row, its values or the whole contents changed.
    virtual void dataChanged() = 0;
    virtual void stateChanged() = 0;
    // The row is about to be posted: hand over what is held.
    virtual void updateRecord() = 0;

protected:
    DataLink() = default;
    ~DataLink() = default;
    DataLink(const DataLink&) = delete;
    DataLink& operator=(const DataLink&) = delete;
};
