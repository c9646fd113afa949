#include "RefValueChain/Jobs/RefPosGeneratorFactory.hpp"
#include "RefValueChain/Jobs/SlaveChannelJob.hpp"
#include "RefValueChain/Algorithms/SlaveChannelJobParameters.hpp"
#include "common/TestFileScope.hpp"

#include "Os/OsFacadeIf.hpp"
#include "RTMotionProcess/MotionCycleIf.hpp"
#include "fakes/FakeMotionCycle.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/HoldPositionAlgorithm.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmAbstract.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TorqueControlParameters.hpp"
#include "RefValueChain/Cam/CamInAlgorithms.hpp"
#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/Jobs/CamInJob.hpp"
#include "RefValueChain/Jobs/DefaultErrorStopJob.hpp"
#include "RefValueChain/Jobs/DefaultHoldStopJob.hpp"
#include "RefValueChain/Jobs/ErrorStopJob.hpp"
#include "RefValueChain/Jobs/HaltJob.hpp"
#include "RefValueChain/Jobs/HoldStopJob.hpp"
#include "RefValueChain/Jobs/MotionJobManager.hpp"
#include "RefValueChain/Jobs/RefPosGeneratorFactoryTestSupport.hpp"
#include "RefValueChain/Jobs/StopJob.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/HandleManager.hpp"
#include "Util/TraceCapture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::ChangeVelocityAlgorithm;
using RefValueChain::ChangeVelocityParameters;
using RefValueChain::JobState;
using RefValueChain::MotionAlgorithmIf;
using RefValueChain::MotionAlgorithmParameters;
using RefValueChain::MotionJobIf;
using RefValueChain::MotionJobParameter;
using RefValueChain::MotionJobType;
using RefValueChain::OperationMode;
using RefValueChain::RefPosGeneratorFactory;
using JobSlot = RefValueChain::MotionJobManagerIf::JobSlot;
using PlcState = RefValueChain::Axis::PlcOpen::State;
using FactoryTest::SlotMemory;

// Every job class the factory builds fits a pool slot on this host.
static_assert(JobSlot::fits<RefValueChain::HaltJob>);
static_assert(JobSlot::fits<RefValueChain::DefaultErrorStopJob>);
static_assert(JobSlot::fits<RefValueChain::DefaultHoldStopJob>);

int resultCodeOf(const std::function<void()>& action, std::string* message = nullptr)
{
    try {
        action();
    } catch (const RefValueChain::RefPosGeneratorException& e) {
        if (message != nullptr) {
            *message = e.what();
        }
        return static_cast<int>(e.getResultCode());
    }
    return -1;
}

bool liesIn(const void* address, const SlotMemory& memory)
{
    const auto* byte = static_cast<const unsigned char*>(address);
    return byte >= memory.bytes && byte < memory.bytes + sizeof(memory.bytes);
}

// A change-velocity record that asks to leave at a master position, which no job may.
ChangeVelocityParameters leavingAtMasterPosition()
{
    ChangeVelocityParameters record(1.0, 10.0, 10.0, 0.0, OperationMode::Position);
    RefValueChain::BasicCamParameters cam;
    cam.profileMode = RefValueChain::BasicCamParameters::LeaveAtMasterPosition;
    static_cast<MotionAlgorithmParameters&>(record) = MotionAlgorithmParameters(cam, {}, {});
    return record;
}

class RefPosGeneratorFactoryTest : public ::testing::Test, protected FactoryTest::FactoryWithCollaborators {
protected:
    ~RefPosGeneratorFactoryTest() override { slot.destroy(); }

    SlotMemory memory;
    JobSlot slot{memory.bytes};
};

// ---------------------------------------------------------------------------------------
// The jobs that can be built

TEST_F(RefPosGeneratorFactoryTest, HaltStopAndErrorStopGetAChangeVelocityAlgorithmWithTheRecord)
{
    struct Case {
        MotionJobType::Type requested;
        MotionJobType::Type reported;
        PlcState::Type target;
    };
    const ChangeVelocityParameters record(0.0, 250.0, 400.0, 8000.0, OperationMode::Position);
    for (const Case& c : {Case{MotionJobType::Halt, MotionJobType::Halt, PlcState::DiscreteMotion},
                          Case{MotionJobType::Stop, MotionJobType::Stop, PlcState::Stopping},
                          Case{MotionJobType::ErrorStop, MotionJobType::ErrorStop, PlcState::ErrorStop}}) {
        SCOPED_TRACE(c.requested);
        MotionJobIf* job = factory.createMotionJob(slot, MotionJobParameter(c.requested, &record));

        ASSERT_NE(job, nullptr);
        EXPECT_EQ(slot.getJob(), job);
        EXPECT_EQ(static_cast<void*>(job), static_cast<void*>(memory.bytes));
        EXPECT_EQ(job->getMotionJobType(), c.reported);
        EXPECT_EQ(job->getTargetPlcState(), c.target);
        EXPECT_EQ(job->getState(), JobState::idle);
        EXPECT_FALSE(job->isPrepared());

        const auto* algorithm = dynamic_cast<ChangeVelocityAlgorithm*>(job->getMotionAlgorithm());
        ASSERT_NE(algorithm, nullptr);
        EXPECT_TRUE(liesIn(algorithm, memory)) << "the algorithm lives in the job's own area";
        EXPECT_EQ(algorithm->getDesiredVelocity(), 0.0);
        EXPECT_EQ(algorithm->getAccelerationThreshold(), 250.0);
        EXPECT_EQ(algorithm->getDecelerationThreshold(), 400.0);
        EXPECT_EQ(algorithm->getJerk(), 8000.0);
        EXPECT_EQ(algorithm->getOperationMode(), OperationMode::Position);
        slot.destroy();
    }
}

TEST_F(RefPosGeneratorFactoryTest, HoldOnBuildsAHoldStopThatHoldsThePositionAndReportsStop)
{
    const RefValueChain::HoldPositionParameters record;
    MotionJobIf* job = factory.createMotionJob(slot, MotionJobParameter(MotionJobType::HoldOn, &record));

    ASSERT_NE(dynamic_cast<RefValueChain::HoldStopJob*>(job), nullptr);
    EXPECT_EQ(job->getMotionJobType(), MotionJobType::Stop);
    const auto* algorithm = dynamic_cast<RefValueChain::HoldPositionAlgorithm*>(job->getMotionAlgorithm());
    ASSERT_NE(algorithm, nullptr);
    EXPECT_TRUE(liesIn(algorithm, memory));
}

TEST_F(RefPosGeneratorFactoryTest, BuiltInStopJobsUseTheStaticDefaults)
{
    RefValueChain::DefaultErrorStopJob* errorStop = factory.createDefaultErrorStopJob(slot);
    ASSERT_EQ(static_cast<MotionJobIf*>(errorStop), slot.getJob());
    EXPECT_EQ(errorStop->getMotionJobType(), MotionJobType::ErrorStop);
    const auto* ramp = dynamic_cast<ChangeVelocityAlgorithm*>(errorStop->getMotionAlgorithm());
    ASSERT_NE(ramp, nullptr);
    EXPECT_TRUE(liesIn(ramp, memory));
    EXPECT_EQ(ramp->getDesiredVelocity(), 0.0);
    EXPECT_EQ(ramp->getAccelerationThreshold(), 36000.0);
    EXPECT_EQ(ramp->getDecelerationThreshold(), 36000.0);
    EXPECT_EQ(ramp->getJerk(), 0.0);
    EXPECT_EQ(errorStop->getCurrentErrorStopDeceleration(), 36000.0);
    slot.destroy();

    RefValueChain::DefaultHoldStopJob* hold = factory.createDefaultHoldStopJob(slot);
    ASSERT_EQ(static_cast<MotionJobIf*>(hold), slot.getJob());
    EXPECT_EQ(hold->getMotionJobType(), MotionJobType::Stop);
    EXPECT_NE(dynamic_cast<RefValueChain::HoldPositionAlgorithm*>(hold->getMotionAlgorithm()), nullptr);
}

TEST_F(RefPosGeneratorFactoryTest, CreationIsTracedOnEntryAndExit)
{
    Util::Trace::Capture capture(7, Util::Trace::Severity::info);
    const ChangeVelocityParameters record;
    factory.createMotionJob(slot, MotionJobParameter(MotionJobType::Stop, &record));

    EXPECT_TRUE(capture.contains("<<<<<<createMotionJob: 7"));
    EXPECT_TRUE(capture.contains(">>>>>>createMotionJob"));
}

// ---------------------------------------------------------------------------------------
// Types that cannot be built

TEST_F(RefPosGeneratorFactoryTest, UnknownAndNotYetAvailableTypesAreRefusedWithCode10AndBuildNothing)
{
    // Every type whose job class does not exist yet, the idle job's type, and types
    // outside the enumeration (a negative type from the PLC among them).
    const std::vector<std::uint32_t> refused = {20, 21, 0xFFFFFFFFU};
    const RefValueChain::TorqueControlParameters record;
    for (std::uint32_t type : refused) {
        SCOPED_TRACE(type);
        std::string message;
        EXPECT_EQ(resultCodeOf(
                      [&] {
                          factory.createMotionJob(slot,
                                                  MotionJobParameter(static_cast<MotionJobType::Type>(type), &record));
                      },
                      &message),
                  10);
        EXPECT_EQ(message, "Unknown RefGen type!");
        EXPECT_EQ(slot.getJob(), nullptr);
    }
}

TEST_F(RefPosGeneratorFactoryTest, ASlaveChannelJobTakesAnyRecordButNone)
{
    const RefValueChain::SlaveChannelJobParameters record(nullptr);
    MotionJobIf* const job =
        factory.createMotionJob(slot, MotionJobParameter(MotionJobType::MultiAxisGroupSlaveChannel, &record));
    ASSERT_NE(nullptr, dynamic_cast<RefValueChain::SlaveChannelJob*>(job));
    EXPECT_EQ(MotionJobType::MultiAxisGroupSlaveChannel, job->getMotionJobType());
    EXPECT_EQ(RefValueChain::Axis::PlcOpen::State::SynchronizedMotion, job->getTargetPlcState());
    EXPECT_TRUE(job->isSynchronousMovement());
    EXPECT_TRUE(job->automaticSwitchToStandstillWhenFinished());
    slot.destroy();
    std::string message;
    EXPECT_EQ(1, resultCodeOf([&] { factory.createMotionJob(slot, MotionJobParameter(MotionJobType::MultiAxisGroupSlaveChannel, nullptr)); },
                              &message));
    EXPECT_EQ("In setParameter the parameter types doesn't fit to SlaveChannelJobParameters", message);
    EXPECT_EQ(nullptr, slot.getJob());
}

TEST_F(RefPosGeneratorFactoryTest, CamInAlgorithmFollowsTheClassOfTheRecord)
{
    using namespace RefValueChain;
    BasicCamParameters cam;
    cam.numberOfCamPoints = 3;
    const MotionStartModes startModes;
    const MotionAlgorithmMovementParameters movement;
    std::array<CamPoint, 33> points{};
    points[0] = CamPoint(0.0, 0.0, 0.0, 0.0, CamPoint::LawStraight);
    points[1] = CamPoint(1.0, 1.0, 0.0, 0.0, CamPoint::LawStraight);
    points[2] = CamPoint(2.0, 0.0);
    const double positions[] = {0.0, 1.0, 0.0};
    const InterpolationPointXY xy[] = {{0.0, 0.0}, {1.0, 1.0}, {2.0, 0.0}};
    const InterpolationPointXYVA xyva[] = {{0.0, 0.0, 0.0, 0.0}, {1.0, 1.0, 0.0, 0.0}, {2.0, 0.0, 0.0, 0.0}};

    const CamInParametersSegmented segmented(cam, points.data(), startModes, movement);
    const CamInParametersInterpolatedPoly5 poly5(cam, xyva, startModes, movement, InterpolationParameter(0, 0, 1));
    const CamInParametersInterpolatedLinearNonEquidistant linear(cam, xy, startModes, movement,
                                                                 InterpolationParameter(0, 0, 2));
    const CamInParametersInterpolatedCubicNonEquidistant cubic(cam, xy, startModes, movement,
                                                               InterpolationParameter(0, 0, 3));
    const CamInParametersInterpolatedLinear equidistant(cam, positions, startModes, movement,
                                                        InterpolationParameter(0.0, 2.0, 0));
    struct Case {
        const MotionAlgorithmParameters* record;
        const std::type_info& algorithm;
    };
    for (const Case& c : {Case{&segmented, typeid(CamInAlgorithmSegmented)},
                          Case{&poly5, typeid(CamInAlgorithmInterpolatedPoly5)},
                          Case{&linear, typeid(CamInAlgorithmInterpolatedLinearNonEquidistant)},
                          Case{&cubic, typeid(CamInAlgorithmInterpolatedCubicNonEquidistant)},
                          Case{&equidistant, typeid(CamInAlgorithmInterpolatedLinear)}}) {
        MotionAlgorithmIf* created = nullptr;
        factory.createCamInAlgorithm(memory.bytes, *c.record, &created);
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(typeid(*created), c.algorithm);
        EXPECT_TRUE(liesIn(created, memory));
        created->~MotionAlgorithmIf();
    }

    // Any other record gets the linear cam, which refuses it: the caller receives the
    // algorithm to destroy it.
    const MotionAlgorithmParameters other;
    MotionAlgorithmIf* created = nullptr;
    EXPECT_EQ(resultCodeOf([&] { factory.createCamInAlgorithm(memory.bytes, other, &created); }), 1);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(typeid(*created), typeid(CamInAlgorithmInterpolatedLinear));
    created->~MotionAlgorithmIf();
}

TEST_F(RefPosGeneratorFactoryTest, CamJobIsBuiltWithItsAlgorithmAndARefusedCamLeavesTheSlotEmpty)
{
    using namespace RefValueChain;
    BasicCamParameters cam;
    cam.numberOfCamPoints = 2;
    std::array<CamPoint, 33> points{};
    points[0] = CamPoint(0.0, 0.0, 0.0, 0.0, CamPoint::LawStraight);
    points[1] = CamPoint(1.0, 1.0);
    const CamInParametersSegmented record(cam, points.data(), MotionStartModes(), MotionAlgorithmMovementParameters());
    MotionJobIf* const job = factory.createMotionJob(slot, MotionJobParameter(MotionJobType::Cam, &record));
    auto* const camJob = dynamic_cast<CamInJob*>(job);
    ASSERT_NE(camJob, nullptr);
    EXPECT_EQ(MotionJobType::Cam, job->getMotionJobType());
    EXPECT_NE(camJob->getCamInAlgorithm(), nullptr);
    EXPECT_EQ(static_cast<MotionAlgorithmIf*>(camJob->getCamInAlgorithm()), job->getMotionAlgorithm());
    EXPECT_TRUE(job->isSynchronousMovement());
    slot.destroy();

    points[0].camLaw = 5;
    EXPECT_EQ(resultCodeOf([&] { factory.createMotionJob(slot, MotionJobParameter(MotionJobType::Cam, &record)); }),
              40);
    EXPECT_EQ(slot.getJob(), nullptr);
    EXPECT_EQ(resultCodeOf([&] { factory.createMotionJob(slot, MotionJobParameter(MotionJobType::Cam, nullptr)); }),
              1);
    EXPECT_EQ(slot.getJob(), nullptr);
}

// ---------------------------------------------------------------------------------------
// Failures after the job was built

TEST_F(RefPosGeneratorFactoryTest, ARefusedRecordLeavesTheSlotEmptyAndReportsItsCode)
{
    struct Case {
        const char* name;
        MotionJobType::Type type;
        const MotionAlgorithmParameters* record;
        std::string message;
    };
    const RefValueChain::PositioningParameters positioning;
    const ChangeVelocityParameters leaving = leavingAtMasterPosition();
    const Case cases[] = {
        {"record of another class", MotionJobType::Halt, &positioning,
         "In setParameter the parameter types doen't fit to ChangeVelocityAlgorithm"},
        {"no record", MotionJobType::Stop, nullptr,
         "In setParameter the parameter types doen't fit to ChangeVelocityAlgorithm"},
        {"leave at master position", MotionJobType::ErrorStop, &leaving,
         "Leave at master position only allowed to be set by successor!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        EXPECT_EQ(resultCodeOf([&] { factory.createMotionJob(slot, MotionJobParameter(c.type, c.record)); }, &message),
                  1);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(slot.getJob(), nullptr);
    }
    // The slot can be used again.
    const ChangeVelocityParameters record;
    EXPECT_NE(factory.createMotionJob(slot, MotionJobParameter(MotionJobType::Halt, &record)), nullptr);
}

TEST_F(RefPosGeneratorFactoryTest, ASlotThatHoldsAJobKeepsIt)
{
    const ChangeVelocityParameters record;
    MotionJobIf* first = factory.createMotionJob(slot, MotionJobParameter(MotionJobType::Halt, &record));

    EXPECT_THROW(factory.createMotionJob(slot, MotionJobParameter(MotionJobType::Stop, &record)),
                 Util::MemoryManagerException);
    EXPECT_EQ(slot.getJob(), first);
    EXPECT_EQ(first->getMotionJobType(), MotionJobType::Halt);
    EXPECT_NE(first->getMotionAlgorithm(), nullptr);
}

// The build steps with a job and an algorithm that can be made to fail at each step and
// count their destructions.
struct Probe {
    enum class Failure { none, algorithmConstructor, badCast, refusedRecord, afterJobTookTheAlgorithm };
    Failure failure = Failure::none;
    int jobsDestroyed = 0;
    int algorithmsDestroyed = 0;
};

class ProbeAlgorithm : public RefValueChain::MotionAlgorithmAbstract {
public:
    explicit ProbeAlgorithm(Probe& probe) : probe_(probe)
    {
        if (probe.failure == Probe::Failure::algorithmConstructor) {
            throw RefValueChain::RefPosGeneratorNegativeJerk("refused in the constructor");
        }
    }
    ~ProbeAlgorithm() override { ++probe_.algorithmsDestroyed; }

    void calculateMovement(unsigned int) override {}
    void setParameters(const MotionAlgorithmParameters* parameters) override
    {
        if (probe_.failure == Probe::Failure::badCast) {
            (void)dynamic_cast<const ChangeVelocityParameters&>(*parameters);
        }
        if (probe_.failure == Probe::Failure::refusedRecord) {
            throw RefValueChain::RefPosGeneratorNonpositveAccThreshold("refused record");
        }
    }

private:
    Probe& probe_;
};

class ProbeJob : public RefValueChain::MotionJobAbstract {
public:
    explicit ProbeJob(Probe& probe) : MotionJobAbstract(PlcState::DiscreteMotion, OperationMode::Position), probe_(probe)
    {
    }
    ~ProbeJob() override { ++probe_.jobsDestroyed; }

    MotionJobType::Type getMotionJobType() const override { return MotionJobType::Positioning; }
    void setMotionAlgorithm(MotionAlgorithmIf* algorithm) override
    {
        MotionJobAbstract::setMotionAlgorithm(algorithm);
        if (probe_.failure == Probe::Failure::afterJobTookTheAlgorithm) {
            throw RefValueChain::RefPosGeneratorInvalidPlcState("refused after taking the algorithm");
        }
    }

private:
    Probe& probe_;
};

class ProbeFactory : public RefPosGeneratorFactory {
public:
    using RefPosGeneratorFactory::RefPosGeneratorFactory;

    MotionJobIf* build(JobSlot& slot, Probe& probe, const MotionAlgorithmParameters* record)
    {
        return buildJob<ProbeJob>(
            slot, record, [&probe](void* memory) { return constructAlgorithm<ProbeAlgorithm>(memory, probe); }, probe);
    }

    template <typename RecordT>
    static const RecordT& require(const MotionJobParameter& parameter)
    {
        return requireParameters<RecordT>(parameter);
    }
};

TEST_F(RefPosGeneratorFactoryTest, AFailedBuildDestroysAlgorithmAndJobOnceAndMapsBadCastToCode1)
{
    struct Case {
        Probe::Failure failure;
        int resultCode;
        int algorithmsDestroyed;
    };
    const Case cases[] = {
        {Probe::Failure::algorithmConstructor, 6, 0},
        {Probe::Failure::badCast, 1, 1},
        {Probe::Failure::refusedRecord, 7, 1},
        {Probe::Failure::afterJobTookTheAlgorithm, 18, 1},
    };
    ProbeFactory probeFactory{ids, customJobBypasser, multiAxisGroupBypasser};
    const RefValueChain::PositioningParameters record;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failure));
        Probe probe;
        probe.failure = c.failure;

        EXPECT_EQ(resultCodeOf([&] { probeFactory.build(slot, probe, &record); }), c.resultCode);

        EXPECT_EQ(slot.getJob(), nullptr);
        EXPECT_EQ(probe.jobsDestroyed, 1);
        EXPECT_EQ(probe.algorithmsDestroyed, c.algorithmsDestroyed);
    }

    Probe probe;
    MotionJobIf* job = probeFactory.build(slot, probe, &record);
    EXPECT_NE(job->getMotionAlgorithm(), nullptr);
    EXPECT_EQ(probe.jobsDestroyed + probe.algorithmsDestroyed, 0);
    slot.destroy();
    EXPECT_EQ(probe.jobsDestroyed, 1);
    EXPECT_EQ(probe.algorithmsDestroyed, 1);
}

TEST_F(RefPosGeneratorFactoryTest, ARecordOfTheWrongClassIsRefusedWithCode1InsteadOfABadCast)
{
    const ChangeVelocityParameters velocity;
    const RefValueChain::PositioningParameters positioning;

    EXPECT_EQ(&ProbeFactory::require<ChangeVelocityParameters>(MotionJobParameter(MotionJobType::MoveVel, &velocity)),
              &velocity);
    std::string message;
    EXPECT_EQ(resultCodeOf(
                  [&] {
                      ProbeFactory::require<ChangeVelocityParameters>(
                          MotionJobParameter(MotionJobType::MoveVel, &positioning));
                  },
                  &message),
              1);
    EXPECT_EQ(message, "The parameter record does not fit the job type");
    EXPECT_EQ(resultCodeOf([&] {
                  ProbeFactory::require<ChangeVelocityParameters>(MotionJobParameter(MotionJobType::MoveVel, nullptr));
              }),
              1);
}

// ---------------------------------------------------------------------------------------
// Algorithms on their own, size checks

TEST_F(RefPosGeneratorFactoryTest, TheDefaultChangeVelocityAlgorithmRampsWithOneInPositionMode)
{
    ChangeVelocityAlgorithm* algorithm = factory.createDefaultChangeVelocityAlgorithm(memory.bytes);
    EXPECT_EQ(static_cast<void*>(algorithm), static_cast<void*>(memory.bytes));
    EXPECT_EQ(algorithm->getDesiredVelocity(), 1.0);
    EXPECT_EQ(algorithm->getAccelerationThreshold(), 1.0);
    EXPECT_EQ(algorithm->getDecelerationThreshold(), 1.0);
    EXPECT_EQ(algorithm->getJerk(), 1.0);
    EXPECT_EQ(algorithm->getOperationMode(), OperationMode::Position);
    algorithm->~ChangeVelocityAlgorithm();

    const RefValueChain::PositioningParameters positioning;
    EXPECT_EQ(resultCodeOf([&] { factory.createChangeVelocityAlgorithm(memory.bytes, &positioning); }), 1);
    EXPECT_EQ(resultCodeOf([&] { factory.createTorqueControlAlgorithm(memory.bytes, &positioning); }), 1);
}

TEST_F(RefPosGeneratorFactoryTest, SizesBeyondTheReservedMemoryAreRefusedWithCode10)
{
    Util::Trace::Capture capture(7, Util::Trace::Severity::error);
    EXPECT_NO_THROW(RefPosGeneratorFactory::throwExceptionIfAlgorithmsAreBiggerThanReservedMemory(11072));
    std::string message;
    EXPECT_EQ(resultCodeOf([] { RefPosGeneratorFactory::throwExceptionIfAlgorithmsAreBiggerThanReservedMemory(11073); },
                           &message),
              10);
    EXPECT_EQ(message, "Algorithm size 11073 is bigger in size than the reserved memory ");
    EXPECT_TRUE(capture.contains("Algorithm size 11073 is bigger in size than the reserved memory "));

    EXPECT_NO_THROW(RefPosGeneratorFactory::throwExceptionIfJobIsBiggerThanReservedMemory(JobSlot::Size));
    EXPECT_EQ(resultCodeOf([] { RefPosGeneratorFactory::throwExceptionIfJobIsBiggerThanReservedMemory(JobSlot::Size + 1); },
                           &message),
              10);
    EXPECT_EQ(message, "Job size is bigger than the reserved memory");
    EXPECT_TRUE(capture.contains("Job size " + std::to_string(JobSlot::Size + 1) +
                                 " is bigger in size than the reserved memory "));
}

// ---------------------------------------------------------------------------------------
// Cycle time

TEST_F(RefPosGeneratorFactoryTest, TheCycleTimeIsTakenOverFromTheMotionCycle)
{
    EXPECT_EQ(factory.getCurrentCycleTime(), 0.001);
    EXPECT_EQ(factory.getCurrentCycleTimeInNanoseconds(), 0u);

    Fakes::FakeMotionCycle cycle;
    cycle.cycleTimeNs = 250000;
    factory.setMotionCycle(&cycle);
    EXPECT_EQ(factory.getCurrentCycleTime(), 0.001) << "taken over only on update";
    factory.updateCycleTime();
    EXPECT_DOUBLE_EQ(factory.getCurrentCycleTime(), 0.00025);
    EXPECT_EQ(factory.getCurrentCycleTimeInNanoseconds(), 250000u);

    cycle.cycleTimeNs = 4000000;
    factory.updateCycleTime();
    EXPECT_DOUBLE_EQ(factory.getCurrentCycleTime(), 0.004);
}

TEST_F(RefPosGeneratorFactoryTest, UpdatingWithoutAMotionCycleIsRefusedAndChangesNothing)
{
    Fakes::FakeMotionCycle cycle;
    cycle.cycleTimeNs = 2000000;
    factory.setMotionCycle(&cycle);
    factory.updateCycleTime();
    factory.setMotionCycle(nullptr);

    EXPECT_EQ(resultCodeOf([&] { factory.updateCycleTime(); }), 101);
    EXPECT_DOUBLE_EQ(factory.getCurrentCycleTime(), 0.002);
}

// ---------------------------------------------------------------------------------------
// With the job pool

class RefPosGeneratorFactoryInPoolTest : public RefPosGeneratorFactoryTest {
protected:
    MotionJobIf* create(MotionJobType::Type type, const MotionAlgorithmParameters* record)
    {
        MotionJobParameter parameter(type, record);
        return manager->createMotionJob(parameter);
    }

    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    Util::HandleManager<MotionJobIf> table{os};
    std::unique_ptr<RefValueChain::MotionJobManager> manager =
        std::make_unique<RefValueChain::MotionJobManager>(factory, table, os, ids);
};

TEST_F(RefPosGeneratorFactoryInPoolTest, RefusedRequestsLeaveThePoolAsItWas)
{
    const ChangeVelocityParameters velocity;
    const RefValueChain::PositioningParameters positioning;
    MotionJobIf* first = create(MotionJobType::Halt, &velocity);

    for (std::uint32_t type = 0; type <= 21; ++type) {
        const MotionAlgorithmParameters* record =
            type == MotionJobType::MoveVel || type == MotionJobType::Halt || type == MotionJobType::Stop ||
                    type == MotionJobType::ErrorStop
                ? static_cast<const MotionAlgorithmParameters*>(&positioning) // refused by the algorithm
                : &velocity;
        if (type == MotionJobType::HoldOn || type == MotionJobType::MultiAxisGroupSlaveChannel) {
            continue; // a hold and a slave-channel job accept any record
        }
        SCOPED_TRACE(type);
        EXPECT_GT(resultCodeOf([&] { create(static_cast<MotionJobType::Type>(type), record); }), 0);
    }
    EXPECT_EQ(manager->getNumberOfMotionJobs(), 1u);

    // Every other slot is still free: the pool takes exactly as many jobs as before.
    std::vector<MotionJobIf*> jobs{first};
    for (std::size_t i = 1; i < JobSlot::Count; ++i) {
        jobs.push_back(create(MotionJobType::Stop, &velocity));
    }
    EXPECT_THROW(create(MotionJobType::Stop, &velocity), Util::MemoryManagerException);
    EXPECT_EQ(manager->getNumberOfMotionJobs(), JobSlot::Count);
    EXPECT_EQ(manager->getMotionJobByHandle(manager->getHandleOfMotionJob(first)), first);
    EXPECT_EQ(first->getMotionJobType(), MotionJobType::Halt);
}

TEST_F(RefPosGeneratorFactoryInPoolTest, JobsBuiltInThePoolAreRegisteredAndSweptWithTheirAlgorithm)
{
    const ChangeVelocityParameters velocity(0.0, 100.0, 100.0, 0.0, OperationMode::Position);
    const RefValueChain::HoldPositionParameters hold;
    MotionJobIf* halt = create(MotionJobType::Halt, &velocity);
    MotionJobIf* holdStop = create(MotionJobType::HoldOn, &hold);

    EXPECT_NE(halt, holdStop);
    EXPECT_EQ(manager->getNumberOfMotionJobs(), 2u);
    EXPECT_NE(dynamic_cast<ChangeVelocityAlgorithm*>(halt->getMotionAlgorithm()), nullptr);
    EXPECT_NE(dynamic_cast<RefValueChain::HoldPositionAlgorithm*>(holdStop->getMotionAlgorithm()), nullptr);
    EXPECT_EQ(manager->getMotionJobByHandle(manager->getHandleOfMotionJob(holdStop)), holdStop);

    manager->markJobForDeletion(halt);
    manager->deleteMotionJobsMarkedForDeletion();
    EXPECT_EQ(manager->getNumberOfMotionJobs(), 1u);
    // The freed slot is the next one used.
    EXPECT_EQ(create(MotionJobType::Stop, &velocity), halt);
}

} // namespace
