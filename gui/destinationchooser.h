// The destination-folder dialog as the operation dialog sees it; the main window's destination dialog provides it,
// so that the password dialogs do not depend on the main window's folder.
#pragma once

#include <QString>

class TDestinationChooser {
public:
    virtual ~TDestinationChooser() = default;
    // True when path is an existing folder, or the user agreed to create it and it was created.
    virtual bool PushPath(const QString &path) = 0;
    // Shows the dialog for the target of an encryption (or decryption); true with the chosen folder in path.
    virtual bool ChooseTarget(bool encrypt, QString &path) = 0;
};
