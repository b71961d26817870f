// Program and bank images of the driver (FXP and FXB), against the stub effect.

#include "tandemAU/VSTPlugIn.h"

#include "tandemAU/StubBundle.h"
#include "tandemAU/TandemException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace d1tandem;
using tandemtest::RecordingHost;
using tandemtest::StubBundle;

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Reads the four bytes at offset as one big-endian word, the byte order of every header field
// checked here; for example, bytes 00 00 00 5C give 92. The caller must make sure that offset + 3
// lies inside data, because operator[] is not range-checked.
std::uint32_t wordAt(const Bytes& data, std::size_t offset)
{
    return (std::uint32_t{data[offset]} << 24) | (std::uint32_t{data[offset + 1]} << 16)
           | (std::uint32_t{data[offset + 2]} << 8) | std::uint32_t{data[offset + 3]};
}

// Inverse of wordAt: stores the word big-endian over four bytes that already exist, so a single
// header field can be damaged in place. The vector never grows.
void putWord(Bytes& data, std::size_t offset, std::uint32_t word)
{
    data[offset] = static_cast<std::uint8_t>(word >> 24);
    data[offset + 1] = static_cast<std::uint8_t>(word >> 16);
    data[offset + 2] = static_cast<std::uint8_t>(word >> 8);
    data[offset + 3] = static_cast<std::uint8_t>(word);
}

// Copies the float's bit pattern into a word with memcpy, then stores it big-endian like any other
// field; for example, 0.75f becomes 0x3F400000, as LaysOutAProgramOfValues expects.
void putFloat(Bytes& data, std::size_t offset, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    putWord(data, offset, bits);
}

// The four image layouts: the helpers below sort them by whether the effect hands over an opaque
// chunk and whether the image holds a whole bank.
enum class Kind
{
    program, // 'FxCk'
    programChunk, // 'FPCh'
    bank, // 'FxBk'
    bankChunk, // 'FBCh'
};

// Gives the four-character label used in SCOPED_TRACE and in failure messages. The final return is
// reached only by a value outside the enum.
const char* nameOf(Kind kind)
{
    switch (kind)
    {
    case Kind::program: return "FxCk";
    case Kind::programChunk: return "FPCh";
    case Kind::bank: return "FxBk";
    case Kind::bankChunk: return "FBCh";
    }
    return "";
}

bool usesChunks(Kind kind)
{
    return kind == Kind::programChunk || kind == Kind::bankChunk;
}

bool isBank(Kind kind)
{
    return kind == Kind::bank || kind == Kind::bankChunk;
}

// Holds each Kind exactly once, so a loop over this array covers every layout.
constexpr Kind allKinds[] = {Kind::program, Kind::programChunk, Kind::bank, Kind::bankChunk};

/** What a load of damaged data did: every outcome but a crash is allowed. */
enum class Outcome
{
    // loadFXPOrFXB returned true.
    loaded,
    // loadFXPOrFXB returned false without throwing.
    loadedWithDifferences,
    // The order of these values matters: RandomCorruptionsNeverCrash uses each one as an index
    // into a four-element array.
    formatError,
    endOfFile,
};

class VSTPlugInPresetFilesTest : public ::testing::Test
{
protected:
    // Replacing is always flagged, and program chunks are flagged only for the chunk kinds. The
    // old plug-in is destroyed before the stub opens the next, so each test talks to one instance
    // at a time.
    VSTPlugIn& open(Kind kind, std::int32_t numParams = 3, std::int32_t numPrograms = 2)
    {
        settings.flags = effFlagsCanReplacing | (usesChunks(kind) ? effFlagsProgramChunks : 0);
        settings.numParams = numParams;
        settings.numPrograms = numPrograms;
        plugIn.reset();
        plugIn = stub.open(host, settings);
        return *plugIn;
    }

    // The size is filled in by the create call. The buffer is copied into a vector and freed with
    // delete[], so tests hold plain Bytes and the driver's array is always released.
    Bytes create(Kind kind)
    {
        std::size_t size = 0;
        std::uint8_t* made = isBank(kind) ? plugIn->createFXB(size) : plugIn->createFXP(size);
        Bytes data(made, made + size);
        delete[] made;
        return data;
    }

    /** Loads a copy of exactly the given bytes, so that any read past them is caught. */
    Outcome load(const Bytes& data)
    {
        // The copy lives in an array of exactly data.size() bytes, so a memory checker can flag
        // any read past the end. The memcpy is skipped for empty input, where data.data() may be
        // null.
        const auto copy = std::make_unique<std::uint8_t[]>(data.size());
        if (!data.empty())
            std::memcpy(copy.get(), data.data(), data.size());
        try
        {
            return plugIn->loadFXPOrFXB(data.size(), copy.get()) ? Outcome::loaded : Outcome::loadedWithDifferences;
        }
        catch (const FormatException&)
        {
            return Outcome::formatError;
        }
        catch (const EOFException&)
        {
            return Outcome::endOfFile;
        }
    }

    // Overwrites every parameter of every program. std::max makes an effect with zero programs
    // still get its one set of values written.
    void setAllValues(float value)
    {
        for (std::int32_t p = 0; p < std::max(settings.numPrograms, 1); ++p)
            for (std::int32_t i = 0; i < settings.numParams; ++i)
                stub.setValue(p, i, value);
    }

    // Declared before plugIn, so members are destroyed in reverse order and the plug-in is always
    // gone before the stub bundle.
    StubBundle stub{D1_STUB_EFFECT_PATH};
    RecordingHost host;
    stubeffect::Settings settings;
    std::unique_ptr<VSTPlugIn> plugIn;
};
} // namespace

TEST_F(VSTPlugInPresetFilesTest, LaysOutAProgramOfValues)
{
    // With 11 parameters the image is the 56-byte header plus 4 * 11 bytes, which is 100 bytes.
    // The byte size field leaves out the magic and itself, giving 92. The last value, parameter
    // 10, sits at 56 + 40 = 96.
    open(Kind::program, 11);
    stub.setValue(0, 10, 0.75f);
    const Bytes data = create(Kind::program);
    ASSERT_EQ(data.size(), 100u);
    EXPECT_EQ(wordAt(data, 0), 0x43636E4Bu); // 'CcnK'
    EXPECT_EQ(wordAt(data, 4), 92u);
    EXPECT_EQ(wordAt(data, 8), 0x4678436Bu); // 'FxCk'
    EXPECT_EQ(wordAt(data, 12), 1u);
    EXPECT_EQ(wordAt(data, 16), static_cast<std::uint32_t>(settings.uniqueID));
    EXPECT_EQ(wordAt(data, 20), 7u);
    EXPECT_EQ(wordAt(data, 24), 11u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()) + 28), "Program 0");
    // The name field runs from 28 to 56. Every byte after the nine characters of "Program 0" must
    // be zero padding.
    for (std::size_t i = 28 + 9; i < 56; ++i)
        EXPECT_EQ(data[i], 0) << i;
    EXPECT_EQ(wordAt(data, 96), 0x3F400000u); // 0.75f
}

TEST_F(VSTPlugInPresetFilesTest, SizesOfEveryKind)
{
    // Expected sizes with 3 parameters and 2 programs: a bank of values is its 156-byte header
    // plus two 68-byte programs, and a chunk image adds a 4-byte chunk size before the stub's
    // chunk. Word 24 is the parameter count for a program and the program count for a bank.
    const struct
    {
        Kind kind;
        std::size_t size;
        std::uint32_t kindCode;
    } cases[] = {
        {Kind::program, 56 + 4 * 3, 0x4678436B},
        {Kind::programChunk, 60 + 4 * 3, 0x46504368},
        {Kind::bank, 156 + 2 * (56 + 4 * 3), 0x4678426B},
        {Kind::bankChunk, 160 + 2 * 4 * 3, 0x46424368},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(nameOf(c.kind));
        open(c.kind, 3, 2);
        const Bytes data = create(c.kind);
        ASSERT_EQ(data.size(), c.size);
        EXPECT_EQ(wordAt(data, 4), c.size - 8);
        EXPECT_EQ(wordAt(data, 8), c.kindCode);
        EXPECT_EQ(wordAt(data, 24), isBank(c.kind) ? 2u : 3u);
    }
}

TEST_F(VSTPlugInPresetFilesTest, EveryKindRoundTrips)
{
    for (const Kind kind : allKinds)
    {
        SCOPED_TRACE(nameOf(kind));
        // Programs 0 and 2 get distinct values, and banks are saved with program 1 current. Every
        // value is then reset to 0.5 before loading, so each expected value can only come from the
        // image. Parameter 0 coming back as 0 shows that untouched defaults are written too.
        open(kind, 4, 3);
        stub.setValue(0, 1, 0.25f);
        stub.setValue(2, 3, 1.0f);
        plugIn->setCurrentProgram(isBank(kind) ? 1 : 0);
        const Bytes data = create(kind);
        EXPECT_EQ(stub.currentProgram(), isBank(kind) ? 1 : 0) << "writing a bank keeps the current program";

        setAllValues(0.5f);
        EXPECT_EQ(load(data), Outcome::loaded);
        EXPECT_EQ(stub.value(0, 1), 0.25f);
        EXPECT_EQ(stub.value(0, 0), 0.0f);
        if (isBank(kind))
        {
            EXPECT_EQ(stub.value(2, 3), 1.0f);
            EXPECT_EQ(stub.currentProgram(), 1);
        }
    }
}

TEST_F(VSTPlugInPresetFilesTest, VersionTwoIsAcceptedExceptForAProgramOfValues)
{
    for (const Kind kind : allKinds)
    {
        SCOPED_TRACE(nameOf(kind));
        open(kind);
        Bytes data = create(kind);
        // Word 12 is the format version: 2 passes for every kind except a program of values, and 3
        // is refused for all.
        putWord(data, 12, 2);
        EXPECT_EQ(load(data), kind == Kind::program ? Outcome::formatError : Outcome::loaded);
        putWord(data, 12, 3);
        EXPECT_EQ(load(data), Outcome::formatError);
    }
    // Each program inside a bank must carry version 1.
    open(Kind::bank);
    Bytes bank = create(Kind::bank);
    // A bank's programs begin after its 156-byte header, so this is the version word of the first
    // program inside it.
    putWord(bank, 156 + 12, 2);
    EXPECT_EQ(load(bank), Outcome::formatError);
}

TEST_F(VSTPlugInPresetFilesTest, ValuesOutsideZeroToOneAndNaNLoadClampedAndAnswerFalse)
{
    open(Kind::program, 3);
    const Bytes valid = create(Kind::program);
    const struct
    {
        float stored;
        float loaded;
    } cases[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {std::nanf(""), 0.0f}, {-std::nanf(""), 0.0f},
                 {std::numeric_limits<float>::infinity(), 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        Bytes data = valid;
        // Offset 56 + 4 is parameter 1, the second value after the program header.
        putFloat(data, 56 + 4, c.stored);
        // Reset before each load, so the value read afterwards proves the clamp rather than a
        // leftover.
        stub.setValue(0, 1, 0.5f);
        EXPECT_EQ(load(data), Outcome::loadedWithDifferences);
        EXPECT_EQ(stub.value(0, 1), c.loaded);
    }
}

TEST_F(VSTPlugInPresetFilesTest, ParameterCountDifferences)
{
    open(Kind::program, 3);
    const Bytes valid = create(Kind::program);

    // Fewer values: the missing parameters become 0.
    Bytes fewer(valid.begin(), valid.end() - 4);
    putWord(fewer, 4, static_cast<std::uint32_t>(fewer.size() - 8));
    putWord(fewer, 24, 2);
    setAllValues(0.5f);
    EXPECT_EQ(load(fewer), Outcome::loadedWithDifferences);
    EXPECT_EQ(stub.value(0, 2), 0.0f);

    // More values: only the effect's count is read.
    Bytes more = valid;
    // One extra value is appended and the count raised to 4, with a matching byte size.
    more.insert(more.end(), {0x3F, 0x00, 0x00, 0x00});
    putWord(more, 4, static_cast<std::uint32_t>(more.size() - 8));
    putWord(more, 24, 4);
    EXPECT_EQ(load(more), Outcome::loadedWithDifferences);

    // In a bank the next program then starts at the unread value.
    open(Kind::bank, 3, 2);
    const Bytes bank = create(Kind::bank);
    // Four zero bytes go in after the first program's three values (156 + 56 + 12). That program's
    // count is raised to 4, so reading only three values leaves the next program to start at the
    // inserted word.
    Bytes longerPrograms(bank.begin(), bank.begin() + 156 + 56 + 12);
    longerPrograms.insert(longerPrograms.end(), {0, 0, 0, 0});
    longerPrograms.insert(longerPrograms.end(), bank.begin() + 156 + 56 + 12, bank.end());
    putWord(longerPrograms, 4, static_cast<std::uint32_t>(longerPrograms.size() - 8));
    putWord(longerPrograms, 156 + 24, 4);
    EXPECT_EQ(load(longerPrograms), Outcome::formatError);
}

TEST_F(VSTPlugInPresetFilesTest, ALongNameInTheFileIsCutTo24Characters)
{
    open(Kind::program);
    Bytes data = create(Kind::program);
    // The 26 characters fill the 28-byte field up to its last two bytes, which stay zero from the
    // original padding.
    std::memcpy(data.data() + 28, "Twenty-six characters long", 26);
    EXPECT_EQ(load(data), Outcome::loaded);
    EXPECT_STREQ(stub.programName(0), "Twenty-six characters lo");
}

TEST_F(VSTPlugInPresetFilesTest, ABankOfThreeProgramsIntoAnEffectWithOne)
{
    // Saves a three-program bank, then loads it into an effect with one program. The first program
    // is restored, the surplus makes the load answer false, and the current program stays 0.
    open(Kind::bank, 3, 3);
    stub.setValue(0, 0, 0.25f);
    const Bytes bank = create(Kind::bank);
    ASSERT_EQ(wordAt(bank, 24), 3u);

    open(Kind::bank, 3, 1);
    setAllValues(0.5f);
    EXPECT_EQ(load(bank), Outcome::loadedWithDifferences);
    EXPECT_EQ(stub.value(0, 0), 0.25f);
    EXPECT_EQ(stub.currentProgram(), 0);
}

TEST_F(VSTPlugInPresetFilesTest, AFailingBankKeepsTheCurrentProgramAndTheProgramsBeforeIt)
{
    open(Kind::bank, 3, 3);
    stub.setValue(0, 0, 0.25f);
    Bytes bank = create(Kind::bank);
    // Programs are 68 bytes here, so 156 + 2 * 68 is the third program's magic. Programs 0 and 1
    // are loaded before the throw, and program 2 keeps 0.5.
    putWord(bank, 156 + 2 * (56 + 12), 0x78787878); // the third program's magic

    setAllValues(0.5f);
    plugIn->setCurrentProgram(2);
    EXPECT_EQ(load(bank), Outcome::formatError);
    EXPECT_EQ(stub.currentProgram(), 2);
    EXPECT_EQ(stub.value(0, 0), 0.25f);
    EXPECT_EQ(stub.value(2, 0), 0.5f);
    // Every program begun was also ended.
    EXPECT_EQ(stub.count(effBeginSetProgram), stub.count(effEndSetProgram));
}

TEST_F(VSTPlugInPresetFilesTest, HeaderRefusals)
{
    open(Kind::program);
    const Bytes valid = create(Kind::program);
    const struct
    {
        const char* what;
        std::size_t offset;
        std::uint32_t word;
    } cases[] = {
        {"chunk magic", 0, 0x43636E4C},
        {"byte size past the data", 4, 0x7FFFFFFF},
        {"byte size one past the data", 4, static_cast<std::uint32_t>(valid.size() - 7)},
        {"byte size that wraps in 32 bits", 4, 0xFFFFFFF8},
        {"byte size with the top bit", 4, 0x80000000},
        {"unknown kind", 8, 0x46784370},
        {"effect ID", 16, 0x53747563},
    };
    for (const auto& c : cases)
    {
        Bytes data = valid;
        putWord(data, c.offset, c.word);
        EXPECT_EQ(load(data), Outcome::formatError) << c.what;
    }
    Bytes shorter = valid;
    // A byte size one short of the data is accepted, and the trailing byte is ignored.
    putWord(shorter, 4, static_cast<std::uint32_t>(valid.size() - 9));
    EXPECT_EQ(load(shorter), Outcome::loaded) << "a byte size below the data's size is accepted";
}

TEST_F(VSTPlugInPresetFilesTest, ChunkSizesPastTheDataNeverReachTheEffect)
{
    // Chunk sizes that claim more than the bytes left must end in EOFException. lastChunkSize
    // staying -1 shows effSetChunk was never sent. valid.size() - sizeOffset - 4 bytes follow the
    // size word, so the last case claims exactly one byte too many, and 0xFFFFFFFC wraps if 4 is
    // added.
    for (const Kind kind : {Kind::programChunk, Kind::bankChunk})
    {
        SCOPED_TRACE(nameOf(kind));
        open(kind);
        const Bytes valid = create(kind);
        const std::size_t sizeOffset = kind == Kind::programChunk ? 56 : 156;
        for (const std::uint32_t chunkSize : {0xFFFFFFFFu, 0x80000000u, 0xFFFFFFFCu,
                                              static_cast<std::uint32_t>(valid.size() - sizeOffset - 3)})
        {
            Bytes data = valid;
            putWord(data, sizeOffset, chunkSize);
            EXPECT_EQ(load(data), Outcome::endOfFile) << chunkSize;
            EXPECT_EQ(stub.lastChunkSize(), -1) << chunkSize;
        }
    }
}

TEST_F(VSTPlugInPresetFilesTest, ARefusedChunkLoadsWithDifferences)
{
    for (const Kind kind : {Kind::programChunk, Kind::bankChunk})
    {
        open(kind);
        const Bytes data = create(kind);
        // The refusal applies only from the next open. The expected sizes of 12 and 24 show the
        // whole chunk was handed over. The answer is put back because settings outlive each open.
        settings.setChunkAnswer = 0;
        open(kind);
        EXPECT_EQ(load(data), Outcome::loadedWithDifferences) << nameOf(kind);
        EXPECT_EQ(stub.lastChunkSize(), kind == Kind::programChunk ? 12 : 24);
        settings.setChunkAnswer = 1;
    }
}

TEST_F(VSTPlugInPresetFilesTest, AChunkFileForAnEffectWithoutChunksIsAFormatError)
{
    for (const Kind kind : {Kind::programChunk, Kind::bankChunk})
    {
        open(kind);
        const Bytes data = create(kind);
        // Reopens as the matching kind without program chunks, so the chunk image is refused
        // before any effSetChunk call.
        open(kind == Kind::programChunk ? Kind::program : Kind::bank);
        EXPECT_EQ(load(data), Outcome::formatError) << nameOf(kind);
        EXPECT_FALSE(stub.received(effSetChunk));
    }
}

TEST_F(VSTPlugInPresetFilesTest, DataEndingInsideTheNameIsAnEndOfFile)
{
    for (const Kind kind : {Kind::program, Kind::programChunk})
    {
        open(kind);
        stub.setProgramName(0, "A name of 24 characters!"); // no NUL inside the field's first 24 bytes
        const Bytes valid = create(kind);
        // Each cut length ends the data inside the 28-byte name field. The byte size is fitted, so
        // the header checks pass and the end is reached while reading the name.
        for (const std::size_t size : {std::size_t{29}, std::size_t{40}, std::size_t{55}})
        {
            Bytes data(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(size));
            putWord(data, 4, static_cast<std::uint32_t>(size - 8));
            EXPECT_EQ(load(data), Outcome::endOfFile) << nameOf(kind) << " " << size;
        }
    }
}

TEST_F(VSTPlugInPresetFilesTest, EveryTruncationIsRefused)
{
    for (const Kind kind : allKinds)
    {
        SCOPED_TRACE(nameOf(kind));
        open(kind, 5, 3);
        const Bytes valid = create(kind);
        // Every prefix, including the empty one, must throw one of the two exceptions. A value of
        // 5 parameters and 3 programs makes the images long enough to cover many field boundaries.
        for (std::size_t size = 0; size < valid.size(); ++size)
        {
            const Bytes cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(size));
            const Outcome outcome = load(cut);
            EXPECT_TRUE(outcome == Outcome::formatError || outcome == Outcome::endOfFile) << size;
            // With its byte size made to fit, the cut data is refused all the same.
            if (size >= 8)
            {
                Bytes fitted = cut;
                putWord(fitted, 4, static_cast<std::uint32_t>(size - 8));
                EXPECT_NE(load(fitted), Outcome::loaded) << size;
            }
        }
    }
}

TEST_F(VSTPlugInPresetFilesTest, RandomCorruptionsNeverCrash)
{
    // A fixed seed makes every run apply the same corruptions, so any failure repeats.
    std::mt19937 random(20261212);
    for (const Kind kind : allKinds)
    {
        SCOPED_TRACE(nameOf(kind));
        open(kind, 4, 3);
        const Bytes valid = create(kind);
        int outcomes[4] = {};
        for (int round = 0; round < 3000; ++round)
        {
            Bytes data = valid;
            const int changes = 1 + static_cast<int>(random() % 4);
            for (int c = 0; c < changes; ++c)
            {
                // Half the changes are folded into the first 64 bytes. The final modulo keeps the
                // index inside data in every case.
                const std::size_t at = random() % data.size();
                // Mostly the header and size fields, where a change matters most.
                const std::size_t offset = random() % 2 == 0 ? at % 64 : at;
                data[offset % data.size()] = static_cast<std::uint8_t>(random());
            }
            // A quarter of the rounds also truncate the data to a random length from 0 up to its
            // full size.
            if (random() % 4 == 0)
                data.resize(random() % (data.size() + 1));
            // Any exception other than the two that load catches escapes and fails the test.
            outcomes[static_cast<int>(load(data))]++;
        }
        // The corruptions reach every kind of answer, so the readers past the header are exercised.
        EXPECT_GT(outcomes[static_cast<int>(Outcome::formatError)], 0);
        EXPECT_GT(outcomes[static_cast<int>(Outcome::endOfFile)] + outcomes[static_cast<int>(Outcome::loadedWithDifferences)], 0);
    }
}
