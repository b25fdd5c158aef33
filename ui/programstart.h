// Program start: the windows in their creation order, each created once and living until the end.
#pragma once

#include <QString>

#include <memory>

class TAboutBox;
class TCopyMoveDestForm;
class TDecideDialog;
class TFavoritesForm;
class TMainForm;

struct TProgramWindows {
    // The main window first (it loads the settings), then the others, which read them at creation.
    TProgramWindows(const QString &programFolder, const QString &settingsFile);
    ~TProgramWindows();

    std::unique_ptr<TMainForm> MainForm;
    std::unique_ptr<TAboutBox> AboutBox;
    std::unique_ptr<TCopyMoveDestForm> CopyMoveDestForm;
    std::unique_ptr<TFavoritesForm> FavoritesForm;
    std::unique_ptr<TDecideDialog> DecideDialog;

    // Shows the main window in the state the settings hold.
    void ShowMainForm();
};
