// The names both companion tools make of their inputs: the default output,
// and the layout a packed file's name says.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tools/common/names.h"

namespace {

struct Named {
    const char* in;
    const char* ext;
    const char* dir;
    const char* out;
};

void PrintTo(const Named& c, std::ostream* os) { *os << c.in << " " << c.ext << " in '" << c.dir << "'"; }

class DefaultNames : public ::testing::TestWithParam<Named> {};

TEST_P(DefaultNames, ReplaceTheFilesOwnExtension) {
    const Named& c = GetParam();
    EXPECT_EQ(DefaultName(c.in, c.ext, c.dir), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DefaultNames,
    ::testing::Values(Named{"song.sam", ".vcs", "", "song.vcs"}, Named{"song", ".vce", "", "song.vce"},
                      Named{"a.b.wav", ".vcs", "", "a.b.vcs"},
                      Named{"take.2/song", ".sap", "", "take.2/song.sap"},  // a folder's dot is not an extension
                      Named{".song", ".wav", "", ".song.wav"},             // nor a hidden file's leading dot
                      Named{"in/song.vcs", ".sap", "out", "out/song.sap"}, Named{"in/song.vcs", ".sap", "out/", "out/song.sap"},
                      Named{"-", ".vcs", "out", "-"}));  // standard input's output is standard output's

TEST(LayoutOfName, TheExtensionInAnyCaseOrNone) {
    ombrisk_layout layout = OMBRISK_STRAIGHT;
    EXPECT_TRUE(LayoutOfName("a.VCE", layout));
    EXPECT_EQ(layout, OMBRISK_INTERLEAVED);
    EXPECT_TRUE(LayoutOfName("dir.vce/a.vcs", layout));
    EXPECT_EQ(layout, OMBRISK_STRAIGHT);
    for (const char* other : {"a.vc", "a.sam", "vce", "-", ""}) {
        layout = OMBRISK_INTERLEAVED;
        EXPECT_FALSE(LayoutOfName(other, layout)) << other;
        EXPECT_EQ(layout, OMBRISK_INTERLEAVED) << other;  // untouched
    }
    EXPECT_STREQ(LayoutExtension(OMBRISK_INTERLEAVED), ".vce");
    EXPECT_STREQ(LayoutExtension(OMBRISK_STRAIGHT), ".vcs");
}

}  // namespace
