// Multi-axis groups and their channels as the PLC calls them, by the externals' names, on
// the real kernel facade cycled by hand; the group's PLC code answers inside the group's
// event post through the same externals.

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "common/TestFileScope.hpp"

#include "Cds/MultiAxisGroupEventParameters.hpp"
#include "Cds/MultiAxisGroupPlcBypasserIf.hpp"
#include "Util/TraceCapture.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/MultiAxis/MasterChannel.hpp"
#include "RefValueChain/MultiAxis/MultiAxisElement.hpp"
#include "RefValueChain/RefValueChainManagerIf.hpp"
#include "ZavudeVivuruExternalsByName.hpp"
#include "fakes/FakeDeviceFacade.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"
#include "system/KernelUnderTest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::_;
using ::testing::NiceMock;
using Cds::ZavudeVivuruFunctionWrapper;
using PlcState = RefValueChain::Axis::PlcOpen::State;
using ZvTestSupport::callExternal;

// Goes into the result field before a call, so a check on the code also shows that the external
// wrote one: 555 is none of the codes these tests expect.
constexpr std::int32_t Untouched = 555;
// Starting value of the handle outputs. A refused creation must leave it standing, which tells
// "nothing written" apart from a handle of 0.
constexpr std::uint32_t UntouchedHandle = 0xABCDu;
// Each ordered comparison with NaN is false, so a plain range check can let it through; that is
// why it is tried beside the infinities.
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Each test gets its own kernel, fakes and wrapper. The helpers fill a record, call the external
// by name and hand back what it wrote. Objects are passed around as raw 32-bit handles, and axis()
// turns one back into the kernel's object when a test has to look behind the externals.
class GroupOnKernel : public ::testing::Test {
protected:
    // The body runs after the members are built, so the wrapper already exists here; the phase is
    // in place before a test calls its first external.
    GroupOnKernel() { sercos.actualPhase = Sercos::Master::PhaseNumerical::Cp4; }

    std::uint32_t poweredAxis()
    {
        RefValueChain::AxisIf& axis = kernel.createPoweredAxis();
        return kernel.facade.getHandleOfAxis(&axis).getValue();
    }
    // The handle must belong to an existing axis, because the result of the lookup is dereferenced
    // at once.
    RefValueChain::AxisIf& axis(std::uint32_t handle)
    {
        return *kernel.facade.getAxisByHandle(Util::Handle<RefValueChain::AxisIf>(handle));
    }
    // The checks are EXPECT and not ASSERT because a gtest ASSERT can only stand in a function
    // returning void. After a failed check the handle is still returned and the test goes on with
    // it.
    std::uint32_t createGroup()
    {
        ZvCallbackEventIdentifier identifier{0, 0x2005u};
        tagfc_createmultiaxisgroup_struct record{&identifier, Untouched, UntouchedHandle};
        callExternal(wrapper, "fc_createmultiaxisgroup", record);
        EXPECT_EQ(0, record.result);
        EXPECT_NE(0u, identifier.eventId);
        return record.groupHandle;
    }
    // Serves both kinds of channel: "fc_createslavechannel" takes the first branch and any other
    // name is called with the master record. The result is returned rather than checked, so that
    // the same helper serves accepted and refused creations.
    std::int32_t createChannel(const char* name, std::uint32_t axisHandle, std::uint32_t group, std::uint32_t& channel)
    {
        tagfc_createslavechannel_struct record{axisHandle, group, Untouched, UntouchedHandle};
        if (std::strcmp(name, "fc_createslavechannel") == 0) {
            callExternal(wrapper, name, record);
        } else {
            // The master external has its own record type, so its answers are copied back into the
            // slave record, which is not passed to a call in this branch.
            tagfc_createmasterchannel_struct master{axisHandle, group, Untouched, UntouchedHandle};
            callExternal(wrapper, name, master);
            record.result = master.result;
            record.channelHandle = master.channelHandle;
        }
        // Copied after a refusal too. The caller's variable then holds UntouchedHandle if the
        // external wrote no handle, whatever it held before.
        channel = record.channelHandle;
        return record.result;
    }
public:
    // Public: the tests name it through the fixture as a member pointer, which clang allows
    // only for members the test's own class may reach through the fixture's name.
    template <typename Record>
    std::int32_t onGroup(const char* name, std::uint32_t handle)
    {
        // Filled by position, so Record must begin with the handle and the result; a slave
        // channel's record of that shape works as well. The name is only a string, so the caller
        // has to pair it with the matching record type.
        Record record{handle, Untouched};
        callExternal(wrapper, name, record);
        return record.result;
    }

protected:
    // Returns the result first and the state second. The state starts as 0xEE, so a call that
    // leaves it alone shows up in the comparison.
    std::pair<std::int32_t, std::uint32_t> state(std::uint32_t handle)
    {
        tagfc_getmultiaxisgroupstate_struct record{handle, Untouched, 0xEEu};
        callExternal(wrapper, "fc_getmultiaxisgroupstate", record);
        return {record.result, record.state};
    }
    tagfc_getmovementvaluesofmasterchannel_struct masterValues(std::uint32_t handle)
    {
        // The three values start at 7.0, so zeros after a refused call prove that the external
        // cleared them.
        tagfc_getmovementvaluesofmasterchannel_struct record{handle, Untouched, 7.0, 7.0, 7.0};
        callExternal(wrapper, "fc_getmovementvaluesofmasterchannel", record);
        return record;
    }
    std::int32_t setSlave(std::uint32_t handle, double position, double velocity, double acceleration)
    {
        tagfc_setmovementvaluesonslavechannel_struct record{handle, position, velocity, acceleration, Untouched};
        callExternal(wrapper, "fc_setmovementvaluesonslavechannel", record);
        return record.result;
    }

    SystemTest::KernelUnderTest kernel;
    NiceMock<Fakes::FakeDeviceFacade> devices;
    Fakes::FakeSercosMasterFacade sercos;
    // Must stay the last member: it is built from the kernel's facade and both fakes, and members
    // are constructed in order of declaration and destroyed in reverse.
    ZavudeVivuruFunctionWrapper wrapper{kernel.facade, devices, sercos};
};

// One group with a master and a slave channel supplies a handle of each kind, and the externals
// are called with the kinds they do not serve. The group is deleted only at the end, since the
// checks before need it and its channels alive.
TEST_F(GroupOnKernel, HandlesOfAnotherKindAnswer100AndUnknownHandles1)
{
    const std::uint32_t group = createGroup();
    std::uint32_t masterChannel = 0;
    std::uint32_t slaveChannel = 0;
    ASSERT_EQ(0, createChannel("fc_createmasterchannel", poweredAxis(), group, masterChannel));
    ASSERT_EQ(0, createChannel("fc_createslavechannel", poweredAxis(), group, slaveChannel));
    // Flipping one bit gives a number 64 away from the group's handle, which must not belong to
    // another object the test has made.
    const std::uint32_t unknown = group ^ 0x40u;

    EXPECT_EQ(std::make_pair(0, 0u), state(group));
    // After a refusal the state field repeats the code, 100 or 1 here, instead of keeping its
    // 0xEE.
    EXPECT_EQ(std::make_pair(100, 100u), state(masterChannel));
    EXPECT_EQ(std::make_pair(1, 1u), state(unknown));
    struct ResultCase {
        std::uint32_t handle;
        std::int32_t result;
        std::uint32_t groupResult;
    };
    for (const ResultCase& c : {ResultCase{group, 0, 0}, ResultCase{slaveChannel, 100, 100}, ResultCase{unknown, 1, 1}}) {
        tagfc_getmultiaxisgroupresult_struct record{c.handle, Untouched, 0xEEu};
        callExternal(wrapper, "fc_getmultiaxisgroupresult", record);
        EXPECT_EQ(c.result, record.result);
        EXPECT_EQ(c.groupResult, record.groupResult);
    }

    // Pairs a name with the onGroup instantiation for its record, so one loop can call externals
    // whose record types differ.
    struct Case {
        const char* name;
        std::int32_t (GroupOnKernel::*call)(const char*, std::uint32_t);
    };
    const Case groupExternals[] = {
        {"fc_deletemultiaxisgroup", &GroupOnKernel::onGroup<tagfc_deletemultiaxisgroup_struct>},
        {"fc_resetmultiaxisgroup", &GroupOnKernel::onGroup<tagfc_resetmultiaxisgroup_struct>},
        {"fc_startmultiaxisgroup", &GroupOnKernel::onGroup<tagfc_startmultiaxisgroup_struct>},
        {"fc_haltmultiaxisgroup", &GroupOnKernel::onGroup<tagfc_haltmultiaxisgroup_struct>},
        {"fc_emergencystopmultiaxisgroup", &GroupOnKernel::onGroup<tagfc_emergencystopmultiaxisgroup_struct>},
    };
    // The group's own handle is left out: the first entry would delete the group, and the checks
    // further down still need it.
    for (const Case& c : groupExternals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(100, (this->*c.call)(c.name, slaveChannel));
        EXPECT_EQ(100, (this->*c.call)(c.name, masterChannel));
        EXPECT_EQ(1, (this->*c.call)(c.name, unknown));
    }
    const Case slaveExternals[] = {
        {"fc_triggererrorstoponslavechannel", &GroupOnKernel::onGroup<tagfc_triggererrorstoponslavechannel_struct>},
    };
    // The roles are swapped for a slave external: here the group and the master channel are the
    // handles of another kind.
    for (const Case& c : slaveExternals) {
        EXPECT_EQ(100, (this->*c.call)(c.name, group));
        EXPECT_EQ(100, (this->*c.call)(c.name, masterChannel));
        EXPECT_EQ(1, (this->*c.call)(c.name, unknown));
    }
    for (std::uint32_t handle : {group, masterChannel}) {
        EXPECT_EQ(100, setSlave(handle, 1.0, 0.0, 0.0));
        tagfc_getmovementvaluesofslavechannel_struct values{handle, Untouched, 7.0, 7.0, 7.0};
        callExternal(wrapper, "fc_getmovementvaluesofslavechannel", values);
        EXPECT_EQ(100, values.result);
        // Untouched seeds would add up to 21, so a sum of 0 shows that the refused read cleared
        // them.
        EXPECT_EQ(0.0, values.position + values.velocity + values.acceleration);
        tagfc_setpositiononslavechannel_struct position{handle, 1.0, 1, Untouched};
        callExternal(wrapper, "fc_setpositiononslavechannel", position);
        EXPECT_EQ(100, position.result);
    }
    for (std::uint32_t handle : {group, slaveChannel}) {
        tagfc_getismasterchanneldatavalid_struct valid{handle, Untouched, 0x5A};
        callExternal(wrapper, "fc_getismasterchanneldatavalid", valid);
        EXPECT_EQ(100, valid.result);
        // The flag is treated differently from the movement values: a refusal leaves it as the
        // caller set it, here 0x5A.
        EXPECT_EQ(0x5A, valid.valid);
        tagfc_setmasterchannelposition_struct position{handle, 1.0, 1, Untouched};
        callExternal(wrapper, "fc_setmasterchannelposition", position);
        EXPECT_EQ(100, position.result);
        const auto values = masterValues(handle);
        EXPECT_EQ(100, values.result);
        EXPECT_EQ(0.0, values.position + values.velocity + values.acceleration);
    }
    // Handle 0 is answered like a handle of another kind, with 100, while the unknown non-zero
    // handle below gets 1.
    EXPECT_EQ(100, masterValues(0).result);
    EXPECT_EQ(1, masterValues(unknown).result);
    EXPECT_EQ(1, setSlave(unknown, 1.0, 0.0, 0.0));
    // A group deleted is unknown from then on.
    EXPECT_EQ(0, onGroup<tagfc_deletemultiaxisgroup_struct>("fc_deletemultiaxisgroup", group));
    EXPECT_EQ(std::make_pair(1, 1u), state(group));
    // The channels go with their group: the master channel's handle, which answered 100 to group
    // externals before, is now as unknown as the group's.
    EXPECT_EQ(1, masterValues(masterChannel).result);
}

// A refusal must leave no trace, so each case checks three things: the code, the handle output and
// the number of motion jobs.
TEST_F(GroupOnKernel, ChannelsRefuseFeedbackSlavesGroupsOfAnotherKindAndUnknownHandles)
{
    const std::uint32_t group = createGroup();
    // Acceptable as an axis in itself, so in the rows that use it unchanged the group handle is
    // what gets refused.
    const std::uint32_t coordinate = poweredAxis();
    std::uint32_t masterChannel = 0;
    ASSERT_EQ(0, createChannel("fc_createmasterchannel", poweredAxis(), group, masterChannel));
    const std::uint32_t feedback =
        kernel.facade.getHandleOfAxis(kernel.facade.createAxis(RefValueChain::Axes::FeedbackAxis)).getValue();
    // A logical encoder has no error-stop ramp for the channel's halt.
    const std::uint32_t encoder =
        kernel.facade.getHandleOfAxis(kernel.facade.createAxis(RefValueChain::Axes::LogicalEncoder)).getValue();
    struct Case {
        const char* external;
        std::uint32_t axis, group;
        std::int32_t result;
    };
    // The code tells which argument was at fault: a group handle of another kind gives 28 and an
    // unknown one 1, whereas an unknown axis gives 28. The feedback axis gets 60 as a slave and
    // the encoder 7.
    const Case cases[] = {
        {"fc_createslavechannel", feedback, group, 60},
        {"fc_createslavechannel", coordinate, masterChannel, 28},
        {"fc_createslavechannel", coordinate, group ^ 0x40u, 1},
        {"fc_createslavechannel", coordinate ^ 0x40u, group, 28},
        {"fc_createmasterchannel", coordinate, masterChannel, 28},
        {"fc_createmasterchannel", coordinate, group ^ 0x40u, 1},
        {"fc_createmasterchannel", coordinate ^ 0x40u, group, 28},
        {"fc_createslavechannel", coordinate, 0xFFFFFFFFu, 1},
        {"fc_createmasterchannel", 0, group, 28},
        {"fc_createslavechannel", encoder, group, 7},
    };
    // Counted after the accepted master channel, so the number need not be 0; a rise inside the
    // loop can only come from a refused creation.
    const std::int32_t jobs = kernel.facade.getNumberOfMotionJobs();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.external) + " " + std::to_string(c.result));
        std::uint32_t channel = 0;
        EXPECT_EQ(c.result, createChannel(c.external, c.axis, c.group, channel));
        EXPECT_EQ(UntouchedHandle, channel);
        EXPECT_EQ(jobs, kernel.facade.getNumberOfMotionJobs()) << "a refused channel makes no job";
    }
    // A feedback axis may still be followed as a master.
    std::uint32_t channel = 0;
    EXPECT_EQ(0, createChannel("fc_createmasterchannel", feedback, group, channel));
}

// Takes one group through its life: not startable, started, stopped by emergency, halted and
// reset. The same externals are repeated because their codes depend on the state the group is in
// at that moment.
TEST_F(GroupOnKernel, StartStopAndResetFollowTheGroupsActivity)
{
    const std::uint32_t group = createGroup();
    std::uint32_t masterChannel = 0;
    ASSERT_EQ(0, createChannel("fc_createmasterchannel", poweredAxis(), group, masterChannel));
    // With only a master channel the group has nothing to move, so the start gives 103 and the
    // state stays 0. The same call succeeds below once a slave channel exists.
    EXPECT_EQ(103, onGroup<tagfc_startmultiaxisgroup_struct>("fc_startmultiaxisgroup", group));
    EXPECT_EQ(std::make_pair(0, 0u), state(group));
    // An emergency stop needs an active group; on this idle one it answers 113.
    EXPECT_EQ(113, onGroup<tagfc_emergencystopmultiaxisgroup_struct>("fc_emergencystopmultiaxisgroup", group));

    std::uint32_t slaveChannel = 0;
    const std::uint32_t slave = poweredAxis();
    ASSERT_EQ(0, createChannel("fc_createslavechannel", slave, group, slaveChannel));
    ASSERT_EQ(0, onGroup<tagfc_startmultiaxisgroup_struct>("fc_startmultiaxisgroup", group));
    EXPECT_EQ(102, onGroup<tagfc_startmultiaxisgroup_struct>("fc_startmultiaxisgroup", group));
    {
        // The capture has to exist before the reset that writes the trace line, and the block ends
        // it before the kernel is cycled again.
        Util::Trace::Capture capture(6);
        EXPECT_EQ(102, onGroup<tagfc_resetmultiaxisgroup_struct>("fc_resetmultiaxisgroup", group));
        EXPECT_TRUE(capture.contains("Cannot reset active multi channel"));
    }
    // Gives the started group one cycle before it is stopped. The slave axis then has up to 10
    // cycles to reach ErrorStop.
    kernel.cycle();
    EXPECT_EQ(0, onGroup<tagfc_emergencystopmultiaxisgroup_struct>("fc_emergencystopmultiaxisgroup", group));
    kernel.cycleUntil([&] { return axis(slave).getCurrentStateEnum() == PlcState::ErrorStop; }, 10);
    tagfc_getaxiserror_struct error{slave, 0xFFu, 0, 0};
    wrapper.getaxiserror(&error);
    // The axis carries the group's reason: 114 for an emergency stop of the whole group, while
    // stopping a single slave channel leaves 15. The source is 31 in both cases.
    EXPECT_EQ(114u, error.errorId);
    EXPECT_EQ(31u, error.errorSource);

    // Halting is still accepted after the emergency stop. The group is then back in state 0, and
    // the reset that gave 102 while it was active gives 0.
    EXPECT_EQ(0, onGroup<tagfc_haltmultiaxisgroup_struct>("fc_haltmultiaxisgroup", group));
    EXPECT_EQ(std::make_pair(0, 0u), state(group));
    EXPECT_EQ(0, onGroup<tagfc_resetmultiaxisgroup_struct>("fc_resetmultiaxisgroup", group));
}

// Checks the channel before and after the start: first a code with zeroed values, then valid data
// that two relative shifts move and bad positions leave alone.
TEST_F(GroupOnKernel, TheMasterChannelIsInvalidUntilTheGroupRunsAndShiftsByRelativePositions)
{
    const std::uint32_t group = createGroup();
    std::uint32_t masterChannel = 0;
    std::uint32_t slaveChannel = 0;
    ASSERT_EQ(0, createChannel("fc_createmasterchannel", poweredAxis(), group, masterChannel));
    ASSERT_EQ(0, createChannel("fc_createslavechannel", poweredAxis(), group, slaveChannel));
    const auto before = masterValues(masterChannel);
    // Before the start the handle is of the right kind but has no data yet, so the code is 88 and
    // not 100, and the 7.0 seeds are replaced by zeros.
    EXPECT_EQ(88, before.result);
    EXPECT_EQ(0.0, before.position);
    EXPECT_EQ(0.0, before.velocity);
    EXPECT_EQ(0.0, before.acceleration);

    ASSERT_EQ(0, onGroup<tagfc_startmultiaxisgroup_struct>("fc_startmultiaxisgroup", group));
    kernel.cycle();
    const auto valid = masterValues(masterChannel);
    ASSERT_EQ(0, valid.result);
    tagfc_getismasterchanneldatavalid_struct flag{masterChannel, Untouched, 0};
    callExternal(wrapper, "fc_getismasterchanneldatavalid", flag);
    EXPECT_EQ(0, flag.result);
    EXPECT_EQ(1, flag.valid);
    // Relative shifts add up: 1.5 twice gives 3.0. No cycle runs between the reads, so the
    // position can differ from the first one only by the shifts.
    for (int i = 0; i < 2; ++i) {
        tagfc_setmasterchannelposition_struct shift{masterChannel, 1.5, 1, Untouched};
        callExternal(wrapper, "fc_setmasterchannelposition", shift);
        EXPECT_EQ(0, shift.result);
    }
    EXPECT_DOUBLE_EQ(valid.position + 3.0, masterValues(masterChannel).position);
    for (double bad : {Nan, Inf, -Inf}) {
        tagfc_setmasterchannelposition_struct shift{masterChannel, bad, 0, Untouched};
        callExternal(wrapper, "fc_setmasterchannelposition", shift);
        EXPECT_EQ(1, shift.result);
    }
    // The refused positions must not have disturbed the earlier shift, so the offset is still 3.0.
    EXPECT_DOUBLE_EQ(valid.position + 3.0, masterValues(masterChannel).position);
}

// Follows the whole path of a set point: master axis, master channel, PLC code in the event post,
// slave channel, slave axis. The two formulas give different results, so channels mixed up with
// one another would show.
TEST_F(GroupOnKernel, APlcCodeMovesTwoSlavesAfterTwoMasters)
{
    const std::uint32_t masters[2] = {poweredAxis(), poweredAxis()};
    const std::uint32_t slaves[2] = {poweredAxis(), poweredAxis()};
    const std::uint32_t group = createGroup();
    std::uint32_t masterChannels[2] = {};
    std::uint32_t slaveChannels[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(0, createChannel("fc_createmasterchannel", masters[i], group, masterChannels[i]));
        ASSERT_EQ(0, createChannel("fc_createslavechannel", slaves[i], group, slaveChannels[i]));
    }
    int refused = 0;
    int asked = 0;
    // The group's PLC code: slave 0 is the sum of the masters, slave 1 their difference.
    kernel.events().onPost = [&](void* parameter) {
        // The post passes an untyped pointer, so this cast is right only while the event posted is
        // the group's.
        auto& record = *static_cast<tagST_MultiAxisGroupEventParameters*>(parameter);
        // Only Prepare gets an answer in done. It then falls through to the next check and returns
        // there, because no movement is asked for yet.
        if (record.request == Cds::MultiAxisGroupPlcBypasserIf::Prepare) {
            record.done = 0;
        }
        if (record.request != Cds::MultiAxisGroupPlcBypasserIf::CalculateMovement) {
            return;
        }
        // Counted before the masters are checked, so a request that ends in a refusal is included.
        ++asked;
        const auto a = masterValues(masterChannels[0]);
        const auto b = masterValues(masterChannels[1]);
        // Without both masters there is nothing to add, so neither slave is set. The request
        // counts as refused, which makes the zero expected below prove that the masters were valid
        // each time.
        if (a.result != 0 || b.result != 0) {
            ++refused;
            return;
        }
        // The comparison adds 1 for a refusal and 0 otherwise, so refused counts calls and does
        // not sum up codes.
        refused += setSlave(slaveChannels[0], a.position + b.position, a.velocity + b.velocity,
                            a.acceleration + b.acceleration) != 0;
        refused += setSlave(slaveChannels[1], a.position - b.position, a.velocity - b.velocity,
                            a.acceleration - b.acceleration) != 0;
    };
    ASSERT_EQ(0, onGroup<tagfc_startmultiaxisgroup_struct>("fc_startmultiaxisgroup", group));
    kernel.cycle();
    // Started once the group has run a cycle, so the slaves follow from the masters' first
    // movement on. The target of 1.0e6 is far enough for both masters to be still at constant
    // velocity when the velocities are checked.
    axis(masters[0]).startJob(kernel.createAbsoluteJob(1.0e6, {100.0, 1000.0, 1000.0, 0.0}),
                              RefValueChain::Axis::BufferMode::Aborting, 0.0);
    axis(masters[1]).startJob(kernel.createAbsoluteJob(1.0e6, {30.0, 1000.0, 1000.0, 0.0}),
                              RefValueChain::Axis::BufferMode::Aborting, 0.0);
    // The condition is never true, so this simply runs all 300 cycles.
    kernel.cycleUntil([] { return false; }, 300);
    EXPECT_EQ(std::make_pair(0, 2u), state(group));
    // The cycle right after the start comes on top of the 300, so one request per cycle already
    // gives more than 300.
    EXPECT_GT(asked, 300);
    EXPECT_EQ(0, refused);
    // Masters and slaves are compared within the same cycle. At these velocities a slave lagging
    // by a single cycle would miss the tolerance of 1e-9 by far.
    for (int i = 0; i < 50; ++i) {
        kernel.cycle();
        const double a = axis(masters[0]).getCurrentPosition();
        const double b = axis(masters[1]).getCurrentPosition();
        ASSERT_NEAR(a + b, axis(slaves[0]).getCurrentPosition(), 1e-9);
        ASSERT_NEAR(a - b, axis(slaves[1]).getCurrentPosition(), 1e-9);
    }
    // The masters run at 100 and 30, so the sum is 130 and the difference 70.
    EXPECT_NEAR(130.0, axis(slaves[0]).getCurrentVelocity(), 1e-6);
    EXPECT_NEAR(70.0, axis(slaves[1]).getCurrentVelocity(), 1e-6);
    EXPECT_EQ(PlcState::SynchronizedMotion, axis(slaves[0]).getCurrentStateEnum());
    tagfc_getmovementvaluesofslavechannel_struct read{slaveChannels[1], Untouched, 0.0, 0.0, 0.0};
    callExternal(wrapper, "fc_getmovementvaluesofslavechannel", read);
    EXPECT_EQ(0, read.result);
    EXPECT_NEAR(axis(slaves[1]).getCurrentPosition(), read.position, 1e-9);

    // One slave stopped with error: its axis reports the group's code.
    EXPECT_EQ(0, onGroup<tagfc_triggererrorstoponslavechannel_struct>("fc_triggererrorstoponslavechannel",
                                                                       slaveChannels[0]));
    kernel.cycleUntil([&] { return axis(slaves[0]).getCurrentStateEnum() == PlcState::ErrorStop; }, 10);
    tagfc_getaxiserror_struct error{slaves[0], 0xFFu, 0, 0};
    wrapper.getaxiserror(&error);
    EXPECT_EQ(15u, error.errorId);
    EXPECT_EQ(31u, error.errorSource);
    EXPECT_EQ(0, onGroup<tagfc_haltmultiaxisgroup_struct>("fc_haltmultiaxisgroup", group));
    // The handler captures this test's locals by reference, while the kernel belongs to the
    // fixture and outlives them, so it is taken out before the body ends. The cycles that follow
    // run without PLC code, and the group is deleted after them.
    kernel.events().onPost = nullptr;
    kernel.cycleUntil([] { return false; }, 10);
    EXPECT_EQ(0, onGroup<tagfc_deletemultiaxisgroup_struct>("fc_deletemultiaxisgroup", group));
}

TEST_F(GroupOnKernel, HostileRecordsCreateNothingAndAnswerACode)
{
    // Set before the call, as gmock requires, and verified straight after it. Clearing it there
    // matters, because createGroup below would otherwise still run under the ban on creating
    // events.
    EXPECT_CALL(kernel.events(), IEventCreate(_, _)).Times(0);
    tagfc_createmultiaxisgroup_struct noIdentifier{nullptr, Untouched, UntouchedHandle};
    callExternal(wrapper, "fc_createmultiaxisgroup", noIdentifier);
    EXPECT_EQ(1, noIdentifier.result);
    EXPECT_EQ(UntouchedHandle, noIdentifier.groupHandle);
    ::testing::Mock::VerifyAndClearExpectations(&kernel.events());

    const std::uint32_t axisHandle = poweredAxis();
    const std::uint32_t group = createGroup();
    std::uint32_t slaveChannel = 0;
    ASSERT_EQ(0, createChannel("fc_createslavechannel", poweredAxis(), group, slaveChannel));
    // The smallest handle, the largest, and a real one that is neither a group nor a channel. Only
    // a non-zero answer is demanded, as the codes differ between externals.
    for (std::uint32_t handle : {0u, 0xFFFFFFFFu, axisHandle}) {
        SCOPED_TRACE(handle);
        EXPECT_NE(0, state(handle).first);
        EXPECT_NE(0, onGroup<tagfc_startmultiaxisgroup_struct>("fc_startmultiaxisgroup", handle));
        EXPECT_NE(0, onGroup<tagfc_deletemultiaxisgroup_struct>("fc_deletemultiaxisgroup", handle));
        EXPECT_NE(0, setSlave(handle, 1.0, 1.0, 1.0));
        EXPECT_NE(0, masterValues(handle).result);
    }
    ASSERT_EQ(0, onGroup<tagfc_startmultiaxisgroup_struct>("fc_startmultiaxisgroup", group));
    kernel.cycle();
    // The bad value sits in one field at a time with zeros beside it, so position, velocity and
    // acceleration each have to be checked on their own.
    for (double bad : {Nan, Inf, -Inf}) {
        EXPECT_EQ(107, setSlave(slaveChannel, bad, 0.0, 0.0));
        EXPECT_EQ(107, setSlave(slaveChannel, 0.0, bad, 0.0));
        EXPECT_EQ(107, setSlave(slaveChannel, 0.0, 0.0, bad));
    }
    // Runs a cycle after the refusals, so that a value which had got through would have reached
    // the channel before it is read.
    kernel.cycle();
    tagfc_getmovementvaluesofslavechannel_struct read{slaveChannel, Untouched, 7.0, 7.0, 7.0};
    callExternal(wrapper, "fc_getmovementvaluesofslavechannel", read);
    EXPECT_TRUE(std::isfinite(read.position));
}

} // namespace ZV_TEST_FILE_NAMESPACE
