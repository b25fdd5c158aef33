// Names as vltra-cli prints them. A file name or a stored name may hold any bytes: control characters that clear
// the screen, set the window title or start a fake line; bytes that are not UTF-8; characters that turn the text
// around it. Printed, each control or stray byte shows as "\xHH" (two upper-case hexadecimal digits), and every other
// character that acts on the display as the windows show it, "<U+XXXX>", so that what reaches a terminal or a saved
// report is plain text that reads as it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// text with every C0 control (0x00-0x1F), DEL (0x7F), C1 control (U+0080-U+009F, each of its UTF-8 bytes) and
// byte that is not part of well-formed UTF-8 escaped as "\xHH", every other character of ActsOnDisplay (the
// bidirectional controls and the line and paragraph separators) as "<U+XXXX>"; everything else as it is.
std::string PrintableName(std::string_view text);

// A report line of a job: a leading run of "\r\n" is the report's own blank line and stays a line break (as
// lineBreak); everything after it is escaped as PrintableName, line breaks included, since a name may hold them.
std::string PrintableReportLine(std::string_view line, std::string_view lineBreak);

// A message or question of the programs' own, with names in it: its "\r\n" pairs are line breaks (as lineBreak);
// every other control, C1 or non-UTF-8 byte is escaped.
std::string PrintableMessage(std::string_view text, std::string_view lineBreak);

// Every line of a report through PrintableReportLine with "\r\n" kept, ready to be saved.
std::vector<std::string> PrintableReport(const std::vector<std::string> &lines);

// Names as the windows show them. A name's characters may also act on the display instead of being shown: a
// right-to-left override turns "photo<RLO>gpj.vta" into what reads as a picture's name. Shown, every bidirectional
// control (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069), line or paragraph separator (U+2028, U+2029),
// C0 control, DEL and C1 control appears as "<U+XXXX>" and every byte that is not part of well-formed UTF-8 as
// "<0xHH>"; all other text stays as it is. Only the display changes, never the name.
std::string VisibleName(std::string_view text);

// True for a code point that VisibleName shows as "<U+XXXX>" because it would act on the display.
bool ActsOnDisplay(char32_t codePoint);

// A message of the programs' own with names in it: its "\r\n" pairs are line breaks (as lineBreak); everything
// else as VisibleName.
std::string VisibleMessage(std::string_view text, std::string_view lineBreak);

// A report line: a leading run of "\r\n" stays line breaks (as lineBreak); the rest as VisibleName.
std::string VisibleReportLine(std::string_view line, std::string_view lineBreak);
