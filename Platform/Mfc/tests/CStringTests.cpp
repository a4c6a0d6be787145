// CString and CStringArray: MFC's semantics, corners included, on tables of cases.
#include "CString.h"

#include "Debug.h"
#include "MachineRecord.h"
#include "TestEnv.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using telvatest::TelvaTest;

TEST(CStringBasics, ConstructAssignAndConcatenate) {
    const CString empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_STREQ(static_cast<LPCWSTR>(empty), L"") << "an empty string is still a terminated text";
    EXPECT_EQ(CString(static_cast<LPCWSTR>(nullptr)).GetLength(), 0) << "a null text makes an empty string";
    // The count decides how much is copied, so the source needs no terminator at that point: 3 of
    // the six characters are kept.
    EXPECT_EQ(CString(L"abcdef", 3), L"abc");
    EXPECT_EQ(CString(L'x', 3), L"xxx");
    EXPECT_EQ(CString(std::wstring(L"std")), L"std");
    // The two bytes C3 A9 become the single character U+00E9, so the five narrow bytes give a text
    // of length 4. The next line makes the same trip backwards.
    EXPECT_EQ(CString("caf\xC3\xA9"), L"caf\u00e9") << "narrow text converts through CP_ACP (UTF-8)";
    EXPECT_STREQ(CStringA(L"caf\u00e9").GetString(), "caf\xC3\xA9");
    EXPECT_EQ(CStringW(CStringA("abc")), L"abc");

    CString s = L"a";
    s += L"b";
    s += L'c';
    s += CString(L"d");
    s += "e";
    s += std::wstring(L"f");
    EXPECT_EQ(s, L"abcdef");
    EXPECT_EQ(s.GetLength(), 6);
    // The source is the destination's own text. The append from 6 to 12 characters may need a
    // larger buffer, so the old characters must stay readable until they have been copied.
    s += s;
    EXPECT_EQ(s, L"abcdefabcdef") << "appending a string to itself";
    // The pointer leads into the buffer of s itself, at the second "abcdef". The assignment has to
    // copy those six characters before it gives up or overwrites the text they stand in.
    s = s.GetString() + 6;
    EXPECT_EQ(s, L"abcdef") << "assigning a part of itself";
    EXPECT_EQ(CString(L"x") + L"y", L"xy");
    EXPECT_EQ(L"x" + CString(L"y"), L"xy");
    EXPECT_EQ(CString(L"x") + L'y', L"xy");
    EXPECT_EQ(L'x' + CString(L"y"), L"xy");
    EXPECT_EQ(CString(L"x") + CString(L"y"), L"xy");
    s = L'q';
    EXPECT_EQ(s, L"q");
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
}

TEST(CStringBasics, CompareOrdinalAndWithoutCase) {
    const CString s = L"Stra\u00dfe \u00c9T\u00c9";
    EXPECT_TRUE(s == L"Stra\u00dfe \u00c9T\u00c9");
    EXPECT_TRUE(L"Stra\u00dfe \u00c9T\u00c9" == s);
    EXPECT_TRUE(s != L"strasse");
    EXPECT_TRUE(CString(L"a") < CString(L"b"));
    // The code units are compared as numbers: B is 0x42 and a is 0x61, so B comes first although
    // the alphabet says otherwise.
    EXPECT_TRUE(CString(L"B") < L"a") << "ordinal: upper case sorts first";
    EXPECT_TRUE(CString(L"b") > L"a");
    EXPECT_LT(CString(L"abc").Compare(L"abd"), 0);
    EXPECT_EQ(CString(L"abc").Compare(L"abc"), 0);
    // U+00DF stands in both texts and has to match only itself; it is not expanded to "ss". The
    // accented letters are what show that folding goes beyond ASCII.
    EXPECT_EQ(s.CompareNoCase(L"STRA\u00dfE \u00e9t\u00e9"), 0) << "the one case table, accents included";
    EXPECT_NE(CString(L"a").CompareNoCase(L"b"), 0);
    EXPECT_EQ(CStringA("MiXeD").CompareNoCase("mixed"), 0);
    EXPECT_EQ(s[0], L'S');
    EXPECT_EQ(s.GetAt(100), L'\0') << "out of range reads are harmless";
    CString t = L"abc";
    t.SetAt(1, L'X');
    // Index 10 lies outside the three characters. The write is dropped and does not lengthen the
    // text, as the comparison with "aXc" shows.
    t.SetAt(10, L'Y');
    EXPECT_EQ(t, L"aXc");
}

TEST(CStringParts, LeftMidRightClampLikeMfc) {
    // Counts and starts are clamped separately. Mid(-1, 3) moves the start to 0 and keeps the
    // count of 3, giving "abc" and not "ab". In Mid(1, INT_MAX) start plus count does not fit an
    // int, so the end must be limited without relying on that sum.
    const CString s = L"abcdef";
    struct Case {
        const char* what;
        // The result is held by value and worked out while the table is built; the loop below only
        // compares.
        CString got;
        const wchar_t* want;
    } cases[] = {
        {"Left(2)", s.Left(2), L"ab"},
        {"Left(-1)", s.Left(-1), L""},
        {"Left(99)", s.Left(99), L"abcdef"},
        {"Right(2)", s.Right(2), L"ef"},
        {"Right(-3)", s.Right(-3), L""},
        {"Right(99)", s.Right(99), L"abcdef"},
        {"Mid(2)", s.Mid(2), L"cdef"},
        {"Mid(-2)", s.Mid(-2), L"abcdef"},
        {"Mid(6)", s.Mid(6), L""},
        {"Mid(10) past the end", s.Mid(10), L""},
        {"Mid(1, 2)", s.Mid(1, 2), L"bc"},
        {"Mid(4, 10)", s.Mid(4, 10), L"ef"},
        {"Mid(-1, 3)", s.Mid(-1, 3), L"abc"},
        {"Mid(2, -1)", s.Mid(2, -1), L""},
        {"Mid(10, 2)", s.Mid(10, 2), L""},
        {"Mid(1, INT_MAX)", s.Mid(1, INT_MAX), L"bcdef"},
        {"SpanIncluding", CString(L"aabxa").SpanIncluding(L"ab"), L"aab"},
        {"SpanIncluding none", CString(L"xab").SpanIncluding(L"ab"), L""},
        {"SpanExcluding", CString(L"key=value").SpanExcluding(L"=;"), L"key"},
        {"SpanExcluding all", CString(L"key").SpanExcluding(L"=;"), L"key"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(CStringSearch, FindFromAnIndexAndPastTheEnd) {
    // The dots are at 1 and 3 and the length is 5. A start equal to the length is still a valid
    // place, where only the empty text is found; a start of 6 is not. A negative start finds
    // nothing, even though the a is at index 0. FindOneOf(L"cb") gives 2 because b comes first in
    // the text, whatever the order of the set.
    const CString s = L"a.b.c";
    struct Case {
        const char* what;
        int got;
        int want;
    } cases[] = {
        {"Find('.')", s.Find(L'.'), 1},
        {"Find('.', 2)", s.Find(L'.', 2), 3},
        {"Find('.', 4)", s.Find(L'.', 4), -1},
        {"Find('a', 5) at the end", s.Find(L'a', 5), -1},
        {"Find('a', 50) past the end", s.Find(L'a', 50), -1},
        {"Find('a', -1)", s.Find(L'a', -1), -1},
        {"Find(\"b.c\")", s.Find(L"b.c"), 2},
        {"Find(\".\", 2)", s.Find(L".", 2), 3},
        {"Find(\"a\", 1)", s.Find(L"a", 1), -1},
        {"Find(\"\", 5) at the end", s.Find(L"", 5), 5},
        {"Find(\"\", 6) past the end", s.Find(L"", 6), -1},
        {"Find(null)", s.Find(static_cast<LPCWSTR>(nullptr)), -1},
        {"ReverseFind('.')", s.ReverseFind(L'.'), 3},
        {"ReverseFind('x')", s.ReverseFind(L'x'), -1},
        {"FindOneOf(\"cb\")", s.FindOneOf(L"cb"), 2},
        {"FindOneOf(\"xyz\")", s.FindOneOf(L"xyz"), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(CStringEdit, ReplaceRemoveInsertDelete) {
    CString s = L"a-b-c";
    // Replace returns the number of replacements, not the new length, unlike Insert and Delete
    // further down.
    EXPECT_EQ(s.Replace(L'-', L'+'), 2);
    EXPECT_EQ(s, L"a+b+c");
    // Replacing a character by itself counts as no change, so the answer is 0 although the text
    // holds two plus signs.
    EXPECT_EQ(s.Replace(L'+', L'+'), 0);
    // The replacement is longer than what it replaces, so the text grows from 5 to 7 characters;
    // the next call shrinks it to 3.
    EXPECT_EQ(s.Replace(L"+", L"::"), 2);
    EXPECT_EQ(s, L"a::b::c");
    EXPECT_EQ(s.Replace(L"::", L""), 2) << "an empty replacement removes";
    EXPECT_EQ(s, L"abc");
    EXPECT_EQ(s.Replace(L"", L"x"), 0) << "an empty search text replaces nothing";
    EXPECT_EQ(s.Replace(L"x", nullptr), 0);
    CString overlap = L"aaaa";
    // The search goes on after the end of each match: "aaaa" is taken as aa and aa, so the match
    // that starts at index 1 is not counted.
    EXPECT_EQ(overlap.Replace(L"aa", L"b"), 2) << "matches do not overlap";
    EXPECT_EQ(overlap, L"bb");

    CString r = L"banana";
    EXPECT_EQ(r.Remove(L'a'), 3);
    EXPECT_EQ(r, L"bnn");

    CString t = L"ace";
    // Insert returns the new length: "ace" becomes "abce", so 4. The index 3 on the next line
    // counts in that longer text and puts d before e.
    EXPECT_EQ(t.Insert(1, L'b'), 4);
    EXPECT_EQ(t.Insert(3, L"d"), 5);
    EXPECT_EQ(t, L"abcde");
    EXPECT_EQ(t.Insert(99, L"!"), 6) << "past the end appends";
    EXPECT_EQ(t.Insert(-5, L"<"), 7) << "before the start prepends";
    EXPECT_EQ(t, L"<abcde!");
    EXPECT_EQ(t.Delete(0), 6);
    // The text is now "abcde!", so only e and ! are left from index 4 on. The count of 10 is cut
    // to those 2, and the new length is 4.
    EXPECT_EQ(t.Delete(4, 10), 4);
    EXPECT_EQ(t, L"abcd");
    EXPECT_EQ(t.Delete(10, 2), 4) << "past the end deletes nothing";
    // The start is raised to 0 and the count stays 2, so both a and b go. Counting from -1 would
    // have removed only a.
    EXPECT_EQ(t.Delete(-1, 2), 2);
    EXPECT_EQ(t, L"cd");
}

TEST(CStringEdit, TrimAndCase) {
    struct Case {
        const char* what;
        // The operation takes the string by reference because these methods edit it in place.
        std::function<void(CString&)> op;
        const wchar_t* in;
        const wchar_t* want;
    } cases[] = {
        {"Trim", [](CString& s) { s.Trim(); }, L" \t a b \r\n", L"a b"},
        {"Trim ideographic space", [](CString& s) { s.Trim(); }, L"\u3000x\u3000", L"x"},
        {"TrimLeft", [](CString& s) { s.TrimLeft(); }, L"  ab  ", L"ab  "},
        {"TrimRight", [](CString& s) { s.TrimRight(); }, L"  ab  ", L"  ab"},
        {"Trim char", [](CString& s) { s.Trim(L'\\'); }, L"\\\\dir\\", L"dir"},
        {"TrimRight set", [](CString& s) { s.TrimRight(L"/\\"); }, L"C:\\dir/\\", L"C:\\dir"},
        {"TrimLeft set", [](CString& s) { s.TrimLeft(L"0"); }, L"000120", L"120"},
        {"Trim all", [](CString& s) { s.Trim(); }, L"   ", L""},
        {"MakeUpper", [](CString& s) { s.MakeUpper(); }, L"abc \u00e9\u0444", L"ABC \u00c9\u0424"},
        {"MakeLower", [](CString& s) { s.MakeLower(); }, L"ABC \u00c9\u0424", L"abc \u00e9\u0444"},
        {"MakeReverse", [](CString& s) { s.MakeReverse(); }, L"abc", L"cba"},
    };
    for (const auto& c : cases) {
        // Each row starts from a fresh string, so no edit carries over into the next case.
        CString s = c.in;
        c.op(s);
        EXPECT_EQ(s, c.want) << c.what;
    }
    CString chained = L"  x  ";
    EXPECT_EQ(chained.Trim().MakeUpper(), L"X") << "the edits return the string";
    // Upper-casing U+00E9 would turn the bytes C3 A9 into C3 89. The expected text keeps A9, so a
    // byte outside ASCII passes through unchanged.
    CStringA narrow = "  caf\xC3\xA9  ";
    EXPECT_STREQ(narrow.Trim().MakeUpper().GetString(), "CAF\xC3\xA9") << "narrow: ASCII only, bytes kept";
}

TEST(CStringTokenize, SkipsRepeatedDelimitersAndEndsWithMinusOne) {
    struct Case {
        const wchar_t* text;
        const wchar_t* delimiters;
        std::vector<std::wstring> tokens;
    } cases[] = {
        {L"a,b,c", L",", {L"a", L"b", L"c"}},
        {L",,a,,,b,", L",", {L"a", L"b"}},
        {L"one two\tthree", L" \t", {L"one", L"two", L"three"}},
        {L",,,", L",", {}},
        {L"", L",", {}},
        {L"solo", L",", {L"solo"}},
    };
    for (const auto& c : cases) {
        const CString s = c.text;
        std::vector<std::wstring> got;
        // pos is both input and output: each call starts there and moves it on. The last token
        // still comes back with a pos other than -1; one more call reports the end, which is why
        // the loop tests pos before it stores the token.
        int pos = 0;
        // The bound makes a Tokenize that never reports -1 fail the check below instead of looping
        // forever. No row needs more than four calls.
        for (int guard = 0; guard < 20; ++guard) {
            CString token = s.Tokenize(c.delimiters, pos);
            if (pos == -1) {
                EXPECT_TRUE(token.IsEmpty()) << "the end gives an empty string";
                break;
            }
            got.emplace_back(token.GetString());
        }
        EXPECT_EQ(pos, -1) << win32::WideToUtf8(c.text);
        EXPECT_EQ(got, c.tokens) << win32::WideToUtf8(c.text);
    }
    // Index 2 is the b and its comma is at 3, so the position afterwards is 4, just past the
    // delimiter.
    int pos = 2;
    EXPECT_EQ(CString(L"a,b,c").Tokenize(L",", pos), L"b") << "from an index";
    EXPECT_EQ(pos, 4);
    // With no delimiters the position never becomes -1. A loop that waits for -1, like the one
    // above, would therefore not end on an empty delimiter set.
    pos = 1;
    EXPECT_EQ(CString(L"abc").Tokenize(L"", pos), L"bc") << "no delimiters: the rest";
    EXPECT_EQ(pos, 1) << "and the position stays, as in MFC";
    pos = 9;
    EXPECT_EQ(CString(L"abc").Tokenize(L",", pos), L"");
    EXPECT_EQ(pos, -1);
}

TEST(CStringBuffer, GetBufferAndReleaseBuffer) {
    CString s = L"abc";
    // The 10 counts characters without the terminator, so the buffer has room for 11. That is the
    // size given to wcscpy_s, and the ten digits with their NUL fill it exactly.
    wchar_t* p = s.GetBuffer(10);
    EXPECT_STREQ(p, L"abc") << "the text is kept";
    wcscpy_s(p, 11, L"0123456789");
    // Writing through the pointer does not update the string's length. ReleaseBuffer without an
    // argument finds it again by looking for the terminator, and the pointer is not to be used
    // after that; each later step fetches a new one.
    s.ReleaseBuffer();
    EXPECT_EQ(s, L"0123456789");
    p = s.GetBuffer();
    p[4] = L'\0';
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 4) << "ReleaseBuffer(-1) stops at the first NUL";
    // A request smaller than the present length of 4 must not cut the text. The shortening to "01"
    // comes from the explicit length given to ReleaseBuffer.
    p = s.GetBuffer(2);
    s.ReleaseBuffer(2);
    EXPECT_EQ(s, L"01");
    // Here the length is 5 before any character is written. wmemcpy adds no terminator, so the
    // release states the length instead of searching for it.
    p = s.GetBufferSetLength(5);
    EXPECT_EQ(s.GetLength(), 5);
    wmemcpy(p, L"hello", 5);
    s.ReleaseBuffer(5);
    EXPECT_EQ(s, L"hello");
    s.ReleaseBuffer(50);
    EXPECT_EQ(s, L"hello") << "a length past the buffer is clamped";
    s.Preallocate(1000);
    EXPECT_EQ(s, L"hello") << "preallocating keeps the text";

    CStringA a;
    char* np = a.GetBuffer(8);
    strcpy_s(np, 9, "narrow");
    a.ReleaseBuffer();
    EXPECT_STREQ(a.GetString(), "narrow");
}

TEST(CStringFormat, FormatAndAppendFormat) {
    CString s;
    s.Format(L"%s=%d (%S) [%-4s] %08X %.3f %%", L"n", -5, "narrow", L"ab", 0xBEEFu, 1.0 / 3);
    EXPECT_EQ(s, L"n=-5 (narrow) [ab  ] 0000BEEF 0.333 %");
    const CString name = L"file.txt";
    // A plain C variadic %s cannot read a std::wstring object, so Format has to turn each argument
    // into a text pointer first.
    s.Format(L"%s|%s", name, std::wstring(L"w"));
    EXPECT_EQ(s, L"file.txt|w") << "CString and std::wstring serve %s without a cast";
    // 9000000000 does not fit 32 bits, so the value needs the 64-bit conversion to print whole.
    s.AppendFormat(L" + %I64d", 9000000000LL);
    EXPECT_EQ(s, L"file.txt|w + 9000000000");
    // The text has 23 characters: 10 for "file.txt|w", 3 for the plus sign and its spaces, 10 for
    // the digits. Both arguments read s itself, so the result has to be complete before the old
    // text is replaced.
    s.Format(L"%s%s", s, s);
    EXPECT_EQ(s.GetLength(), 2 * 23) << "formatting a string from itself";
    CString grow = L"ab";
    grow.AppendFormat(L"%s%s", grow, grow);
    EXPECT_EQ(grow, L"ababab");
    CString big;
    big.Format(L"%s", CString(L'x', 9000));
    EXPECT_EQ(big.GetLength(), 9000);

    CStringA a;
    // %S takes text of the other width: wide here, narrow in the wide Format above. The one wide
    // character becomes the two bytes C3 A9.
    a.Format("%s-%S-%d", "n", L"\u00e9", 3);
    EXPECT_STREQ(a.GetString(), "n-\xC3\xA9-3");
    a.AppendFormat("%c", '!');
    EXPECT_STREQ(a.GetString(), "n-\xC3\xA9-3!");
}

class CStringAnsi : public TelvaTest {};

TEST_F(CStringAnsi, NarrowAndWideConvertThroughTheAnsiCodePage) {
    // The code page has to be set before the conversions run. Under 1252 the single byte E9 is the
    // accented letter that took two bytes in the UTF-8 tests.
    win32test::MachineRecordForTest().ansiCodePage = 1252;
    EXPECT_EQ(CString("\xE9"), L"\u00e9");
    EXPECT_STREQ(CStringA(L"\u00e9\u4e2d").GetString(), "\xE9?") << "1252 cannot hold U+4E2D";
}

class StringArray : public TelvaTest {};

TEST_F(StringArray, AddInsertRemoveAndCopy) {
    CStringArray a;
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.Add(L"one"), 0);
    EXPECT_EQ(a.Add(CString(L"three")), 1);
    a.InsertAt(1, L"two");
    ASSERT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a.GetCount(), 3);
    EXPECT_EQ(a.GetUpperBound(), 2);
    EXPECT_EQ(a[1], L"two");
    EXPECT_EQ(a.GetAt(2), L"three");
    a.SetAt(0, L"zero");
    // ElementAt and the index operator give a reference to the stored string, so the edit lands in
    // the array and not in a copy.
    a.ElementAt(2) += L"!";
    a[1] = L"TWO";
    EXPECT_EQ(a[0], L"zero");
    EXPECT_EQ(a[1], L"TWO");
    EXPECT_EQ(a[2], L"three!");

    // The size is 3, so indices 3 and 4 are filled with empty strings and the two copies go to 5
    // and 6. RemoveAt(3, 2) then takes out just the filler.
    a.InsertAt(5, L"far", 2);
    ASSERT_EQ(a.GetSize(), 7) << "inserting past the end grows the array";
    EXPECT_TRUE(a[3].IsEmpty());
    EXPECT_EQ(a[6], L"far");
    a.RemoveAt(3, 2);
    ASSERT_EQ(a.GetSize(), 5);
    EXPECT_EQ(a[3], L"far");

    CStringArray b;
    b.Add(L"x");
    EXPECT_EQ(b.Append(a), 1) << "Append answers the first new index";
    EXPECT_EQ(b.GetSize(), 6);
    // The number of elements to add must be fixed before the array grows. Six are appended to six;
    // reading the size along the way would never reach an end.
    b.Append(b);
    EXPECT_EQ(b.GetSize(), 12) << "appending an array to itself";
    b.InsertAt(0, &a);
    EXPECT_EQ(b[0], L"zero");
    // Copy replaces the contents instead of adding to them: b held 17 strings and now has the five
    // of a.
    b.Copy(a);
    EXPECT_EQ(b.GetSize(), a.GetSize());
    EXPECT_EQ(b[4], L"far");
    // Before the cut, index 3 held "far". After growing back to 4 it must be empty, so a shortened
    // array does not bring old strings back.
    b.SetSize(2);
    EXPECT_EQ(b.GetSize(), 2);
    b.SetSize(4);
    EXPECT_TRUE(b[3].IsEmpty());
    b.RemoveAll();
    EXPECT_TRUE(b.IsEmpty());

    win32test::CaptureDebugOutput(true);
    EXPECT_TRUE(a.GetAt(99).IsEmpty()) << "a bad index reads an empty string";
    // ElementAt must return a reference even for a bad index. What is assigned through it does not
    // reach any element of the array.
    a.ElementAt(-1) = L"lost";
    a.SetAt(99, L"lost");
    // Index 4 is valid, but a count of 5 runs past the end. The whole call is refused rather than
    // cut to the one element that exists.
    a.RemoveAt(4, 5);
    EXPECT_EQ(a.GetSize(), 5) << "bad indices change nothing";
    EXPECT_EQ(win32test::DebugOutput().size(), 4u) << "each bad index is reported";
}

} // namespace
