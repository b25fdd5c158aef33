// The browser's columns at their default widths fit the texts they show in the browser's font; a width the user
// set is kept as it is.
#include "ui/browser/browsermodel.h"
#include "ui/browser/filebrowser.h"

#include "engine/textfuncs.h"
#include "gui/appstate.h"
#include "gui/settingsstore.h"
#include "settings/settings.h"

#include <QHeaderView>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

namespace {

int DefaultWidth(int column) {
    static const TSettings defaults;
    const int widths[] = {defaults.ColumnWidthName, defaults.ColumnWidthSize, defaults.ColumnWidthType,
                          defaults.ColumnWidthModified, defaults.ColumnWidthAttribute};
    return widths[column];
}

// The widest of texts with every digit replaced by each digit in turn (digits need not be equally wide).
int WidestWithDigits(const QFontMetrics &fm, const QStringList &texts) {
    int widest = 0;
    for (const QString &text : texts)
        for (QChar d = QLatin1Char('0'); d <= QLatin1Char('9'); d = QChar(d.unicode() + 1)) {
            QString t = text;
            for (QChar &c : t)
                if (c.isDigit()) c = d;
            widest = std::max(widest, fm.horizontalAdvance(t));
        }
    return widest;
}

} // namespace

void TFileBrowser::FitDefaultColumns() {
    QHeaderView *h = ReportView_->header();
    const QFontMetrics cell(ReportView_->font());
    const QFontMetrics head(h->font());
    const int margin = 2 * ReportView_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ReportView_) + 12;
    const int headMargin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h) + 12;
    // The largest file of the common Linux file systems (16 TiB) and the time text with "a" and "p".
    const QString time = Q(FileTimeText(0x01D0000000000000ULL));
    const QString base = time.left(time.size() - 1);
    const QStringList content[] = {
        {},
        {Q(FormatThousands(SizeToFixed(17592186044416ULL)))},
        {},
        {base + QLatin1Char('a'), base + QLatin1Char('p')},
        {AttributeLetters(0xFFFFFFFF)},
    };
    for (int i = 0; i < BrowserColumnCount; ++i) {
        if (content[i].isEmpty()) continue;
        const int now = h->sectionSize(i);
        if (now != DefaultWidth(i) && now != FittedWidths_[i]) continue; // the user's width
        const int captionWidth = head.horizontalAdvance(Model_->ColumnCaption(i) + QLatin1Char('+')) + headMargin;
        const int width = std::max(WidestWithDigits(cell, content[i]) + margin, captionWidth);
        FittedWidths_[i] = width;
        h->resizeSection(i, width);
    }
}

void TFileBrowser::KeepDefaultColumnWidths() {
    TSettings &s = Settings_.StoredSettings;
    int *stored[] = {&s.ColumnWidthName, &s.ColumnWidthSize, &s.ColumnWidthType, &s.ColumnWidthModified,
                     &s.ColumnWidthAttribute};
    // A fitted width is not the user's: the settings keep the default, so that the next start fits it again.
    for (int i = 0; i < BrowserColumnCount; ++i)
        if (FittedWidths_[i] >= 0 && *stored[i] == FittedWidths_[i]) *stored[i] = DefaultWidth(i);
}
