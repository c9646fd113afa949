/*
 * Exercises lending and returning a cam calculation through the kernel facade. A parameter record
 * goes in, an algorithm pointer comes out, and the caller must hand that pointer back before
 * another can be lent, because there is a single slot. The tests check reuse of the slot, the
 * errors for wrong returns, and that a refused record does not use the slot up. Two of them also
 * evaluate the lent algorithm to show that it works.
 */
#include "RefValueChain/Cam/CamInAlgorithmAbstract.hpp"
#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Exceptions.hpp"
#include "common/TestFileScope.hpp"
#include "system/KernelUnderTest.hpp"

#include <gtest/gtest.h>

#include <array>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using Physics::MovementValues;

// Cam calculations outside jobs, through the kernel facade as the PLC binding asks for
// them.
class CamInAlgorithmManagerTest : public ::testing::Test {
protected:
    CamInAlgorithmManagerTest()
    {
        // Must match the number of points in table. The slave scaling of 2.0 differs from 1 so
        // that a result which missed the scaling would be noticed.
        cam.numberOfCamPoints = 3;
        cam.slaveScaling = 2.0;
    }

    // GoogleTest builds the fixture anew for each test, so changes to cam in one test do not reach
    // the next.
    SystemTest::KernelUnderTest kernel;
    BasicCamParameters cam;
    MotionStartModes startModes;
    MotionAlgorithmMovementParameters movement;
    std::array<InterpolationPointXY, 3> table{{{0.0, 0.0}, {1.0, 1.0}, {3.0, 5.0}}};
};

TEST_F(CamInAlgorithmManagerTest, CreateFreeAndCreateAgainGivesTheSameSlot)
{
    CamInParametersInterpolatedLinearNonEquidistant record(cam, table.data(), startModes, movement,
                                                           InterpolationParameter(0, 0, InterpolationParameter::LinearNonEquidistant));
    CamInAlgorithmAbstract* first = kernel.facade.createCamInCalulationAlgorithm(record);
    ASSERT_NE(nullptr, first);
    // Master 2.0 lies halfway between the points (1, 1) and (3, 5), which gives 3.0 on the
    // straight line and 6.0 after slave scaling.
    EXPECT_NEAR(2.0 * 3.0, first->calculateMovementValuesForGivenMasterMovementValues(MovementValues(2.0, 0, 0), false, 0.0)
                               .position,
                1e-12);
    // One slot: a second algorithm while the first is out is refused.
    try {
        kernel.facade.createCamInCalulationAlgorithm(record);
        FAIL() << "second algorithm lent";
    } catch (const Util::MemoryManagerException& e) {
        EXPECT_STREQ("Out of memory", e.what());
    }
    kernel.facade.deleteCamInCalulationAlgorithm(first);
    CamInAlgorithmAbstract* second = kernel.facade.createCamInCalulationAlgorithm(record);
    // The same address shows that the slot was reused.
    EXPECT_EQ(first, second);
    kernel.facade.deleteCamInCalulationAlgorithm(second);
}

TEST_F(CamInAlgorithmManagerTest, DoubleFreeIsRefusedAndNullDoesNothing)
{
    CamInParametersInterpolatedLinearNonEquidistant record(cam, table.data(), startModes, movement,
                                                           InterpolationParameter(0, 0, InterpolationParameter::LinearNonEquidistant));
    CamInAlgorithmAbstract* algorithm = kernel.facade.createCamInCalulationAlgorithm(record);
    kernel.facade.deleteCamInCalulationAlgorithm(algorithm);
    // Caught by hand instead of with EXPECT_THROW because the message is checked too. It tells a
    // second return apart from other memory errors.
    try {
        kernel.facade.deleteCamInCalulationAlgorithm(algorithm);
        FAIL() << "freed twice";
    } catch (const Util::MemoryManagerException& e) {
        EXPECT_STREQ("To be deleted address memory was not in use before", e.what());
    }
    // Returning null must pass without an exception, even with nothing lent.
    kernel.facade.deleteCamInCalulationAlgorithm(nullptr);
    // An address that was not handed out by the facade. The test does not call through this
    // pointer; it only offers it for return.
    CamInAlgorithmAbstract* stranger = reinterpret_cast<CamInAlgorithmAbstract*>(&record);
    EXPECT_THROW(kernel.facade.deleteCamInCalulationAlgorithm(stranger), Util::MemoryManagerException);
}

TEST_F(CamInAlgorithmManagerTest, RefusedRecordsLeaveTheSlotFree)
{
    // The cam type refuses, the algorithm refuses, the segmented type refuses a point.
    cam.numberOfCamPoints = 2;
    // Records are built after cam has been changed and used before it changes again, so each
    // attempt sees the intended values.
    CamInParametersInterpolatedCubicNonEquidistant twoPoints(cam, table.data(), startModes, movement,
                                                             InterpolationParameter(0, 0, InterpolationParameter::Cubic));
    EXPECT_THROW(kernel.facade.createCamInCalulationAlgorithm(twoPoints), RefPosGeneratorException_InvalidNumberOfCamPoints);
    cam.numberOfCamPoints = 3;
    cam.masterScaling = -1.0;
    CamInParametersInterpolatedCubicNonEquidistant negative(cam, table.data(), startModes, movement,
                                                            InterpolationParameter(0, 0, InterpolationParameter::Cubic));
    EXPECT_THROW(kernel.facade.createCamInCalulationAlgorithm(negative), RefPosGeneratorException_InvalidMasterScaling);
    // Restored so that the next refusal comes from the cam point and not from the master scaling.
    cam.masterScaling = 1.0;
    std::array<CamPoint, 33> points{};
    points[0] = CamPoint(0.0, 0.0, 0.0, 0.0, 4);
    points[1] = CamPoint(1.0, 1.0);
    // Two points are too few for the cubic record above, but here the expected error concerns the
    // segment, so the count itself is not what gets refused.
    cam.numberOfCamPoints = 2;
    CamInParametersSegmented badLaw(cam, points.data(), startModes, movement);
    EXPECT_THROW(kernel.facade.createCamInCalulationAlgorithm(badLaw), RefPosGeneratorException_InvalidCamSegment);

    // The slot is free: a cubic calculation can be lent and evaluated.
    cam.numberOfCamPoints = 3;
    CamInParametersInterpolatedCubicNonEquidistant good(cam, table.data(), startModes, movement,
                                                        InterpolationParameter(0, 0, InterpolationParameter::Cubic));
    // With one slot, a refused attempt that had kept it would make this call fail with the out of
    // memory error.
    CamInAlgorithmAbstract* algorithm = kernel.facade.createCamInCalulationAlgorithm(good);
    ASSERT_NE(nullptr, algorithm);
    // The cubic calculation is prepared before its first evaluation, whereas the linear one above
    // is evaluated without this call.
    algorithm->prepareCamTypeAlgorithm();
    // Master 3.0 is the last table point, (3, 5). An interpolating curve passes through its
    // points, so 5.0 times the slave scaling gives 10.0 whatever the shape in between.
    EXPECT_NEAR(2.0 * 5.0, algorithm->calculateMovementValuesForGivenMasterMovementValues(MovementValues(3.0, 0, 0),
                                                                                           false, 0.0)
                               .position,
                1e-12);
    // Extrema are refused for this lent algorithm. The exception does not return it, so it still
    // has to be freed below.
    EXPECT_THROW(algorithm->calculateAndReturnProfileExtremaValues(1.0, 0.0), RefPosGeneratorException);
    kernel.facade.deleteCamInCalulationAlgorithm(algorithm);
}

} // namespace ZV_TEST_FILE_NAMESPACE
