// Names and texts with names in them as every window shows them: characters that would act on the display
// (bidirectional controls, control characters) appear as "<U+XXXX>" instead (jobs/printable.h). Display only: the
// file keeps its name, and sorting, searching and every command use the real one.
#pragma once

#include <QString>

// A file or folder name, or a path.
QString ShownName(const QString &name);
// A message or question of the program's with names in it; its "\r\n" pairs are the box's line breaks.
QString ShownMessage(const QString &text);
// One line of a job's report; a leading "\r\n" is the report's own blank line and stays "\r\n".
QString ShownReportLine(const QString &line);
