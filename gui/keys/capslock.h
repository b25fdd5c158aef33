// Whether Caps Lock is on, for the warning of the password dialogs. Only the X11 (xcb) platform can tell; elsewhere
// (Wayland, offscreen) the answer is false and no warning is given.
#pragma once

#include <functional>

bool CapsLockActive();

// Stands in for the keyboard in tests; empty means the real keyboard.
extern std::function<bool()> CapsLockOverride;
