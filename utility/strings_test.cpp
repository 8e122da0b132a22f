/*
 * Table-driven checks of the string helpers. They cover splitting with kept empty pieces, trimming
 * of spaces only, key/value parsing where the last key wins, and conversions that reject invalid
 * input as a whole and return it empty.
 */
#include "utility/strings.h"

#include <gtest/gtest.h>

namespace {

using Pieces = std::vector<std::wstring>;

TEST(Strings, SplitKeepsEmptyPiecesAndTrimsOnlySpaces) {
    struct Case {
        std::wstring text;
        std::wstring separator;
        Pieces pieces;
    };
    // Tabs survive trimming, and multi-character separators split like single ones.
    const Case cases[] = {
        {L"a|b|", L"|", {L"a", L"b", L""}},
        {L"  lone  ", L"|", {L"lone"}},
        {L"x__y", L"_", {L"x", L"", L"y"}},
        {L" \ttab\t | b", L"|", {L"\ttab\t", L"b"}},
        {L"", L"|", {}},
        {L"abc", L"", {}},
        {L"a<>b<>c", L"<>", {L"a", L"b", L"c"}},
    };
    for (const Case& c : cases) {
        Pieces out;
        utility::splitString(out, c.text, c.separator);
        EXPECT_EQ(out, c.pieces) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(Strings, KeyValuesLowerCaseKeysAndTheLastPieceWins) {
    std::map<std::wstring, std::wstring> map;
    utility::parseKeyValues(
        map,
        {L"Name=First", L"name = Second ", L"=skipped", L"plain", L"empty=", L"url=http://h/a?b=c"},
        L"=");
    EXPECT_EQ(map, (std::map<std::wstring, std::wstring>{
                       {L"name", L"Second"}, {L"empty", L""}, {L"url", L"http://h/a?b=c"}}));
    std::wstring value = L"unchanged";
    // findValue does not lower-case its key, and on a miss it leaves `value` untouched.
    EXPECT_FALSE(utility::findValue(value, map, L"NAME"));
    EXPECT_EQ(value, L"unchanged");
    EXPECT_TRUE(utility::findValue(value, map, L"name"));
    EXPECT_EQ(value, L"Second");
}

TEST(Strings, TrimLowerAndDigits) {
    std::wstring spaces = L"    ";
    utility::trimSpaces(spaces);
    EXPECT_EQ(spaces, L"");
    std::wstring mixed = L"TarVIK64_Ä";
    utility::toLowerAscii(mixed);
    EXPECT_EQ(mixed, L"tarvik64_Ä");
    EXPECT_TRUE(utility::isAllDigits(""));
    EXPECT_TRUE(utility::isAllDigits("0123456789"));
    EXPECT_FALSE(utility::isAllDigits("12a"));
    // '-' is not a digit, so a negative number is not accepted.
    EXPECT_FALSE(utility::isAllDigits("-1"));
}

TEST(Strings, ConversionsRefuseInvalidInputWhole) {
    EXPECT_EQ(utility::utf8ToWide(""), L"");
    // A truncated final sequence empties the whole result; "ok " is not kept.
    EXPECT_EQ(utility::utf8ToWide("ok \xC3"), L"");
    EXPECT_EQ(utility::utf8ToWide("\xED\xA0\x80"), L"");  // an encoded surrogate
    EXPECT_EQ(utility::utf8ToWide("\xC0\xAF"), L"");      // overlong
    EXPECT_EQ(utility::utf8ToWide("日本語"), L"日本語");
    EXPECT_EQ(utility::wideToAnsi(L"Größe"), "Größe");
    EXPECT_EQ(utility::ansiToUtf8("\xFF"), "");
    EXPECT_EQ(utility::multiByteToWide(nullptr, -1, utility::kCodePageUtf8), L"");
    EXPECT_EQ(utility::multiByteToWide("abc", -2, utility::kCodePageUtf8), L"");
    // With -1 the input ends at the first zero, while an explicit length keeps the embedded zero.
    EXPECT_EQ(utility::multiByteToWide("abc\0def", -1, utility::kCodePageUtf8), L"abc");
    EXPECT_EQ(utility::multiByteToWide("ab\0c", 4, utility::kCodePageUtf8),
              std::wstring(L"ab\0c", 4));
    EXPECT_EQ(utility::wideToMultiByte(L"\U0001F600", -1, utility::kCodePageUtf8),
              "\xF0\x9F\x98\x80");
}

}  // namespace
