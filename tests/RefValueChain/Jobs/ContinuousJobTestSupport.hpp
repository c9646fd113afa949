#pragma once

// What the tests of the velocity, torque and custom jobs share: a factory with its
// collaborators and one pool slot to build in, a chain runner (the stop-job tests' axis)
// that can also carry a count of followers, the failure of a call, and the check of a
// switch of control mode on an axis that others follow.

#include "RefValueChain/Jobs/MotionJobManagerIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/RefPosGeneratorFactoryTestSupport.hpp"
#include "RefValueChain/Jobs/StopJobTestSupport.hpp"

#include <gtest/gtest.h>

namespace ContinuousJobTest {

using namespace StopJobTest;
using JobSlot = RefValueChain::MotionJobManagerIf::JobSlot;
using RefValueChain::MotionJobParameter;
using FollowType = RefValueChain::Axis::FollowType;

// The factory as the kernel facade owns it, building into one pool slot.
struct Factory : FactoryTest::FactoryWithCollaborators {
    ~Factory() { slot.destroy(); }

    MotionJobIf* create(MotionJobType::Type type, const RefValueChain::MotionAlgorithmParameters* record)
    {
        return factory.createMotionJob(slot, MotionJobParameter(type, record));
    }

    FactoryTest::SlotMemory memory;
    JobSlot slot{memory.bytes};
};

// The chain runner of the stop-job tests, on an axis that others may follow.
struct MasterAxis : Axis {
    MasterAxis() { followerCount = &followers; }
    MasterAxis(const MasterAxis&) = delete;
    MasterAxis& operator=(const MasterAxis&) = delete;

    RefValueChain::Axis::AxisSynchronousMotionReferenceCounter followers;
};

// One row of a table of control-mode changes on an axis that others may follow.
struct CsvSwitchCase {
    const char* name;
    bool followed;
    MotionJobType::Type previousType;
    unsigned int previousMode;
    unsigned int jobMode;
    bool refused;
};

// Prepares job behind previous on an axis whose followers are counted in followers, as the
// chain prepares it, and expects the refusal of a master's switch of control mode (code
// 124 with the text refusal) or, where refusal is null, a prepared job.
inline void expectPreparedOrRefusedAsMaster(MotionJobIf& job, MotionJobIf& previous,
                                            RefValueChain::Axis::AxisSynchronousMotionReferenceCounter& followers,
                                            RefValueChain::PositionInMovementRangeVerifierAdapter& verifier,
                                            const char* refusal)
{
    job.setConnectionToExecutingAxis(&verifier, nullptr, &followers, nullptr);
    const Failure failure = failureOf([&] { job.prepare(MovementValues(), verifier, 1, &previous); });
    if (refusal != nullptr) {
        EXPECT_EQ(failure.resultCode, 124);
        EXPECT_EQ(failure.text, refusal);
        EXPECT_FALSE(job.isPrepared());
    } else {
        EXPECT_EQ(failure.resultCode, -1) << failure.text;
        EXPECT_TRUE(job.isPrepared());
    }
}

} // namespace ContinuousJobTest
