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
        {EncryptButton, QT_TR_NOOP("Encrypt"), QT_TR_NOOP("Encrypt the selected files and folders")},
        {DecryptButton, QT_TR_NOOP("Decrypt"), QT_TR_NOOP("Decrypt the selected files and folders")},
        {WipeButton, QT_TR_NOOP("Wipe"), QT_TR_NOOP("Wipe the selected files and folders")},
        {OptionsButton, QT_TR_NOOP("Options"), QT_TR_NOOP("Open the options")},
        {ExitButton, QT_TR_NOOP("Exit"), QT_TR_NOOP("Close the program")},
        {AboutButton, QT_TR_NOOP("About"), QT_TR_NOOP("Show the program's versions")},
        {HelpButton, QT_TR_NOOP("Help"), QT_TR_NOOP("Open the user guide")},
        {UpButton, QT_TR_NOOP("Up One Level"), QT_TR_NOOP("List the folder above")},
        {NewDirButton, QT_TR_NOOP("Create New Folder"), QT_TR_NOOP("Create a folder in the listed folder")},
        {IconButton, QT_TR_NOOP("Large Icons"), QT_TR_NOOP("Show the files as large icons")},
        {SmallIconButton, QT_TR_NOOP("Small Icons"), QT_TR_NOOP("Show the files as small icons")},
        {ListButton, QT_TR_NOOP("List"), QT_TR_NOOP("Show the files as a list")},
        {ReportButton, QT_TR_NOOP("Details"), QT_TR_NOOP("Show the files with their size, type, date and attributes")},
        {PathInputBox, QT_TR_NOOP("Path"), QT_TR_NOOP("The listed folder and mask; type a path or choose a favorite")},
        {PathInputBox->lineEdit(), QT_TR_NOOP("Path"),
         QT_TR_NOOP("The listed folder and mask; type a path or choose a favorite")},
        {ListView, QT_TR_NOOP("Files"), QT_TR_NOOP("The files and folders of the listed folder")},
        {ReportView, QT_TR_NOOP("Files"), QT_TR_NOOP("The files and folders of the listed folder")},
    };
    for (const auto &c : controls) {
        if (!c.control) continue;
        c.control->setAccessibleName(tr(c.name));
        c.control->setAccessibleDescription(tr(c.description));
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
