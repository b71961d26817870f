/*
 * Checks Var, a value holding one of ten kinds, each with a getType() kind and one reader per
 * kind. oneOfEachKind builds a Var of every kind in the order of Var::Type, and expectReadsOnlyAs
 * checks that only the reader of the Var's own kind answers its payload while all others answer a
 * neutral value. Further tests cover copies, assignment between every pair of kinds, typed
 * assignment, self-assignment through both operator= and assign, and sharing of String and
 * MemoryBlock data between copies.
 */
#include "framework/foundation/Var.h"

#include "framework/foundation/MemoryBlock.h"
#include "framework/foundation/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <vector>

namespace d1framework
{
namespace
{
// The address of pointee is the pointer payload, and blockBytes the memory-block payload checked
// by expectReadsOnlyAs.
int pointee = 0;
const uint8_t blockBytes[] = { 1, 2, 3 };

// One Var of every kind, each with a payload that no reader's neutral value equals.
std::vector<Var> oneOfEachKind()
{
    // Callers cast each index to Var::Type, so the order here must follow the numbering of the
    // kinds, starting with the void Var.
    std::vector<Var> vars;
    vars.emplace_back();
    vars.emplace_back(int32_t { -7 });
    vars.emplace_back(int64_t { 1 } << 40);
    vars.emplace_back(2.25);
    vars.emplace_back(1.5f);
    vars.emplace_back(String("text"));
    vars.emplace_back(true);
    vars.emplace_back(static_cast<void*>(&pointee));
    vars.emplace_back(MemoryBlock(blockBytes, sizeof blockBytes, true));
    // expectReadsOnlyAs compares this colour with Colour(0x80102030u), so the component
    // constructor and the packed value must agree.
    vars.emplace_back(Colour(0x10, 0x20, 0x30, 0x80));
    return vars;
}

// Checks every reader: only the one of the Var's own kind answers its payload.
void expectReadsOnlyAs(const Var& v, Var::Type kind)
{
    EXPECT_EQ(v.getType(), kind);
    // The neutral values are 0, an empty string, false, nullptr, an empty block and a default
    // Colour; each payload differs from them so a wrong reader shows.
    EXPECT_EQ(v.toInt(), kind == Var::int32Type ? -7 : 0);
    EXPECT_EQ(v.toInt64(), kind == Var::int64Type ? int64_t { 1 } << 40 : 0);
    EXPECT_EQ(v.toDouble(), kind == Var::doubleType ? 2.25 : 0.0);
    EXPECT_EQ(v.toFloat(), kind == Var::floatType ? 1.5f : 0.0f);
    EXPECT_STREQ(v.toString().toUTF8(), kind == Var::stringType ? "text" : "");
    // The bool payload is true, so only the bool kind answers true.
    EXPECT_EQ(v.toBool(), kind == Var::boolType);
    EXPECT_EQ(v.toPointer(), kind == Var::pointerType ? &pointee : nullptr);
    const MemoryBlock block = v.toMemoryBlock();
    if (kind == Var::memoryBlockType)
    {
        ASSERT_EQ(block.getSize(), 3);
        EXPECT_EQ(std::memcmp(block.getData(), blockBytes, 3), 0);
    }
    else
    {
        EXPECT_EQ(block.getSize(), 0);
    }
    EXPECT_EQ(v.toColour(), kind == Var::colourType ? Colour(0x80102030u) : Colour());
}
} // namespace

TEST(Var, ReadersAnswerOnlyTheirOwnKind)
{
    const std::vector<Var> vars = oneOfEachKind();
    // The index of each Var is its kind, as built by oneOfEachKind.
    for (size_t i = 0; i < vars.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "kind " << i);
        expectReadsOnlyAs(vars[i], static_cast<Var::Type>(i));
    }
}

TEST(Var, NoConversionBetweenKinds)
{
    // Readers don't convert: a float is not read as a double, an int32 not as a bool or int64.
    EXPECT_EQ(Var(1.5f).toDouble(), 0.0);
    EXPECT_EQ(Var(1.5f).toInt(), 0);
    EXPECT_FALSE(Var(int32_t { 1 }).toBool());
    EXPECT_EQ(Var(int32_t { 5 }).toInt64(), 0);
    // A false bool, a default Colour and a null pointer still carry their own kind rather than
    // becoming void.
    EXPECT_EQ(Var(false).getType(), Var::boolType);
    EXPECT_FALSE(Var(false).toBool());
    EXPECT_EQ(Var(Colour()).getType(), Var::colourType);
    EXPECT_EQ(Var(static_cast<void*>(nullptr)).getType(), Var::pointerType);
    // A literal would otherwise become a bool.
    static_assert(!std::is_constructible<Var, const char*>::value);
}

TEST(Var, CopiesAndAssignmentsCarryKindAndPayload)
{
    const std::vector<Var> vars = oneOfEachKind();
    // Every kind is copied, then assigned over every kind, so each pair of old and new payload is
    // covered.
    for (size_t from = 0; from < vars.size(); ++from)
    {
        const Var copy(vars[from]);
        SCOPED_TRACE(testing::Message() << "copy of kind " << from);
        expectReadsOnlyAs(copy, static_cast<Var::Type>(from));

        // Over every kind, including those owning heap objects (the sanitizers see leaks or double frees).
        for (size_t over = 0; over < vars.size(); ++over)
        {
            SCOPED_TRACE(testing::Message() << "assigned over kind " << over);
            // target starts as a copy of the other kind, so the assignment must first release that
            // payload.
            Var target(vars[over]);
            target = vars[from];
            expectReadsOnlyAs(target, static_cast<Var::Type>(from));
        }
    }
}

TEST(Var, TypedAssignmentReplacesAnyKind)
{
    // v is a copy of each element, so the assignments change only that copy.
    for (Var v : oneOfEachKind())
    {
        v = String("new");
        EXPECT_STREQ(v.toString().toUTF8(), "new");
        v = MemoryBlock(blockBytes, 2, true);
        EXPECT_EQ(v.toMemoryBlock().getSize(), 2);
        v = int64_t { -1 };
        EXPECT_EQ(v.toInt64(), -1);
        v = Colour(0xFF000001u);
        EXPECT_EQ(v.toColour(), Colour(0xFF000001u));
        // clear leaves the void kind from any kind.
        v.clear();
        EXPECT_EQ(v.getType(), Var::voidType);
    }
}

TEST(Var, StringAndBlockCopiesShareTheirData)
{
    const String text("shared");
    Var a(text);
    Var b(a);
    // Each Var holds its own String object, but all share one text record.
    EXPECT_EQ(a.toString().toUTF8(), text.toUTF8());
    EXPECT_EQ(b.toString().toUTF8(), text.toUTF8());
    // Clearing one Var leaves the other's copy of the text readable.
    a.clear();
    EXPECT_EQ(a.getType(), Var::voidType);
    EXPECT_STREQ(b.toString().toUTF8(), "shared");

    MemoryBlock block(blockBytes, sizeof blockBytes, true);
    Var c(block);
    Var d;
    d = c;
    // Both Vars answer the data pointer of the original block, so no bytes were copied.
    EXPECT_EQ(c.toMemoryBlock().getData(), block.getData());
    EXPECT_EQ(d.toMemoryBlock().getData(), block.getData());
    block.getData()[0] = 42; // the bytes are shared, not copied
    // Replacing c's block with an int releases c's hold, but d still reads the changed byte.
    c = int32_t { 3 };
    EXPECT_EQ(d.toMemoryBlock().getData()[0], 42);
}

TEST(Var, SelfAssignmentLeavesEveryKindUnchanged)
{
    for (Var v : oneOfEachKind())
    {
        const Var::Type kind = v.getType();
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        // Assigning through a reference to v makes source and target the same object.
        const Var& self = v;
        v = self;
        expectReadsOnlyAs(v, kind);
        v.assign(self);
        expectReadsOnlyAs(v, kind);
    }
}

TEST(Var, AssigningItselfCopiesItsStringOrBlockBeforeFreeingIt)
{
    // Each Var is the only owner of its text or bytes, so freeing its own heap
    // String or MemoryBlock before copying it would free the data as well.
    const uint8_t bytes[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    // Runs the same checks once through operator= and once through assign.
    for (const bool throughAssign : { false, true })
    {
        SCOPED_TRACE(throughAssign ? "assign" : "operator=");
        Var text(String("a text long enough to need its own record"));
        Var block(MemoryBlock(bytes, sizeof bytes, true));
        const Var& sameText = text;
        const Var& sameBlock = block;
        if (throughAssign)
        {
            text.assign(sameText);
            block.assign(sameBlock);
        }
        else
        {
            text = sameText;
            block = sameBlock;
        }
        // Allocations of the same sizes, which would land in freed storage.
        const String other("another text just as long as the first one was");
        // The same byte count as the block assigned to itself.
        const MemoryBlock otherBlock(sizeof bytes);

        EXPECT_STREQ(text.toString().toUTF8(), "a text long enough to need its own record");
        const MemoryBlock kept = block.toMemoryBlock();
        ASSERT_EQ(kept.getSize(), static_cast<int64_t>(sizeof bytes));
        EXPECT_EQ(std::memcmp(kept.getData(), bytes, sizeof bytes), 0);
    }
}
} // namespace d1framework
