// The settings of one run of the window program: the two records, passed to every window that reads or writes them.
// The program's start owns the store; the main window loads it at creation and saves StoredSettings when it closes.
#pragma once

#include "settings/settings.h"

#include <QObject>

#include <functional>

class TSettingsStore : public QObject {
    Q_OBJECT
public:
    // In force, read by every operation.
    TSettings ActiveSettings;
    // Written to the settings file when the main window closes; Apply and a few windows change it too.
    TSettings StoredSettings;

    // OK of a dialog: store puts its options in force for this run (ActiveSettings only).
    void StoreActive(const std::function<void(TSettings &)> &store);
    // Apply of a dialog: store keeps them for later runs as well (StoredSettings, then ActiveSettings).
    void StoreBoth(const std::function<void(TSettings &)> &store);

signals:
    // OK or Apply has changed ActiveSettings; before is the record as it was.
    void ActiveSettingsChanged(const TSettings &before);
};
