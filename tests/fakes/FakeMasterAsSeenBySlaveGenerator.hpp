/*
 * Replaces a follower's link to its master with gmock methods, so a test can script what the
 * follower sees and check the calls it makes. Nothing is calculated or remembered between calls:
 * connecting, phasing and cycle updates have no effect unless a test gives them an action.
 */
#pragma once

#include "RefValueChain/MasterAsSeenBySlave/MasterAsSeenBySlaveGeneratorIf.hpp"

#include <gmock/gmock.h>

namespace Fakes {

// A follower's view of its master. By default it reports the public `movementValues` and
// a master scaling of 1.
class FakeMasterAsSeenBySlaveGenerator : public RefValueChain::MasterAsSeenBySlaveGeneratorIf {
public:
    FakeMasterAsSeenBySlaveGenerator();
    ~FakeMasterAsSeenBySlaveGenerator() override;

    // Handed out by reference, so a change made between cycles shows at once, even through a
    // reference fetched earlier. Such a reference must not outlive the fake.
    RefValueChain::Physics::MovementValues movementValues;

    MOCK_METHOD(void, connectToMaster, (RefValueChain::AxisIf*, unsigned int, double, double), (override));
    MOCK_METHOD(void, disconnectFromMaster, (), (override));
    MOCK_METHOD(void, setAbsolutePosition, (double), (override));
    MOCK_METHOD(void, setRelativePosition, (double), (override));
    MOCK_METHOD(void, updateCycle, (double, unsigned int), (override));
    MOCK_METHOD(void, setMasterScalingAndUpdateCycle, (double, unsigned int, double), (override));
    MOCK_METHOD(void, setMasterScalingAndRecalculate, (double, double), (override));
    MOCK_METHOD(void, startPhasingJob, (RefValueChain::MotionJobIf*), (override));
    MOCK_METHOD(void, resetPhasingCalculator, (), (override));
    MOCK_METHOD(void, terminatePhasingJobs, (bool, Cds::MotionInterfaceResults::Type), (override));
    MOCK_METHOD(bool, isPhasingActive, (), (const, override));
    MOCK_METHOD(bool, isMovingForward, (), (override));
    MOCK_METHOD(const RefValueChain::Physics::MovementValues&, getCurrentMovementValues, (), (const, override));
    // Has no default tied to movementValues; unless a test sets an action, it returns a
    // default-constructed value.
    MOCK_METHOD(RefValueChain::Physics::MovementValues, getPhasingMovementValues, (), (const, override));
    MOCK_METHOD(double, getMovementDistanceLastCycle, (), (const, override));
    MOCK_METHOD(bool, isConnectedToSameMaster, (RefValueChain::AxisIf*), (const, override));
    MOCK_METHOD(void, resetMasterAsSeenBySlaveToMasterValues, (double, double, unsigned int), (override));
    MOCK_METHOD(bool, isPreviousConnectedJobAborted, (), (const, override));
    MOCK_METHOD(void, setPreviousJobAbortedFlag, (bool), (override));
    // Does not feed getMasterScaling: after setMasterScaling(2.0) that still returns 1.0 by
    // default.
    MOCK_METHOD(void, setMasterScaling, (double), (override));
    MOCK_METHOD(double, getMasterScaling, (), (const, override));
    MOCK_METHOD(double, getMasterOffset, (), (const, override));
};

} // namespace Fakes
