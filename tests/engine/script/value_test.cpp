/*
 * Checks the script value type sOp, with its array, element and text helpers, against tables of
 * expected conversions, comparisons and copies. Each test builds values directly, often nesting
 * Arr calls, and compares ToInt, ToFloat, ToString, IsTrue or equality with fixed answers. The
 * assignment tests require that typed assignment reuses the string or array object a value already
 * holds. They also require that copies are deep, and that assigning a value into or out of itself
 * keeps both sides correct. The last tests make and release texts across threads, resize arrays,
 * copy element chains and upper-case text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "DeDazazoZar/Value.h"

using namespace ZOLT;

namespace
{

// Copies the listed values into a fresh sArray and returns it as an array-typed sOp, so nested
// calls build nested arrays.
sOp Arr(std::initializer_list<sOp> Items)
{
    sArray a;
    a.Elements.assign(Items.begin(), Items.end());
    return sOp(a);
}

// A float NaN, used where a table needs a value that is unequal to itself under float rules.
const float NaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(ScriptValue, ToIntTable)
{
    // Text is parsed from a leading number after spaces, so "12abc" gives 12 and "abc" gives 0.
    // Floats are cut toward zero, so -2.7 gives -2. Floats outside the 32-bit range, NaN and
    // infinity all give INT32_MIN, and over-long digit strings clamp to INT32_MAX or INT32_MIN.
    // Arrays give 0.
    struct Case { sOp v; Sint32 want; } Cases[] = {
        {sOp(42), 42},
        {sOp("12abc"), 12},
        {sOp("  -7"), -7},
        {sOp("abc"), 0},
        {sOp(""), 0},
        {sOp(-2.7f), -2},
        {sOp(2.9f), 2},
        {sOp(3e9f), INT32_MIN},          // out of range: defined, not UB
        {sOp(-3e9f), INT32_MIN},
        {sOp(NaN), INT32_MIN},
        {sOp(std::numeric_limits<float>::infinity()), INT32_MIN},
        // Beyond the 32-bit range: saturated, as the compiler and the assembler do.
        {sOp("99999999999"), INT32_MAX},
        {sOp("99999999999999999999"), INT32_MAX},
        {sOp("-2147483649"), INT32_MIN},
        {sOp("2147483647"), INT32_MAX},
        {Arr({1, 2}), 0},
    };
    // The value's text is streamed with a failure so the failing row can be found.
    for (const Case& c : Cases)
        EXPECT_EQ(c.v.ToInt(), c.want) << c.v.ToString();
}

TEST(ScriptValue, ToFloatTable)
{
    // Text is parsed as a leading float with an optional exponent and stops at the first letter
    // that does not fit, so " 2.5xyz" gives 2.5.
    EXPECT_FLOAT_EQ(sOp("1e3").ToFloat(), 1000.0f);
    EXPECT_FLOAT_EQ(sOp(" 2.5xyz").ToFloat(), 2.5f);
    EXPECT_FLOAT_EQ(sOp(7).ToFloat(), 7.0f);
    EXPECT_EQ(sOp("abc").ToFloat(), 0.0f);
    EXPECT_TRUE(std::isinf(sOp("1e300").ToFloat())); // narrowing is defined too
    EXPECT_EQ(Arr({}).ToFloat(), 0.0f);
}

TEST(ScriptValue, ToStringTable)
{
    // Integers print in full, and floats print with six decimals. Text prints as itself. Arrays
    // print as "{ " then their items joined by ", " then " }", with nested arrays printed the same
    // way, so an empty array is "{ }".
    struct Case { sOp v; const char* want; } Cases[] = {
        {sOp(-15), "-15"},
        {sOp(0), "0"},
        {sOp(2147483647), "2147483647"},
        {sOp(static_cast<int>(-2147483647 - 1)), "-2147483648"},
        {sOp(1.5f), "1.500000"},
        {sOp(-0.25f), "-0.250000"},
        {sOp("abc"), "abc"},
        {Arr({}), "{ }"},
        {Arr({Arr({})}), "{ { } }"},
        {Arr({1, 2.5f, "abc"}), "{ 1, 2.500000, abc }"},
        {Arr({Arr({1}), 2}), "{ { 1 }, 2 }"},
    };
    for (const Case& c : Cases)
        EXPECT_EQ(c.v.ToString(), c.want);
    // 3.0e38 has 39 digits before the point, so the text is 39 + 7 = 46 characters, not an
    // exponent form.
    sOp Big(3.0e38f);
    EXPECT_EQ(Big.ToString().size(), 39u + 7u); // every integer digit, then .000000
    // A register-typed value has no text of its own and prints as empty.
    sOp Reg;
    Reg.type = OP_TYPE_REG;
    EXPECT_EQ(Reg.ToString(), "");
}

TEST(ScriptValue, IsTrueTable)
{
    // Zero numbers, empty text and empty arrays are false. NaN, the text "0", a one-element array
    // and -1 are true. So text and arrays are judged by emptiness, not by the number they hold.
    sArray OneZero(1);
    struct Case { sOp v; bool want; } Cases[] = {
        {sOp(0), false}, {sOp(0.0f), false}, {sOp(""), false}, {Arr({}), false},
        {sOp(NaN), true}, {sOp("0"), true}, {sOp(OneZero), true}, {sOp(-1), true}, {sOp(-0.0f), false},
    };
    for (const Case& c : Cases)
    {
        EXPECT_EQ(c.v.IsTrue(), c.want) << c.v.ToString();
        // ToBool must agree with IsTrue on every row.
        EXPECT_EQ(c.v.ToBool(), c.want);
    }
}

TEST(ScriptValue, EqualityTable)
{
    // Two NaNs built separately compare equal, so floats are compared by bits, not by value; the
    // same rule makes 0.0 and -0.0 unequal.
    sOp Nan1(NaN), Nan2(NaN);
    EXPECT_NE(sOp(1), sOp(1.0f));           // types differ
    EXPECT_NE(sOp(0.0f), sOp(-0.0f));       // bit for bit
    EXPECT_EQ(Nan1, Nan2);                  // the identical NaN
    EXPECT_EQ(sOp("ab"), sOp("ab"));
    EXPECT_NE(sOp("ab"), sOp("abc"));
    EXPECT_EQ(Arr({1, Arr({2})}), Arr({1, Arr({2})}));
    EXPECT_NE(Arr({1, Arr({2})}), Arr({1, Arr({3})}));
    EXPECT_NE(Arr({1}), Arr({1, 1}));
    // Equality looks at type and content, so two values that differ only in OffsetIndex are equal.
    sOp a(5), b(5);
    a.OffsetIndex = 1;
    b.OffsetIndex = 2;
    EXPECT_EQ(a, b); // OffsetIndex is not compared
}

TEST(ScriptValue, IntegersAreThirtyTwoBit)
{
    // Only the low 32 bits of a long are kept: 0x100000005 gives 5 and 0xFFFFFF0000000000 gives 0.
    // The size check holds the value at 16 bytes.
    EXPECT_EQ(sOp(static_cast<long>(0x100000005L)).IntLiteral, 5);
    sOp v;
    v = static_cast<long>(0xFFFFFF0000000000UL);
    EXPECT_EQ(v.IntLiteral, 0);
    EXPECT_EQ(sizeof(sOp), 16u);
}

TEST(ScriptValue, TypedAssignment)
{
    sOp t("hello");
    // The pointer is saved to show that new text is written into the existing string object.
    std::string* pKept = t.pStringLiteral;
    t = "bye";
    EXPECT_EQ(t.pStringLiteral, pKept); // the string object is kept
    EXPECT_EQ(t.ToString(), "bye");
    t.OffsetIndex = 9;
    // Switching to an integer changes the type but leaves OffsetIndex as it was.
    t = 3L;
    EXPECT_EQ(t.type, OP_TYPE_INT);
    EXPECT_EQ(t.OffsetIndex, 9);
    t = 2.0f;
    EXPECT_EQ(t.type, OP_TYPE_FLOAT);
    sArray a(2);
    t = a;
    EXPECT_EQ(t.ToString(), "{ 0, 0 }");
    // A new array is likewise written into the held sArray: same pointer, new size 3.
    sArray* pArr = t.pArrayLiteral;
    t = sArray(3);
    EXPECT_EQ(t.pArrayLiteral, pArr);
    EXPECT_EQ(t.pArrayLiteral->Size(), 3u);

    sOp Self(Arr({1, "x"}));
    // Self-assignment of an array holding text must leave its content whole.
    Self = Self;
    EXPECT_EQ(Self.ToString(), "{ 1, x }");

    sOp f("text");
    f.OffsetIndex = 4;
    // Free empties the value to null and keeps OffsetIndex, here 4.
    f.Free();
    EXPECT_TRUE(f.IsNull());
    EXPECT_EQ(f.OffsetIndex, 4);
}

// Deep assignment where one side lies inside the other: the copy is built
// before anything is released.
TEST(ScriptValue, AliasingAssignment)
{
    // The source a[1] lives inside a; getting { 2, 3 } shows it was copied before a's old array
    // was released.
    sOp a = Arr({1, Arr({2, 3})});
    a = a.pArrayLiteral->Elements[1]; // a = a[1], same type
    EXPECT_EQ(a.ToString(), "{ 2, 3 }");

    sOp b = Arr({Arr({"deep"}), 7});
    b = b.pArrayLiteral->Elements[1]; // b = b[1], plain source inside b
    EXPECT_EQ(b, sOp(7));

    // The text "s" is held by the array being replaced, so it must be copied out before that array
    // is freed.
    sOp c = Arr({"s", 2});
    c = c.pArrayLiteral->Elements[0]; // text inside the array it replaces
    EXPECT_EQ(c, sOp("s"));

    sOp d = Arr({0, 5});
    // The element receives a copy of d taken before the write, so the old { 0, 5 } is nested once
    // rather than referring to itself.
    d.pArrayLiteral->Elements[0] = d; // d[0] = d, destination inside source
    EXPECT_EQ(d.ToString(), "{ { 0, 5 }, 5 }");

    sOp e = Arr({Arr({1}), 5});
    e.pArrayLiteral->Elements[0] = e; // same type (array) on both sides
    EXPECT_EQ(e.ToString(), "{ { { 1 }, 5 }, 5 }");
}

TEST(ScriptValue, CopiesAreDeep)
{
    sOp a = Arr({"x", Arr({1})});
    // b is a full copy: changing b's nested integer and its text leaves a unchanged.
    sOp b = a;
    b.pArrayLiteral->Elements[1].pArrayLiteral->Elements[0] = 9;
    *b.pArrayLiteral->Elements[0].pStringLiteral = "y";
    EXPECT_EQ(a.ToString(), "{ x, { 1 } }");
    EXPECT_EQ(b.ToString(), "{ y, { 9 } }");
}

// Texts released give their records to the next texts made on the same
// thread: whatever was released where, every text made holds what it was
// made from, and a text may end on another thread than the one that made it.
TEST(ScriptValue, TextsMadeAfterReleasesHoldTheirOwnText)
{
    // Three rounds each make 200 texts, with lengths from 0 to 39 characters plus the index, check
    // them, then clear them. Later rounds therefore reuse records that earlier rounds released.
    std::vector<sOp> Held;
    for (int Round = 0; Round < 3; ++Round)
    {
        for (int i = 0; i < 200; ++i)
            Held.emplace_back(std::string(static_cast<size_t>(i % 40), static_cast<char>('a' + Round)) + std::to_string(i));
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(*Held[static_cast<size_t>(i)].pStringLiteral,
                      std::string(static_cast<size_t>(i % 40), static_cast<char>('a' + Round)) + std::to_string(i));
        Held.clear();
    }
    std::vector<sOp> Made;
    // Texts are made on one thread and released on another, and both threads then make fresh texts
    // that must hold their own content.
    std::thread Maker([&Made] {
        for (int i = 0; i < 100; ++i)
            Made.emplace_back(std::to_string(i));
    });
    Maker.join();
    std::thread Ender([&Made] {
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(*Made[static_cast<size_t>(i)].pStringLiteral, std::to_string(i));
        Made.clear();
        sOp Again("again");
        EXPECT_EQ(Again.ToString(), "again");
    });
    Ender.join();
    sOp Here("here");
    EXPECT_EQ(Here.ToString(), "here");
}

TEST(ScriptValue, ArraySetSize)
{
    sArray a;
    // Growing keeps the existing elements and fills new ones with integer 0; shrinking to 0
    // empties the array.
    a.SetSize(2);
    a.Elements[0] = "keep";
    a.SetSize(4);
    EXPECT_EQ(sOp(a).ToString(), "{ keep, 0, 0, 0 }");
    a.SetSize(0);
    EXPECT_EQ(a.Size(), 0u);
    a = a; // self-assignment changes nothing
    EXPECT_EQ(a.Size(), 0u);
}

TEST(ScriptValue, KindsAndElementChains)
{
    sOp Var;
    // A stack-slot variable is an lvalue and not a constant, while literals are constants. Only
    // numeric types count as numbers, so the text "1" does not.
    Var.type = OP_TYPE_ABS_STACK_INDEX;
    EXPECT_FALSE(Var.IsConstant());
    EXPECT_TRUE(Var.IsLValue());
    EXPECT_TRUE(sOp("x").IsConstant());
    EXPECT_TRUE(sOp(1.0f).IsNumber());
    EXPECT_FALSE(sOp("1").IsNumber());

    // a[b[2]][3]
    sElement Chain;
    // Chain models a[b[2]][3]: the nested element is slot 1 indexed by 2, and the next element is
    // index 3.
    Chain.StackIndex = 0;
    Chain.ElementType = sElement::TYPE_NESTED_ELEMENT;
    Chain.pNested = new sElement();
    Chain.pNested->StackIndex = 1;
    Chain.pNested->Index = 2;
    Chain.pNext = new sElement();
    Chain.pNext->Index = 3;
    // Copying an element copies its nested and next elements deeply. The copy is equal but at
    // distinct addresses, differs once its next index is changed, and is equal again after
    // assignment.
    sElement Copy(Chain);
    EXPECT_EQ(Copy, Chain);
    EXPECT_NE(Copy.pNested, Chain.pNested);
    Copy.pNext->Index = 4;
    EXPECT_NE(Copy, Chain);
    Copy = Chain;
    EXPECT_EQ(Copy, Chain);

    // An element-typed value copies its chain too, so El2 gets its own sElement equal to El's.
    sOp El;
    El.type = OP_TYPE_ELEMENT;
    El.pElementLiteral = new sElement(Chain);
    sOp El2 = El;
    EXPECT_EQ(El, El2);
    EXPECT_NE(El.pElementLiteral, El2.pElementLiteral);
}

TEST(ScriptValue, Strupr)
{
    // Only letters a to z are raised; the byte above 0x7f and the digits stay as they were, for
    // both std::string and a char array.
    std::string s = "mov _RetVal, x9\xe4";
    strupr(s);
    EXPECT_EQ(s, "MOV _RETVAL, X9\xe4");
    char c[] = "abc";
    strupr(c);
    EXPECT_STREQ(c, "ABC");
}
