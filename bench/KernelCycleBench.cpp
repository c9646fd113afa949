// kernel_cycle: the motion kernel's cyclic calculation (RefValueChainFacade::
// performCyclicCalculation, as the motion task calls it once per cycle) with N coordinate
// axes built by the kernel's own axis factory, each powered on its virtual drive and
// running an absolute positioning job. One benchmark iteration is one 1 ms motion cycle of
// all N axes: the interaction lock, the element list, and per axis its lock, power
// control, drive status, job chains, limits and the set-points to its drive.
//
// The second argument chooses where the moves are while they are measured: 0 in their
// jerk-limited acceleration phase (the algorithm works along its jerk and acceleration
// phases), 1 cruising at constant velocity. The moves are long enough not to end during a
// run.
//
// Counter: ns_per_axis_cycle, the wall time of a cycle divided by N. The goal is below
// 250 ns, so that 64 axes take well under half of a 31.25 us Sercos cycle.
//
// kernel_cam_cycle: N slave axes on periodic cams of one master axis that moves at
// constant velocity; the second argument chooses the cam: 0 a segmented cam of 33 points
// (32 segments of all four laws), 1 an interpolated cubic cam of 1000 points (piecewise
// Hermite). Counter: ns_per_slave_cycle, the wall time of a cycle (master included)
// divided by N. The goal is at most twice the cruising ns_per_axis_cycle of kernel_cycle.
//
// group_cycle: one master axis cruising at 100 units/s and N slave axes in one multi-axis
// group, whose PLC code (played inside the group's runtime event post) reads the master
// channel and writes every slave a line, slave = 2 x master, through the kernel facade.
// Counter: ns_per_slave_axis_cycle, the wall time of a cycle divided by N; the goal is at
// most twice the cruising ns_per_axis_cycle.

#include "Cds/CdsEventManagerIf.hpp"
#include "MotionBus/ControllerInternalBus.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "Util/IdDistributor.hpp"
#include "Cds/MultiAxisGroupEventParameters.hpp"
#include "Cds/MultiAxisGroupPlcBypasserIf.hpp"
#include "RefValueChain/MultiAxis/MasterChannel.hpp"
#include "RefValueChain/MultiAxis/MultiAxisGroup.hpp"
#include "RefValueChain/MultiAxis/SlaveChannel.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace RefValueChain;
using PlcState = Axis::PlcOpen::State;

constexpr double CycleTime = 0.001;

class NoEvents : public Cds::CdsEventManagerIf {
public:
    void IEventClose(void* /*hEvent*/) override {}
    void* IEventCreate(unsigned int /*eventId*/, unsigned int /*cmpId*/) override { return &handle_; }
    void IEventDelete(void* /*hEvent*/) override {}
    void IEventPost(void* /*hEvent*/, unsigned int /*eventId*/, unsigned int /*cmpId*/, unsigned short /*paramId*/,
                    void* /*pParameter*/) override
    {
    }

private:
    int handle_ = 0;
};

// The kernel with N moving axes.
class MovingAxes {
public:
    MovingAxes(int count, bool cruising)
        : facadeIf_(RefValueChainFacade::createInstance(os_, events_, ids_))
    {
        facadeIf_->initStep2(&bus_, &bus_);
        for (int i = 0; i < count; ++i) {
            AxisIf* const axis = facadeIf_->createAxis(Axes::CoordinateAxis);
            axis->setPowerState(true);
            axes_.push_back(axis);
        }
        for (int i = 0; i < 10; ++i) {
            cycle();
        }
        // Accelerating: with jerk 1 the acceleration takes 100 s to reach 100 units/s^2, and
        // the move to 1e12 units accelerates for 1e5 s (its cruising velocity is out of
        // reach), far longer than any run. Cruising: 100 units/s within a few hundred
        // cycles, then 1e7 s to go.
        const double target = cruising ? 1.0e9 : 1.0e12;
        const MotionAlgorithmMovementParameters limits =
            cruising ? MotionAlgorithmMovementParameters(0, 100.0, 1000.0, 1000.0, 10000.0)
                     : MotionAlgorithmMovementParameters(0, 1.0e8, 100.0, 100.0, 1.0);
        for (AxisIf* const axis : axes_) {
            if (axis->getCurrentStateEnum() != PlcState::Standstill) {
                throw std::runtime_error("an axis did not power up");
            }
            axis->setHomed(0.0);
            PositioningParameters& record = records_.emplace_back();
            record.setParameters(TargetPositionDescription(false, target), limits, MovementDirection::Positive);
            MotionJobParameter parameter(MotionJobType::Absolute, &record);
            MotionJobIf* const job = facadeIf_->createMotionJob(parameter);
            axis->startJob(job, Axis::BufferMode::Aborting, 0.0);
            jobs_.push_back(job);
        }
        for (int i = 0; i < (cruising ? 1000 : 10); ++i) {
            cycle();
        }
        checkMoving();
    }

    void cycle() { facadeIf_->performCyclicCalculation(CycleTime, ++cycleNumber_); }

    void checkMoving() const
    {
        for (const MotionJobIf* const job : jobs_) {
            if (job->getState() != JobState::executing) {
                throw std::runtime_error("a move is not executing: job state " +
                                         std::to_string(static_cast<unsigned int>(job->getState())) + ", result " +
                                         std::to_string(static_cast<unsigned int>(job->getMotionInterfaceErrorId())));
            }
        }
    }

private:
    Os::OsFacadeIf& os_ = Os::OsFacade::getOsInterface();
    MotionBus::ControllerInternalBus bus_;
    NoEvents events_;
    Util::IdDistributor ids_{os_, 1, 1000};
    std::deque<PositioningParameters> records_;
    std::unique_ptr<RefValueChainFacadeIf> facadeIf_;
    std::vector<AxisIf*> axes_;
    std::vector<MotionJobIf*> jobs_;
    std::uint32_t cycleNumber_ = 0;
};

void kernel_cycle(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    const bool cruising = state.range(1) != 0;
    MovingAxes kernel(count, cruising);

    std::int64_t cycles = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        kernel.cycle();
        ++cycles;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    kernel.checkMoving();

    const double ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    state.counters["ns_per_axis_cycle"] = ns / static_cast<double>(cycles) / count;
    state.counters["axes"] = count;
    state.SetItemsProcessed(cycles * count);
    state.SetLabel(cruising ? "cruising" : "accelerating");
}

BENCHMARK(kernel_cycle)->ArgsProduct({{1, 8, 64, 256}, {0, 1}})->ArgNames({"axes", "cruising"});

// The kernel with N slaves on periodic cams of one moving master.
class CammedAxes {
public:
    CammedAxes(int count, bool cubic) : facadeIf_(RefValueChainFacade::createInstance(os_, events_, ids_))
    {
        facadeIf_->initStep2(&bus_, &bus_);
        master_ = createPoweredAxis();
        std::vector<AxisIf*> slaves;
        for (int i = 0; i < count; ++i) {
            slaves.push_back(createPoweredAxis());
        }
        for (int i = 0; i < 10; ++i) {
            cycle();
        }
        master_->setHomed(0.0);
        const ChangeVelocityParameters velocity(360.0, 1.0e4, 1.0e4, 0.0, OperationMode::Position);
        MotionJobParameter move(MotionJobType::MoveVel, &velocity);
        master_->startJob(facadeIf_->createMotionJob(move), Axis::BufferMode::Aborting, 0.0);

        // One period over 360 master units, returning to its start: no stroke.
        for (std::size_t i = 0; i < points_.size(); ++i) {
            const double x = 360.0 * static_cast<double>(i) / 32.0;
            const double y = i % 2 == 0 ? 0.0 : 20.0 + static_cast<double>(i % 5);
            const std::uint32_t laws[] = {CamPoint::LawStraight, CamPoint::LawGeneralPoly5, CamPoint::LawSimpleSine,
                                          CamPoint::LawPoly5};
            points_[i] = CamPoint(x, y, 0.0, 0.0, laws[i % 4], 0.5, 0.7);
        }
        for (int i = 0; i < 1000; ++i) {
            const double x = 360.0 * i / 999.0;
            table_.push_back({x, 30.0 * std::sin(2.0 * M_PI * x / 360.0)});
        }
        const MotionStartModes startModes(0, 0);
        const MotionAlgorithmMovementParameters movement(2, 100.0, 1000.0, 1000.0, 0.0);
        for (AxisIf* const slave : slaves) {
            slave->setHomed(0.0);
            const BasicCamParameters cam(cubic ? 1000 : 33, master_, BasicCamParameters::Periodic, 1.0, 1.0, 0.0, 0.0);
            const MotionAlgorithmParameters* record = nullptr;
            if (cubic) {
                record = &cubicRecords_.emplace_back(cam, table_.data(), startModes, movement,
                                                     InterpolationParameter(0.0, 0.0, InterpolationParameter::Cubic));
            } else {
                // Each cam writes the slopes of its Straight points back into its own table.
                std::array<CamPoint, 33>& points = pointTables_.emplace_back(points_);
                record = &segmentedRecords_.emplace_back(cam, points.data(), startModes, movement);
            }
            MotionJobParameter parameter(MotionJobType::Cam, record);
            MotionJobIf* const job = facadeIf_->createMotionJob(parameter);
            slave->startJob(job, Axis::BufferMode::Aborting, 0.0);
            jobs_.push_back(job);
        }
        for (int i = 0; i < 1000; ++i) {
            cycle();
        }
        checkFollowing();
    }

    void cycle() { facadeIf_->performCyclicCalculation(CycleTime, ++cycleNumber_); }

    void checkFollowing() const
    {
        for (const MotionJobIf* const job : jobs_) {
            if (job->getState() != JobState::steady) {
                throw std::runtime_error("a cam is not running: job state " +
                                         std::to_string(static_cast<unsigned int>(job->getState())) + ", result " +
                                         std::to_string(static_cast<unsigned int>(job->getMotionInterfaceErrorId())));
            }
        }
    }

private:
    AxisIf* createPoweredAxis()
    {
        AxisIf* const axis = facadeIf_->createAxis(Axes::CoordinateAxis);
        axis->setPowerState(true);
        return axis;
    }

    Os::OsFacadeIf& os_ = Os::OsFacade::getOsInterface();
    MotionBus::ControllerInternalBus bus_;
    NoEvents events_;
    Util::IdDistributor ids_{os_, 1, 1000};
    std::array<CamPoint, 33> points_{};
    std::deque<std::array<CamPoint, 33>> pointTables_;
    std::vector<InterpolationPointXY> table_;
    std::deque<CamInParametersSegmented> segmentedRecords_;
    std::deque<CamInParametersInterpolatedCubicNonEquidistant> cubicRecords_;
    std::unique_ptr<RefValueChainFacadeIf> facadeIf_;
    AxisIf* master_ = nullptr;
    std::vector<MotionJobIf*> jobs_;
    std::uint32_t cycleNumber_ = 0;
};

void kernel_cam_cycle(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    const bool cubic = state.range(1) != 0;
    CammedAxes kernel(count, cubic);

    std::int64_t cycles = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        kernel.cycle();
        ++cycles;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    kernel.checkFollowing();

    const double ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    state.counters["ns_per_slave_cycle"] = ns / static_cast<double>(cycles) / count;
    state.counters["slaves"] = count;
    state.SetItemsProcessed(cycles * count);
    state.SetLabel(cubic ? "cubic 1000 points" : "segmented 33 points");
}

BENCHMARK(kernel_cam_cycle)->ArgsProduct({{1, 8, 64, 256}, {0, 1}})->ArgNames({"slaves", "cubic"});

// The group's PLC code: slave = 2 x master channel, for every slave channel.
class LinePlcCode : public Cds::CdsEventManagerIf {
public:
    void IEventClose(void* /*hEvent*/) override {}
    void* IEventCreate(unsigned int /*eventId*/, unsigned int /*cmpId*/) override { return &handle_; }
    void IEventDelete(void* /*hEvent*/) override {}
    void IEventPost(void* /*hEvent*/, unsigned int /*eventId*/, unsigned int /*cmpId*/, unsigned short /*paramId*/,
                    void* pParameter) override
    {
        const auto& record = *static_cast<const tagST_MultiAxisGroupEventParameters*>(pParameter);
        if (record.request != Cds::MultiAxisGroupPlcBypasserIf::CalculateMovement || master == nullptr) {
            return;
        }
        const Physics::MovementValues values = master->getMovementValues();
        const Physics::MovementValues line(2.0 * values.position, 2.0 * values.velocity, 2.0 * values.acceleration);
        for (SlaveChannel* const slave : slaves) {
            if (facade->setMovementValuesOfSlaveChannel(slave, line) != 0U) {
                ++refused;
            }
        }
    }

    RefValueChainFacadeIf* facade = nullptr;
    MasterChannel* master = nullptr;
    std::vector<SlaveChannel*> slaves;
    std::uint64_t refused = 0;

private:
    int handle_ = 0;
};

class GroupWithSlaves {
public:
    explicit GroupWithSlaves(int count) : facadeIf_(RefValueChainFacade::createInstance(os_, plc_, ids_))
    {
        plc_.facade = facadeIf_.get();
        facadeIf_->initStep2(&bus_, &bus_);
        AxisIf* const masterAxis = facadeIf_->createAxis(Axes::CoordinateAxis);
        masterAxis->setPowerState(true);
        for (int i = 0; i < count; ++i) {
            AxisIf* const axis = facadeIf_->createAxis(Axes::CoordinateAxis);
            axis->setPowerState(true);
            slaveAxes_.push_back(axis);
        }
        MultiAxisGroup* const group = facadeIf_->createMultiAxisGroup(7);
        const Util::Handle<MultiAxisElement> groupHandle = facadeIf_->getHandleOfMultiAxisElement(group);
        plc_.master = facadeIf_->createMasterChannel(facadeIf_->getHandleOfAxis(masterAxis), groupHandle);
        for (AxisIf* const axis : slaveAxes_) {
            plc_.slaves.push_back(facadeIf_->createSlaveChannel(facadeIf_->getHandleOfAxis(axis), groupHandle));
        }
        for (int i = 0; i < 10; ++i) {
            cycle();
        }
        masterAxis->setHomed(0.0);
        record_.setParameters(TargetPositionDescription(false, 1.0e9),
                              MotionAlgorithmMovementParameters(0, 100.0, 1000.0, 1000.0, 10000.0),
                              MovementDirection::Positive);
        MotionJobParameter parameter(MotionJobType::Absolute, &record_);
        masterAxis->startJob(facadeIf_->createMotionJob(parameter), Axis::BufferMode::Aborting, 0.0);
        facadeIf_->startmultiaxisgroup(groupHandle);
        for (int i = 0; i < 1000; ++i) {
            cycle();
        }
        checkFollowing();
    }

    void cycle() { facadeIf_->performCyclicCalculation(CycleTime, ++cycleNumber_); }

    void checkFollowing() const
    {
        for (const AxisIf* const axis : slaveAxes_) {
            if (axis->getCurrentStateEnum() != PlcState::SynchronizedMotion || axis->getCurrentVelocity() < 150.0) {
                throw std::runtime_error("a slave axis does not follow its line");
            }
        }
        if (plc_.refused != 0) {
            throw std::runtime_error("set-points were refused");
        }
    }

private:
    Os::OsFacadeIf& os_ = Os::OsFacade::getOsInterface();
    MotionBus::ControllerInternalBus bus_;
    LinePlcCode plc_;
    Util::IdDistributor ids_{os_, 1, 1000};
    PositioningParameters record_;
    std::unique_ptr<RefValueChainFacadeIf> facadeIf_;
    std::vector<AxisIf*> slaveAxes_;
    std::uint32_t cycleNumber_ = 0;
};

void group_cycle(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    // Every slave channel takes two jobs of the kernel's fixed pool: a group can be too big.
    std::unique_ptr<GroupWithSlaves> built;
    try {
        built = std::make_unique<GroupWithSlaves>(count);
    } catch (const std::exception& e) {
        state.SkipWithError((std::string("the kernel refused the group: ") + e.what()).c_str());
        return;
    }
    GroupWithSlaves& kernel = *built;

    std::int64_t cycles = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        kernel.cycle();
        ++cycles;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    kernel.checkFollowing();

    const double ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    state.counters["ns_per_slave_axis_cycle"] = ns / static_cast<double>(cycles) / count;
    state.counters["slaves"] = count;
    state.SetItemsProcessed(cycles * count);
}

BENCHMARK(group_cycle)->Arg(1)->Arg(8)->Arg(64)->Arg(256)->ArgNames({"slaves"});

} // namespace
