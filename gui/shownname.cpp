#include "gui/shownname.h"

#include "jobs/printable.h"

namespace {

// The common case, a name with nothing to show, stays without a round trip through UTF-8.
bool Plain(const QString &text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x061C || u == 0x200E || u == 0x200F ||
            (u >= 0x2028 && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            return false;
    }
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
