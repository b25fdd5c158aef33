// The destination-folder dialog as the operation dialog and the copy and move commands see it; the main window's
// destination dialog provides it, so that neither depends on the main window's folder.
#pragma once

#include <QString>

class TDestinationChooser {
public:
    virtual ~TDestinationChooser() = default;
    // True when path is an existing folder, or the user agreed to create it and it was created.
    virtual bool PushPath(const QString &path) = 0;
    // Shows the dialog for the target of mode 0 copy, 1 move, 2 encrypt, 3 decrypt; true with the chosen folder in
    // path.
    virtual bool ChooseDestination(int mode, QString &path) = 0;
    // The target of an encryption (or decryption).
    bool ChooseTarget(bool encrypt, QString &path) { return ChooseDestination(encrypt ? 2 : 3, path); }
};
