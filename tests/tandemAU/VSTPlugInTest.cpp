/*
 * Checks how the driver opens, tears down and answers host callbacks, against the stub effect
 * loaded from a bundle. The fixture shares one RecordingHost and one Settings value. openPlugIn
 * opens a VSTPlugIn through StubBundle, and ask calls the host callback from the effect's side as
 * the stub would. Each test fills settings before opening, then compares the opcodes the stub
 * recorded, the answers the callback gave and the host calls it caused.
 */
#include "tandemAU/VSTPlugIn.h"

#include "tandemAU/StubBundle.h"
#include "tandemAU/TandemException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace d1tandem;
using tandemtest::RecordingHost;
using tandemtest::StubBundle;

namespace
{
class VSTPlugInTest : public ::testing::Test
{
protected:
    // Defaults to 44100 Hz and 512 frames. The caller owns the returned plug-in.
    std::unique_ptr<VSTPlugIn> openPlugIn(float sampleRate = 44100.0f, std::int32_t blockSize = 512)
    {
        return stub.open(host, settings, sampleRate, blockSize);
    }

    // Passing true makes the stub send its own effect record with the call.
    // ACallbackWithoutAnEffectOutsideOpenAnswersZero uses false to send none.
    std::intptr_t ask(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f)
    {
        return stub.callHost(true, opcode, index, value, ptr, opt);
    }

    StubBundle stub{D1_STUB_EFFECT_PATH};
    RecordingHost host;
    stubeffect::Settings settings;
};

// The flags for an effect with an editor that also processes replacing.
constexpr std::int32_t withEditor = effFlagsCanReplacing | effFlagsHasEditor;
} // namespace

TEST_F(VSTPlugInTest, AnEntryWithoutAValidRecordLeavesNoPlugInAndAnotherOpenWorks)
{
    // A null answer and a record with bad magic must each throw this message and leave no AEffect.
    // A fresh plug-in then opens normally, so a refused open blocks nothing after it.
    for (const std::int32_t answer : {stubeffect::answerNull, stubeffect::answerBadMagic})
    {
        SCOPED_TRACE(answer);
        settings.entryAnswer = answer;
        stub.configure(&settings);
        VSTPlugIn refused(host, stub.bundle, 44100.0f, 512);
        try
        {
            refused.open();
            ADD_FAILURE() << "open succeeded";
        }
        catch (const TandemException& e)
        {
            EXPECT_STREQ(e.what(), "VST main() doesn't return object AEffect*");
        }
        EXPECT_EQ(refused.getAEffect(), nullptr);
        EXPECT_FALSE(refused.isOpen());

        settings.entryAnswer = stubeffect::answerRecord;
        const auto plugIn = openPlugIn();
        EXPECT_TRUE(plugIn->isOpen());
        EXPECT_NE(plugIn->getAEffect(), nullptr);
    }
}

TEST_F(VSTPlugInTest, EntersMainMachoBeforeVSTPluginMain)
{
    const auto plugIn = openPlugIn();
    // The default stub reports entry 1. The bundle built with only VSTPluginMain reports 2.
    EXPECT_EQ(stub.entryUsed(), 1);

    StubBundle pluginMainOnly(D1_STUB_PLUGIN_MAIN_PATH);
    pluginMainOnly.configure(&settings);
    VSTPlugIn other(host, pluginMainOnly.bundle, 44100.0f, 512);
    other.open();
    EXPECT_EQ(pluginMainOnly.entryUsed(), 2);
}

TEST_F(VSTPlugInTest, AnswersTheVersionAskedFromInsideTheEntry)
{
    // The version is still answered when asked with the record from inside the entry. Afterwards
    // resvd1 holds the plug-in's address.
    settings.askIdWithRecordInEntry = true; // a call with the record before open() has stored it
    const auto plugIn = openPlugIn();
    EXPECT_EQ(stub.versionAnswer(), 2300);
    EXPECT_EQ(plugIn->getAEffect()->resvd1, reinterpret_cast<std::intptr_t>(plugIn.get()));
}

TEST_F(VSTPlugInTest, OpenSendsEffOpenAndTheRateAndBlockSizeOnlyWithTheNextCalls)
{
    const auto plugIn = openPlugIn(48000.0f, 256);
    // After open, only effOpen has been sent, yet the block size given to the constructor is
    // already answered. Each setter then adds exactly one call, in order.
    EXPECT_EQ(stub.opcodes(), std::vector<std::int32_t>{effOpen});
    EXPECT_EQ(ask(audioMasterGetBlockSize), 256);

    plugIn->setSampleRate(96000.0f);
    plugIn->setBlockSize(128);
    ASSERT_EQ(stub.callCount(), 3);
    EXPECT_EQ(stub.callAt(1).opcode, effSetSampleRate);
    EXPECT_EQ(stub.callAt(1).opt, 96000.0f);
    EXPECT_EQ(stub.callAt(2).opcode, effSetBlockSize);
    EXPECT_EQ(stub.callAt(2).value, 128);
}

TEST_F(VSTPlugInTest, SampleRateIsAnsweredRoundedToTheNearestInteger)
{
    const auto plugIn = openPlugIn();
    const struct
    {
        float rate;
        std::intptr_t answer;
    } cases[] = {{44100.4f, 44100}, {44100.5f, 44101}, {48000.0f, 48000},
                 // No integer holds these: answered 0 rather than converted.
                 {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 0}, {1e30f, 0}};
    for (const auto& c : cases)
    {
        plugIn->setSampleRate(c.rate);
        EXPECT_EQ(ask(audioMasterGetSampleRate), c.answer) << c.rate;
    }
}

TEST_F(VSTPlugInTest, AnswersTheCallbackTable)
{
    const auto plugIn = openPlugIn(44100.0f, 512);
    const struct
    {
        std::int32_t opcode;
        std::intptr_t answer;
    } cases[] = {
        {audioMasterVersion, 2300},
        {audioMasterCurrentId, settings.uniqueID},
        {audioMasterIdle, 0},
        {5, 0},
        {audioMasterGetTime, 0},
        {audioMasterProcessEvents, 0},
        {audioMasterGetParameterQuantization, 1},
        {audioMasterNeedIdle, 1},
        {audioMasterGetBlockSize, 512},
        {audioMasterGetCurrentProcessLevel, 0},
        {audioMasterGetVendorVersion, 0x10000},
        {audioMasterVendorSpecific, 0},
        {audioMasterGetLanguage, 1},
        {audioMasterUpdateDisplay, 1},
        {audioMasterGetInputSpeakerArrangement, 0},
        {50, 0},
        {1000, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ask(c.opcode), c.answer) << c.opcode;

    char text[64] = {};
    EXPECT_EQ(ask(audioMasterGetVendorString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Larkmoor Softworks");
    EXPECT_EQ(ask(audioMasterGetProductString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Tandem");
    EXPECT_EQ(ask(audioMasterCanDo, 0, 0, const_cast<char*>("sizeWindow")), 1);
    EXPECT_EQ(ask(audioMasterCanDo, 0, 0, const_cast<char*>("offline")), 0);
    EXPECT_EQ(ask(audioMasterCanDo), 0);

    // The pin question is "disconnected?": a connected pin answers 0.
    host.pinsConnected = true;
    EXPECT_EQ(ask(audioMasterPinConnected, 1, 1), 0);
    host.pinsConnected = false;
    EXPECT_EQ(ask(audioMasterPinConnected, 1, 0), 1);
}

TEST_F(VSTPlugInTest, ForwardsEditsAndIdleToTheHost)
{
    const auto plugIn = openPlugIn();
    EXPECT_EQ(ask(audioMasterBeginEdit, 3), 1);
    EXPECT_EQ(ask(audioMasterAutomate, 3, 0, nullptr, 0.25f), 0);
    EXPECT_EQ(ask(audioMasterEndEdit, 3), 1);
    EXPECT_EQ(ask(audioMasterIdle), 0);
    // Each forwarded call is recorded with its index, in the order it was asked.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"beginEdit 3", "automate 3", "endEdit 3", "idle 0"}));
}

TEST_F(VSTPlugInTest, SizeWindowIsRefusedWhileTheEditorIsClosed)
{
    settings.flags = withEditor;
    settings.sizeWindowInEditOpen = true;
    const auto plugIn = openPlugIn();
    // The host is never reached while no editor is open.
    EXPECT_EQ(ask(audioMasterSizeWindow, 640, 480), 0);
    EXPECT_TRUE(host.calls.empty());

    // An editor may ask while it opens.
    plugIn->openEditor(0x1234ul);
    // sizeWindowInEditOpen makes the stub ask during effEditOpen, and that request is granted as
    // well.
    EXPECT_EQ(stub.sizeWindowAnswer(), 1);
    EXPECT_EQ(ask(audioMasterSizeWindow, 640, 480), 1);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"resizeWindow 3000200", "resizeWindow 6400480"}));

    plugIn->closeEditor();
    EXPECT_EQ(ask(audioMasterSizeWindow, 640, 480), 0);
}

TEST_F(VSTPlugInTest, ACallbackWithoutAnEffectOutsideOpenAnswersZero)
{
    const auto plugIn = openPlugIn();
    // Each form answers 0 to an opcode that otherwise answers nonzero: no record at all, a null
    // AEffect pointer, and a record with valid magic that no driver opened.
    EXPECT_EQ(stub.callHost(false, audioMasterVersion, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(VSTPlugIn::staticAudioMasterCallback(nullptr, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 0);
    AEffect stranger{};
    stranger.magic = kEffectMagic;
    EXPECT_EQ(VSTPlugIn::staticAudioMasterCallback(&stranger, audioMasterCurrentId, 0, 0, nullptr, 0.0f), 0);
}

TEST_F(VSTPlugInTest, WantsMidiFollowsCanDoThenTheWantMidiRequest)
{
    const struct
    {
        std::int32_t canDoAnswer;
        bool askedForMidi;
        bool wantsMidi;
    } cases[] = {{1, false, true}, {-1, true, false}, {0, true, true}, {0, false, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.canDoAnswer);
        settings.canDoMidiAnswer = c.canDoAnswer;
        settings.wantMidiOnOpen = c.askedForMidi;
        const auto plugIn = openPlugIn();
        plugIn->resume();
        EXPECT_EQ(plugIn->wantsMidi(), c.wantsMidi);
    }
}

TEST_F(VSTPlugInTest, TeardownClosesTheEditorThenTheEffectWithoutSuspending)
{
    settings.flags = withEditor;
    auto plugIn = openPlugIn();
    plugIn->resume();
    plugIn->openEditor(0x1234ul);
    const std::int32_t before = stub.callCount();
    plugIn.reset();
    // The plug-in was resumed, yet teardown sends no suspend, only the editor close and then the
    // effect close.
    EXPECT_EQ(stub.opcodes(before), (std::vector<std::int32_t>{effEditClose, effClose}));
}

TEST_F(VSTPlugInTest, ARefusedEditorIsNotOpen)
{
    settings.flags = withEditor;
    settings.editOpenAnswer = 0;
    auto plugIn = openPlugIn();
    try
    {
        plugIn->openEditor(0x1234ul);
        ADD_FAILURE() << "the editor opened";
    }
    catch (const TandemException& e)
    {
        EXPECT_STREQ(e.what(), "VST could not open editor");
    }
    EXPECT_FALSE(plugIn->isEditorOpen());

    const std::int32_t before = stub.callCount();
    plugIn->idle();
    plugIn.reset();
    // After the refusal, idle sends no effEditIdle and teardown sends no effEditClose.
    EXPECT_EQ(stub.opcodes(before), (std::vector<std::int32_t>{effIdle, effClose}));
}

TEST_F(VSTPlugInTest, IdleAddsEditorIdleOnlyWhileTheEditorIsOpen)
{
    settings.flags = withEditor;
    const auto plugIn = openPlugIn();
    plugIn->idle();
    plugIn->openEditor(0x1234ul);
    plugIn->idle();
    EXPECT_EQ(stub.opcodes(), (std::vector<std::int32_t>{effOpen, effIdle, effEditOpen, effIdle, effEditIdle}));

    std::int32_t width = 0, height = 0;
    plugIn->getEditorDimensions(width, height);
    // The dimensions come from the stub's editor rectangle.
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);
}

TEST_F(VSTPlugInTest, CurrentProgramIsAlwaysAnExistingProgram)
{
    settings.numPrograms = 2;
    settings.overrideGetProgram = true;
    const struct
    {
        std::int32_t answer;
        std::int32_t program;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {7, 1}, {-1, 0}};
    for (const auto& c : cases)
    {
        settings.getProgramAnswer = c.answer;
        const auto plugIn = openPlugIn();
        EXPECT_EQ(plugIn->getCurrentProgram(), c.program) << c.answer;
    }
}

TEST_F(VSTPlugInTest, NamesAreCutTo24Characters)
{
    const auto plugIn = openPlugIn();
    stub.setProgramName(0, "A name of thirty characters!!!");
    // 25 bytes hold 24 characters and the NUL.
    char name[25] = {};
    plugIn->getCurrentProgramName(name);
    EXPECT_STREQ(name, "A name of thirty charact");
    ASSERT_TRUE(plugIn->getProgramName(1, name));
    EXPECT_STREQ(name, "Program 1");
    plugIn->getParameterName(2, name);
    EXPECT_STREQ(name, "Parameter 2 with a long ");
}

TEST_F(VSTPlugInTest, BrokenPreconditionsThrowInsteadOfReachingTheEffect)
{
    const auto plugIn = openPlugIn();
    char name[25] = {};
    // Each call breaks one precondition. The opcode list still holding only effOpen shows that
    // none of them reached the effect.
    EXPECT_THROW(plugIn->setParameter(settings.numParams, 0.5f), TandemException);
    EXPECT_THROW(plugIn->setParameter(0, std::nanf("")), TandemException);
    EXPECT_THROW(plugIn->setParameter(0, 1.5f), TandemException);
    EXPECT_THROW(plugIn->getParameter(-1), TandemException);
    EXPECT_THROW(plugIn->setCurrentProgram(settings.numPrograms), TandemException);
    EXPECT_THROW(plugIn->getProgramName(-1, name), TandemException);
    EXPECT_THROW(plugIn->setCurrentProgramName("twenty-five characters..."), TandemException);
    EXPECT_THROW(plugIn->processReplacing(nullptr, nullptr, 0), TandemException); // not resumed
    EXPECT_THROW(plugIn->suspend(), TandemException);
    EXPECT_THROW(plugIn->open(), TandemException);
    EXPECT_EQ(stub.opcodes(), std::vector<std::int32_t>{effOpen});
}
