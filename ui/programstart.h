// Program start: the windows in their creation order, each created once and living until the end.
#pragma once

#include <QString>

#include <memory>

class TAboutBox;
class TCopyMoveDestForm;
class TDecideDialog;
class TDiskClearer;
class TFavoritesForm;
class TGotoJobDialog;
class TGotoWorkDialog;
class TLogWin;
class TMakeRndForm;
class TMainForm;
class TOptionsDialog;
class TPasswConfirmDialog;
class TProgressForm;
class TRunWindowSet;
class TSettingsStore;
class TYNACDialog;

struct TProgramWindows {
    // The main window first (it loads the settings into settings), then the others, which read them at creation.
    // settings outlives the windows.
    TProgramWindows(TSettingsStore &settings, const QString &programFolder, const QString &settingsFile);
    ~TProgramWindows();

    std::unique_ptr<TMainForm> MainForm;
    std::unique_ptr<TOptionsDialog> OptionsDialog;
    std::unique_ptr<TDiskClearer> DiskClearer;
    std::unique_ptr<TAboutBox> AboutBox;
    std::unique_ptr<TGotoWorkDialog> GotoWorkDialog;
    std::unique_ptr<TGotoJobDialog> GotoJobDialog;
    std::unique_ptr<TMakeRndForm> MakeRndForm;
    std::unique_ptr<TCopyMoveDestForm> CopyMoveDestForm;
    std::unique_ptr<TYNACDialog> YNACDialog;
    std::unique_ptr<TProgressForm> ProgressForm;
    std::unique_ptr<TFavoritesForm> FavoritesForm;
    std::unique_ptr<TPasswConfirmDialog> PasswConfirmDialog;
    std::unique_ptr<TLogWin> LogWin;
    std::unique_ptr<TDecideDialog> DecideDialog;
    std::unique_ptr<TRunWindowSet> RunWindows;
    TSettingsStore &Settings;

    // Shows the main window in the state the settings hold.
    void ShowMainForm();
};
