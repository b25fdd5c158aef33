#include "gui/keys/capslock.h"

#include <QGuiApplication>

#ifdef VLTRA_HAVE_XKB
#include <X11/XKBlib.h>
#endif

std::function<bool()> CapsLockOverride;

bool CapsLockActive() {
    if (CapsLockOverride) return CapsLockOverride();
#ifdef VLTRA_HAVE_XKB
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display()) return false;
    XkbStateRec state{};
    if (XkbGetState(x11->display(), XkbUseCoreKbd, &state) != Success) return false;
    // Locked (Caps Lock on) or held down.
    return ((state.locked_mods | state.base_mods) & LockMask) != 0;
#else
    return false;
#endif
}
