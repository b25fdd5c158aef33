// Saved job reports: the header, CR LF line ends, the empty line that ends each report, appending.
#include <gtest/gtest.h>

#include "jobs/report.h"
#include "testutil.h"

// Checks the report text built in memory first, then saves reports into a temporary folder and
// reads the file back. The saves to report.txt depend on their order: the first creates the file,
// the second must find the first report and add to it, and the third, with its last argument
// false, must drop both. A separate target and link then show that a save through a link fails and
// leaves the target's content as it was.
TEST(JobReport, TextAndAppending) {
    std::vector<std::string> lines = {"Wiping...", "", "\r\nOperation terminated by user.", "", "No errors occured."};
    // An entry may carry its own leading CR LF, which is kept: together with the empty entry
    // before it, this gives three line ends in a row after "Wiping...".
    EXPECT_EQ(JobReportText(lines, "12/22/26", "13:54:01"),
              "Vaultara - messages, created at: 12/22/26 13:54:01\r\n\r\n"
              "Wiping...\r\n\r\n\r\nOperation terminated by user.\r\n\r\nNo errors occured.\r\n\r\n");

    testutil::TTempDir t;
    std::string file = t / "report.txt";
    ASSERT_EQ(SaveJobReport(file, {"one"}, true), 0) << "a missing file is created";
    ASSERT_EQ(SaveJobReport(file, {"two"}, true), 0);
    std::string text = testutil::ReadFile(file);
    EXPECT_EQ(text.find("Vaultara - messages"), 0u);
    EXPECT_NE(text.find("one\r\n\r\nVaultara - messages"), std::string::npos) << text;
    // Seven characters: three for "two", two for its line end and two for the empty line after it.
    EXPECT_EQ(text.substr(text.size() - 7), "two\r\n\r\n");
    ASSERT_EQ(SaveJobReport(file, {"three"}, false), 0);
    EXPECT_EQ(testutil::ReadFile(file).find("one"), std::string::npos) << "replaced";

    // Never written through a link.
    testutil::WriteFile(t / "target", "keep");
    ASSERT_EQ(symlink((t / "target").c_str(), (t / "link").c_str()), 0);
    EXPECT_NE(SaveJobReport(t / "link", {"x"}, true), 0);
    EXPECT_EQ(testutil::ReadFile(t / "target"), "keep");
}
