// The main window's bars and popup menus: the button bar, the browser tool bar with the path box, the status bar,
// the browser's popup menu FBMenu with its Select submenu, and the path box's menu PIMenu. Build lays them out around
// the file browser and wires what only concerns the browser; the window wires its own commands to the buttons and
// items it finds here. The texts are the main window's (its translation context), set by Caption.
#pragma once

#include "app/menurules.h"

#include <QList>
#include <QPair>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMainWindow;
class QMenu;
class QToolButton;
class TFileBrowser;
struct TSettings;

struct TMainBars {
    // Builds the bars and menus into window around browser, which fills the rest. The tool bar's buttons and path
    // box, the menu's browser and selection commands, the status bar and the view buttons' checks go to and follow
    // the browser; the menu's shortcuts work wherever the browser has the focus; Tab runs through the bars, the path
    // box and the browser in that order.
    void Build(QMainWindow *window, TFileBrowser *browser);
    // The tooltips and accessible names of the buttons and the path box, and the captions of the menu items.
    void Caption();
    // The item of FBMenu, its Select submenu or PIMenu named name (there must be one).
    QAction *Item(const char *name) const;
    // The thirteen tool buttons of both bars, in tab order.
    QList<QToolButton *> ToolButtons() const;
    // Tooltips of the tool buttons on or off (kept aside while off); their accessible names stay.
    void SetHints(bool on);
    void SetFlat(bool flat);
    // The path box's entries: the favourites of settings (sorted), and back into settings.
    void ShowFavorites(const TSettings &settings);
    void StoreFavorites(TSettings &settings) const;
    // Adds the path box's text to its entries, in order, unless it is there already (case ignored).
    void AddFavorite();

    QFrame *ButtonsPanel = nullptr, *BrowserToolsPanel = nullptr;
    QToolButton *EncryptButton = nullptr, *DecryptButton = nullptr, *WipeButton = nullptr, *OptionsButton = nullptr,
                *ExitButton = nullptr, *AboutButton = nullptr, *HelpButton = nullptr;
    QToolButton *UpButton = nullptr, *NewDirButton = nullptr, *IconButton = nullptr, *SmallIconButton = nullptr,
                *ListButton = nullptr, *ReportButton = nullptr;
    QComboBox *PathInputBox = nullptr;
    QLabel *StatusPanel1 = nullptr, *StatusPanel2 = nullptr;
    QMenu *FBMenu = nullptr, *FBM_SelectMenu = nullptr, *PIMenu = nullptr;
    QAction *FBM_Select = nullptr, *FBM_Delete = nullptr;
    // The items of FBMenu that the menu rules show or hide, with the rule of each.
    QList<QPair<QAction *, bool TMenuCommands::*>> RuledItems;

private:
    void BuildBars(QMainWindow *window);
    void BuildStatusBar(QMainWindow *window, TFileBrowser *browser);
    void BuildMenus(QMainWindow *window, TFileBrowser *browser);
    void WireToolBar(QMainWindow *window, TFileBrowser *browser);
};
