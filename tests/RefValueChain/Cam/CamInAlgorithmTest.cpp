#include "RefValueChain/Algorithms/SlaveStartMode.hpp"
#include "RefValueChain/Cam/CamInAlgorithms.hpp"
#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "common/TestFileScope.hpp"
#include "fakes/FakeAxis.hpp"
#include "fakes/FakeMasterAsSeenBySlaveGenerator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using Physics::MovementValues;
using ::testing::NiceMock;
using ::testing::Return;

constexpr double Tolerance = 1e-9;

// A straight cam from (0, 0) to (10, 20) on a fake master and a fake master view.
class CamInAlgorithmTest : public ::testing::Test {
protected:
    CamInAlgorithmTest()
    {
        points[0] = CamPoint(0.0, 0.0, 0.0, 0.0, CamPoint::LawStraight);
        points[1] = CamPoint(10.0, 20.0);
        cam.numberOfCamPoints = 2;
        cam.masterAxis = &master;
        ON_CALL(master, isHomed()).WillByDefault(Return(true));
        algorithm.setMasterAsSeenBySlaveGenerator(&view);
    }

    CamInParametersSegmented record() { return CamInParametersSegmented(cam, points.data(), startModes, movement); }

    template <typename Exception>
    void expectPrepareRefused(int resultCode, const char* message, double moduloRange = 0.0)
    {
        const CamInParametersSegmented parameters = record();
        algorithm.setParameters(&parameters);
        try {
            algorithm.prepare(MovementValues{}, moduloRange, CamSwitchPoint{}, 1);
            FAIL() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(resultCode, static_cast<int>(e.getResultCode()));
            EXPECT_STREQ(message, e.what());
        }
    }

    std::array<CamPoint, 33> points{};
    BasicCamParameters cam;
    MotionStartModes startModes;
    MotionAlgorithmMovementParameters movement;
    NiceMock<Fakes::FakeAxis> master;
    NiceMock<Fakes::FakeMasterAsSeenBySlaveGenerator> view;
    CamInAlgorithmSegmented algorithm;
};

struct SetParametersRefusal {
    const char* name;
    double masterScaling;
    std::uint32_t masterStartMode;
    std::uint32_t slaveStartMode;
    double slaveOffset;
    double masterOffset;
    int resultCode;
    const char* message;
};

class CamInAlgorithmSetParametersTest : public CamInAlgorithmTest,
                                        public ::testing::WithParamInterface<SetParametersRefusal> {};

TEST_P(CamInAlgorithmSetParametersTest, FirstFailingCheckDecides)
{
    const SetParametersRefusal& c = GetParam();
    cam.masterScaling = c.masterScaling;
    cam.slaveOffset = c.slaveOffset;
    cam.masterOffset = c.masterOffset;
    startModes = MotionStartModes(c.masterStartMode, c.slaveStartMode);
    const CamInParametersSegmented parameters = record();
    try {
        algorithm.setParameters(&parameters);
        FAIL() << "accepted";
    } catch (const RefPosGeneratorException& e) {
        EXPECT_EQ(c.resultCode, static_cast<int>(e.getResultCode()));
        EXPECT_STREQ(c.message, e.what());
    }
}

// Each case also breaks every later check.
INSTANTIATE_TEST_SUITE_P(
    InOrder, CamInAlgorithmSetParametersTest,
    ::testing::Values(SetParametersRefusal{"MasterScaling", -1.0, 1, 1, 5.0, 5.0, 152,
                                           "Negative master scaling not allowed!"},
                      SetParametersRefusal{"NaNMasterScaling", std::nan(""), 1, 1, 5.0, 5.0, 152,
                                           "Negative master scaling not allowed!"},
                      SetParametersRefusal{"RelativeSlaveWithOffset", 1.0, 1, 1, 5.0, 5.0, 168,
                                           "SlaveStartMode Relative is not supported with SlaveOffset!"},
                      SetParametersRefusal{"RelativeMasterWithOffset", 1.0, 1, 0, 5.0, 5.0, 170,
                                           "MasterStartMode Relative is not supported with MasterOffset!"}),
    [](const ::testing::TestParamInfo<SetParametersRefusal>& info) { return std::string(info.param.name); });

TEST_F(CamInAlgorithmTest, RecordRefusalsBeforeTheCamType)
{
    EXPECT_THROW(algorithm.setParameters(nullptr), RefPosGeneratorInvalideParameterType);
    cam.profileMode = BasicCamParameters::LeaveAtMasterPosition;
    const CamInParametersSegmented parameters = record();
    try {
        algorithm.setParameters(&parameters);
        FAIL() << "accepted";
    } catch (const RefPosGeneratorException& e) {
        EXPECT_STREQ("Leave at master position only allowed to be set by successor!", e.what());
    }
    EXPECT_THROW(algorithm.prepare(MovementValues{}), RefPosGeneratorInvalidFunctionCall);
    EXPECT_THROW(algorithm.prepare(MovementValues{}, 0.0, CamSwitchPoint{}, 1),
                 RefPosGeneratorPositioningUnableToCreateMotionProfiles);
}

TEST_F(CamInAlgorithmTest, PrepareRefusesAnUnhomedMasterFirst)
{
    // Master not homed and homing, slave offset outside the modulo range: 57 first.
    ON_CALL(master, isHomed()).WillByDefault(Return(false));
    ON_CALL(master, getCurrentStateEnum()).WillByDefault(Return(Axis::PlcOpen::State::Homing));
    cam.slaveOffset = 400.0;
    expectPrepareRefused<RefPosGeneratorMasterIsNotHomed>(57, "Cannot start cam when master axis is not homed", 360.0);
}

TEST_F(CamInAlgorithmTest, PrepareRefusesAHomingMasterSecond)
{
    ON_CALL(master, getCurrentStateEnum()).WillByDefault(Return(Axis::PlcOpen::State::Homing));
    cam.slaveOffset = 400.0;
    expectPrepareRefused<RefPosGeneratorException_MasterIsCurrentlyHoming>(
        96, "Cannot start cam when master axis is currently homing", 360.0);
}

TEST_F(CamInAlgorithmTest, PrepareRefusesASlaveOffsetOutsideTheModuloRangeThird)
{
    cam.slaveOffset = 360.0;
    cam.masterOffset = 1.0;
    ON_CALL(view, isConnectedToSameMaster(&master)).WillByDefault(Return(true));
    expectPrepareRefused<RefPosGeneratorException_SlaveOffsetOutsideModuloRange>(
        169, "SlaveOffset is outside modulo range!", 360.0);
}

TEST_F(CamInAlgorithmTest, PrepareRefusesAMasterOffsetOnACoupledMasterLast)
{
    cam.masterOffset = 1.0;
    ON_CALL(view, isConnectedToSameMaster(&master)).WillByDefault(Return(true));
    expectPrepareRefused<RefPosGeneratorException_MasterSlaveMustBeDecoupled>(
        171, "Master and slave axis must be decoupled when starting cam with master offset!");
}

TEST_F(CamInAlgorithmTest, MasterOffsetIsAcceptedOnceThePreviousCoupledJobWasAborted)
{
    cam.masterOffset = 1.0;
    ON_CALL(view, isConnectedToSameMaster(&master)).WillByDefault(Return(true));
    ON_CALL(view, isPreviousConnectedJobAborted()).WillByDefault(Return(true));
    const CamInParametersSegmented parameters = record();
    algorithm.setParameters(&parameters);
    EXPECT_CALL(view, resetMasterAsSeenBySlaveToMasterValues(1.0, 1.0, 1u));
    algorithm.prepare(MovementValues{}, 0.0, CamSwitchPoint{}, 1);
    EXPECT_TRUE(algorithm.needsHomedAxis());
}

TEST_F(CamInAlgorithmTest, RelativeSlaveStartKeepsTheSlaveWhereItIs)
{
    startModes = MotionStartModes(0, SlaveStartMode::Relative);
    cam.slaveScaling = 2.0;
    view.movementValues.position = 5.0;
    const CamInParametersSegmented parameters = record();
    algorithm.setParameters(&parameters);
    algorithm.prepare(MovementValues(100.0, 0.0, 0.0), 0.0, CamSwitchPoint(0, 0.0, 0.0, 100.0), 1);
    EXPECT_FALSE(algorithm.needsHomedAxis());
    algorithm.calculateMovement(1);
    EXPECT_NEAR(100.0, algorithm.getMovementValues().position, Tolerance);
    view.movementValues.position = 6.0;
    algorithm.calculateMovement(2);
    EXPECT_NEAR(100.0 + 2.0 * 2.0, algorithm.getMovementValues().position, Tolerance);
    EXPECT_DOUBLE_EQ(6.0, algorithm.getMovementValues().extra1);
}

TEST_F(CamInAlgorithmTest, ShortestModuloDistanceShiftsByWholePeriods)
{
    // Cam at 5 gives 10 (times scaling 1); the slave stands at 10 + 2 * 360 + 100.
    view.movementValues.position = 5.0;
    const CamInParametersSegmented parameters = record();
    algorithm.setParameters(&parameters);
    algorithm.prepare(MovementValues(830.0, 0.0, 0.0), 360.0, CamSwitchPoint(0, 0.0, 0.0, 830.0), 1);
    algorithm.calculateMovement(1);
    EXPECT_NEAR(730.0, algorithm.getMovementValues().position, Tolerance);
}

TEST_F(CamInAlgorithmTest, StartAtMasterPositionRefusalsAndSwitchPointWithScaling)
{
    cam.slaveScaling = 2.0;
    cam.slaveOffset = 3.0;
    view.movementValues.position = 1.0;
    const CamInParametersSegmented parameters = record();
    algorithm.setParameters(&parameters);
    algorithm.prepare(MovementValues{}, 0.0, CamSwitchPoint{}, 1);
    algorithm.calculateMovement(1);

    NiceMock<Fakes::FakeAxis> otherMaster;
    EXPECT_THROW(algorithm.notifyRequestOfStartAtMasterPosition(10.5, &master),
                 RefPosGeneratorException_MasterStartPositionInNotInsidePreviousCamRange);
    EXPECT_THROW(algorithm.notifyRequestOfStartAtMasterPosition(4.0, &otherMaster),
                 RefPosGeneratorException_MasterStartPositionNotAllowedWithChangingMaster);
    ON_CALL(view, isConnectedToSameMaster(&master)).WillByDefault(Return(true));
    algorithm.notifyRequestOfStartAtMasterPosition(4.0, &master);
    EXPECT_TRUE(algorithm.isStartAtMasterPositionRequested());

    view.movementValues.position = 4.5;
    algorithm.calculateMovement(2);
    const CamSwitchPoint& leave = algorithm.getPointWhereCamWantsToLeave();
    EXPECT_EQ(CamSwitchPoint::LeavePoint, leave.kind);
    EXPECT_DOUBLE_EQ(4.0, leave.masterPosition);
    EXPECT_NEAR(0.5, leave.distance, Tolerance);
    // Where the slave is at the switch point: scaled, offset.
    EXPECT_NEAR(3.0 + 2.0 * 8.0, leave.slavePosition, Tolerance);
    EXPECT_NEAR(3.0 + 2.0 * 8.0, algorithm.getMovementValues().position, Tolerance);
    EXPECT_TRUE(algorithm.getInterruptedCalculationAtEOP());
}

TEST_F(CamInAlgorithmTest, ZeroMasterScalingGivesAFiniteSwitchPoint)
{
    cam.masterScaling = 0.0;
    view.movementValues.position = 9.0;
    const CamInParametersSegmented parameters = record();
    algorithm.setParameters(&parameters);
    algorithm.prepare(MovementValues{}, 0.0, CamSwitchPoint{}, 1);
    algorithm.calculateMovement(1);
    view.movementValues.position = 12.0;
    algorithm.calculateMovement(2);
    EXPECT_TRUE(algorithm.getEndOfProfile());
    EXPECT_DOUBLE_EQ(0.0, algorithm.getPointWhereCamWantsToLeave().distance);
}

TEST_F(CamInAlgorithmTest, NonPeriodicCamHoldsItsEndAndReportsEndOfProfile)
{
    view.movementValues.position = 9.0;
    view.movementValues.velocity = 1.0;
    const CamInParametersSegmented parameters = record();
    algorithm.setParameters(&parameters);
    algorithm.prepare(MovementValues{}, 0.0, CamSwitchPoint{}, 1);
    algorithm.calculateMovement(1);
    EXPECT_FALSE(algorithm.getEndOfProfile());
    view.movementValues.position = 11.0;
    algorithm.calculateMovement(2);
    EXPECT_TRUE(algorithm.getEndOfProfile());
    EXPECT_TRUE(algorithm.getInterruptedCalculationAtEOP());
    algorithm.calculateMovement(2);
    EXPECT_TRUE(algorithm.getEndOfProfile());
    EXPECT_FALSE(algorithm.getInterruptedCalculationAtEOP());
    EXPECT_NEAR(20.0, algorithm.getMovementValues().position, Tolerance);
    EXPECT_DOUBLE_EQ(0.0, algorithm.getMovementValues().velocity);
}

// The slave's positions during a ramp-in move faster than the values the ramp-in adds only
// where it is stretched to whole cycles: a short ramp-in from rest onto a cam at rest (k =
// 0.94). Onto a moving cam it starts moving and runs unstretched; a relative start has no
// ramp-in. Nothing before the cam is prepared, nor once its ramp-in has ended.
struct RampInOfPositions {
    const char* name;
    std::uint32_t slaveStartMode;
    double masterVelocity;
    bool stretched;
};

class CamInAlgorithmRampInOfPositionsTest : public CamInAlgorithmTest,
                                            public ::testing::WithParamInterface<RampInOfPositions> {};

TEST_P(CamInAlgorithmRampInOfPositionsTest, PositionsMoveBeyondTheAddedValuesOnlyDuringAStretchedRampIn)
{
    const RampInOfPositions& c = GetParam();
    startModes = MotionStartModes(0, c.slaveStartMode);
    movement = MotionAlgorithmMovementParameters(1, 2.0, 100.0, 100.0, 4000.0);
    view.movementValues.velocity = c.masterVelocity;
    const CamInParametersSegmented parameters = record();
    algorithm.setParameters(&parameters);
    algorithm.setCycleTime(0.001);
    EXPECT_EQ(0.0, algorithm.getRampInMotionOfPositionsBeyondItsValues().velocity);
    algorithm.prepare(MovementValues(0.00035, 0.0, 0.0), 0.0, CamSwitchPoint(0, 0.0, 0.0, 0.00035), 1);
    double largestVelocity = 0.0;
    for (unsigned int cycle = 1; cycle <= 40; ++cycle) {
        algorithm.calculateMovement(cycle);
        const MovementValues beyond = algorithm.getRampInMotionOfPositionsBeyondItsValues();
        largestVelocity = std::max(largestVelocity, std::fabs(beyond.velocity));
        EXPECT_EQ(0.0, beyond.position);
        if (!c.stretched) {
            ASSERT_EQ(0.0, beyond.velocity) << "cycle " << cycle;
            ASSERT_EQ(0.0, beyond.acceleration) << "cycle " << cycle;
        }
    }
    EXPECT_EQ(0.0, algorithm.getRemainingRampInTime());
    const MovementValues ended = algorithm.getRampInMotionOfPositionsBeyondItsValues();
    EXPECT_EQ(0.0, ended.velocity);
    EXPECT_EQ(0.0, ended.acceleration);
    if (c.stretched) {
        // About (1 - k) of the ramp-in's velocity, some 0.05 at its peak.
        EXPECT_GT(largestVelocity, 1e-4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    StartModes, CamInAlgorithmRampInOfPositionsTest,
    ::testing::Values(RampInOfPositions{"RampInFromRest", SlaveStartMode::RampIn, 0.0, true},
                      RampInOfPositions{"RampInOntoAMovingCam", SlaveStartMode::RampIn, 0.01, false},
                      RampInOfPositions{"RelativeStart", SlaveStartMode::Relative, 0.0, false}),
    [](const ::testing::TestParamInfo<RampInOfPositions>& info) { return std::string(info.param.name); });

TEST_F(CamInAlgorithmTest, ExtremaAndGivenMasterValuesAreScaled)
{
    cam.masterScaling = 2.0;
    cam.slaveScaling = 3.0;
    cam.slaveOffset = 100.0;
    const CamInParametersSegmented parameters = record();
    algorithm.setParameters(&parameters);
    const ProfileExtrema extrema = algorithm.calculateAndReturnProfileExtremaValues(1.0, 0.0);
    EXPECT_NEAR(60.0, extrema.maximumPosition, Tolerance);
    EXPECT_NEAR(2.0 * 3.0 * 2.0, extrema.maximumVelocity, Tolerance);
    EXPECT_THROW(algorithm.calculateAndReturnProfileExtremaValues(-1.0, 0.0), RefPosGeneratorException_NegativeVelocity);
    EXPECT_THROW(algorithm.calculateAndReturnProfileExtremaValues(1.0, -1.0),
                 RefPosGeneratorException_NegativeAcceleration);

    // No offsets: the master is scaled, the slave scaled; with wrap into a modulo of 25.
    const MovementValues slave =
        algorithm.calculateMovementValuesForGivenMasterMovementValues(MovementValues(2.0, 1.0, 0.0), true, 25.0);
    EXPECT_NEAR(std::fmod(3.0 * 8.0, 25.0), slave.position, Tolerance);
    EXPECT_NEAR(3.0 * 2.0 * 2.0, slave.velocity, Tolerance);
    const MovementValues unwrapped =
        algorithm.calculateMovementValuesForGivenMasterMovementValues(MovementValues(4.0, 0.0, 0.0), true, 0.0);
    EXPECT_NEAR(48.0, unwrapped.position, Tolerance);
}

} // namespace ZV_TEST_FILE_NAMESPACE
