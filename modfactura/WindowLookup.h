#pragma once

#include <InvoiceLookup.h>

// The lookup as the window runs it: the invoice's lookup (InvoiceLookup),
// then what the operator reads of what it found. The words are in Texts.
class WindowLookup {
public:
    // What the window does after a lookup.
    enum class Next {
        Edit,    // the invoice is loaded: the save may write it
        Nothing, // none was found, and none is loaded: nothing to save
        EndJob,  // its row was gone, which the operator was told: the job ends
    };

    WindowLookup(SqlConnection& connection, ClientDataSet& commands, ClientDataSet& invoice, qint32& id,
                 std::function<void()> reopen);

    // Looks up the invoice of prefix and number, neither empty. Raises, with
    // nothing loaded, what stopped it; its box is the window's.
    Next run(const QString& prefix, const QString& number);
    // The operator chose a connection (another company or login).
    void connectionChosen();
    // The loaded invoice was found by this prefix and number.
    bool loadedBy(const QString& prefix, const QString& number) const;
    // Raises, worded for the operator, when the loaded invoice would be
    // written to another company than the one it was read from.
    void refuseAnotherCompany() const;

private:
    InvoiceLookup lookup_;
};
