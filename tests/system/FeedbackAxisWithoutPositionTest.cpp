// End to end: a feedback axis on an encoder of the device layer (fed by PLC code, or by a
// bus device) at the moments the encoder has no position: before its first, after a PLC
// cold reset, with its partner deleted and another one not read yet. A position the PLC sets
// meanwhile is applied to the position the encoder then delivers, and nothing that follows
// or watches the axis steps; judged cycle by cycle.

#include "DeviceAPI/DeviceFacadeTestSupport.hpp"
#include "KernelUnderTest.hpp"
#include "common/TestFileScope.hpp"
#include "common/RowFailures.hpp"

#include "DeviceAPI/AxisSpecificDeviceIf.hpp"
#include "DeviceAPI/DeviceFactory.hpp"
#include "DeviceAPI/Encoders/EncoderBusConnector.hpp"
#include "DeviceAPI/Encoders/EncoderEventParameters.hpp"
#include "DeviceAPI/Encoders/EncoderIf.hpp"
#include "DeviceAPI/Encoders/EncoderPlcBypasser.hpp"
#include "RefValueChain/Algorithms/BasicGearRatioParameters.hpp"
#include "RefValueChain/Algorithms/LinearFollowingMotionParameters.hpp"
#include "RefValueChain/Axis/AxisMovementMonitor.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "Util/EventIdentifier.hpp"
#include "Util/IdDistributor.hpp"
#include "fakes/FakeBusAspectFactory.hpp"
#include "fakes/FakeCdsEventManager.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using DeviceAPI::Encoders::EncoderBusConnector;
using DeviceAPI::Encoders::EncoderEventParameters;
using DeviceAPI::Encoders::EncoderPlcBypasser;
using SystemTest::KernelUnderTest;

constexpr double Dt = KernelUnderTest::CycleTime;
constexpr DeviceAPI::ReadingSpan OneCycle = DeviceAPI::ReadingSpan::ofCycles(1, Dt);
// An encoder's scaling as the device layer makes it.
constexpr double UnitsPerIncrement = 360.0 / 131072.0;
constexpr std::uint32_t PartnerParameter = 0x8123;
// Rounding of positions some thousand units away.
constexpr double Tolerance = 1e-6;

double apart(double a, double b, double period)
{
    return std::fabs(period > 0.0 ? std::remainder(a - b, period) : a - b);
}

// The device layer (the real factory over fake bus aspects) beside the kernel, driven in the
// motion task's order: the devices updated, then the axes calculated. PLC code answers the
// events of the encoders fed by it with valid data at the increments the test sets.
class DevicesAndKernel {
public:
    DevicesAndKernel()
    {
        events.onPost = [this](void* parameter) {
            auto& record = *static_cast<EncoderEventParameters*>(parameter);
            record.validFlag = 1;
            record.faultFlag = 0;
            record.systemFaultWord = 0xFFFFFFFFu;
            record.errorWord = 0;
            record.increments = plcIncrements;
        };
    }

    void cycle()
    {
        devices.updateOrDeleteDeviceObjects(OneCycle, kernel.cycleNumber + 1, OneCycle);
        kernel.cycle();
        devices.controlDeviceObjects(OneCycle, kernel.cycleNumber);
    }

    // Configured: its first position comes in the seventh cycle from now.
    std::uint32_t encoderFedByPlc()
    {
        const std::uint32_t handle = devices.createEncoderFedByEventAndReturnHandle();
        Util::EventIdentifier identifier;
        identifier.componentId = 42;
        dynamic_cast<EncoderPlcBypasser&>(*devices.getEncoderByHandle(handle)->getEncoderHardwareIf())
            .initializeCommunication(&identifier);
        return handle;
    }

    std::uint32_t encoderFedByBusDevice() { return devices.createEncoderFedByBusDeviceAndReturnHandle(); }

    // A bus device sending `value` as the encoder's parameter, bound to its slave.
    std::uint32_t partner(std::uint32_t value)
    {
        const std::uint32_t handle = devices.createBusDeviceAndReturnHandle();
        devices.adaptWorkingModeForAllDevices();
        devices.connectPhysicalSlaves();
        layer.aspect(handle).cyclicValue = value;
        return handle;
    }

    void configure(std::uint32_t encoder, std::uint32_t partnerHandle)
    {
        dynamic_cast<EncoderBusConnector&>(*devices.getEncoderByHandle(encoder)->getEncoderHardwareIf())
            .initializeCommunication(partnerHandle, devices, PartnerParameter, 4);
    }

    // As the PLC deletes a device: its slave let go of; the next cycle, with the bus offline,
    // sweeps it.
    void markPartnerForDeletion(std::uint32_t handle)
    {
        devices.disconnectPhysicalSlaves();
        devices.getDeviceByHandle(handle)->markForDeletion();
        layer.busMaster.offline = true;
    }

    AxisIf& feedbackAxisOn(std::uint32_t encoder, double period)
    {
        AxisIf& axis = *kernel.facade.createAxis(Axes::FeedbackAxis);
        if (period > 0.0) {
            axis.setMovementRangeWithModuloPeriod(period);
        }
        axis.connectDevice(devices.getAxisSpecificDeviceByHandle(encoder).get(), encoder);
        return axis;
    }

    AxisMovementMonitor& monitorOf(AxisIf& axis)
    {
        AxisMovementMonitor& monitor = *kernel.facade.axisMovementMonitorCreate();
        monitor.connectToMaster(&axis, kernel.cycleNumber);
        return monitor;
    }

    // A coordinate axis geared 1:1 to the master, its gear in.
    AxisIf& followerOf(AxisIf& master)
    {
        AxisIf& follower = kernel.createPoweredAxis();
        const LinearFollowingMotionParameters& record =
            gearRecords_.emplace_back(&master, BasicGearRatioParameters(1, 1), 1000.0, 1000.0, 0.0);
        MotionJobParameter parameter(MotionJobType::Gear, &record);
        follower.setErrorStopRamp(400.0, 0.0);
        follower.startJob(kernel.facade.createMotionJob(parameter), Axis::BufferMode::Aborting, 0.0);
        return follower;
    }

    DeviceAPI::AxisSpecificDeviceIf& device(std::uint32_t handle)
    {
        return *layer.device(handle).getAxisSpecificDevice();
    }

    std::int32_t plcIncrements = 0;

private:
    Os::OsFacadeIf& os_ = Os::OsFacade::getOsInterface();
    std::deque<LinearFollowingMotionParameters> gearRecords_;

public:
    ::testing::NiceMock<Fakes::FakeCdsEventManager> events;
    Util::IdDistributor ids{os_, 1, 100};
    Fakes::FakeBusAspectFactory aspects;
    DeviceAPI::DeviceFactory factory{os_, events, ids, aspects};
    DeviceFacadeTest::FacadeUnderTest layer{factory};
    DeviceAPI::DeviceFacade& devices = layer.facade;
    KernelUnderTest kernel;
};

// One thing that follows or watches, seen once per cycle: it moves by no more than the
// fastest its source moves (whatever speed it reports). The first fault is told.
class Steps {
public:
    Steps(std::string name, double fastest, double period = 0.0)
        : name_(std::move(name)), bound_(fastest * Dt + Tolerance), period_(period)
    {
    }

    // exempt: a cycle in which it may take a position as a setting.
    void take(double position, int cycle, std::ostringstream& faults, bool exempt = false)
    {
        if (seen_ && !exempt) {
            double step = position - position_;
            if (period_ > 0.0) {
                step = std::remainder(step, period_);
            }
            if (std::fabs(step) > bound_ && !faulted_) {
                faults << " " << name_ << " steps by " << step << " in cycle " << cycle << " (bound " << bound_
                       << ");";
                faulted_ = true;
            }
        }
        seen_ = true;
        position_ = position;
    }

private:
    std::string name_;
    double bound_;
    double period_;
    bool seen_ = false;
    bool faulted_ = false;
    double position_ = 0.0;
};

// A PLC program's start-up: an encoder fed by PLC code, standing far from 0 or turning,
// configured; a new feedback axis (linear or modulo) with a monitor connected to it; then
// MC_SetPosition, absolute or relative, before the axis's first cycle, in one of the cycles
// before the encoder delivers its first position (in the seventh) or after it. From the first position on the axis reads
// what was set: an absolute setting P where the encoder then stands, a relative one the first
// position plus its distance, both moved on by what the encoder moves; it is homed by an
// absolute setting; the monitor moves as far as the axis does, by nothing in the cycle that
// takes the first position.
TEST(AFeedbackAxisWhoseEncoderHasNoPositionYet, KeepsThePlcsPositionSettingAndAppliesItToTheFirstPosition)
{
    constexpr int FirstPositionCycle = 7;
    constexpr int LastCycle = 30;
    struct Setting {
        bool relative;
        double value;
        int afterCycle;
    };
    struct Row {
        const char* name;
        std::vector<Setting> settings;
    };
    std::vector<std::string> failures;
    int rows = 0;
    for (const double period : {0.0, 360.0}) {
        // -250 lies outside a modulo range: its place there is 110.
        const double minus250 = period > 0.0 ? 110.0 : -250.0;
        std::vector<Row> table;
        for (const double value : {0.0, 100.0, minus250}) {
            for (const int afterCycle : {1, 3, 6}) {
                table.push_back({"absolute before the first position", {{false, value, afterCycle}}});
            }
        }
        table.push_back({"absolute before the first cycle", {{false, 100.0, 0}}});
        table.push_back({"relative before the first position", {{true, -250.0, 1}}});
        table.push_back({"relative before the first position", {{true, 100.0, 6}}});
        table.push_back({"absolute, then relative, before the first position", {{false, 100.0, 2}, {true, -30.0, 5}}});
        table.push_back({"relative, then absolute, before the first position", {{true, -30.0, 2}, {false, minus250, 5}}});
        table.push_back({"absolute after the first position", {{false, 100.0, 10}}});
        table.push_back({"relative after the first position", {{true, -250.0, 10}}});
        for (const std::int32_t turning : {0, 150}) {
            for (const Row& row : table) {
                ++rows;
                DevicesAndKernel rig;
                // 8789.06 u.
                rig.plcIncrements = 3200000;
                const std::uint32_t encoder = rig.encoderFedByPlc();
                AxisIf& axis = rig.feedbackAxisOn(encoder, period);
                AxisMovementMonitor& monitor = rig.monitorOf(axis);

                std::ostringstream name;
                name << (period > 0.0 ? "modulo" : "linear") << " axis, encoder turning by " << turning
                     << " increments a cycle, " << row.name << ":";
                for (const Setting& setting : row.settings) {
                    name << " " << (setting.relative ? "relative " : "absolute ") << setting.value << " after cycle "
                         << setting.afterCycle;
                }
                name << ";";
                std::ostringstream faults;

                // What the axis must read once it has a position.
                std::optional<double> expected;
                // Settings made before: an absolute one's position, the distances after it.
                std::optional<double> absolute;
                double distances = 0.0;
                bool homed = false;
                double axisLast = axis.getCurrentPosition();
                double monitorLast = monitor.getCurrentPosition();
                // The settings the row makes after that cycle (0: before the first), as
                // MC_SetPosition makes them.
                const auto applySettings = [&](int cycle) {
                    for (const Setting& setting : row.settings) {
                        if (setting.afterCycle != cycle) {
                            continue;
                        }
                        try {
                            if (setting.relative) {
                                axis.setRelativePosition(setting.value);
                                distances += setting.value;
                                if (expected) {
                                    *expected += setting.value;
                                }
                            } else {
                                axis.setHomed(setting.value);
                                absolute = setting.value;
                                distances = 0.0;
                                homed = true;
                                if (expected) {
                                    expected = setting.value;
                                }
                            }
                        } catch (const Util::Exception& e) {
                            faults << " the setting is refused with " << e.getErrorNumber() << ";";
                        }
                    }
                };
                applySettings(0);
                axisLast = axis.getCurrentPosition();
                for (int cycle = 1; cycle <= LastCycle; ++cycle) {
                    const std::int32_t before = rig.plcIncrements;
                    rig.plcIncrements += turning;
                    rig.cycle();
                    const bool first = cycle == FirstPositionCycle;
                    if (first) {
                        expected = absolute ? *absolute + distances
                                            : rig.plcIncrements * UnitsPerIncrement + distances;
                    } else if (expected) {
                        *expected += (rig.plcIncrements - before) * UnitsPerIncrement;
                    }
                    if (expected && apart(axis.getCurrentPosition(), *expected, period) > Tolerance) {
                        faults << " the axis reads " << axis.getCurrentPosition() << " in cycle " << cycle
                               << ", not " << *expected << ";";
                        break;
                    }
                    if (!expected && axis.getCurrentVelocity() != 0.0) {
                        faults << " the axis runs at " << axis.getCurrentVelocity() << " u/s in cycle " << cycle
                               << " before its first position;";
                        break;
                    }
                    if (first && axis.isHomed() != homed) {
                        faults << " the axis is " << (axis.isHomed() ? "" : "not ") << "homed at its first position;";
                    }
                    const double axisStep = axis.getCurrentPosition() - axisLast;
                    const double monitorStep = monitor.getCurrentPosition() - monitorLast;
                    const double monitorExpected = first ? 0.0 : axisStep;
                    if (apart(monitorStep, monitorExpected, period) > Tolerance) {
                        faults << " the monitor moves by " << monitorStep << " in cycle " << cycle
                               << " while the axis moves by " << axisStep << (first ? " to its first position" : "")
                               << ";";
                        break;
                    }
                    applySettings(cycle);
                    axisLast = axis.getCurrentPosition();
                    monitorLast = monitor.getCurrentPosition();
                }
                if (faults.str().empty() && (axis.isHomed() != homed || monitor.getError())) {
                    faults << " the axis ends " << (axis.isHomed() ? "" : "not ") << "homed, the monitor with "
                           << monitor.getResult() << ";";
                }
                if (!faults.str().empty()) {
                    failures.push_back(name.str() + faults.str());
                }
                rig.kernel.facade.deleteAxis(&axis);
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << TestCommon::rowFailures(failures, rows);
}

// A feedback axis with a movement monitor and a coordinate axis geared 1:1 to it, on a
// turning encoder that stops delivering: one fed by PLC code through a PLC cold reset (after
// a PLC stop or alone), one fed by a bus device whose partner is deleted and another one
// configured, which is read 1 or 20 cycles later and stands elsewhere. Judged every cycle:
// the axis, the follower and the monitor step by no more than their speeds; while the
// encoder is silent the axis stands; a new partner's first value is taken as a position
// setting, and the axis follows it from there.
TEST(AFeedbackAxisWhoseEncoderHasNoPositionYet, StandsWhileItsEncoderIsSilentAndLetsNothingStepWhenItDeliversAgain)
{
    constexpr int CyclesAfter = 300;
    enum class Silence { ColdReset, StopThenColdReset, PartnerReplacedRead1Later, PartnerReplacedRead20Later };
    const char* const names[] = {"PLC-fed, cold reset", "PLC-fed, stop then cold reset",
                                 "bus-fed, partner replaced, read 1 cycle later",
                                 "bus-fed, partner replaced, read 20 cycles later"};
    std::vector<std::string> failures;
    int rows = 0;
    for (const double period : {0.0, 360.0}) {
        for (const Silence silence : {Silence::ColdReset, Silence::StopThenColdReset,
                                      Silence::PartnerReplacedRead1Later, Silence::PartnerReplacedRead20Later}) {
            ++rows;
            DevicesAndKernel rig;
            const bool plcFed = silence == Silence::ColdReset || silence == Silence::StopThenColdReset;
            // 13741.18 u, turning at 412 u/s.
            constexpr std::int32_t Start = 5002639;
            constexpr std::int32_t Turning = 150;
            rig.plcIncrements = Start;
            std::uint32_t partner = 0;
            std::uint32_t encoder = 0;
            if (plcFed) {
                encoder = rig.encoderFedByPlc();
            } else {
                encoder = rig.encoderFedByBusDevice();
                partner = rig.partner(static_cast<std::uint32_t>(Start));
                rig.configure(encoder, partner);
            }
            const auto turn = [&] {
                rig.plcIncrements += Turning;
                if (!plcFed) {
                    rig.layer.aspect(partner).cyclicValue = static_cast<std::uint32_t>(rig.plcIncrements);
                }
            };
            AxisIf& axis = rig.feedbackAxisOn(encoder, period);
            for (int i = 0; i < 10; ++i) {
                turn();
                rig.cycle();
            }
            AxisMovementMonitor& monitor = rig.monitorOf(axis);
            AxisIf& follower = rig.followerOf(axis);
            for (int i = 0; i < 300; ++i) {
                turn();
                rig.cycle();
            }

            std::ostringstream faults;
            if (axis.getCurrentStateEnum() != Axis::PlcOpen::State::Disabled ||
                std::fabs(axis.getCurrentVelocity() - Turning * UnitsPerIncrement / Dt) > Tolerance) {
                faults << " before: the axis is in state " << axis.getCurrentStateEnum() << " at "
                       << axis.getCurrentVelocity() << " u/s;";
            }
            const double fastest = Turning * UnitsPerIncrement / Dt;
            Steps axisSteps("the axis", fastest, period);
            Steps followerSteps("the follower", fastest);
            Steps monitorSteps("the monitor", fastest);
            // retakes: the cycle that reads the new partner's first value, which the axis takes
            // as a position setting: it reads the encoder's position and reports no step.
            const auto judge = [&](int cycle, bool retakes = false) {
                axisSteps.take(axis.getCurrentPosition(), cycle, faults, retakes);
                followerSteps.take(follower.getCurrentPosition(), cycle, faults);
                monitorSteps.take(monitor.getCurrentPosition(), cycle, faults);
                if (retakes && axis.getPositionDifferenceInLastRealTimeCycle() != 0.0) {
                    faults << " the axis reports a step of " << axis.getPositionDifferenceInLastRealTimeCycle()
                           << " as it takes its new partner's position;";
                }
            };
            judge(0);
            double stood = axis.getCurrentPosition();

            // A new partner, standing far from the first one, configured once the first one
            // is swept (in cycle 1) and read that many cycles later.
            int readIn = 0;
            switch (silence) {
            case Silence::StopThenColdReset:
                rig.kernel.facade.reactOnPlcApplicationStop();
                [[fallthrough]];
            case Silence::ColdReset:
                rig.devices.reactOnPlcResetCold();
                rig.kernel.facade.reactOnPlcResetCold();
                break;
            case Silence::PartnerReplacedRead1Later:
            case Silence::PartnerReplacedRead20Later:
                rig.markPartnerForDeletion(partner);
                readIn = silence == Silence::PartnerReplacedRead1Later ? 1 : 20;
                break;
            }
            bool standFaulted = false;
            for (int cycle = 1; cycle <= CyclesAfter; ++cycle) {
                if (!plcFed && cycle == 1 + readIn) {
                    rig.layer.aspect(partner).busOperational = true;
                }
                turn();
                rig.cycle();
                judge(cycle, !plcFed && cycle == 1 + readIn);
                if (!plcFed && cycle == 1) {
                    // Swept: the encoder may have read the old partner once more in this cycle.
                    if (rig.layer.isRegistered(partner)) {
                        faults << " the partner is not deleted;";
                        break;
                    }
                    rig.layer.busMaster.offline = false;
                    stood = axis.getCurrentPosition();
                    rig.plcIncrements = -1200000;
                    partner = rig.partner(static_cast<std::uint32_t>(rig.plcIncrements));
                    rig.layer.aspect(partner).busOperational = false;
                    rig.configure(encoder, partner);
                    continue;
                }
                const bool silent = plcFed || cycle < 1 + readIn;
                if (silent && !standFaulted &&
                    (axis.getCurrentPosition() != stood || axis.getCurrentVelocity() != 0.0)) {
                    faults << " the axis reads " << axis.getCurrentPosition() << " at " << axis.getCurrentVelocity()
                           << " u/s in cycle " << cycle << " while its encoder is silent, it stood at " << stood
                           << ";";
                    standFaulted = true;
                }
            }
            if (!plcFed) {
                const double encoderAt = rig.device(encoder).getScaledPositionFeedback();
                if (apart(axis.getCurrentPosition(), encoderAt, period) > Tolerance ||
                    std::fabs(axis.getCurrentVelocity() - Turning * UnitsPerIncrement / Dt) > Tolerance) {
                    faults << " the axis is at " << axis.getCurrentPosition() << " at " << axis.getCurrentVelocity()
                           << " u/s, its encoder at " << encoderAt << ";";
                }
            }
            if (axis.getCurrentStateEnum() != Axis::PlcOpen::State::Disabled || monitor.getError()) {
                faults << " the axis ends in state " << axis.getCurrentStateEnum() << " with error "
                       << axis.getAxisErrorID() << ", the monitor with " << monitor.getResult() << ";";
            }
            if (!faults.str().empty()) {
                failures.push_back(std::string(period > 0.0 ? "modulo, " : "linear, ") +
                                   names[static_cast<int>(silence)] + ":" + faults.str());
            }
            rig.kernel.facade.deleteAxis(&axis);
        }
    }
    EXPECT_TRUE(failures.empty()) << TestCommon::rowFailures(failures, rows);
}

} // namespace ZV_TEST_FILE_NAMESPACE
