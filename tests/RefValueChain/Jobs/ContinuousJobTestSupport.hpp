#pragma once

// What the tests of the velocity, torque and custom jobs share: a factory with its
// collaborators and one pool slot to build in, a chain runner (the stop-job tests' axis)
// that can also carry a count of followers, and the failure of a call.

#include "Cds/MultiAxisGroupPlcBypasserIf.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/Jobs/MotionJobManagerIf.hpp"
#include "RefValueChain/Jobs/RefPosGeneratorFactory.hpp"
#include "RefValueChain/Jobs/StopJobTestSupport.hpp"
#include "Util/IdDistributorIf.hpp"
#include "fakes/FakeCustomJobPlcBypasser.hpp"

#include <cstdint>

namespace ContinuousJobTest {

using namespace StopJobTest;
using JobSlot = RefValueChain::MotionJobManagerIf::JobSlot;
using RefValueChain::MotionJobParameter;
using FollowType = RefValueChain::Axis::FollowType;

class UnusedMultiAxisGroupBypasser : public Cds::MultiAxisGroupPlcBypasserIf {};

class CountingIds : public Util::IdDistributorIf {
public:
    std::uint32_t getFreeID() override { return ++taken; }
    void freeID(unsigned int) override { ++freed; }
    std::uint32_t getNumberOfRemainingIds() override { return 1000 - taken + freed; }
    std::uint32_t taken = 0;
    std::uint32_t freed = 0;
};

// The factory as the kernel facade owns it, building into one pool slot.
struct Factory {
    struct SlotMemory {
        alignas(JobSlot::Alignment) unsigned char bytes[JobSlot::Size];
    };

    Factory() = default;
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;
    ~Factory() { slot.destroy(); }

    MotionJobIf* create(MotionJobType::Type type, const RefValueChain::MotionAlgorithmParameters* record)
    {
        return factory.createMotionJob(slot, MotionJobParameter(type, record));
    }

    CountingIds ids;
    Fakes::FakeCustomJobPlcBypasser customJobBypasser;
    UnusedMultiAxisGroupBypasser multiAxisGroupBypasser;
    RefValueChain::RefPosGeneratorFactory factory{ids, customJobBypasser, multiAxisGroupBypasser};
    SlotMemory memory;
    JobSlot slot{memory.bytes};
};

// The chain runner of the stop-job tests, on an axis that others may follow.
struct MasterAxis : Axis {
    RefValueChain::Axis::AxisSynchronousMotionReferenceCounter followers;

    void start(MotionJobIf& job, BufferMode::Type mode = BufferMode::Aborting)
    {
        job.setConnectionToExecutingAxis(&verifier, &stopCommands, &followers, &stateMachine);
        if (job.automaticSwitchToStandstillWhenFinished()) {
            idle.setTargetPlcState(PlcState::Standstill);
            job.setSubsequentJob(&idle);
        }
        active->appendToJobChain(&job, mode, 0.0);
    }
};

} // namespace ContinuousJobTest
