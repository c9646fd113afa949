#pragma once

// What the motion-algorithm tests share: catching the exception an algorithm throws,
// handing it a record that only a successor may carry, a calculation outside the profile,
// and running a planned profile cycle by cycle to its end.

#include "RefValueChain/Algorithms/BasicCamParameters.hpp"
#include "RefValueChain/Algorithms/DefinitionRangeSection.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmParameters.hpp"
#include "RefValueChain/Algorithms/MotionStartModes.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <gtest/gtest.h>

namespace AlgorithmTest {

// Runs f and returns the RefPosGeneratorException it throws.
template <typename F>
RefValueChain::RefPosGeneratorException thrownBy(F&& f)
{
    try {
        f();
    } catch (const RefValueChain::RefPosGeneratorException& e) {
        return e;
    }
    ADD_FAILURE() << "nothing thrown";
    return RefValueChain::RefPosGeneratorException("nothing thrown", Cds::MotionInterfaceResults::Type{0});
}

// Turns record into one that asks to leave at the master position, which only a
// successor's record may.
inline void askToLeaveAtMasterPosition(RefValueChain::MotionAlgorithmParameters& record)
{
    RefValueChain::BasicCamParameters cam;
    cam.profileMode = RefValueChain::BasicCamParameters::LeaveAtMasterPosition;
    record = RefValueChain::MotionAlgorithmParameters(cam, RefValueChain::MotionStartModes(),
                                                      RefValueChain::MotionAlgorithmMovementParameters());
}

// Expects the algorithm to refuse the record with code 1 and the message.
template <typename Algorithm>
void expectRecordRefused(Algorithm& algorithm, const RefValueChain::MotionAlgorithmParameters* record,
                         const char* message)
{
    const RefValueChain::RefPosGeneratorException e = thrownBy([&] { algorithm.setParameters(record); });
    EXPECT_EQ(e.getErrorNumber(), 1);
    EXPECT_STREQ(e.what(), message);
}

// Expects the algorithm to refuse a calculation outside its profile (before it was prepared)
// with code 75 and the message.
template <typename Algorithm>
void expectCalculationOutsideTheProfileRefused(Algorithm& algorithm, const char* message)
{
    try {
        algorithm.calculateMovement(1);
        FAIL() << "expected code 75";
    } catch (const RefValueChain::RefPosGeneratorUnexpectedDefinitionRangeSection& e) {
        EXPECT_EQ(e.getErrorNumber(), 75);
        EXPECT_STREQ(e.what(), message);
    }
}

// Steps the algorithm (time stamps 1, 2, ...) while it is inside its profile, at most
// limit times; returns the number of cycles.
template <typename Algorithm>
int runWhileInDefinitionRange(Algorithm& algorithm, int limit)
{
    int cycles = 0;
    while (algorithm.getCurrentDefinitionRangeSection() == RefValueChain::DefinitionRangeSection::InDefinitionRange &&
           cycles < limit) {
        algorithm.calculateMovement(static_cast<unsigned>(++cycles));
    }
    return cycles;
}

} // namespace AlgorithmTest
