#include "gui/shownname.h"

#include "jobs/printable.h"

namespace {

// The common case, a name with nothing to show, stays without a round trip through UTF-8. UTF-16 units suffice:
// every code point that acts on the display lies in the BMP outside the surrogates.
bool Plain(const QString &text) {
    for (const QChar c : text)
        if (ActsOnDisplay(c.unicode())) return false;
    return true;
}

QString FromUtf8(const std::string &s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

QString ShownName(const QString &name) {
    if (Plain(name)) return name;
    const QByteArray utf8 = name.toUtf8();
    return FromUtf8(VisibleName(std::string_view(utf8.constData(), size_t(utf8.size()))));
}

QString ShownMessage(const QString &text) {
    if (Plain(text)) return text;
    const QByteArray utf8 = text.toUtf8();
    return FromUtf8(VisibleMessage(std::string_view(utf8.constData(), size_t(utf8.size())), "\n"));
}

QString ShownReportLine(const QString &line) {
    if (Plain(line)) return line;
    const QByteArray utf8 = line.toUtf8();
    return FromUtf8(VisibleReportLine(std::string_view(utf8.constData(), size_t(utf8.size())), "\r\n"));
}
