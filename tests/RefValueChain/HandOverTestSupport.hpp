/*
 * Wraps one kernel facade together with everything its jobs point to, so that a test can create
 * axes, start jobs on them and step time by hand. Each job method builds a parameter record in
 * memory the wrapper keeps, notes it for later destruction and passes its address to the facade.
 * Nothing moves until cycle() runs, and one call advances the whole kernel, not a single axis. For
 * custom jobs the kernel calls back during its work, and the answers come from a CustomCode that
 * the test owns and can change between cycles.
 */
#pragma once

// The kernel with axes that follow each other, built for the tests of jobs handing an axis
// over to the next one: gears, cams, halts, moves, superimposed moves and custom jobs made
// through the kernel's facade as the PLC makes them, and the custom jobs' PLC code
// answering the kernel's events.

#include "Cds/CustomJobEventParameters.hpp"
#include "Cds/CustomJobPlcBypasserIf.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/CustomJobParameters.hpp"
#include "RefValueChain/Algorithms/LinearFollowingMotionParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "RefValueChain/KernelFacadeDriver.hpp"
#include "Util/IdDistributor.hpp"
#include "fakes/FakeBus.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace HandOverTest {

// Seconds per cycle. Both the kernel's step and the velocity reported by custom jobs use it, so
// the two stay consistent when it changes.
constexpr double Cycle = 0.001;

// An aggregate filled by position, so the order of the members matters: {10, 100, 100, 0} means
// velocity 10, both ramps 100 and jerk 0.
struct Limits {
    double velocity, acceleration, deceleration, jerk;
};

// How a cam couples: master and slave scaling and offsets, profile mode (0 non-periodic,
// 1 periodic), master start mode (1 relative) and slave start mode (0 absolute, 1 relative,
// 2 ramp-in), and the ramp-in's limits.
struct CamSetting {
    double masterScaling = 1.0;
    double slaveScaling = 1.0;
    double masterOffset = 0.0;
    double slaveOffset = 0.0;
    std::uint32_t profileMode = 0;
    std::uint32_t masterStartMode = 0;
    std::uint32_t slaveStartMode = 0;
    Limits rampIn{10.0, 100.0, 100.0, 0.0};
};

// What the PLC code behind a custom job answers: from its start it moves on by `step` a
// cycle; from its calculation `badFrom` on it answers `bad` as its position (badValue 0),
// velocity (1) or acceleration (2); it asks for `state` as the axis's PLCopen state.
struct CustomCode {
    double step = 0.001;
    RefValueChain::Axis::PlcOpen::State::Type state = RefValueChain::Axis::PlcOpen::State::ContinuousMotion;
    // Compared with calls, which is counted up first: 3 spoils the third calculation and all later
    // ones, 0 and 1 both spoil from the first, and a negative value spoils none.
    int badFrom = -1;
    // Used directly as an array index, so it must stay within 0 to 2.
    int badValue = 0;
    double bad = 0.0;
    // Counts calculations only, not the other requests. Jobs sharing one CustomCode also share
    // this count.
    int calls = 0;
};

class Kernel {
public:
    Kernel()
        : events_([](void* userData, void* parameters) {
              answer(*static_cast<CustomCode*>(userData), *static_cast<tagST_CustomJobEventParameters*>(parameters));
          }),
          facadeIf_(RefValueChain::RefValueChainFacade::createInstance(os_, events_, ids_)),
          facade(dynamic_cast<RefValueChain::RefValueChainFacade&>(*facadeIf_))
    {
        // The facade is given the addresses of both buses, which are members declared before it
        // and so already constructed here.
        facade.initStep2(&bus_, &localBus_);
    }
    // The facade holds addresses inside this object, and a second owner would destroy the records
    // twice.
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;
    ~Kernel()
    {
        // The jobs read their records to the end.
        facadeIf_.reset();
        // The records were built by placement new, so their destructors must be called by hand;
        // the deque afterwards frees only the raw bytes.
        for (RefValueChain::MotionAlgorithmParameters* record : records_) {
            record->~MotionAlgorithmParameters();
        }
    }

    // A powered coordinate axis at rest, homed at home; modulo when period > 0.
    RefValueChain::AxisIf& axisAt(double home, double period = 0.0)
    {
        RefValueChain::AxisIf& axis = *facade.createAxis(RefValueChain::Axes::CoordinateAxis);
        if (period > 0.0) {
            axis.setMovementRangeWithModuloPeriod(period);
        }
        axis.setHomed(home);
        axis.setPowerState(true);
        // These cycles run the whole kernel: jobs already started on other axes move on by three
        // cycles, and cycleNumber grows by three.
        for (int i = 0; i < 3; ++i) {
            cycle();
        }
        return axis;
    }

    // One motion cycle of 1 ms and the sweep after it.
    void cycle()
    {
        // The number is raised before the call, so the first cycle is number 1. The sweep can
        // delete finished jobs, so a job pointer from an earlier call may be invalid after this.
        facade.performCyclicCalculation(Cycle, ++cycleNumber);
        facade.deleteMotionJobsMarkedForDeletion();
    }

    // The target is the velocity argument; l.velocity is not used.
    RefValueChain::MotionJobIf* moveVelocity(double velocity, const Limits& l)
    {
        return job(RefValueChain::MotionJobType::MoveVel,
                   place<RefValueChain::ChangeVelocityParameters>(velocity, l.acceleration, l.deceleration, l.jerk,
                                                                  RefValueChain::OperationMode::Position));
    }
    // A velocity change to 0.0, which likewise ignores l.velocity.
    RefValueChain::MotionJobIf* halt(const Limits& l)
    {
        return job(RefValueChain::MotionJobType::Halt,
                   place<RefValueChain::ChangeVelocityParameters>(0.0, l.acceleration, l.deceleration, l.jerk,
                                                                  RefValueChain::OperationMode::Position));
    }
    // Relative, Absolute, Additive, Superimpose or Phasing.
    RefValueChain::MotionJobIf* move(RefValueChain::MotionJobType::Type type, double target, const Limits& l)
    {
        // Only Absolute takes target as a position. For the other types the flag is true and
        // target is a distance.
        auto& record = place<RefValueChain::PositioningParameters>();
        record.setParameters(
            RefValueChain::TargetPositionDescription(type != RefValueChain::MotionJobType::Absolute, target),
            RefValueChain::MotionAlgorithmMovementParameters(1, l.velocity, l.acceleration, l.deceleration, l.jerk),
            RefValueChain::MovementDirection::Positive);
        return job(type, record);
    }
    // The numerator is signed and the denominator unsigned, so a negative ratio has to come from
    // the numerator.
    RefValueChain::MotionJobIf* gear(RefValueChain::AxisIf& master, std::int32_t numerator, std::uint32_t denominator,
                                     double acceleration, double deceleration)
    {
        auto* const record = RefValueChain::LinearFollowingMotionParameters::createInstance(
            memory(), &master, RefValueChain::BasicGearRatioParameters(numerator, denominator), acceleration,
            deceleration, 0.0);
        // createInstance builds the record itself, bypassing place(), so it has to be noted here
        // to be destroyed.
        records_.push_back(record);
        return job(RefValueChain::MotionJobType::Gear, *record);
    }
    RefValueChain::MotionJobIf* cam(RefValueChain::AxisIf& master, const std::vector<RefValueChain::CamPoint>& table,
                                    const CamSetting& s)
    {
        // The copy is padded with its last point up to PointCapacity, while the count passed on
        // stays table.size(): 3 points give a full array with 3 counted. The table must therefore
        // hold at least one point and no more than PointCapacity.
        std::vector<RefValueChain::CamPoint>& points = camTables_.emplace_back(table);
        points.resize(RefValueChain::CamInParametersSegmented::PointCapacity, table.back());
        // The offsets go in slave first, the scalings master first.
        const RefValueChain::BasicCamParameters basic(static_cast<std::uint32_t>(table.size()), &master,
                                                      s.profileMode, s.masterScaling, s.slaveScaling, s.slaveOffset,
                                                      s.masterOffset);
        const RefValueChain::MotionAlgorithmMovementParameters rampIn(0, s.rampIn.velocity, s.rampIn.acceleration,
                                                                      s.rampIn.deceleration, s.rampIn.jerk);
        auto* const record = ::new (memory()) RefValueChain::CamInParametersSegmented(
            basic, points.data(), RefValueChain::MotionStartModes(s.masterStartMode, s.slaveStartMode), rampIn);
        records_.push_back(record);
        return job(RefValueChain::MotionJobType::Cam, *record);
    }
    // The address of code is handed over as the user data that answer() gets back, so code must
    // outlive the job.
    RefValueChain::MotionJobIf* custom(CustomCode& code, RefValueChain::AxisIf* master = nullptr)
    {
        return job(RefValueChain::MotionJobType::Custom,
                   place<RefValueChain::CustomJobParameters>(7u, 1u, &code, master,
                                                             RefValueChain::Axis::PlcOpen::State::ContinuousMotion,
                                                             static_cast<std::uint32_t>(RefValueChain::OperationMode::Position)));
    }

    std::uint32_t cycleNumber = 0;

private:
    // Builds a record in kept memory and notes it for the destructor. A Record must fit the size
    // and alignment of RecordMemory.
    template <typename Record, typename... Arguments>
    Record& place(Arguments&&... arguments)
    {
        auto* const record = ::new (memory()) Record(std::forward<Arguments>(arguments)...);
        records_.push_back(record);
        return *record;
    }
    RefValueChain::MotionJobIf* job(RefValueChain::MotionJobType::Type type,
                                    const RefValueChain::MotionAlgorithmParameters& record)
    {
        // The parameter is a local that carries only the record's address; the record itself lives
        // as long as the Kernel.
        RefValueChain::MotionJobParameter parameter(type, &record);
        return facade.createMotionJob(parameter);
    }
    // A deque does not move its elements when it grows at the end, so addresses given out earlier
    // stay valid.
    void* memory() { return recordMemory_.emplace_back().bytes; }

    static void answer(CustomCode& code, tagST_CustomJobEventParameters& record)
    {
        switch (record.request) {
        case Cds::CustomJobPlcBypasserIf::Prepare:
            // Calculations add to this value, so the motion continues from where the axis starts:
            // from 5.0 with a step of 0.001, the first result is 5.001.
            record.resultPosition = record.startPosition;
            record.jobState = RefValueChain::JobState::idle;
            break;
        case Cds::CustomJobPlcBypasserIf::CalculateMovement:
            ++code.calls;
            record.resultPosition += code.step;
            // Matches the position change: 0.001 per 0.001 s gives 1.0.
            record.resultVelocity = code.step / Cycle;
            record.resultAcceleration = 0.0;
            record.jobState = RefValueChain::JobState::executing;
            // Comes after the regular values are set, so just one of the three is replaced and the
            // other two remain plausible.
            if (code.badFrom >= 0 && code.calls >= code.badFrom) {
                double* const values[] = {&record.resultPosition, &record.resultVelocity, &record.resultAcceleration};
                *values[code.badValue] = code.bad;
            }
            break;
        case Cds::CustomJobPlcBypasserIf::GetTargetPlcState:
            record.plcOpenState = code.state;
            break;
        default:
            break;
        }
    }

    struct alignas(16) RecordMemory {
        unsigned char bytes[512];
    };

    Os::OsFacadeIf& os_ = Os::OsFacade::getOsInterface();
    KernelDriver::PlcEvents events_;
    Util::IdDistributor ids_{os_, 1, 1000};
    Fakes::FakeBus bus_;
    Fakes::FakeBus localBus_;
    std::deque<RecordMemory> recordMemory_;
    std::vector<RefValueChain::MotionAlgorithmParameters*> records_;
    std::deque<std::vector<RefValueChain::CamPoint>> camTables_;
    // Declared after the members its creation uses, since members are initialised in order of
    // declaration.
    std::unique_ptr<RefValueChain::RefValueChainFacadeIf> facadeIf_;

public:
    // Refers to the object owned by facadeIf_, so it must be declared after it.
    RefValueChain::RefValueChainFacade& facade;
};

} // namespace HandOverTest
