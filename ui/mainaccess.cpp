// What the main window's controls are called for assistive technology (screen readers read them through AT-SPI):
// the pictures-only tool buttons get their captions as names and what they do as descriptions, independent of
// whether tooltips are shown; the keyboard moves through the bars, the path box and the browser in that order.
#include "ui/mainform.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>
#include <QTreeView>

#include <iterator>

void TMainForm::SetAccessibleNames() {
    const struct {
        QWidget *control;
        const char *name, *description;
    } controls[] = {
        {EncryptButton, "Encrypt", "Encrypt the selected files and folders"},
        {DecryptButton, "Decrypt", "Decrypt the selected files and folders"},
        {WipeButton, "Wipe", "Wipe the selected files and folders"},
        {OptionsButton, "Options", "Open the options"},
        {ExitButton, "Exit", "Close the program"},
        {AboutButton, "About", "Show the program's versions"},
        {HelpButton, "Help", "Open the user guide"},
        {UpButton, "Up One Level", "List the folder above"},
        {NewDirButton, "Create New Folder", "Create a folder in the listed folder"},
        {IconButton, "Large Icons", "Show the files as large icons"},
        {SmallIconButton, "Small Icons", "Show the files as small icons"},
        {ListButton, "List", "Show the files as a list"},
        {ReportButton, "Details", "Show the files with their size, type, date and attributes"},
        {PathInputBox, "Path", "The listed folder and mask; type a path or choose a favorite"},
        {PathInputBox->lineEdit(), "Path", "The listed folder and mask; type a path or choose a favorite"},
        {ListView, "Files", "The files and folders of the listed folder"},
        {ReportView, "Files", "The files and folders of the listed folder"},
    };
    for (const auto &c : controls) {
        if (!c.control) continue;
        c.control->setAccessibleName(QLatin1String(c.name));
        c.control->setAccessibleDescription(QLatin1String(c.description));
    }
    // The view switches are a group of switches: their state is read out as checked or not.
    for (QToolButton *b : {IconButton, SmallIconButton, ListButton, ReportButton})
        b->setCheckable(true);
    QWidget *order[] = {EncryptButton, DecryptButton, WipeButton,   OptionsButton, ExitButton,      AboutButton,
                        HelpButton,    UpButton,      NewDirButton, IconButton,    SmallIconButton, ListButton,
                        ReportButton,  PathInputBox,  ListView,     ReportView};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
}
