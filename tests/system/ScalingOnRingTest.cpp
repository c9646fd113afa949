// End to end on the simulated ring: the scaling of a drive under an axis, set through the
// device interface component's externals as a PLC program sets it. A value whose scaling would
// leave the finite doubles (a position resolution of about 1.8e308, say) is refused with its
// setter's code and changes nothing, the axis's homed state included; the drive then moves and
// stops in torque mode with finite feedback in every cycle.

#include "Cds/DeviceApiFunctionWrapper.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/Drives/DriveIf.hpp"
#include "DeviceAPI/MotionAspectIf.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceDep.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "RTMotionProcess/RealTimeMotionEvents.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/TorqueControlParameters.hpp"
#include "Sercos/IDN.hpp"
#include "system/CycleSamples.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using RefValueChain::AxisIf;
using RefValueChain::ChangeVelocityParameters;
using RefValueChain::JobState;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobParameter;
using RefValueChain::MotionJobType;
using RefValueChain::OperationMode;
using RefValueChain::TorqueControlParameters;
using SystemTest::Phase;
using SystemTest::PlcState;

constexpr std::int32_t NotWritten = 0x7EADBEEF;

// What the axis and its drive's scaled feedback show at the end of a motion cycle.
struct Sample {
    double feedbackPosition = 0.0;
    double feedbackVelocity = 0.0;
    double feedbackAcceleration = 0.0;
    double setPosition = 0.0;
    double setVelocity = 0.0;
};

// Read on the motion task at the end of every motion cycle while armed, into room taken
// before.
class FeedbackWatch : public SystemTest::CycleSamples<Sample, 8192> {
public:
    void arm(const AxisIf& axis, const DeviceAPI::MotionAspectIf& motion)
    {
        armWith([&] {
            axis_ = &axis;
            motion_ = &motion;
        });
    }

private:
    void take(Sample& sample, std::size_t /*cycle*/) override
    {
        sample.feedbackPosition = motion_->getScaledPositionFeedback();
        sample.feedbackVelocity = motion_->getScaledVelocityFeedback();
        sample.feedbackAcceleration = motion_->getScaledAccelerationFeedback();
        sample.setPosition = axis_->getCurrentPosition();
        sample.setVelocity = axis_->getCurrentVelocity();
    }

    const AxisIf* axis_ = nullptr;
    const DeviceAPI::MotionAspectIf* motion_ = nullptr;
};

// One drive at topological address 1 with its torque command mapped, 131072 increments and
// 360 units a revolution, and a coordinate axis on it, homed at 0 in CP4 and not powered.
class ScaledAxisOnRing {
public:
    ScaledAxisOnRing()
    {
        system_.cycleEvents().end.registerForEvent(watch, 60000);
        if (!system_.start()) {
            return;
        }
        DeviceAPI::DeviceFacadeIf& devices = system_.devices();
        handle = devices.createBusDriveAndReturnHandle();
        devices.getBusAspectByHandle(handle)->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(1));
        devices.getDriveByHandle(handle)->mapCyclicDataForCST(Sercos::IDN::SetTorque.getIdnNumber());
        motion_ = devices.getMotionAspectByHandle(handle);
        motion_->setIncrementResolution(131072.0);
        motion_->setPositionResolution(360.0);
        axis_ = &system_.createAxisOn(handle);
        if (!system_.reach(Phase::Cp4)) {
            return;
        }
        devices.getDriveByHandle(handle)->readContinuousStallTorque(Sercos::IDN::ContinuousStallCurrent.getIdnNumber());
        system_.asPlc([this] { axis_->setHomed(0.0); });
        ready = true;
    }
    ~ScaledAxisOnRing() { watch.disarm(); }

    AxisIf& axis() { return *axis_; }
    SystemTest::SercosRingSystem& system() { return system_; }
    bool homed() { return system_.asPlc([this] { return axis_->isHomed(); }); }

    // The scaling as the PLC reads it back through the externals.
    struct Scaling {
        double positionResolution = 0.0;
        std::int32_t incrementResolution = 0;
        std::uint32_t gearIn = 0;
        std::uint32_t gearOut = 0;
        bool operator==(const Scaling&) const = default;
    };
    Scaling scaling()
    {
        tagfc_motiondevicegetpositionresolution_struct position{handle, NotWritten, 0.0};
        externals.motiondevicegetpositionresolution(&position);
        tagfc_motiondevicegetincrementresolution_struct increments{handle, NotWritten, 0};
        externals.motiondevicegetincrementresolution(&increments);
        tagfc_motiondevicegetgearin_struct in{handle, NotWritten, 0};
        externals.motiondevicegetgearin(&in);
        tagfc_motiondevicegetgearout_struct out{handle, NotWritten, 0};
        externals.motiondevicegetgearout(&out);
        EXPECT_EQ(position.result | increments.result | in.result | out.result, 0);
        return {position.positionResolution, increments.incrementResolution, in.gearIn, out.gearOut};
    }
    std::int32_t setPositionResolution(double value)
    {
        tagfc_motiondevicesetpositionresolution_struct record{handle, value, NotWritten};
        externals.motiondevicesetpositionresolution(&record);
        return record.result;
    }
    std::int32_t setIncrementResolution(std::int32_t value)
    {
        tagfc_motiondevicesetincrementresolution_struct record{handle, value, NotWritten};
        externals.motiondevicesetincrementresolution(&record);
        return record.result;
    }
    std::int32_t setGearFactor(std::uint32_t in, std::uint32_t out)
    {
        tagfc_motiondevicesetgearfactor_struct record{handle, in, out, NotWritten};
        externals.motiondevicesetgearfactor(&record);
        return record.result;
    }

    MotionJobIf* start(MotionJobType::Type type, const RefValueChain::MotionAlgorithmParameters& record)
    {
        MotionJobParameter parameter(type, &record);
        return system_.asPlc([&] {
            MotionJobIf* const job = system_.kernel().createMotionJob(parameter);
            axis_->startJob(job, RefValueChain::Axis::BufferMode::Aborting, 0.0);
            return job;
        });
    }
    void arm() { watch.arm(*axis_, *motion_); }

    // Before the module, whose motion task calls it until the module is gone.
    FeedbackWatch watch;
    bool ready = false;
    std::uint32_t handle = 0;
    std::deque<TorqueControlParameters> torqueRecords;
    std::deque<ChangeVelocityParameters> velocityRecords;

private:
    SystemTest::SercosRingSystem system_{"drive address=1 resolution=131072\n", FacadeController::defaultBuilders(),
                                         "ring cycle=1ms clock=master"};
    AxisIf* axis_ = nullptr;
    DeviceAPI::DeviceUseGuard<DeviceAPI::MotionAspectIf> motion_;

public:
    Cds::DeviceApiFunctionWrapper externals{system_.devices(), system_.master()};
};

// The position resolution of about 1.8e308 a PLC gave: refused with -35, the scaling and the
// axis's homed state as they were. A torque job and a stop after it then run on finite
// feedback in every cycle, and the stop ends with the axis in Standstill.
TEST(ScalingOnRing, APositionResolutionLeavingTheFiniteDoublesIsRefusedAndAStopInTorqueModeStillEnds)
{
    ScaledAxisOnRing rig;
    ASSERT_TRUE(rig.ready);
    const ScaledAxisOnRing::Scaling before = rig.scaling();
    EXPECT_EQ(rig.setPositionResolution(1.7976931348623157e308), -35);
    EXPECT_TRUE(rig.scaling() == before) << "the refusal changed the scaling";
    EXPECT_TRUE(rig.homed()) << "the refusal cost the axis its homed state";

    rig.system().asPlc([&] { rig.axis().setPowerState(true); });
    ASSERT_TRUE(
        rig.system().waitInRingTime([&] { return rig.system().stateOf(rig.axis()) == PlcState::Standstill; }, 10s));
    rig.arm();
    rig.start(MotionJobType::TorqueControl, rig.torqueRecords.emplace_back(0.3, 0.0));
    // A hundred motion cycles under torque, counted: a loaded host runs fewer of them in a
    // tenth of a second.
    ASSERT_TRUE(rig.system().waitInRingTime([&] { return rig.watch.count() >= 100; }, 10s));
    MotionJobIf* const stop =
        rig.start(MotionJobType::Stop, rig.velocityRecords.emplace_back(0.0, 1000.0, 1000.0, 0.0, OperationMode::Position));
    const bool ended =
        rig.system().waitInRingTime([&] { return rig.system().stateOf(*stop) == JobState::done; }, 5s) &&
        rig.system().waitInRingTime([&] { return rig.system().stateOf(rig.axis()) == PlcState::Standstill; }, 5s);
    rig.watch.disarm();

    std::size_t notFinite = 0;
    std::ostringstream first;
    for (std::size_t i = 0; i < rig.watch.count(); ++i) {
        const Sample& s = rig.watch[i];
        const double values[] = {s.feedbackPosition, s.feedbackVelocity, s.feedbackAcceleration, s.setPosition,
                                 s.setVelocity};
        bool finite = true;
        for (const double value : values) {
            finite = finite && std::isfinite(value);
        }
        if (!finite && notFinite++ == 0) {
            first << "cycle " << i << ": feedback " << s.feedbackPosition << ", " << s.feedbackVelocity << ", "
                  << s.feedbackAcceleration << ", set " << s.setPosition << ", " << s.setVelocity;
        }
    }
    EXPECT_GT(rig.watch.count(), 50U);
    EXPECT_EQ(notFinite, 0U) << "of " << rig.watch.count() << " cycles; " << first.str();
    EXPECT_TRUE(ended) << "the stop in torque mode did not end";
}

struct ScalingRow {
    const char* what;
    double positionResolutionBefore; // set first, taken
    enum { position, increments, gear } input;
    double value;
    std::uint32_t gearIn;
    std::uint32_t gearOut;
    std::int32_t code;
};

std::ostream& operator<<(std::ostream& os, const ScalingRow& row) { return os << row.what; }

// Every scaling input of the externals, each refused where its value, with the others, leaves
// the finite doubles, with its own code; nothing changes, the axis stays homed. Values within
// them are taken.
TEST(ScalingOnRing, EveryScalingInputLeavingTheFiniteDoublesIsRefusedWithItsCodeAndChangesNothing)
{
    ScaledAxisOnRing rig;
    ASSERT_TRUE(rig.ready);
    const ScalingRow rows[] = {
        {"position resolution 1.8e308", 360.0, ScalingRow::position, 1.7976931348623157e308, 0, 0, -35},
        {"position resolution 1e291", 360.0, ScalingRow::position, 1e291, 0, 0, -35},
        {"position resolution 1e280", 360.0, ScalingRow::position, 1e280, 0, 0, 0},
        {"gear 4294967295/1 at 1e286 units a revolution", 1e286, ScalingRow::gear, 0.0, 4294967295u, 1, -37},
        {"gear 1/4294967295 at 1e286 units a revolution", 1e286, ScalingRow::gear, 0.0, 1, 4294967295u, 0},
        {"increment resolution 1 at 1e286 units a revolution", 1e286, ScalingRow::increments, 1.0, 0, 0, -52},
        {"increment resolution 2147483647 at 1e286 units a revolution", 1e286, ScalingRow::increments, 2147483647.0,
         0, 0, 0},
    };
    for (const ScalingRow& row : rows) {
        SCOPED_TRACE(::testing::Message() << row);
        ASSERT_EQ(rig.setGearFactor(1, 1), 0);
        ASSERT_EQ(rig.setIncrementResolution(131072), 0);
        ASSERT_EQ(rig.setPositionResolution(row.positionResolutionBefore), 0);
        rig.system().asPlc([&] { rig.axis().setHomed(0.0); });
        const ScaledAxisOnRing::Scaling before = rig.scaling();
        std::int32_t code = NotWritten;
        switch (row.input) {
        case ScalingRow::position:
            code = rig.setPositionResolution(row.value);
            break;
        case ScalingRow::increments:
            code = rig.setIncrementResolution(static_cast<std::int32_t>(row.value));
            break;
        case ScalingRow::gear:
            code = rig.setGearFactor(row.gearIn, row.gearOut);
            break;
        }
        EXPECT_EQ(code, row.code);
        if (row.code != 0) {
            EXPECT_TRUE(rig.scaling() == before) << "the refusal changed the scaling";
            EXPECT_TRUE(rig.homed()) << "the refusal cost the axis its homed state";
        } else {
            EXPECT_FALSE(rig.scaling() == before) << "a value within the finite doubles was not taken";
        }
    }
    ASSERT_EQ(rig.setGearFactor(1, 1), 0);
    ASSERT_EQ(rig.setIncrementResolution(131072), 0);
    ASSERT_EQ(rig.setPositionResolution(360.0), 0);
}

} // namespace ZV_TEST_FILE_NAMESPACE
