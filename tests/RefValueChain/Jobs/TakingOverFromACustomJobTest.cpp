// A custom job whose PLC code moves the axis by a fixed step a cycle and writes, in the last
// cycle before a stop takes over, a velocity or an acceleration that its positions do not show
// (far beyond them, none, against them, one no stop can be planned from), or positions that
// stand still beside the velocity of the steps before. The stop, the halt or the error stop
// that takes over goes on as the positions move: judged cycle by cycle from the positions the
// axis hands out, the speed never rises, falls by at most the stop's deceleration in a cycle
// (and a tolerance), never turns round, and comes to rest; without jerk within a step of the
// braking distance at that deceleration. Values the positions show are taken as written: the
// stop then goes on from them exactly.

#include "Cds/CustomJobEventParameters.hpp"
#include "Cds/CustomJobPlcBypasserIf.hpp"
#include "Cds/MotionInterfaceErrorSource.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/CustomJobParameters.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/Axes.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/BrakingJudgement.hpp"
#include "RefValueChain/RefValueChainFacadeTestSupport.hpp"
#include "common/TestFileScope.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::AxisIf;
using RefValueChain::JobState;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobType;
using RefValueChain::OperationMode;
using BufferMode = RefValueChain::Axis::BufferMode;
using PlcState = RefValueChain::Axis::PlcOpen::State;

constexpr double Cycle = 0.001;
// Cycles the custom job runs before the stop is started.
constexpr int RunningCycles = 8;

enum class Taker { Stop, Halt, ErrorStop };

struct Case {
    const char* name;
    Taker taker;
    // What the code writes in its last cycle: the velocity or the acceleration as `value`
    // times the step's sign (the velocity also against it), the velocity and acceleration of
    // its steps (matching), or its last position again (standing) beside the velocity of its
    // steps.
    enum { Velocity, VelocityAgainst, Acceleration, Matching, Standing } last;
    double value;
    // Per cycle; the stop's ramp (the axis's error-stop ramp for the error stop).
    double step, deceleration, jerk;
    PlcState::Type atRest;

    double speed() const { return last == Standing ? 0.0 : std::fabs(step) / Cycle; }
};

// The code behind the custom job: one step a cycle from where the job started.
struct Code {
    const Case* c = nullptr;
    double start = 0.0;
    int calls = 0;
    bool last = false;

    void answer(tagST_CustomJobEventParameters& record)
    {
        record.plcOpenState = PlcState::ContinuousMotion;
        if (record.request == Cds::CustomJobPlcBypasserIf::Prepare) {
            start = record.startPosition;
            calls = 0;
            record.jobState = JobState::idle;
            return;
        }
        if (record.request != Cds::CustomJobPlcBypasserIf::CalculateMovement) {
            return;
        }
        ++calls;
        record.jobState = JobState::executing;
        record.resultPosition = start + c->step * calls;
        record.resultVelocity = c->step / Cycle;
        record.resultAcceleration = 0.0;
        if (!last) {
            return;
        }
        const double direction = c->step > 0.0 ? 1.0 : -1.0;
        switch (c->last) {
        case Case::Velocity: record.resultVelocity = direction * c->value; break;
        case Case::VelocityAgainst: record.resultVelocity = -direction * c->value; break;
        case Case::Acceleration: record.resultAcceleration = direction * c->value; break;
        case Case::Standing: record.resultPosition = start + c->step * (calls - 1); break;
        case Case::Matching: break;
        }
    }
};

class TakingOverFromACustomJob : public ::testing::Test, protected KernelTest::Kernel {
protected:
    TakingOverFromACustomJob()
    {
        ON_CALL(events, IEventPost(::testing::_, ::testing::_, ::testing::_, ::testing::_, ::testing::_))
            .WillByDefault([](void* userData, unsigned int, unsigned int, unsigned short, void* parameters) {
                static_cast<Code*>(userData)->answer(*static_cast<tagST_CustomJobEventParameters*>(parameters));
            });
    }

    void cycles(int count)
    {
        for (int i = 0; i < count; ++i) {
            cycle();
            facade.deleteMotionJobsMarkedForDeletion();
        }
    }

    MotionJobIf* job(MotionJobType::Type type, const RefValueChain::MotionAlgorithmParameters& record)
    {
        RefValueChain::MotionJobParameter parameter(type, &record);
        return facade.createMotionJob(parameter);
    }

    // Positions from the cycle before the odd values on, until the axis has stood still for
    // three cycles (at most a second).
    std::vector<double> stopTheCustomJob(const Case& c, AxisIf& axis, Code& code)
    {
        code.c = &c;
        MotionJobIf* const custom =
            job(MotionJobType::Custom, customRecords.emplace_back(7u, 1u, &code, nullptr, PlcState::ContinuousMotion,
                                                                  OperationMode::Position));
        axis.startJob(custom, BufferMode::Aborting, 0.0);
        cycles(RunningCycles);
        std::vector<double> positions{axis.getCurrentPosition()};
        code.last = true;
        cycles(1);
        positions.push_back(axis.getCurrentPosition());
        const RefValueChain::ChangeVelocityParameters& ramp =
            rampRecords.emplace_back(0.0, c.deceleration, c.deceleration, c.jerk, OperationMode::Position);
        switch (c.taker) {
        case Taker::Stop: axis.startJob(job(MotionJobType::Stop, ramp), BufferMode::Aborting, 0.0); break;
        case Taker::Halt: axis.startJob(job(MotionJobType::Halt, ramp), BufferMode::Aborting, 0.0); break;
        case Taker::ErrorStop:
            axis.triggerExternalError("stopped by the test", Cds::MotionInterfaceResults::Type{15},
                                      Cds::MotionInterfaceErrorSource::FbMultiAxisGroup);
            break;
        }
        int still = 0;
        for (int i = 0; i < 1000 && still < 3; ++i) {
            cycles(1);
            positions.push_back(axis.getCurrentPosition());
            still = positions.back() == positions[positions.size() - 2] ? still + 1 : 0;
        }
        facade.markJobForDeletion(custom);
        return positions;
    }

    std::deque<RefValueChain::CustomJobParameters> customRecords;
    std::deque<RefValueChain::ChangeVelocityParameters> rampRecords;
};

TEST_F(TakingOverFromACustomJob, AStopGoesOnAsThePositionsMoveWhateverVelocityAndAccelerationAreWrittenWithThem)
{
    const Case cases[] = {
        {"stop, velocity 1e6", Taker::Stop, Case::Velocity, 1e6, 1.46, 1e5, 0.0, PlcState::Standstill},
        {"halt, velocity 1e6, with jerk", Taker::Halt, Case::Velocity, 1e6, 1.46, 1e5, 2e7, PlcState::Standstill},
        {"error stop, velocity 1e6", Taker::ErrorStop, Case::Velocity, 1e6, -1.46, 1e5, 0.0, PlcState::ErrorStop},
        {"stop, velocity 0", Taker::Stop, Case::Velocity, 0.0, 1.46, 1e5, 0.0, PlcState::Standstill},
        {"halt, velocity 3000 against the motion", Taker::Halt, Case::VelocityAgainst, 3e3, 0.05, 1e5, 0.0,
         PlcState::Standstill},
        {"error stop, velocity twice the positions', with jerk", Taker::ErrorStop, Case::Velocity, 2 * 7300.0, 7.3,
         4e5, 1e8, PlcState::ErrorStop},
        {"halt, acceleration 1e6, with jerk", Taker::Halt, Case::Acceleration, 1e6, 1.46, 1e5, 2e7,
         PlcState::Standstill},
        {"stop, positions standing at 1460", Taker::Stop, Case::Standing, 0.0, 1.46, 1e5, 0.0, PlcState::Standstill},
        {"error stop, positions standing at -1460, with jerk", Taker::ErrorStop, Case::Standing, 0.0, -1.46, 1e5, 2e7,
         PlcState::ErrorStop},
        // No stop could be planned from what was written.
        {"stop, velocity 1e300", Taker::Stop, Case::Velocity, 1e300, 1.46, 1e5, 0.0, PlcState::Standstill},
        {"error stop, velocity 1e300, with jerk", Taker::ErrorStop, Case::Velocity, 1e300, 1.46, 1e5, 2e7,
         PlcState::ErrorStop},
        {"halt, acceleration -1e300 against the motion, with jerk", Taker::Halt, Case::Acceleration, -1e300, 1.46,
         1e5, 2e7, PlcState::Standstill},
        // Values the positions show.
        {"halt, the positions' own values, with jerk", Taker::Halt, Case::Matching, 0.0, 1.46, 1e5, 2e7,
         PlcState::Standstill},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AxisIf& axis = *facade.createAxis(RefValueChain::Axes::CoordinateAxis);
        axis.setPowerState(true);
        cycles(3);
        ASSERT_EQ(PlcState::Standstill, axis.getCurrentStateEnum());
        axis.setErrorStopRamp(c.deceleration, c.jerk);
        Code code;
        const std::vector<double> positions = stopTheCustomJob(c, axis, code);
        BrakingJudgement::expectBrakingWithinTheRamp(c, positions, Cycle, "axis");
        EXPECT_EQ(c.atRest, axis.getCurrentStateEnum());
        facade.deleteAxis(&axis);
        cycles(2);
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
