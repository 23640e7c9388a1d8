#pragma once

#include "store/ImportReader.h"

#include <vector>

class CredentialList;

// What an import will do to the list, worked out before anything changes, so that the person
// can see it first: the logins to add, the entries already there (the same address and login)
// whose password the file would change, and every row that is left out.
struct ImportPlan
{
    struct PasswordUpdate
    {
        int row = 0;          // in the list
        QString passwordCell; // the entry's Password cell with the file's password
    };
    std::vector<CredentialEntry> added; // in the file's order
    // Entries of the file (one per address of a login) whose login the list has already,
    // whether their passwords differ or not.
    int alreadyThere = 0;
    // Those of them with another password; one per entry of the list (a later row of the file
    // wins over an earlier one).
    std::vector<PasswordUpdate> updates;
    // The reading's problems and the rows that repeat an earlier one, in the file's order (a
    // row whose several entries repeat the same earlier row is named once).
    std::vector<ImportRowProblem> problems;
    // The entries left out as repeats.
    int repeatedEntries = 0;
    bool numbersItems = false;
};

// Compares the reading with the list as it is now. The same address is the same address once
// normalised (normalizeUrl), the same login the same text after the Login cell's first "=".
// The plan's cells share the reading's text: wipe both once done.
ImportPlan planImport(const CredentialList& list, const ImportReading& reading);

struct ImportDone
{
    int added = 0;
    int updated = 0;
};

// Adds every planned entry at once and, when asked, writes the new passwords into the entries
// already there. The plan must have been made of the list as it is; the caller saves.
ImportDone applyImport(CredentialList& list, ImportPlan& plan, bool updatePasswords);

// Overwrites the passwords a plan holds before it goes.
void wipePlan(ImportPlan& plan);
