#include "platform/gbk.h"

#include <gtest/gtest.h>

using qirvo::platform::gbkToUtf8;
using qirvo::platform::utf8ToGbk;

TEST(Gbk, RoundTripsChineseAndAscii) {
    const std::string gbk = "\xBF\xDA\xC1\xEE" "qzv";  // 口令qzv
    EXPECT_EQ(gbkToUtf8(gbk), "口令qzv");
    EXPECT_EQ(utf8ToGbk("口令qzv"), gbk);
    EXPECT_EQ(utf8ToGbk(""), std::string());
}

TEST(Gbk, TextWithoutGbkFormIsRefused) {
    EXPECT_FALSE(utf8ToGbk("emoji \xF0\x9F\x98\x80").has_value());
}

TEST(Gbk, FixedTextConvertsOrEndsTheProgram) {
    EXPECT_EQ(qirvo::platform::gbkText("口令qzv"), "\xBF\xDA\xC1\xEE" "qzv");
    // Never a changed or empty text in its place.
    EXPECT_DEATH(qirvo::platform::gbkText("emoji \xF0\x9F\x98\x80"), "no GBK form");
}

TEST(Gbk, DamagedBytesShowAsReplacementAndTheRestSurvives) {
    // A lone lead byte in the middle, and a lead byte cut off at the end.
    EXPECT_EQ(gbkToUtf8("a\x81\x20" "b"), "a\xEF\xBF\xBD b");
    EXPECT_EQ(gbkToUtf8("ok\xBF"), "ok\xEF\xBF\xBD");
}

TEST(Gbk, LongTextIsConvertedWhole) {
    std::string gbk;
    std::string utf8;
    for (int i = 0; i < 2000; ++i) {
        gbk += "\xB6\xCF\xBF\xAA";  // 断开
        utf8 += "断开";
    }
    EXPECT_EQ(gbkToUtf8(gbk), utf8);
    EXPECT_EQ(utf8ToGbk(utf8), gbk);
}
