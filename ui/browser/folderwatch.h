// The listed folder kept live: changes another program makes in it relist the browser, once the changes settle.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QAbstractItemView;
class TBrowserModel;

class TFolderWatch : public QObject {
    Q_OBJECT

public:
    explicit TFolderWatch(QObject *parent = nullptr);

    // Watches folder from now on (the previous one no longer). A folder the system cannot watch (some network
    // file systems, the inotify watch limit) is simply not watched: the browser then relists only when asked.
    void SetFolder(const QString &folder);
    QString Folder() const { return Folder_; }
    bool Watching() const { return !Watcher_.directories().isEmpty(); }
    // Changed again once the folder has been quiet for SettleMs more (the browser could not relist just now).
    void Later() { Settle_.start(); }

    // How long the folder must stay quiet before Changed; a run that writes many files relists once.
    static constexpr int SettleMs = 300;

signals:
    // The watched folder changed and has been quiet for SettleMs.
    void Changed();

private:
    QFileSystemWatcher Watcher_;
    QTimer Settle_;
    QString Folder_;
};

// Relists through relist (which rebuilds model) keeping what the user sees: the selected items by name, the
// current item and the scroll position of view. Returns false, without relisting, while view is editing a name,
// a modal window is open or the view is disabled; the caller tries again later.
bool RelistKeepingView(QAbstractItemView *view, TBrowserModel *model, const std::function<void()> &relist);
