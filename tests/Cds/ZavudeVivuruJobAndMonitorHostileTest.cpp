// The PLC's worst day for the job, axis setting, gear and custom job, diagnostic and
// monitor externals: records that name nothing, carry no output variable or hold values
// no job can take. Each call answers with its code and leaves jobs, axes, monitors and
// callback events as they were.

#include "Cds/ZavudeVivuruJobAndMonitorExternals.hpp"
#include "common/TestFileScope.hpp"

#include "fakes/FakeDeviceFacade.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"
#include "system/KernelUnderTest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::_;
using ::testing::NiceMock;
using Cds::ZavudeVivuruFunctionWrapper;
using W = ZavudeVivuruFunctionWrapper;
using PlcState = RefValueChain::Axis::PlcOpen::State;

// Marker preloaded into results and handle variables, so a call that writes nothing can be told
// from one that answers 0. Its top bit is clear, so it widens to the same positive 64-bit value
// whether the field holding it is signed or unsigned.
constexpr std::uint32_t Unwritten = 0x5A5A5A5Au;

// Duplicates show up through the second member of the set's insert result, which is false when the
// name or hash is already there. The order is checked on the row numbers while walking the table
// once.
TEST(JobAndMonitorExternals, EachNameAndHashIsListedOnceInTheTablesOrder)
{
    std::set<std::string> names;
    std::set<std::uint32_t> hashes;
    std::uint32_t previousRow = 0;
    for (const Cds::ZavudeVivuruWrapperExternal& e : Cds::ZavudeVivuruJobAndMonitorExternals) {
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
        EXPECT_TRUE(hashes.insert(e.signatureHash).second) << e.name;
        // Rows must rise strictly but may leave gaps, as the entry at index 2 sits on row 4. The
        // first entry is let through by the size of the set, because previousRow starts at 0 and a
        // first row of 0 would otherwise fail.
        EXPECT_TRUE(names.size() == 1 || e.row > previousRow) << e.name;
        previousRow = e.row;
    }
    // The set drops repeats, so this is the length of the table only as long as the insert checks
    // above hold. Adding or removing an external means changing this number.
    EXPECT_EQ(54u, names.size());
    const auto& startjob = Cds::ZavudeVivuruJobAndMonitorExternals[2];
    EXPECT_STREQ("fc_startjob", startjob.name);
    EXPECT_EQ(0x35604043u, startjob.signatureHash);
    EXPECT_EQ(4u, startjob.row);
}

// What a hostile call must leave as it was.
struct Snapshot {
    std::int32_t jobs;
    std::int32_t axes;
    PlcState::Type state;
    // Compared with exact equality, which suits a value that must not move at all. A NaN that
    // slipped into the position would also show, since NaN equals nothing, not even itself.
    double position;
    bool homed;
    std::uint32_t limitType;
    double monitorPosition;
    bool monitorConnected;

    // The defaulted comparison covers each member, so a field added here is checked in both
    // hostile tests without further code, provided snapshot() fills it.
    bool operator==(const Snapshot&) const = default;
};

// Holds one live axis, job and connected monitor next to a deleted axis and a swept job. The tests
// can therefore offer a handle that once was valid, or a valid one of the wrong kind, and still
// have live objects whose state would reveal a side effect.
class HostileJobRecords : public ::testing::Test {
protected:
    HostileJobRecords()
    {
        master.actualPhase = Sercos::Master::PhaseNumerical::Cp4;
        RefValueChain::AxisIf& a = kernel.createPoweredAxis();
        axis = kernel.facade.getHandleOfAxis(&a).getValue();
        RefValueChain::AxisIf& s = *kernel.facade.createAxis(RefValueChain::Axes::CoordinateAxis);
        // The number is read while the axis still exists. After deleteAxis the pointer must not be
        // used again, and only the number is kept as the stale handle.
        stale = kernel.facade.getHandleOfAxis(&s).getValue();
        kernel.facade.deleteAxis(&s);
        RefValueChain::MotionJobIf* j = kernel.createStopJob(RefValueChain::MotionJobType::Halt, 10.0, 100.0);
        job = kernel.facade.getHandleOfMotionJob(j).getValue();
        RefValueChain::MotionJobIf* gone = kernel.createStopJob(RefValueChain::MotionJobType::Halt, 10.0, 100.0);
        staleJob = kernel.facade.getHandleOfMotionJob(gone).getValue();
        // Marking alone does not make the handle stale: the job stays until the sweep of the next
        // cycle. The kernel.cycle() that follows is what removes it, so the two lines must stay in
        // this order.
        kernel.facade.markJobForDeletion(gone);
        kernel.cycle();
        monitorObject = kernel.facade.axisMovementMonitorCreate();
        monitor = kernel.facade.axisMovementMonitorGetHandle(monitorObject).getValue();
        // Connecting the monitor gives the snapshot a true connection flag and a followed
        // position. A disconnect or connect that was wrongly carried out would then change
        // something that is compared.
        kernel.facade.axisMovementMonitorConnectToMaster(monitor, axis);
    }

    // Reads through the kernel facade and not through the wrapper, so the calls being tested do
    // not report on themselves. The live axis must still resolve, because its pointer is
    // dereferenced without a check.
    Snapshot snapshot()
    {
        RefValueChain::AxisIf& a = *kernel.facade.getAxisByHandle(Util::Handle<RefValueChain::AxisIf>(axis));
        return Snapshot{kernel.facade.getNumberOfMotionJobs(),
                        kernel.facade.getNumberOfAxes(),
                        a.getCurrentStateEnum(),
                        a.getCurrentPosition(),
                        a.isHomed(),
                        static_cast<std::uint32_t>(a.getMovementLimitType()),
                        kernel.facade.axisMovementMonitorGetPosition(monitor),
                        kernel.facade.axisMovementMonitorIsConnected(monitor)};
    }

    SystemTest::KernelUnderTest kernel;
    NiceMock<Fakes::FakeDeviceFacade> devices;
    Fakes::FakeSercosMasterFacade master;
    // Built from references to the three members above it, so it has to be declared after them.
    // Members are constructed in declaration order and destroyed in reverse, which keeps the
    // references valid for the wrapper's whole life.
    ZavudeVivuruFunctionWrapper wrapper{kernel.facade, devices, master};
    // Raw numbers, as the PLC passes them in its records. They are 0 only until the constructor
    // body fills them.
    std::uint32_t axis = 0, stale = 0, job = 0, staleJob = 0, monitor = 0;
    RefValueChain::AxisMovementMonitor* monitorObject = nullptr;
};

TEST_F(HostileJobRecords, ANullOrAnEmptyRecordChangesNothing)
{
    // Set after the fixture is built and before the first external runs, so only the calls in the
    // loop are counted. Any event creation fails the test at the moment it happens.
    EXPECT_CALL(kernel.events(), IEventCreate(_, _)).Times(0);
    // Taken once for the whole table. Each external is compared with this first state, so a change
    // made by one entry cannot become the accepted starting point of the next.
    const Snapshot before = snapshot();
    for (const Cds::ZavudeVivuruWrapperExternal& e : Cds::ZavudeVivuruJobAndMonitorExternals) {
        SCOPED_TRACE(e.name);
        e.call(wrapper, nullptr);
        EXPECT_EQ(before, snapshot());
        // Every handle 0, every pointer null, every value 0: nothing is named, nothing can
        // be written, nothing is made.
        alignas(8) unsigned char record[256];
        // One raw buffer serves every record type in the table, so it must be at least as large as
        // the biggest of them, and its alignment has to suit their doubles and pointers. It is
        // cleared for each entry, so an external never sees what the previous one wrote.
        std::memset(record, 0, sizeof(record));
        e.call(wrapper, record);
        EXPECT_EQ(before, snapshot());
    }
}

// One hostile row: the record, filled by the row, and the code it must answer.
struct Row {
    // More than a label: the checking loop looks at the start of the name to decide whether the
    // handle variable may have been cleared. Renaming a phasing or superimposing row changes what
    // is checked.
    std::string name;
    std::function<std::int64_t(W&)> call;
    // A value of 0 or above must be matched exactly. A negative value means that any code but 0
    // will do, for rows where the code depends on which value was refused.
    std::int64_t result;
};

// Takes the record by value, lets the wrapper method fill that copy and returns one field of it.
// Anything else written into the record is lost; only writes through pointers the row put in, such
// as the handle variable, can be checked afterwards.
template <typename R, typename Field>
std::int64_t callRecord(void (W::*method)(R*) noexcept, W& w, R record, Field R::*result)
{
    // Overwrites whatever the row gave for this field. The rows fill it with 0, which would look
    // like success if the method returned without writing an answer.
    record.*result = static_cast<Field>(Unwritten);
    (w.*method)(&record);
    // Widened to 64 bits so that signed results and unsigned ones can be compared with the same
    // expected value in Row.
    return static_cast<std::int64_t>(record.*result);
}

// First collects all rows, then runs them in one loop with the same checks. Each row is meant to
// have a single thing wrong, with the other fields taken from values that are accepted elsewhere,
// so the expected code can be tied to that one field.
TEST_F(HostileJobRecords, StaleAndForeignHandlesBadEnumerationsAndNonNumbersAnswerTheirCodes)
{
    // A fixed seed repeats the same draws on each run with the same standard library, so a failing
    // row can be reproduced. The draws depend on their order, so inserting a row that draws shifts
    // the values of those after it.
    std::mt19937 seeded(34);
    std::uniform_int_distribution<int> pick(0, 2);
    const double nonNumbers[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity()};
    auto nonNumber = [&] { return nonNumbers[pick(seeded)]; };
    // Shared by all rows through references, so it must outlive the rows and be refilled before
    // each call. Rows that copy their other captures still name this one by reference, since a
    // copy inside the lambda would not be the variable checked later.
    std::uint32_t out = Unwritten;
    ZvCallbackEventIdentifier id{0, 0x2005u};
    // Only has to be non-null, so that the custom job rows are not refused for a missing event.
    // The row that tests the missing event passes nullptr instead.
    void* const event = reinterpret_cast<void*>(std::uintptr_t{0x1000});

    std::vector<Row> rows;
    // A local copy, because the lambdas below capture by value without this and could not reach
    // the fixture's member.
    const std::uint32_t jobHandle = job;
    // A deleted axis, a live job, a live monitor and a number that none of the fixture's objects
    // was given. The middle two show that a handle is refused for being of the wrong kind, even
    // though something exists behind it.
    for (std::uint32_t h : {stale, job, monitor, 0xE51D359Cu}) {
        const std::string s = std::to_string(h);
        rows.push_back({"startjob axis " + s, [=](W& w) { return callRecord(&W::startjob, w, tagfc_startjob_struct{h, jobHandle, 0, 0.0, 0}, &tagfc_startjob_struct::result); }, 28});
        rows.push_back({"getaxisstate " + s, [=](W& w) { return callRecord(&W::getaxisstate, w, tagfc_getaxisstate_struct{h, 0, 0}, &tagfc_getaxisstate_struct::result); }, 28});
        rows.push_back({"setaxisishomed " + s, [=](W& w) { return callRecord(&W::setaxisishomed, w, tagfc_setaxisishomed_struct{h, 1, 0}, &tagfc_setaxisishomed_struct::result); }, 28});
        rows.push_back({"startaxisreset " + s, [=](W& w) { return callRecord(&W::startaxisreset, w, tagfc_startaxisreset_struct{h, 0}, &tagfc_startaxisreset_struct::result); }, 28});
        rows.push_back({"axistriggerexternalerror " + s, [=](W& w) { return callRecord(&W::axistriggerexternalerror, w, tagfc_axistriggerexternalerror_struct{h, 5, 5, 0}, &tagfc_axistriggerexternalerror_struct::result); }, 28});
        rows.push_back({"setaxistypemodulo " + s, [=](W& w) { return callRecord(&W::setaxistypemodulo, w, tagfc_setaxistypemodulo_struct{h, 360.0, 0}, &tagfc_setaxistypemodulo_struct::result); }, 28});
        rows.push_back({"creategearjob master " + s, [=, &out](W& w) { return callRecord(&W::creategearjobwithdeceleration, w, tagfc_creategearjobwithdeceleration_struct{h, 1, 1, 10.0, 10.0, 0.0, 0, &out, 0}, &tagfc_creategearjobwithdeceleration_struct::result); }, 20});
        // The custom job creator answers 1 for an unknown master, where the gear creator above
        // answers 20. The other fields match the remaining custom rows, so the master handle is
        // what differs.
        rows.push_back({"createcustomjob master " + s, [=, &out, &id](W& w) { return callRecord(&W::createcustomjob, w, tagfc_createcustomjob_struct{h, 5, event, 0, &id, &out, 0}, &tagfc_createcustomjob_struct::result); }, 1});
        rows.push_back({"startsuperimposingjob axis " + s, [=](W& w) { return callRecord(&W::startsuperimposingjob, w, tagfc_startsuperimposingjob_struct{h, jobHandle, 0}, &tagfc_startsuperimposingjob_struct::result); }, 28});
        rows.push_back({"getaxiserror " + s, [=](W& w) { return callRecord(&W::getaxiserror, w, tagfc_getaxiserror_struct{h, 0, 0, 0}, &tagfc_getaxiserror_struct::result); }, 28});
        rows.push_back({"isdeviceconnected " + s, [=](W& w) { return callRecord(&W::isdeviceconnected, w, tagfc_isdeviceconnected_struct{h, 0, 0}, &tagfc_isdeviceconnected_struct::result); }, 28});
    }
    for (std::uint32_t h : {staleJob, axis, monitor}) {
        const std::string s = std::to_string(h);
        rows.push_back({"startjob job " + s, [=, this](W& w) { return callRecord(&W::startjob, w, tagfc_startjob_struct{axis, h, 0, 0.0, 0}, &tagfc_startjob_struct::result); }, 19});
        rows.push_back({"getjobstate " + s, [=](W& w) { return callRecord(&W::getjobstate, w, tagfc_getjobstate_struct{h, 0, 0}, &tagfc_getjobstate_struct::result); }, 19});
        rows.push_back({"markjobfordeletion " + s, [=](W& w) { return callRecord(&W::markjobfordeletion, w, tagfc_markjobfordeletion_struct{h, 0}, &tagfc_markjobfordeletion_struct::result); }, 19});
        // This record has no result field. The answer for an unknown job comes back in the error
        // id itself, so that is the field preloaded and compared.
        rows.push_back({"getjoberrorid " + s, [=](W& w) { return callRecord(&W::getjoberrorid, w, tagfc_getjoberrorid_struct{h, 0}, &tagfc_getjoberrorid_struct::jobErrorId); }, 1});
    }
    for (std::uint32_t h : {stale, axis, job}) {
        const std::string s = std::to_string(h);
        rows.push_back({"monitor getposition " + s, [=](W& w) { return callRecord(&W::axismovementmonitorgetposition, w, tagfc_axismovementmonitorgetposition_struct{h, 0, 1.0}, &tagfc_axismovementmonitorgetposition_struct::result); }, 28});
        rows.push_back({"monitor setposition " + s, [=](W& w) { return callRecord(&W::axismovementmonitorsetposition, w, tagfc_axismovementmonitorsetposition_struct{h, 1.0, 1, 0}, &tagfc_axismovementmonitorsetposition_struct::result); }, 28});
        rows.push_back({"monitor getresult " + s, [=](W& w) { return callRecord(&W::axismovementmonitorgetresult, w, tagfc_axismovementmonitorgetresult_struct{h, 0}, &tagfc_axismovementmonitorgetresult_struct::result); }, 28});
        rows.push_back({"monitor disconnect " + s, [=](W& w) { return callRecord(&W::axismovementmonitordisconnect, w, tagfc_axismovementmonitordisconnect_struct{h, 0}, &tagfc_axismovementmonitordisconnect_struct::result); }, 1});
        rows.push_back({"monitor delete " + s, [=](W& w) { return callRecord(&W::axismovementmonitordeletebyhandle, w, tagfc_axismovementmonitordeletebyhandle_struct{h, 0}, &tagfc_axismovementmonitordeletebyhandle_struct::result); }, 1});
        // Connecting the live monitor to the live axis would be a valid call, so the axis handle
        // is swapped for the job's. The row named after the axis therefore carries the job handle.
        rows.push_back({"monitor connect to " + s, [=, this](W& w) { return callRecord(&W::axismovementmonitorconnect, w, tagfc_axismovementmonitorconnect_struct{monitor, h == axis ? job : h, 0}, &tagfc_axismovementmonitorconnect_struct::result); }, 1});
    }
    // Enumerations out of range.
    rows.push_back({"startjob buffer mode", [this](W& w) { return callRecord(&W::startjob, w, tagfc_startjob_struct{axis, job, 0xFFFF, 0.0, 0}, &tagfc_startjob_struct::result); }, 11});
    // The first value past the accepted directions, 0 to 2.
    rows.push_back({"positioning direction", [&](W& w) { return callRecord(&W::createpositioningjob, w, tagfc_createpositioningjob_struct{0, 3, 1.0, 1.0, 1.0, 1.0, 0.0, &out, 0}, &tagfc_createpositioningjob_struct::result); }, 1});
    rows.push_back({"move velocity mode", [&](W& w) { return callRecord(&W::createmoveveljobwithdeceleration, w, tagfc_createmoveveljobwithdeceleration_struct{1.0, 1.0, 1.0, 0.0, 0x80000000u, &out, 0}, &tagfc_createmoveveljobwithdeceleration_struct::result); }, 1});
    // Uses the live axis as master, so the lookup that answers 20 in the rows above succeeds and
    // the mode of 3 is what gets refused.
    rows.push_back({"gear mode", [&, this](W& w) { return callRecord(&W::creategearjobwithdeceleration, w, tagfc_creategearjobwithdeceleration_struct{axis, 1, 1, 10.0, 10.0, 0.0, 3, &out, 0}, &tagfc_creategearjobwithdeceleration_struct::result); }, 1});
    rows.push_back({"custom state", [&](W& w) { return callRecord(&W::createcustomjob, w, tagfc_createcustomjob_struct{0, 8, event, 0, &id, &out, 0}, &tagfc_createcustomjob_struct::result); }, 1});
    rows.push_back({"custom mode", [&](W& w) { return callRecord(&W::createcustomjob, w, tagfc_createcustomjob_struct{0, 5, event, 3, &id, &out, 0}, &tagfc_createcustomjob_struct::result); }, 1});
    // 183 is the first refused code and 39 in the next row the first refused source. Each row
    // keeps the other value at 0 so that only one bound is crossed.
    rows.push_back({"external error code", [this](W& w) { return callRecord(&W::axistriggerexternalerror, w, tagfc_axistriggerexternalerror_struct{axis, 183, 0, 0}, &tagfc_axistriggerexternalerror_struct::result); }, 1});
    rows.push_back({"external error source", [this](W& w) { return callRecord(&W::axistriggerexternalerror, w, tagfc_axistriggerexternalerror_struct{axis, 0, 39, 0}, &tagfc_axistriggerexternalerror_struct::result); }, 1});
    // Null output variables.
    rows.push_back({"positioning no variable", [](W& w) { return callRecord(&W::createpositioningjob, w, tagfc_createpositioningjob_struct{0, 0, 1.0, 1.0, 1.0, 1.0, 0.0, nullptr, 0}, &tagfc_createpositioningjob_struct::result); }, 1});
    rows.push_back({"torque no variable", [](W& w) { return callRecord(&W::createtorquecontroljob, w, tagfc_createtorquecontroljob_struct{1.0, 1.0, nullptr, 0}, &tagfc_createtorquecontroljob_struct::result); }, 1});
    rows.push_back({"halt no variable", [](W& w) { return callRecord(&W::createhaltjob, w, tagfc_createhaltjob_struct{1.0, 1.0, nullptr, 0}, &tagfc_createhaltjob_struct::result); }, 1});
    rows.push_back({"stop no variable", [](W& w) { return callRecord(&W::createstopjob, w, tagfc_createstopjob_struct{1.0, 1.0, nullptr, 0}, &tagfc_createstopjob_struct::result); }, 1});
    rows.push_back({"additive no variable", [](W& w) { return callRecord(&W::createadditivejob, w, tagfc_createadditivejob_struct{1.0, 1.0, 1.0, 1.0, 0.0, nullptr, 0}, &tagfc_createadditivejob_struct::result); }, 1});
    rows.push_back({"custom no event", [&](W& w) { return callRecord(&W::createcustomjob, w, tagfc_createcustomjob_struct{0, 5, nullptr, 0, &id, &out, 0}, &tagfc_createcustomjob_struct::result); }, 1});
    rows.push_back({"callback event no identifier", [](W& w) { return callRecord(&W::createcallbackeventandid, w, tagfc_createcallbackeventandid_struct{nullptr, 0, 0}, &tagfc_createcallbackeventandid_struct::result); }, 1});
    rows.push_back({"phasing no variable", [](W& w) { return callRecord(&W::createphasingjob, w, tagfc_createphasingjob_struct{1.0, 1.0, 1.0, 1.0, 0.0, nullptr, 0}, &tagfc_createphasingjob_struct::result); }, 1});
    rows.push_back({"monitor no variable", [](W& w) { return callRecord(&W::axismovementmonitorcreate, w, tagfc_axismovementmonitorcreate_struct{nullptr, 0}, &tagfc_axismovementmonitorcreate_struct::result); }, 1});
    // Values no job or range can take, drawn by the seeded generator.
    for (int field = 0; field < 4; ++field) {
        const std::string f = std::to_string(field);
        // Puts one drawn non-number into the chosen place and leaves the other three usable. With
        // index 2 the result is 100, 1000, the non-number and 0, which the positioning row passes
        // as velocity, acceleration, deceleration and jerk.
        auto with = [&, field](double a, double b, double c, double d, int index) {
            double values[4] = {a, b, c, d};
            values[index] = nonNumber();
            (void)field;
            return std::array<double, 4>{values[0], values[1], values[2], values[3]};
        };
        // Drawn while the rows are built, so the four creators of one round get the same value.
        // The rows copy the array because it ends with the round.
        const auto p = with(100.0, 1000.0, 1000.0, 0.0, field);
        rows.push_back({"positioning LREAL " + f, [&, p](W& w) { return callRecord(&W::createpositioningjob, w, tagfc_createpositioningjob_struct{0, 0, 1.0, p[0], p[1], p[2], p[3], &out, 0}, &tagfc_createpositioningjob_struct::result); }, -1});
        rows.push_back({"additive LREAL " + f, [&, p](W& w) { return callRecord(&W::createadditivejob, w, tagfc_createadditivejob_struct{1.0, p[0], p[1], p[2], p[3], &out, 0}, &tagfc_createadditivejob_struct::result); }, -1});
        rows.push_back({"phasing LREAL " + f, [&, p](W& w) { return callRecord(&W::createphasingjob, w, tagfc_createphasingjob_struct{1.0, p[0], p[1], p[2], p[3], &out, 0}, &tagfc_createphasingjob_struct::result); }, -1});
        rows.push_back({"superimposing LREAL " + f, [&, p](W& w) { return callRecord(&W::createsuperimposingjob, w, tagfc_createsuperimposingjob_struct{1.0, p[0], p[1], p[2], p[3], &out, 0}, &tagfc_createsuperimposingjob_struct::result); }, -1});
    }
    // Unlike the rows of the loop above, this one and the three after it draw when they are
    // called, so their values come after all draws made while building.
    rows.push_back({"positioning target", [&](W& w) { return callRecord(&W::createpositioningjob, w, tagfc_createpositioningjob_struct{0, 0, nonNumber(), 1.0, 1.0, 1.0, 0.0, &out, 0}, &tagfc_createpositioningjob_struct::result); }, -1});
    rows.push_back({"modulo period", [&, this](W& w) { return callRecord(&W::setaxistypemodulo, w, tagfc_setaxistypemodulo_struct{axis, nonNumber(), 0}, &tagfc_setaxistypemodulo_struct::result); }, -1});
    rows.push_back({"limits", [&, this](W& w) { return callRecord(&W::setaxistypelinearwithlimits, w, tagfc_setaxistypelinearwithlimits_struct{axis, nonNumber(), 1.0, 0}, &tagfc_setaxistypelinearwithlimits_struct::result); }, -1});
    rows.push_back({"monitor setposition", [&, this](W& w) { return callRecord(&W::axismovementmonitorsetposition, w, tagfc_axismovementmonitorsetposition_struct{monitor, nonNumber(), 0, 0}, &tagfc_axismovementmonitorsetposition_struct::result); }, -1});

    EXPECT_CALL(kernel.events(), IEventCreate(_, _)).Times(0);
    const Snapshot before = snapshot();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Refilled for each row, so a handle written by one call cannot be blamed on the next.
        out = Unwritten;
        const std::int64_t result = row.call(wrapper);
        if (row.result < 0) {
            EXPECT_NE(0, result);
        } else {
            EXPECT_EQ(row.result, result);
        }
        // Needed beside the check for any code but 0, which an unwritten result would pass because
        // the marker is not 0 either.
        EXPECT_NE(static_cast<std::int64_t>(Unwritten), result);
        // The phasing and superimposing creators clear the variable before they create.
        if (row.name.rfind("phasing", 0) == 0 || row.name.rfind("superimposing", 0) == 0) {
            EXPECT_TRUE(out == 0 || out == Unwritten);
        } else {
            EXPECT_EQ(Unwritten, out);
        }
        // The identifier is not refilled between rows, so an event id written by any call would
        // stay visible from that row on.
        EXPECT_EQ(0u, id.eventId);
        EXPECT_EQ(before, snapshot());
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
