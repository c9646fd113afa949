/*
 * Lets a test script and check calls to a motion algorithm through gmock, with one getter backed
 * by real data. A test changes the movement values by writing the member, without setting an
 * action.
 */
#pragma once

#include "RefValueChain/Algorithms/MotionAlgorithmIf.hpp"

#include <gmock/gmock.h>

namespace Fakes {

// A motion algorithm. By default its movement values are the public `movementValues`,
// it is no absolute positioning, and everything else returns zero/null.
class FakeMotionAlgorithm : public RefValueChain::MotionAlgorithmIf {
public:
    FakeMotionAlgorithm();
    ~FakeMotionAlgorithm() override;

    // Handed out by reference, so a write here also shows through references a caller got earlier.
    // They dangle once the fake is destroyed.
    RefValueChain::Physics::MovementValues movementValues;

    MOCK_METHOD(void, calculateMovement, (unsigned int), (override));
    MOCK_METHOD(RefValueChain::DefinitionRangeSection::Type, getCurrentDefinitionRangeSection, (), (const, override));
    MOCK_METHOD(const RefValueChain::Physics::MovementValues&, getMovementValues, (), (const, override));
    MOCK_METHOD(void, handleStalledPrepare, (), (override));
    // gmock only records this call: the forced values do not reach movementValues unless the test
    // adds an action that copies them.
    MOCK_METHOD(void, forceMovementValues, (const RefValueChain::Physics::MovementValues&), (override));
    MOCK_METHOD(double, getTargetPosition, (), (const, override));
    MOCK_METHOD(void, prepare, (const RefValueChain::Physics::MovementValues&), (override));
    MOCK_METHOD(void, setParameters, (const RefValueChain::MotionAlgorithmParameters*), (override));
    MOCK_METHOD(void, setPositionRelative, (const double&), (override));
    MOCK_METHOD(bool, isAbsolutePositioning, (), (const, override));
    MOCK_METHOD(RefValueChain::AxisIf*, getMasterAxis, (), (override));
    MOCK_METHOD(void, obtainFreeEventID, (), (override));
    MOCK_METHOD(void, disconnectFromMaster, (), (override));
    MOCK_METHOD(void, setCycleTime, (double), (override));
    MOCK_METHOD(double, getCycleTime, (), (const, override));
};

} // namespace Fakes
