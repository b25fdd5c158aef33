/*
 * Applies a caller's function to the settings records and signals the change.
 */
#include "gui/settingsstore.h"

void TSettingsStore::StoreActive(const std::function<void(TSettings &)> &store) {
    const TSettings before = ActiveSettings;
    store(ActiveSettings);
    emit ActiveSettingsChanged(before);
}

void TSettingsStore::StoreBoth(const std::function<void(TSettings &)> &store) {
    store(StoredSettings);
    // Runs last, so slots called directly by the signal find StoredSettings already updated.
    StoreActive(store);
}
