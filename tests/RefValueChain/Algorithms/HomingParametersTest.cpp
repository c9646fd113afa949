/*
 * Checks the creation of three kinds of homing record: by the controller, by the drive, and by
 * torque against a block. A creation tests its inputs in a fixed order and throws at the first
 * failure, before it writes into the caller's memory. The tests start from accepted movement
 * values, spoil one or two of them, and compare the result code. Other tests cover stored values,
 * defaults, and how the drive is found from the axis. One buffer serves the records in turn, so it
 * is refilled wherever an untouched buffer is to be proven after an accepted creation.
 */
#include "RefValueChain/Algorithms/ControllerBasedHomingParameters.hpp"
#include "RefValueChain/Algorithms/DriveBasedHomingParameters.hpp"
#include "RefValueChain/Algorithms/HomingTorqueParameters.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "common/TestFileScope.hpp"
#include "fakes/FakeAxis.hpp"
#include "fakes/ScriptedBusDrive.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// An axis that accepts every home position until a case says otherwise.
class HomingRecordsTest : public ::testing::Test {
protected:
    HomingRecordsTest()
    {
        ON_CALL(axis, isAxisLinearOrPositionInsideModuloRange(_)).WillByDefault(Return(true));
        ON_CALL(axis, isTargetPositionOutsideLimits(_)).WillByDefault(Return(false));
        ON_CALL(axis, isAxisDeviceConnected()).WillByDefault(Return(true));
        // Both records that need a drive look it up through the axis, so the scripted drive is
        // made its connected device.
        ON_CALL(axis, getConnectedDevice()).WillByDefault(Return(&drive));
        memory.fill(0xA5);
    }

    // These values are accepted as they stand, so a refusal in the tests comes from the change
    // made to them. The jerk of 0.0 is a permitted value.
    static HomingMovementParameters saneMovement()
    {
        HomingMovementParameters movement;
        movement.maxTravelDistance = 100.0;
        movement.creepVelocity = 1.0;
        movement.searchVelocity = 10.0;
        movement.acceleration = 100.0;
        movement.deceleration = 100.0;
        movement.jerk = 0.0;
        movement.direction = MovementDirection::Positive;
        return movement;
    }
    static HomingTorqueMovementParameters saneTorqueMovement()
    {
        HomingTorqueMovementParameters movement;
        movement.maxTravelDistance = 100.0;
        // The minimum has to stay below the maximum of 100.0, otherwise the creation is refused
        // with code 179.
        movement.minTravelDistance = 5.0;
        movement.velocity = 10.0;
        movement.acceleration = 100.0;
        movement.deceleration = 100.0;
        movement.maxTorque = 1.0;
        movement.blockDetectionTime = 10;
        movement.detectionVelocityThreshold = 1.0;
        return movement;
    }
    // The result code a creation is refused with, 0 when it is accepted.
    int codeOf(const std::function<void()>& create)
    {
        // Only the expected exception type is turned into a code. Any other exception passes
        // through and fails the test.
        try {
            create();
            return 0;
        } catch (const RefPosGeneratorException& e) {
            return e.getResultCode();
        }
    }
    bool memoryUntouched() const
    {
        // The answer means something only if the buffer was filled with 0xA5 after the last
        // accepted creation.
        return std::all_of(memory.begin(), memory.end(), [](unsigned char byte) { return byte == 0xA5; });
    }

    NiceMock<Fakes::FakeAxis> axis;
    Fakes::ScriptedBusDrive drive;
    // Shared by the different record types, so it must be large enough and sufficiently aligned
    // for the biggest of them.
    alignas(16) std::array<unsigned char, 1024> memory{};
};

struct ControllerCase {
    const char* name;
    // Spoils the sane inputs for one case. It may change the movement values, the homing mode or
    // the answers of the axis.
    std::function<void(HomingMovementParameters&, HomingMode::Type&, Fakes::FakeAxis&)> change;
    int code;
};

TEST_F(HomingRecordsTest, ControllerBasedChecksRunInOrderAndTheFirstFailureWins)
{
    // Cases with two faults fix the order of the checks: a jerk of -1.0 together with an
    // acceleration of 0.0 gives 6, not 7. A travel distance of 0.0 is refused with 165, while -1.0
    // is a special value and accepted.
    const std::vector<ControllerCase> cases = {
        {"sane", [](auto&, auto&, auto&) {}, 0},
        {"negative jerk", [](auto& m, auto&, auto&) { m.jerk = -1.0; }, 6},
        {"jerk before acceleration", [](auto& m, auto&, auto&) { m.jerk = -1.0; m.acceleration = 0.0; }, 6},
        {"acceleration 0", [](auto& m, auto&, auto&) { m.acceleration = 0.0; }, 7},
        {"deceleration NaN", [](auto& m, auto&, auto&) { m.deceleration = NaN; }, 8},
        {"search velocity 0", [](auto& m, auto&, auto&) { m.searchVelocity = 0.0; }, 158},
        {"creep velocity negative", [](auto& m, auto&, auto&) { m.creepVelocity = -1.0; }, 158},
        {"travel 0", [](auto& m, auto&, auto&) { m.maxTravelDistance = 0.0; }, 165},
        {"travel NaN", [](auto& m, auto&, auto&) { m.maxTravelDistance = NaN; }, 165},
        {"travel -1 switches the watch off", [](auto& m, auto&, auto&) { m.maxTravelDistance = -1.0; }, 0},
        {"direction 2", [](auto& m, auto&, auto&) { m.direction = MovementDirection::ShortestWay; }, 155},
        {"outside modulo",
         [](auto&, auto&, auto& a) { ON_CALL(a, isAxisLinearOrPositionInsideModuloRange(_)).WillByDefault(Return(false)); },
         5},
        {"outside limits",
         [](auto&, auto&, auto& a) { ON_CALL(a, isTargetPositionOutsideLimits(_)).WillByDefault(Return(true)); }, 157},
        {"homing already, after the movement values",
         [](auto& m, auto& mode, auto& a) {
             // The axis is already homing and the mode is invalid as well. Code 36 instead of 156
             // shows that the state of the axis is checked before the mode.
             ON_CALL(a, getCurrentStateEnum()).WillByDefault(Return(Axis::PlcOpen::State::Homing));
             mode = static_cast<HomingMode::Type>(3);
             (void)m;
         },
         36},
        {"homing mode 3", [](auto&, auto& mode, auto&) { mode = static_cast<HomingMode::Type>(3); }, 156},
    };
    for (const ControllerCase& c : cases) {
        // A case may change the answers of its axis for good, so each one gets its own instead of
        // the axis of the fixture.
        NiceMock<Fakes::FakeAxis> caseAxis;
        ON_CALL(caseAxis, isAxisLinearOrPositionInsideModuloRange(_)).WillByDefault(Return(true));
        HomingMovementParameters movement = saneMovement();
        HomingMode::Type mode = HomingMode::NoReverse;
        c.change(movement, mode, caseAxis);
        // An accepted case writes its record here, so the pattern has to be restored before the
        // next one.
        memory.fill(0xA5);
        EXPECT_EQ(codeOf([&] {
                      ControllerBasedHomingParameters::createInstance(memory.data(), &caseAxis, 5.0, movement, mode);
                  }),
                  c.code)
            << c.name;
        if (c.code != 0) {
            EXPECT_TRUE(memoryUntouched()) << c.name;
        }
    }
    // A missing axis has its own code, 28, and is refused before anything is asked of it.
    EXPECT_EQ(codeOf([&] { ControllerBasedHomingParameters::createInstance(memory.data(), nullptr, 0.0, saneMovement(),
                                                                            HomingMode::ReverseAtSwitch); }),
              28);
}

TEST_F(HomingRecordsTest, ControllerBasedRecordKeepsWhatItWasGiven)
{
    HomingMovementParameters movement = saneMovement();
    // Differs from the default movement values, so that a record which dropped the passed
    // structure would be noticed.
    movement.endWithPositioning = true;
    const auto* record =
        ControllerBasedHomingParameters::createInstance(memory.data(), &axis, 12.5, movement, HomingMode::NoReverse);
    EXPECT_EQ(record->getAxis(), &axis);
    EXPECT_EQ(record->getHomePosition(), 12.5);
    EXPECT_EQ(record->getHomingMode(), HomingMode::NoReverse);
    EXPECT_TRUE(record->getHomingMovementParameters().endWithPositioning);
    EXPECT_EQ(record->getHomingMovementParameters().searchVelocity, 10.0);
    record->~ControllerBasedHomingParameters();
}

// The directions differ between the records: controller-based homing starts in negative direction,
// torque homing in positive direction. Default construction needs no axis, and the drive stays
// null until a creation looks it up.
TEST_F(HomingRecordsTest, DefaultsOfTheRecords)
{
    const ControllerBasedHomingParameters controller;
    EXPECT_EQ(controller.getHomingMovementParameters().direction, MovementDirection::Negative);
    EXPECT_EQ(controller.getHomingMode(), HomingMode::ReverseAtSwitch);
    EXPECT_EQ(controller.getAxis(), nullptr);
    const HomingTorqueParameters torque;
    const HomingTorqueMovementParameters& movement = torque.getHomingTorqueMovementParameters();
    EXPECT_EQ(movement.direction, MovementDirection::Positive);
    EXPECT_EQ(movement.minTravelDistanceTolerance, 10);
    EXPECT_EQ(movement.overspeedTolerance, 50);
    EXPECT_EQ(movement.standstillTolerance, 50);
    EXPECT_EQ(torque.getDrive(), nullptr);
    const DriveBasedHomingParameters drive;
    EXPECT_EQ(drive.getDrive(), nullptr);
    EXPECT_EQ(drive.getHomePosition(), 0.0);
}

struct TorqueCase {
    const char* name;
    // Only the movement values vary here; the axis of the fixture stays the same for the whole
    // table.
    std::function<void(HomingTorqueMovementParameters&)> change;
    int code;
};

TEST_F(HomingRecordsTest, TorqueHomingChecksRunInOrderAndTheFirstFailureWins)
{
    // The tolerance may be at most 50, so 51 gives 180, and this is checked before the
    // acceleration. The minimum travel must be smaller than the maximum: 5.0 with 5.0 gives 179. A
    // value of -1.0 on either side switches this comparison off, which is why 7.0 with -1.0 is
    // accepted. A minimum of 0.0 is refused with 177.
    const std::vector<TorqueCase> cases = {
        {"sane", [](auto&) {}, 0},
        {"negative jerk", [](auto& m) { m.jerk = -1.0; }, 6},
        {"negative offset", [](auto& m) { m.offsetDistance = -1.0; }, 173},
        {"tolerance 50", [](auto& m) { m.minTravelDistanceTolerance = 50; }, 0},
        {"tolerance 51", [](auto& m) { m.minTravelDistanceTolerance = 51; }, 180},
        {"tolerance before acceleration", [](auto& m) { m.minTravelDistanceTolerance = 51; m.acceleration = 0.0; }, 180},
        {"acceleration 0", [](auto& m) { m.acceleration = 0.0; }, 7},
        {"deceleration 0", [](auto& m) { m.deceleration = 0.0; }, 8},
        {"velocity 0", [](auto& m) { m.velocity = 0.0; }, 158},
        {"max travel 0", [](auto& m) { m.maxTravelDistance = 0.0; }, 165},
        {"min 5 with max 5", [](auto& m) { m.minTravelDistance = 5.0; m.maxTravelDistance = 5.0; }, 179},
        {"min -1 with max 5", [](auto& m) { m.minTravelDistance = -1.0; m.maxTravelDistance = 5.0; }, 0},
        {"min 7 with max -1", [](auto& m) { m.minTravelDistance = 7.0; m.maxTravelDistance = -1.0; }, 0},
        {"min 0", [](auto& m) { m.minTravelDistance = 0.0; }, 177},
        {"min NaN", [](auto& m) { m.minTravelDistance = NaN; }, 177},
        {"max torque 0", [](auto& m) { m.maxTorque = 0.0; }, 174},
        {"direction 2", [](auto& m) { m.direction = MovementDirection::ShortestWay; }, 155},
        {"detection threshold 0", [](auto& m) { m.detectionVelocityThreshold = 0.0; }, 175},
    };
    for (const TorqueCase& c : cases) {
        HomingTorqueMovementParameters movement = saneTorqueMovement();
        c.change(movement);
        memory.fill(0xA5);
        EXPECT_EQ(codeOf([&] { HomingTorqueParameters::createInstance(memory.data(), &axis, 1.0, movement); }), c.code)
            << c.name;
        if (c.code != 0) {
            EXPECT_TRUE(memoryUntouched()) << c.name;
        } else {
            // An accepted record is destroyed before the buffer is used again. It is reached
            // through the buffer address, so it has to lie at the very start.
            reinterpret_cast<HomingTorqueParameters*>(memory.data())->~HomingTorqueParameters();
        }
    }
}

TEST_F(HomingRecordsTest, EveryHomingRecordIsRefusedWhileTheAxisIsHoming)
{
    // The movement values are sane in the calls below, so only the state of the axis can cause the
    // refusal.
    ON_CALL(axis, getCurrentStateEnum()).WillByDefault(Return(Axis::PlcOpen::State::Homing));
    EXPECT_EQ(codeOf([&] { ControllerBasedHomingParameters::createInstance(memory.data(), &axis, 0.0, saneMovement(),
                                                                            HomingMode::ReverseAtSwitch); }),
              36);
    EXPECT_EQ(codeOf([&] { HomingTorqueParameters::createInstance(memory.data(), &axis, 0.0, saneTorqueMovement()); }),
              36);
    EXPECT_EQ(codeOf([&] { DriveBasedHomingParameters::createInstance(memory.data(), &axis, 0.0); }), 36);
    // One check after the three calls is enough, because none of them may have written anything
    // since the constructor filled the buffer.
    EXPECT_TRUE(memoryUntouched());
}

TEST_F(HomingRecordsTest, DriveBasedChecksAxisModuloRangeAndAHomePositionThatIsANumber)
{
    EXPECT_EQ(codeOf([&] { DriveBasedHomingParameters::createInstance(memory.data(), nullptr, 0.0); }), 28);
    // The axis still accepts any position at this point, so 157 comes from the NaN itself and not
    // from the modulo range.
    EXPECT_EQ(codeOf([&] { DriveBasedHomingParameters::createInstance(memory.data(), &axis, NaN); }), 157);
    // From here on the axis reports positions as outside its modulo range, which turns the refusal
    // of 400.0 into code 5.
    ON_CALL(axis, isAxisLinearOrPositionInsideModuloRange(_)).WillByDefault(Return(false));
    EXPECT_EQ(codeOf([&] { DriveBasedHomingParameters::createInstance(memory.data(), &axis, 400.0); }), 5);
    EXPECT_TRUE(memoryUntouched());
}

TEST_F(HomingRecordsTest, TheDriveIsTheConnectedDeviceOnlyWhenItWorksOverItsBus)
{
    // A bus drive: both records take it.
    auto* driveBased = DriveBasedHomingParameters::createInstance(memory.data(), &axis, 3.0);
    EXPECT_EQ(driveBased->getDrive(), &drive);
    driveBased->~DriveBasedHomingParameters();
    auto* torque = HomingTorqueParameters::createInstance(memory.data(), &axis, 3.0, saneTorqueMovement());
    EXPECT_EQ(torque->getDrive(), &drive);
    torque->~HomingTorqueParameters();

    // A simulated drive: drive-based homing sets the position, torque homing is refused.
    drive.workingMode = DeviceAPI::WorkingMode::Simulated;
    driveBased = DriveBasedHomingParameters::createInstance(memory.data(), &axis, 3.0);
    // Drive-based homing is still created, but with a null drive, so whoever uses the record has
    // to allow for that.
    EXPECT_EQ(driveBased->getDrive(), nullptr);
    driveBased->~DriveBasedHomingParameters();
    // The drive-based record has just been written here, so the pattern is restored before the
    // refusal is checked.
    memory.fill(0xA5);
    EXPECT_EQ(codeOf([&] { HomingTorqueParameters::createInstance(memory.data(), &axis, 3.0, saneTorqueMovement()); }),
              29);
    EXPECT_TRUE(memoryUntouched());

    // No device at all.
    ON_CALL(axis, isAxisDeviceConnected()).WillByDefault(Return(false));
    // Torque homing gives the same code 29 for a missing device as for a simulated one.
    EXPECT_EQ(codeOf([&] { HomingTorqueParameters::createInstance(memory.data(), &axis, 3.0, saneTorqueMovement()); }),
              29);
}

} // namespace ZV_TEST_FILE_NAMESPACE
