// Names as vltra-cli prints them: what is escaped and what stays as it is.
#include <gtest/gtest.h>

#include "jobs/printable.h"

TEST(Printable, ControlsAndStrayBytesAreEscapedTextIsKept) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xc2\xa0nbsp", "\xc2\xa0nbsp"}, // U+00A0 is past the C1 range
        {std::string("nul\0", 4), "nul\\x00"},
        {"\x1b[2J\x07\x7f", "\\x1B[2J\\x07\\x7F"},
        {"a\r\nb\tc", "a\\x0D\\x0Ab\\x09c"},
        {"csi\xc2\x9b"
         "1m",
         "csi\\xC2\\x9B1m"},
        {"latin\xe9", "latin\\xE9"},
        {"overlong\xc0\x80", "overlong\\xC0\\x80"},
        {"surrogate\xed\xa0\x80", "surrogate\\xED\\xA0\\x80"},
        {"cut\xe2\x82", "cut\\xE2\\x82"},
        // What turns the text around it shows as the windows show it.
        {"invoice\xe2\x80\xaetxt.exe", "invoice<U+202E>txt.exe"},
        {"\xe2\x81\xa6iso\xe2\x81\xa9 rlm\xe2\x80\x8f alm\xd8\x9c", "<U+2066>iso<U+2069> rlm<U+200F> alm<U+061C>"},
        {"line\xe2\x80\xa8para\xe2\x80\xa9", "line<U+2028>para<U+2029>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PrintableName(c.in), c.out) << c.out;

    // The report's own blank line before a line stays; a line break inside a name does not.
    EXPECT_EQ(PrintableReportLine("\r\nOperation terminated by user.", "\n"), "\nOperation terminated by user.");
    EXPECT_EQ(PrintableReportLine("/d/x\r\nNo errors occured. - ok", "\n"), "/d/x\\x0D\\x0ANo errors occured. - ok");
    // Messages of the program break their lines at CR LF pairs only.
    EXPECT_EQ(PrintableMessage("/d/\x1b.vta already exists.\r\nOverwrite it?", "\n"),
              "/d/\\x1B.vta already exists.\nOverwrite it?");
    EXPECT_EQ(PrintableMessage("lone\nbreak\r", "\n"), "lone\\x0Abreak\\x0D");
}
