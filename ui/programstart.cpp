#include "ui/programstart.h"

#include "ui/appstate.h"
#include "ui/mainform.h"
#include "ui/smalldialogs.h"

TProgramWindows::TProgramWindows(const QString &programFolder, const QString &settingsFile) {
    MainForm = std::make_unique<TMainForm>(programFolder, settingsFile);
    AboutBox = std::make_unique<TAboutBox>(MainForm.get());
    CopyMoveDestForm = std::make_unique<TCopyMoveDestForm>(MainForm.get());
    FavoritesForm = std::make_unique<TFavoritesForm>(MainForm.get());
    DecideDialog = std::make_unique<TDecideDialog>(MainForm.get());
    MainForm->AttachWindows(AboutBox.get(), CopyMoveDestForm.get(), FavoritesForm.get(), DecideDialog.get());
}

TProgramWindows::~TProgramWindows() {
    // The dialogs are children of the main window; release them before it goes.
    DecideDialog.reset();
    FavoritesForm.reset();
    CopyMoveDestForm.reset();
    AboutBox.reset();
    MainForm.reset();
}

void TProgramWindows::ShowMainForm() {
    switch (ActiveSettings.MainWinWindowState) {
    case 1: MainForm->showMinimized(); break;
    case 2: MainForm->showMaximized(); break;
    default: MainForm->show(); break;
    }
}
