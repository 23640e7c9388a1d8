#pragma once

// Asks the person at the desktop for the current user's master password.
class PasswordPrompt
{
public:
    virtual ~PasswordPrompt() = default;
    // Waits for the answer while the rest of the program is served; true when the password
    // typed is the master password.
    virtual bool askMasterPassword() = 0;
};
