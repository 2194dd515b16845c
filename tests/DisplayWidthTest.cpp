/*
 * Checks how many terminal columns a text fills, from plain ASCII through combining marks and wide
 * scripts to bytes that are not UTF-8.
 */
#include "platform/DisplayWidth.h"

#include <gtest/gtest.h>

#include <string>

TEST(DisplayWidth, ColumnsAsATerminalShowsThem)
{
    // Columns follow neither bytes nor code points: three wide characters make 6. The joiner row
    // splits its literal because "b" is a hex digit and would otherwise be read as part of the
    // escape before it.
    const struct {
        const char* name;
        std::string text;
        std::size_t columns;
    } cases[] = {
        {"empty", "", 0},
        {"ASCII", "Mon 2026", 8},
        {"Latin with one code point each", "Grüße", 5},
        {"decomposed: e and a combining acute", "e\xcc\x81", 1},
        {"Japanese weekdays are wide", "月曜日", 6},
        {"fullwidth digits", "\xef\xbc\x91\xef\xbc\x92", 4},
        {"Hangul syllable", "월", 2},
        {"Hangul from jamo: lead, vowel, tail", "\xe1\x84\x8b\xe1\x85\xaf\xe1\x86\xaf", 2},
        {"Persian with the zero-width non-joiner", "سه\xe2\x80\x8cشنبه", 6},
        {"zero-width joiner", "a\xe2\x80\x8d" "b", 2},
        {"Thai with a combining vowel", "อาทิตย์", 5},
        {"emoji", "\xf0\x9f\x93\x85", 2},
        {"bytes that are not UTF-8 take one each", "a\x80\xff", 3},
        // A cut sequence is one character gone wrong: one replacement character.
        {"a cut sequence", "\xe6\x97", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::DisplayWidth(c.text), c.columns);
    }
}
