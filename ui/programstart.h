// Program start: the windows in their creation order, each created once and living until the end.
#pragma once

#include <QString>

#include <memory>
#include <string>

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

// True when arg is one of the options the window library takes from the command line itself (-platform, -style,
// --reverse, -display ..., with or without "=value"): it is left to the library, not refused as unknown.
bool IsWindowLibraryOption(const std::string &arg);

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
