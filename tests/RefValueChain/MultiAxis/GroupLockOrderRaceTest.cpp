// What an axis or a logical encoder is to a multi-axis group changes from one run of the
// group to the next: a slave becomes a master, an encoder that followed a slave becomes the
// group's master. The motion task and the PLC tasks take the locks of the group, its axes and
// its encoders in one order whatever those roles were before, so that no two tasks can ever
// wait for each other on them. Built into the ThreadSanitizer program, which reports a pair
// of locks that any task ever took in both orders, each case in a kernel of its own.

#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/Axes.hpp"
#include "RefValueChain/Axis/LogicalEncoder.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/MultiAxis/MultiAxisGroup.hpp"
#include "RefValueChain/RefValueChainFacadeTestSupport.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::AxisIf;
using RefValueChain::JobState;
using RefValueChain::LogicalEncoder;
using RefValueChain::MultiAxisElement;
using RefValueChain::MultiAxisGroup;

// The kernel, cycled by the test's own thread as the motion task; every PLC call is made on
// a task of its own, under the kernel's PLC interaction lock as its external makes it.
class Plant : public KernelTest::Kernel {
public:
    template <typename Call>
    void plc(Call call)
    {
        std::exception_ptr failure;
        std::thread task([&] {
            try {
                const RefValueChain::RefValueChainFacadeIf::PlcCall scope(facade);
                call();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        task.join();
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

    void cycles(int count)
    {
        for (int i = 0; i < count; ++i) {
            cycle();
            facade.deleteMotionJobsMarkedForDeletion();
        }
    }

    AxisIf& poweredAxis()
    {
        AxisIf* axis = nullptr;
        plc([&] {
            axis = facade.createAxis(RefValueChain::Axes::CoordinateAxis);
            axis->setPowerState(true);
        });
        cycles(3);
        EXPECT_EQ(RefValueChain::Axis::PlcOpen::State::Standstill, axis->getCurrentStateEnum());
        return *axis;
    }
    // A logical encoder that follows a powered axis made after it, so that the encoder's
    // cycle comes first.
    struct EncoderOnAxis {
        LogicalEncoder& encoder;
        AxisIf& axis;
    };
    EncoderOnAxis encoderOnANewAxis()
    {
        LogicalEncoder* made = nullptr;
        plc([&] { made = dynamic_cast<LogicalEncoder*>(facade.createAxis(RefValueChain::Axes::LogicalEncoder)); });
        AxisIf& axis = poweredAxis();
        plc([&] { made->connectToMaster(&axis, cycleNumber, 1.0, 0.0); });
        cycles(3);
        return {*made, axis};
    }

    // A new group of the given masters and slaves; the PLC code answers nothing, so the
    // group runs until it is halted.
    MultiAxisGroup& group(const std::vector<AxisIf*>& masters, const std::vector<AxisIf*>& slaves)
    {
        MultiAxisGroup* made = nullptr;
        plc([&] { made = facade.createMultiAxisGroup(7); });
        channels(*made, masters, slaves);
        return *made;
    }
    void channels(MultiAxisGroup& group, const std::vector<AxisIf*>& masters, const std::vector<AxisIf*>& slaves)
    {
        plc([&] {
            for (AxisIf* const master : masters) {
                facade.createMasterChannel(facade.getHandleOfAxis(master), handleOf(group));
            }
            for (AxisIf* const slave : slaves) {
                facade.createSlaveChannel(facade.getHandleOfAxis(slave), handleOf(group));
            }
        });
    }
    void start(MultiAxisGroup& group)
    {
        plc([&] { facade.startmultiaxisgroup(handleOf(group)); });
        lastStarted_ = &group;
    }
    // Started, and three cycles for its first steps.
    void run(MultiAxisGroup& group)
    {
        start(group);
        cycles(3);
    }
    void halt(MultiAxisGroup& group)
    {
        plc([&] { group.halt(); });
    }
    // Halted, brought to rest, and its channels deleted.
    void haltAndReset(MultiAxisGroup& group)
    {
        halt(group);
        cycles(3);
        plc([&] { facade.resetMultiAxisGroup(&group); });
    }
    const MultiAxisGroup& lastStarted() const { return *lastStarted_; }

private:
    Util::Handle<MultiAxisElement> handleOf(MultiAxisGroup& group) { return facade.getHandleOfMultiAxisElement(&group); }

    MultiAxisGroup* lastStarted_ = nullptr;
};

TEST(GroupLockOrderRace, AxesAndEncodersChangingTheirRolesBetweenRunsOfAGroup)
{
    struct Case {
        const char* name;
        // Runs the plant through the roles; the state of the group started last, at the end.
        std::function<void(Plant&)> run;
        JobState::Type stateAfter;
        std::uint32_t errorId;
    };
    const std::vector<Case> cases = {
        // The encoder calculates the slave as its master; then the slave calculates the group,
        // which calculates the encoder as its master.
        {"an encoder that followed the slave becomes the group's master",
         [](Plant& plant) {
             auto [e, s] = plant.encoderOnANewAxis();
             plant.plc([&e = e] { e.disconnectLogicalEncoderFromMaster(); });
             plant.run(plant.group({&e}, {&s}));
         },
         JobState::executing, 0},
        // The slave reaches the group from its calculation; later the group's start registers
        // on the same axis as its master.
        {"a slave of the group becomes its master",
         [](Plant& plant) {
             AxisIf& a = plant.poweredAxis();
             AxisIf& b = plant.poweredAxis();
             MultiAxisGroup& g = plant.group({}, {&a});
             plant.run(g);
             plant.haltAndReset(g);
             plant.channels(g, {&a}, {&b});
             plant.run(g);
         },
         JobState::executing, 0},
        // The group's start registers on the encoder, the encoder calculates the slave, the
        // slave reaches the group: the loop is refused in the group's first step.
        {"the group's master is an encoder on its slave",
         [](Plant& plant) {
             auto [e, s] = plant.encoderOnANewAxis();
             plant.run(plant.group({&e}, {&s}));
         },
         JobState::error, 123},
        // The loop check of a group whose master is another group's slave walks into that
        // group; later the other group's loop check walks into the first one the same way.
        {"two groups, each in turn the master of the other through its slave",
         [](Plant& plant) {
             AxisIf& a = plant.poweredAxis();
             AxisIf& b = plant.poweredAxis();
             MultiAxisGroup& first = plant.group({}, {&a});
             plant.run(first);
             MultiAxisGroup& second = plant.group({&a}, {&b});
             plant.run(second);
             plant.haltAndReset(second);
             plant.haltAndReset(first);
             plant.channels(second, {}, {&a});
             plant.run(second);
             plant.channels(first, {&a}, {&b});
             plant.run(first);
         },
         JobState::executing, 0},
        // A group's first step has its slave take over from the job it runs, here the other
        // group's slave-channel job, which gives its values under its group's lock. (The
        // groups are made before the slave, so that their steps come before its cycle.)
        {"a slave taken over by a second group, then by the first one again",
         [](Plant& plant) {
             MultiAxisGroup& first = plant.group({}, {});
             MultiAxisGroup& second = plant.group({}, {});
             AxisIf& x = plant.poweredAxis();
             plant.channels(first, {}, {&x});
             plant.run(first);
             plant.channels(second, {}, {&x});
             plant.run(second);
             // Halted and started again before a cycle: the first group's job replaces the
             // halt behind the second group's job.
             plant.halt(first);
             plant.run(first);
         },
         JobState::executing, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plant plant;
        c.run(plant);
        EXPECT_EQ(c.stateAfter, plant.lastStarted().getState());
        EXPECT_EQ(c.errorId, plant.lastStarted().getErrorId());
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
