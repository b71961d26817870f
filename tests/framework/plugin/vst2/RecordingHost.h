#pragma once

#include "framework/plugin/vst2/AEffect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

/** A VST 2 test host: a GoogleTest fixture whose audioMaster callback records
    every call and answers from a table (0 for anything not set). Effects are
    driven only through their AEffect record, as a real host does.
    One host is active at a time (the one whose test is running). */
class RecordingHost : public ::testing::Test
{
public:
    struct Call
    {
        AEffect* effect;
        std::int32_t opcode;
        std::int32_t index;
        std::intptr_t value;
        void* ptr;
        float opt;
        std::string text; // the C string at ptr for audioMasterCanDo
    };

    /** The callback to hand to an effect or an entry function. */
    static std::intptr_t audioMaster(AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                     void* ptr, float opt)
    {
        RecordingHost* const host = activeHost();
        if (host == nullptr)
        {
            ADD_FAILURE() << "audioMaster called with no test host running (opcode " << opcode << ")";
            return 0;
        }
        Call call { effect, opcode, index, value, ptr, opt, {} };
        if (opcode == audioMasterCanDo && ptr != nullptr)
            call.text = static_cast<const char*>(ptr);
        host->calls.push_back(call);
        if (host->responder)
            return host->responder(call);
        const auto found = host->answers.find(opcode);
        return found != host->answers.end() ? found->second : 0;
    }

protected:
    void SetUp() override { activeHost() = this; }
    void TearDown() override { activeHost() = nullptr; }

    /** The host's answer to one audioMaster opcode from now on. */
    void answer(std::int32_t opcode, std::intptr_t answerValue) { answers[opcode] = answerValue; }

    std::vector<Call> callsWith(std::int32_t opcode) const
    {
        std::vector<Call> found;
        for (const Call& call : calls)
            if (call.opcode == opcode)
                found.push_back(call);
        return found;
    }

    // Host-side calls through the record.
    static std::intptr_t dispatch(AEffect* effect, std::int32_t opcode, std::int32_t index = 0,
                                  std::intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    static void setParameter(AEffect* effect, std::int32_t index, float value)
    {
        effect->setParameter(effect, index, value);
    }
    static float getParameter(AEffect* effect, std::int32_t index) { return effect->getParameter(effect, index); }
    static void processReplacing(AEffect* effect, float** inputs, float** outputs, std::int32_t frames)
    {
        effect->processReplacing(effect, inputs, outputs, frames);
    }
    /** effClose: the effect deletes itself; the pointer is cleared. Returns the dispatcher's answer. */
    static std::intptr_t close(AEffect*& effect)
    {
        const std::intptr_t result = dispatch(effect, effClose);
        effect = nullptr;
        return result;
    }

    std::vector<Call> calls;
    std::map<std::int32_t, std::intptr_t> answers;
    /** When set, answers every call instead of the table. */
    std::function<std::intptr_t(const Call&)> responder;

private:
    static RecordingHost*& activeHost()
    {
        static RecordingHost* host = nullptr;
        return host;
    }
};
