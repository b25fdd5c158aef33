// The main window's Options command: the options dialog, and the browser options that changed applied after it.
#include "ui/mainform.h"

#include "gui/settings/optionsdialog.h"
#include "gui/appstate.h"
#include "gui/settingsstore.h"

#include <QAction>
#include <QComboBox>
#include <QTabWidget>
#include <QToolButton>

// Connections from the previous dialog are cut while it still exists, so call this with null
// before destroying it. The button and menu connections remain after that, and their handlers do
// nothing without a dialog. Qt::UniqueConnection keeps a repeated attach from opening the dialog
// twice per click.
void TMainForm::AttachOptionsDialog(TOptionsDialog *dialog) {
    if (OptionsDialog) disconnect(OptionsDialog, nullptr, this, nullptr);
    OptionsDialog = dialog;
    if (!dialog) return;
    dialog->OpenHelp = [this](int context) { OpenHelp(context); };
    connect(OptionsButton, &QToolButton::clicked, this, &TMainForm::OptionsButtonClick, Qt::UniqueConnection);
    connect(FBM_Options, &QAction::triggered, this, &TMainForm::FBM_OptionsClick, Qt::UniqueConnection);
}

// The sheet is chosen first, because exec returns only when the dialog has closed.
void TMainForm::FBM_OptionsClick() {
    if (OptionsDialog) OptionsDialog->OptionsSheets->setCurrentWidget(OptionsDialog->BrowserSheet);
    OptionsButtonClick();
}

void TMainForm::OptionsButtonClick() {
    if (!OptionsDialog) return;
    const TSettings before = Settings.ActiveSettings;
    OptionsDialog->exec();
    const TSettings &now = Settings.ActiveSettings;
    if (now.AutoArrange != before.AutoArrange || now.HotTrack != before.HotTrack || now.Grid != before.Grid)
        ApplyBrowserLook();
    if (now.ShowHints != before.ShowHints) SetHints(now.ShowHints);
    if (now.FlatButtons != before.FlatButtons) SetFlatButtons(now.FlatButtons);
    if (now.ShowButtons != before.ShowButtons || now.ShowBrowserTools != before.ShowBrowserTools)
        RefreshBars(now.ShowButtons, now.ShowBrowserTools);
    if (now.FontName != before.FontName || now.FontSize != before.FontSize || now.FontStyle != before.FontStyle ||
        now.FontColor != before.FontColor)
        ApplyBrowserFont();
    if (now.SearchAttribute != before.SearchAttribute) {
        const QString listed = ListFolder(Q(now.LastWorkPath));
        if (listed.isEmpty())
            ShowMessageBox(this, tr("Invalid Path. Please check your input."), tr("Error"), TMessageIcon::Error);
        else
            PathInputBox->setEditText(listed);
    } else if (now.PlaceDrivesFirst != before.PlaceDrivesFirst) {
        SortBrowser(now.SortMask);
    }
}
