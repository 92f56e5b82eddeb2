#pragma once

#include "ChaosPlan.h"
#include "FaultCompany.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

// Judges what a chaos run left: the company (each invoice against its
// ledger, against the saves the operators pressed F2 for and against the
// history of the machine that made the save its values come from; the audit
// rows; the trigger) and each machine's state folder (the debts).
class ChaosChecker {
public:
    // A save an operator pressed F2 for.
    struct Attempt {
        int operatorIndex = 0;
        int round = 0;
        int invoice = 0;
        QDate due;
        int salesperson = 0;
    };

    // What a history line says its save was about to write.
    struct HistoryChange {
        int id = 0;
        QDate due;
        int salesperson = 0;
    };
    // The change of a history line written before the trigger went off
    // ("... factura FL12 (id 12); vencimiento OLD -> NEW; vendedor OLD ->
    // NEW"); nothing for a line that tells how a save ended.
    static std::optional<HistoryChange> historyChange(const QString& line);

    // A machine's state folder (XDG_STATE_HOME), as the run left it.
    struct Machine {
        std::vector<HistoryChange> history; // GRABACIONES.TXT
        QStringList debts;                  // pendientes/*.txt
        QStringList setAside;               // pendientes/*.no-es-deuda: records the program took for no debt
        QStringList others;                 // anything else in pendientes/
        static Machine read(const QString& stateHome);
    };

    struct Invoice {
        int id = 0;
        InvoiceState made; // as the company was made
        InvoiceState now;
    };

    struct Counts {
        int triggersLeftOff = 0;
        int halfWrites = 0;   // invoices whose ledger disagrees with them
        int triggerRuns = 0;  // audit rows the saves' writes made
        int debtsLeft = 0;
        int missingFromHistory = 0; // the database holds a save its machine's history lacks
        int foreignValues = 0;      // values no single save of an operator wrote
        // Records of the program's own debts it took for no debt: every
        // record the chaos leaves is the program's, none made by hand.
        int recordsSetAside = 0;
        int programsHung = 0;       // killed at the job's timeout
        int programsCrashed = 0;    // ended by a signal nobody sent, or with a code other than 0
        // A window's close request served while a call of its save waited,
        // instead of once the save had ended.
        int closesDuringWaits = 0;
        bool clean() const
        {
            return triggersLeftOff == 0 && halfWrites == 0 && triggerRuns == 0 && debtsLeft == 0
                   && missingFromHistory == 0 && foreignValues == 0 && recordsSetAside == 0 && programsHung == 0
                   && programsCrashed == 0 && closesDuringWaits == 0;
        }
    };

    struct Report {
        Counts counts;
        QStringList findings; // one line each, for the lines before the last
        // "N saves, K faults: T triggers left off, H half writes, R saves ran
        // the trigger, D debts left (seed S)"
        QString lastLine(int saves, int faults, quint64 seed) const;
        // The findings beyond the last line's four counts, as one line;
        // empty when there are none.
        QString othersLine() const;
    };

    ChaosChecker(const ChaosPlan& plan, const std::vector<Attempt>& attempts);

    Report judge(bool triggerActive, const std::vector<Invoice>& invoices, const std::vector<Machine>& machines) const;

private:
    const ChaosPlan& plan_;
    std::map<std::pair<int, int>, Attempt> attempts_; // by operator and round
};
