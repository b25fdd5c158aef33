#include "ui/programstart.h"

#include "gui/jobs/diskclearer.h"
#include "gui/jobs/logwin.h"
#include "gui/jobs/progressform.h"
#include "gui/jobs/runwindowset.h"
#include "gui/jobs/ynacdialog.h"
#include "gui/keys/gotojobdialog.h"
#include "gui/keys/gotoworkdialog.h"
#include "gui/keys/makerndform.h"
#include "gui/keys/passwconfirmdialog.h"
#include "gui/appstate.h"
#include "gui/settingsstore.h"
#include "gui/settings/optionsdialog.h"
#include "ui/mainform.h"
#include "ui/smalldialogs.h"

#include "jobs/viewfolder.h"

bool IsWindowLibraryOption(const std::string &arg) {
    // QGuiApplication's and QApplication's documented options.
    static const char *const options[] = {
        "platform",    "platformpluginpath", "platformtheme", "plugin",  "qmljsdebugger", "qwindowgeometry",
        "qwindowicon", "qwindowtitle",       "reverse",       "session", "display",       "geometry",
        "style",       "stylesheet",         "widgetcount",   "nograb",  "dograb",        "sync"};
    std::string name = arg.rfind("--", 0) == 0 ? arg.substr(2) : arg.rfind('-', 0) == 0 ? arg.substr(1) : "";
    name = name.substr(0, name.find('='));
    for (const char *option : options)
        if (name == option) return true;
    return false;
}

TProgramWindows::TProgramWindows(TSettingsStore &settings, const QString &programFolder, const QString &settingsFile)
    : Settings(settings) {
    MainForm = std::make_unique<TMainForm>(settings, programFolder, settingsFile);
    // Decrypted copies left by a run that did not end normally go before anything else happens.
    ClearAbandonedViewFolders(settings.ActiveSettings.TempViewPath, settings.ActiveSettings.WipingMethod);
    QWidget *main = MainForm.get();
    OptionsDialog = std::make_unique<TOptionsDialog>(settings, programFolder, main);
    DiskClearer = std::make_unique<TDiskClearer>(settings, main);
    AboutBox = std::make_unique<TAboutBox>(main);
    GotoWorkDialog = std::make_unique<TGotoWorkDialog>(settings, nullptr, main);
    GotoJobDialog = std::make_unique<TGotoJobDialog>(settings, nullptr, main);
    MakeRndForm = std::make_unique<TMakeRndForm>(main);
    CopyMoveDestForm = std::make_unique<TCopyMoveDestForm>(settings, main);
    YNACDialog = std::make_unique<TYNACDialog>(main);
    ProgressForm = std::make_unique<TProgressForm>(settings, main);
    FavoritesForm = std::make_unique<TFavoritesForm>(main);
    PasswConfirmDialog = std::make_unique<TPasswConfirmDialog>(main);
    LogWin = std::make_unique<TLogWin>(main);
    DecideDialog = std::make_unique<TDecideDialog>(settings, main);

    GotoWorkDialog->SetConfirmDialog(PasswConfirmDialog.get());
    GotoJobDialog->SetConfirmDialog(PasswConfirmDialog.get());
    GotoWorkDialog->SetDestForm(CopyMoveDestForm.get());
    TMainForm *form = MainForm.get();
    const auto help = [form](int context) { form->OpenHelp(context); };
    GotoWorkDialog->OpenHelp = help;
    GotoJobDialog->OpenHelp = help;
    LogWin->OpenHelp = help;
    RunWindows = std::make_unique<TRunWindowSet>(main, GotoWorkDialog.get(), GotoJobDialog.get(), ProgressForm.get(),
                                                 LogWin.get(), YNACDialog.get(), DiskClearer.get());
    MainForm->AttachWindows(AboutBox.get(), CopyMoveDestForm.get(), FavoritesForm.get(), DecideDialog.get());
    MainForm->SetRunWindows(RunWindows.get(), GotoJobDialog.get());
    OptionsDialog->SetMakeRndForm(MakeRndForm.get());
    MainForm->AttachOptionsDialog(OptionsDialog.get());
}

TProgramWindows::~TProgramWindows() {
    // The windows are children of the main window; release them before it goes, the users of others first.
    MainForm->SetRunWindows(nullptr, nullptr);
    MainForm->AttachWindows(nullptr, nullptr, nullptr, nullptr);
    RunWindows.reset();
    DecideDialog.reset();
    LogWin.reset();
    PasswConfirmDialog.reset();
    FavoritesForm.reset();
    ProgressForm.reset();
    YNACDialog.reset();
    CopyMoveDestForm.reset();
    MakeRndForm.reset();
    GotoJobDialog.reset();
    GotoWorkDialog.reset();
    AboutBox.reset();
    DiskClearer.reset();
    MainForm->AttachOptionsDialog(nullptr);
    OptionsDialog.reset();
    MainForm.reset();
}

void TProgramWindows::ShowMainForm() {
    switch (Settings.ActiveSettings.MainWinWindowState) {
    case 1:
        MainForm->showMinimized();
        break;
    case 2:
        MainForm->showMaximized();
        break;
    default:
        MainForm->show();
        break;
    }
}
