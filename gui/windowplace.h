// Where windows appear and how small they may get.
#pragma once

#include <QSize>

class QWidget;

// Centres window over the window of its parent while that is shown (a run's windows over the main window), else
// on the screen.
void PlaceOverParent(QWidget *window);

// A window of fixed size: the designed size, grown where its layout needs more to keep its controls whole (larger
// fonts, another style).
void FixSizeAtLeast(QWidget *window, QSize designed);
