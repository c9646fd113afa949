// The kernel facade driver's PLC calls of the job, callback event and custom job, group and
// channel, homing and cam externals, each with records of its own: valid ones built from the
// handles the PLC holds, and hostile ones (a null output pointer or table, stale and foreign
// handles, handles of another kind, enumerations and counts out of range, values that are no
// numbers). Whatever the record, the external writes a result, refuses what it must with its
// code, and a refusal leaves the jobs, the multi-axis elements and the axes' states as they
// were; the calculation slot of the cam evaluations is free after each of them.

#include "RefValueChain/KernelFacadeDriverExternals.hpp"

#include "common/FilledRecords.hpp"

#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Cam/CamInAlgorithmAbstract.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/MultiAxis/MasterChannel.hpp"
#include "RefValueChain/MultiAxis/MultiAxisGroup.hpp"
#include "RefValueChain/MultiAxis/SlaveChannel.hpp"
#include "Cds/ZavudeVivuruAxisExternals.hpp"
#include "Cds/ZavudeVivuruGroupHomingAndCamExternals.hpp"
#include "Util/HandleManagerIf.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

namespace KernelDriver {

namespace {

// Bounds of what the PLC holds through these externals: the pool has 320 job slots.
constexpr std::size_t JobsThroughExternals = 80;
// With six events open, a roll of 0 to 2 in externalCallbackEventOrCustomJob no longer creates
// one. It falls through to the branch that closes an event, so the list can shrink again instead
// of growing without end.
constexpr std::size_t CallbackEventsThroughExternals = 6;
// Once two groups are held, a roll of 0 or 1 in externalGroup skips the creation and lands in the
// delete cases of its switch, which is how a full list gets room again.
constexpr std::size_t GroupsThroughExternals = 2;
// What no external leaves in its result or output fields.
constexpr std::uint32_t UnwrittenResult = 0x5EED5EEDu;
// Loaded into handle variables and handle fields before a call. If it is still there afterwards,
// the external wrote nothing, which a preset of 0 could not show because some externals clear
// their output. The custom job calls also use it as the handle of an event the runtime does not
// know.
constexpr std::uint32_t UntouchedHandle = 0xE51D359Cu;
// Deliberately not 0.0: some externals must zero their outputs on failure and others must leave
// them alone, and 7.0 tells the two apart. A failed read that still shows 7.0 was not cleared, and
// a failed evaluation that shows 0.0 was written to.
constexpr double UntouchedValue = 7.0;

constexpr std::uint32_t ComponentOfEvents = 0x2005u;

// The records declare their result fields with types of their own, so the value is brought to one
// unsigned type before it is compared. UnwrittenResult lies below 0x80000000 and therefore
// survives a round trip through a signed 32-bit field unchanged.
template <typename Record>
std::uint32_t resultOf(const Record& record)
{
    return static_cast<std::uint32_t>(record.result);
}

// Must run on the record before it goes to the external. The records start with a result of 0,
// which externalOutcome would read as success, so an external that never wrote its result would
// otherwise pass as one that accepted the record.
template <typename Record>
void markUnwritten(Record& record)
{
    record.result = static_cast<decltype(record.result)>(UnwrittenResult);
}

// False as soon as one value is a NaN or an infinity; an empty list counts as finite. Callers use
// it both to predict a refusal from the inputs and to check the numbers an external hands back.
bool allFinite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double value) { return std::isfinite(value); });
}

// Puts a space in front of each value, so the text can be appended directly to a name or another
// description. The stream keeps its default of six significant digits: 123.456789 appears as
// 123.457, which means a logged value is not always the exact one that was passed.
std::string describe(std::initializer_list<double> values)
{
    std::ostringstream text;
    for (const double value : values) {
        text << ' ' << value;
    }
    return text.str();
}

// Only the position and the law vary between the points the driver builds; the shift and the
// portion stay at 0.5 and 1.0. A refusal of a cam can therefore be traced to its count, its laws,
// its coordinates or the fields around the table.
ZvCamPoint camPointOf(double x, double y, std::uint32_t law)
{
    ZvCamPoint point{};
    point.x = x;
    point.y = y;
    point.camLaw = law;
    point.inflexionPointShift = 0.5;
    point.curvedPortion = 1.0;
    return point;
}

} // namespace

// What a refused call must leave as it was. The states are stored in the order of axes_, so entry
// i belongs to axes_[i]; externalOutcome relies on that when it names the axis whose state
// changed.
struct KernelFacadeDriver::Snapshot {
    std::int32_t jobs = 0;
    std::size_t elements = 0;
    std::vector<std::uint32_t> axisStates;
};

// Expects each handle in axes_ to name a live axis, because the looked-up axis is used without a
// check. The multi-axis elements are counted by walking their handle manager from begin to end, so
// groups and channels are both in the number.
KernelFacadeDriver::Snapshot KernelFacadeDriver::snapshot()
{
    Snapshot state;
    // Beside other PLC tasks the counts can change between two snapshots for reasons that have
    // nothing to do with the call under test. The empty state is returned then, and the
    // comparisons that use snapshots are skipped under the same flag.
    if (concurrent_) {
        return state;
    }
    // The scope lasts until the function returns, so the job count, the element count and the axis
    // states are all read within one PLC call and belong together.
    const RefValueChain::RefValueChainFacade::PlcCall scope(facade_);
    state.jobs = facade_.getNumberOfMotionJobs();
    Util::HandleManagerIf<RefValueChain::MultiAxisElement>& elements = *facade_.getMultiAxisElementHandleManager();
    state.elements = static_cast<std::size_t>(std::distance(elements.begin(), elements.end()));
    for (const std::uint32_t handle : axes_) {
        state.axisStates.push_back(
            facade_.getAxisByHandle(Util::Handle<RefValueChain::AxisIf>(handle))->getCurrentStateEnum());
    }
    return state;
}

// The expectation is either an exact code or one of two markers: a value of 0 or more must be
// matched exactly, SomeRefusal accepts whatever is not 0, and AnyResult demands nothing. Both
// markers have to stay negative, or they would be compared as codes, and the 64-bit type leaves
// room for them beside the full range of unsigned results. The return value says only whether the
// external answered 0, not whether the expectation was met, so with 19 expected and 0 received a
// failure is reported and true is returned.
bool KernelFacadeDriver::externalOutcome(const std::string& what, std::uint32_t result, std::int64_t expected,
                                         const Snapshot& before)
{
    externalResult(what, static_cast<std::int32_t>(result));
    // With the marker still in the result there is no answer to judge, so the code and state
    // checks are skipped. The caller gets false and goes on as after a refusal, including its
    // checks of the output fields.
    if (result == UnwrittenResult) {
        failure(what + " wrote no result");
        return false;
    }
    if (expected == SomeRefusal && result == 0) {
        failure(what + " took a record it must refuse");
    } else if (expected >= 0 && result != expected) {
        failure(what + " gave " + std::to_string(result) + ", not " + std::to_string(expected));
    }
    // Only a refusal is held against the earlier state, since an accepted call may well create a
    // job or move an axis. If the snapshot before counted 12 jobs and the call answered 27, a
    // count of 13 afterwards is reported as a failure.
    if (result != 0 && !concurrent_) {
        const Snapshot after = snapshot();
        if (after.jobs != before.jobs) {
            failure(what + " was refused with " + std::to_string(result) + " but the jobs went from " +
                    std::to_string(before.jobs) + " to " + std::to_string(after.jobs));
        }
        if (after.elements != before.elements) {
            failure(what + " was refused with " + std::to_string(result) + " but the multi-axis elements went from " +
                    std::to_string(before.elements) + " to " + std::to_string(after.elements));
        }
        // An axis that the refused value put in error stops with it: that is its error
        // reaction, any other change is not.
        for (std::size_t i = 0; i < before.axisStates.size() && i < after.axisStates.size(); ++i) {
            if (after.axisStates[i] != before.axisStates[i] &&
                after.axisStates[i] != RefValueChain::Axis::PlcOpen::State::ErrorStop) {
                failure(what + " was refused with " + std::to_string(result) + " but changed the state of axis " +
                        std::to_string(axes_[i]) + " from " + std::to_string(before.axisStates[i]) + " to " +
                        std::to_string(after.axisStates[i]));
            }
        }
    }
    return result == 0;
}

// A null pointer and a Util::Exception from the lookup both mean that the handle names no axis; an
// exception of another type passes through. The answer describes the moment of the lookup, so
// callers ask close to the call whose result they predict.
bool KernelFacadeDriver::axisIsLive(std::uint32_t handle)
{
    const RefValueChain::RefValueChainFacade::PlcCall scope(facade_);
    try {
        return facade_.getAxisByHandle(Util::Handle<RefValueChain::AxisIf>(handle)) != nullptr;
    } catch (const Util::Exception&) {
        return false;
    }
}

// Gives the job's type as a number, or -1 when the handle names no job. Callers use the same value
// as a test for life, with 0 or more meaning a live job, so it depends on no job type having a
// negative number.
std::int32_t KernelFacadeDriver::jobTypeOf(std::uint32_t handle)
{
    const RefValueChain::RefValueChainFacade::PlcCall scope(facade_);
    try {
        return static_cast<std::int32_t>(
            facade_.getMotionJobByHandle(Util::Handle<RefValueChain::MotionJobIf>(handle))->getMotionJobType());
    } catch (const Util::Exception&) {
        return -1;
    }
}

// Sorts a handle by the class of the object behind it: 0 for no element, 1 for a group, 2 for a
// master channel, 3 for a slave channel and 4 for another element. The group and channel calls
// build their expected codes on these numbers, so a change here has to be carried into
// externalGroup and externalChannel.
int KernelFacadeDriver::elementKindOf(std::uint32_t handle)
{
    const RefValueChain::RefValueChainFacade::PlcCall scope(facade_);
    // A failed lookup and a null element both end as 0, because the externals are expected to
    // treat the two alike and answer the common code 1 for them.
    try {
        RefValueChain::MultiAxisElement* const element =
            facade_.convertHandleToPointer(Util::Handle<RefValueChain::MultiAxisElement>(handle));
        if (element == nullptr) {
            return 0;
        }
        if (dynamic_cast<RefValueChain::MultiAxisGroup*>(element) != nullptr) {
            return 1;
        }
        if (dynamic_cast<RefValueChain::MasterChannel*>(element) != nullptr) {
            return 2;
        }
        return dynamic_cast<RefValueChain::SlaveChannel*>(element) != nullptr ? 3 : 4;
    } catch (const Util::Exception&) {
        return 0;
    }
}

// The kernel lends its one calculation slot once more: free unless a call kept it.
bool KernelFacadeDriver::calculationSlotIsFree()
{
    // A small cam of three points from 0 to 2 and back to zero, with neutral scalings and no
    // offsets. The probe needs parameters the kernel accepts, since a refusal of the parameters by
    // exception would be reported as an occupied slot.
    const RefValueChain::BasicCamParameters cam(3, nullptr, 0, 1.0, 1.0, 0.0, 0.0);
    // The array has 33 entries although only three are given here; the others are left at their
    // defaults.
    RefValueChain::CamPoint points[33] = {{0.0, 0.0}, {1.0, 1.0}, {2.0, 0.0}};
    RefValueChain::CamInParametersSegmented parameters(cam, points, RefValueChain::MotionStartModes(0, 0),
                                                       RefValueChain::MotionAlgorithmMovementParameters(1, 0, 0, 0, 0));
    const RefValueChain::RefValueChainFacade::PlcCall scope(facade_);
    try {
        // The probe gives the algorithm back before it answers. If it kept the slot, the next
        // probe or the next cam evaluation would find it taken, and the driver would blame an
        // external for what its own check had done.
        RefValueChain::CamInAlgorithmAbstract* const algorithm = facade_.createCamInCalulationAlgorithm(parameters);
        facade_.deleteCamInCalulationAlgorithm(algorithm);
        return algorithm != nullptr;
    } catch (const Util::Exception&) {
        return false;
    }
}

// Runs one creator from start to finish: it supplies the handle variable, marks the result, calls,
// judges the answer and enters a new job in jobs_. Nothing is returned, so callers recognise a
// creation by the growth of jobs_. Afterwards the record's jobHandle still points to the local
// variable of this function; callers may read the record's other fields but must not follow that
// pointer.
template <typename Record>
void KernelFacadeDriver::createJobThrough(const char* name, std::uint32_t hash, Record& record, bool nullOutput,
                                          std::int64_t expected, const std::string& text)
{
    std::uint32_t handle = UntouchedHandle;
    // Overwrites whatever the caller left in the field, which is why the creators' records can be
    // set up with a null pointer there.
    record.jobHandle = nullOutput ? nullptr : &handle;
    markUnwritten(record);
    const Snapshot before = snapshot();
    externals_->call(name, hash, &record);
    const std::string what = std::string(name) + text + (nullOutput ? " with no handle variable" : "");
    // A missing handle variable turns AnyResult into SomeRefusal but leaves an exact code alone.
    // The gear job depends on this: a zero denominator must answer 27 even when the handle
    // variable is missing too.
    if (!externalOutcome(what, resultOf(record), nullOutput && expected == AnyResult ? SomeRefusal : expected,
                         before)) {
        // The phasing and superimposing creators clear the handle variable before anything
        // else; the others leave it as it was.
        const bool clears =
            std::string(name) == "fc_createphasingjob" || std::string(name) == "fc_createsuperimposingjob";
        if (handle != UntouchedHandle && !(clears && handle == 0)) {
            failure(what + " was refused but wrote the handle variable");
        }
        return;
    }
    // Exactly one more job must exist after an answer of 0. Neither an unchanged count nor two new
    // jobs would match before.jobs + 1; in concurrent runs other tasks create jobs as well, so the
    // count proves nothing there.
    if (!concurrent_ && snapshot().jobs != before.jobs + 1) {
        failure(what + " answered 0 without creating one job");
    }
    // The handle is kept even when the count above was wrong, so that the job stays reachable for
    // later starts, reads and deletions.
    jobs_.push_back(handle);
    remember("  created job " + std::to_string(handle));
}

// ---------------------------------------------------------------------------------------
// Jobs: the creators, start, reads and marking

void KernelFacadeDriver::externalJob()
{
    // The flag widens the draws below: enumerations may leave their range and valueFor may give
    // values outside its two bounds. It does not promise a bad record, so expectations are built
    // from the values actually drawn and not from the flag.
    const bool hostile = chance(30);
    // The 14 rolls are not spread evenly over the calls: 0 to 6 each create one sort of job, 7 and
    // 8 both start a job, 9 starts a superimposing or phasing job, 10 reads, 11 provokes a refusal
    // in the preparation, and 12 and 13 mark a job for deletion.
    const std::uint32_t kind = below(14);
    // The rolls that create jobs turn into a deletion once 80 are held. Roll 11 can create two
    // jobs in one go, so starting from 79 the list may reach 81; the pool of 320 leaves ample room
    // for that.
    if ((kind < 7 || kind == 11) && jobs_.size() >= JobsThroughExternals) {
        markJob();
        return;
    }
    const bool nullOutput = chance(4);
    const double acceleration = valueFor(hostile, 50.0, 20000.0);
    const double deceleration = valueFor(hostile, 50.0, 20000.0);
    // Zero is drawn on its own, since it lies outside the range of 1e3 to 1e7 and would otherwise
    // hardly come up. It appears in ordinary records as well as hostile ones.
    const double jerk = chance(40) ? 0.0 : valueFor(hostile, 1e3, 1e7);
    const double velocity = valueFor(hostile, 1.0, 400.0);
    const std::string limits = describe({velocity, acceleration, deceleration, jerk});
    // Remembered so that the end of the function can tell whether this call created a job. The
    // deletion cases make the list shorter and the reads leave it alone, so only a creation makes
    // it longer than this.
    const std::size_t jobsBefore = jobs_.size();

    switch (kind) {
    case 0: {
        // A hostile draw gives 0 to 4 and an ordinary one 0 to 2. Directions 3 and 4 must be
        // refused; for the rest the kernel may still turn down the other values, so nothing is
        // demanded.
        const std::uint32_t direction = hostile ? below(5) : below(3);
        tagfc_createpositioningjob_struct r{};
        r.relative = static_cast<ZvIecBool>(chance(50) ? 1 : 0);
        r.direction = direction;
        r.position = valueFor(hostile, -500.0, 500.0);
        r.velocity = velocity;
        r.acceleration = acceleration;
        r.deceleration = deceleration;
        r.jerk = jerk;
        createJobThrough("fc_createpositioningjob", 0xa530db76, r, nullOutput,
                         direction >= 3 ? SomeRefusal : AnyResult,
                         " direction " + std::to_string(direction) + describe({r.position}) + limits);
        break;
    }
    case 1: {
        // Ordinary records use modes 0 and 1. Mode 2 comes up only in hostile ones and may be
        // answered either way, while 3 and 4 must be refused.
        const std::uint32_t mode = hostile ? below(5) : below(2);
        tagfc_createmoveveljobwithdeceleration_struct r{};
        r.velocity = valueFor(hostile, -300.0, 300.0);
        r.acceleration = acceleration;
        r.deceleration = deceleration;
        r.jerk = jerk;
        r.operationMode = mode;
        createJobThrough("fc_createmoveveljobwithdeceleration", 0xc53d8e2a, r, nullOutput,
                         mode >= 3 ? SomeRefusal : AnyResult,
                         " mode " + std::to_string(mode) + describe({r.velocity}) + limits);
        break;
    }
    case 2: {
        tagfc_createtorquecontroljob_struct r{};
        r.torque = valueFor(hostile, -20.0, 20.0);
        r.torqueRamp = valueFor(hostile, 0.0, 1000.0);
        createJobThrough("fc_createtorquecontroljob", 0x2358cd60, r, nullOutput, AnyResult,
                         describe({r.torque, r.torqueRamp}));
        break;
    }
    case 3: {
        // Halt and stop take the same fields in the same order. The null pointer in the braces is
        // only there until createJobThrough puts the address of its handle variable, or null
        // again, in its place.
        if (chance(50)) {
            tagfc_createhaltjob_struct r{deceleration, jerk, nullptr, 0};
            createJobThrough("fc_createhaltjob", 0x57125da6, r, nullOutput, AnyResult, describe({deceleration, jerk}));
        } else {
            tagfc_createstopjob_struct r{deceleration, jerk, nullptr, 0};
            createJobThrough("fc_createstopjob", 0xe35c549c, r, nullOutput, AnyResult, describe({deceleration, jerk}));
        }
        break;
    }
    case 4: {
        const std::uint32_t master = pickAxisHandle();
        // A denominator of 0 appears only in hostile records; otherwise it is 1 to 4. Zero
        // outranks the other errors of this record when the expected code is chosen.
        const std::uint16_t denominator = hostile && chance(30) ? 0 : static_cast<std::uint16_t>(1 + below(4));
        const std::uint32_t mode = hostile ? below(5) : below(3);
        tagfc_creategearjobwithdeceleration_struct r{};
        r.masterAxisHandle = master;
        // The ordinary numerator runs from -3 to 3, zero included. The cast to 16 bits keeps this
        // right even if the subtraction wraps in unsigned arithmetic: 0 - 3 is then 0xFFFFFFFD,
        // whose low 16 bits 0xFFFD are -3 again.
        r.ratioNumerator = static_cast<std::int16_t>(hostile ? static_cast<std::int16_t>(random_()) : below(7) - 3);
        r.ratioDenominator = denominator;
        r.acceleration = acceleration;
        r.deceleration = deceleration;
        r.jerk = hostile && chance(30) ? hostileValue() : 0.0;
        r.operationMode = mode;
        // The denominator first, then the handle variable and the mode, then the master.
        const std::int64_t expected = denominator == 0 ? 27
                                      : nullOutput     ? 1
                                      : mode >= 3      ? 1
                                      : !axisIsLive(master) ? 20
                                                            : AnyResult;
        // This creator is held to exact codes in a fixed order. A record with denominator 0, mode
        // 4 and no handle variable must answer 27; with denominator 1 the same record must answer
        // 1, and only when these fields are all in order does an unknown master give 20.
        createJobThrough("fc_creategearjobwithdeceleration", 0x45ed4d70, r, nullOutput, expected,
                         " master " + std::to_string(master) + " ratio " + std::to_string(r.ratioNumerator) + "/" +
                             std::to_string(denominator) + " mode " + std::to_string(mode) + describe({r.jerk}));
        break;
    }
    case 5: {
        tagfc_createadditivejob_struct r{};
        r.distance = valueFor(hostile, -300.0, 300.0);
        r.velocity = velocity;
        r.acceleration = acceleration;
        r.deceleration = deceleration;
        r.jerk = jerk;
        createJobThrough("fc_createadditivejob", 0xb4b1bb85, r, nullOutput, AnyResult,
                         describe({r.distance}) + limits);
        break;
    }
    case 6: {
        // The two creators share their field order, so one set of values serves both. They are
        // also the two that createJobThrough recognises by name as clearing the handle variable on
        // a refusal; a change to either name has to be made there too.
        const double shift = valueFor(hostile, -100.0, 100.0);
        if (chance(50)) {
            tagfc_createphasingjob_struct r{shift, velocity, acceleration, deceleration, jerk, nullptr, 0};
            createJobThrough("fc_createphasingjob", 0x512b0e87, r, nullOutput, AnyResult, describe({shift}) + limits);
        } else {
            tagfc_createsuperimposingjob_struct r{shift, velocity, acceleration, deceleration, jerk, nullptr, 0};
            createJobThrough("fc_createsuperimposingjob", 0x74f3e1ea, r, nullOutput, AnyResult,
                             describe({shift}) + limits);
        }
        break;
    }
    case 7:
    case 8: {
        const std::uint32_t jobHandle = pickJobHandle();
        const std::uint32_t axisHandle = pickAxisHandle();
        // Modes 0 to 7 are the known ones. The other draw starts at 8 and ends at 8 + 0xFFEF =
        // 0xFFF7, which still fits in 16 bits, so the cast cannot wrap a mode that should be
        // refused back into the valid range.
        const std::uint16_t mode = static_cast<std::uint16_t>(chance(90) ? below(8) : 8 + below(0xFFF0));
        // Both lookups happen before the call because the start may change what lives. A dead axis
        // must answer 28 even beside other tasks, whereas the fate of the job is not predicted
        // there, since another task may delete it between the lookup and the start.
        const bool axisLive = axisIsLive(axisHandle);
        const bool jobLive = jobTypeOf(jobHandle) >= 0;
        // The axis is looked up first, then the job, then the mode.
        const std::int64_t expected = !axisLive                ? 28
                                      : concurrent_            ? AnyResult
                                      : !jobLive               ? 19
                                      : mode >= 8              ? 11
                                                               : AnyResult;
        tagfc_startjob_struct r{axisHandle, jobHandle, mode, valueFor(hostile, -100.0, 100.0), 0};
        markUnwritten(r);
        // Taken directly before the call and after the lookups, so the difference to the later
        // snapshot covers the start alone.
        const Snapshot before = snapshot();
        externals_->call("fc_startjob", 0x35604043, &r);
        externalOutcome("fc_startjob job " + std::to_string(jobHandle) + " on axis " + std::to_string(axisHandle) +
                            " mode " + std::to_string(mode) + describe({r.startArgument}),
                        resultOf(r), expected, before);
        break;
    }
    case 9: {
        const std::uint32_t jobHandle = pickJobHandle();
        const std::uint32_t axisHandle = pickAxisHandle();
        // The condition spans both tests: a dead axis, or outside concurrent runs a dead job,
        // calls for a refusal. The code itself is left open, unlike for fc_startjob, because two
        // different externals share this expectation.
        const std::int64_t expected =
            !axisIsLive(axisHandle) || (!concurrent_ && jobTypeOf(jobHandle) < 0) ? SomeRefusal : AnyResult;
        const Snapshot before = snapshot();
        if (chance(50)) {
            tagfc_startsuperimposingjob_struct r{axisHandle, jobHandle, 0};
            markUnwritten(r);
            externals_->call("fc_startsuperimposingjob", 0x8304dc26, &r);
            externalOutcome("fc_startsuperimposingjob job " + std::to_string(jobHandle) + " on axis " +
                                std::to_string(axisHandle),
                            resultOf(r), expected, before);
        } else {
            // Only the phasing job has a master. It is drawn here and checked when the outcome is
            // judged, where a dead master makes a refusal necessary even if the axis and the job
            // are both fine.
            const std::uint32_t master = pickAxisHandle();
            tagfc_startphasingjob_struct r{axisHandle, master, jobHandle, 0};
            markUnwritten(r);
            externals_->call("fc_startphasingjob", 0xae2592f3, &r);
            externalOutcome("fc_startphasingjob job " + std::to_string(jobHandle) + " on axis " +
                                std::to_string(axisHandle) + " master " + std::to_string(master),
                            resultOf(r), axisIsLive(master) ? expected : SomeRefusal, before);
        }
        break;
    }
    case 10: {
        // The reads of a job or an axis, and the job count, with their outputs on failure.
        const std::uint32_t jobHandle = pickJobHandle();
        const std::uint32_t axisHandle = pickAxisHandle();
        const bool jobLive = jobTypeOf(jobHandle) >= 0;
        // One snapshot serves all four reads. Besides guarding against a refused read that changes
        // something, its job count is the figure the last of them has to return.
        const Snapshot before = snapshot();
        switch (below(4)) {
        case 0: {
            // The state starts at 77 so that an untouched field is noticed: after a failure the
            // external must have set it to 0. A live job has to answer 0 and a missing one 19.
            tagfc_getjobstate_struct r{jobHandle, 0, 77};
            markUnwritten(r);
            externals_->call("fc_getjobstate", 0x69cdf9df, &r);
            const bool ok = externalOutcome("fc_getjobstate " + std::to_string(jobHandle), resultOf(r),
                                            concurrent_ ? AnyResult : jobLive ? 0 : 19, before);
            if (!ok && r.jobState != 0) {
                failure("fc_getjobstate failed but left state " + std::to_string(r.jobState));
            }
            break;
        }
        case 1: {
            // This record has no result field, only the error id, so externalOutcome cannot be
            // used; the answer is logged with remember and checked by hand. For a job that does
            // not exist the id must be 1.
            tagfc_getjoberrorid_struct r{jobHandle, 0x77u};
            externals_->call("fc_getjoberrorid", 0xb7616bf7, &r);
            remember("external fc_getjoberrorid " + std::to_string(jobHandle) + " -> " + std::to_string(r.jobErrorId));
            if (!concurrent_ && !jobLive && r.jobErrorId != 1) {
                failure("fc_getjoberrorid of no job gave " + std::to_string(r.jobErrorId) + ", not 1");
            }
            break;
        }
        case 2: {
            // The output again starts at 77. An unknown axis must answer 28 and still leave a
            // defined state behind, namely 1, and not 0 as the job state read does.
            tagfc_getaxisstate_struct r{axisHandle, 0, 77};
            markUnwritten(r);
            externals_->call("fc_getaxisstate", 0x39ab2d37, &r);
            const bool live = axisIsLive(axisHandle);
            const bool ok = externalOutcome("fc_getaxisstate " + std::to_string(axisHandle), resultOf(r),
                                            live ? 0 : 28, before);
            if (!ok && r.axisState != 1) {
                failure("fc_getaxisstate failed but left state " + std::to_string(r.axisState) + ", not Disabled");
            }
            break;
        }
        default: {
            // There is no result field here either. The number returned must equal the job count
            // of the snapshot above, which is possible only while no other task creates or deletes
            // jobs.
            tagfc_getnumofcreatedandnotyetdeletedjobs_struct r{0x77u};
            externals_->call("fc_getnumofcreatedandnotyetdeletedjobs", 0x6e271d72, &r);
            remember("external fc_getnumofcreatedandnotyetdeletedjobs -> " + std::to_string(r.numberOfJobs));
            if (!concurrent_ && static_cast<std::int32_t>(r.numberOfJobs) != before.jobs) {
                failure("fc_getnumofcreatedandnotyetdeletedjobs gave " + std::to_string(r.numberOfJobs) + ", not " +
                        std::to_string(before.jobs));
            }
            break;
        }
        }
        break;
    }
    case 11: {
        // A job the axis refuses in its preparation (a move too long to plan, a gear on the
        // axis itself), started aborting on whatever the axis runs, now and then with a
        // superimposed move running: the start answers 0, the job ends in error.
        if (axes_.empty()) {
            break;
        }
        // Taken from the driver's own axes and not from pickAxisHandle, so the axis is a real one
        // and a refusal can come only from the job.
        const std::uint32_t axisHandle = axes_[below(static_cast<std::uint32_t>(axes_.size()))];
        if (chance(50)) {
            // The distance comes from saneValue, and the handle variable is passed as present
            // whatever was drawn above, so the superimposed move has a fair chance of being
            // created and running when the second job arrives.
            tagfc_createsuperimposingjob_struct r{saneValue(-5.0, 5.0), velocity, acceleration, deceleration, jerk,
                                                  nullptr, 0};
            createJobThrough("fc_createsuperimposingjob", 0x74f3e1ea, r, false, AnyResult, describe({r.distance}));
            // The job is started only if the creator really added one; the limits drawn above may
            // be hostile, and after a refusal jobs_.back() would name an older job.
            if (jobs_.size() > jobsBefore) {
                tagfc_startsuperimposingjob_struct s{axisHandle, jobs_.back(), 0};
                markUnwritten(s);
                const Snapshot before = snapshot();
                externals_->call("fc_startsuperimposingjob", 0x8304dc26, &s);
                externalOutcome("fc_startsuperimposingjob job " + std::to_string(s.jobHandle) + " on axis " +
                                    std::to_string(axisHandle),
                                resultOf(s), AnyResult, before);
            }
        }
        // Counted afresh, because the superimposed job may already have made the list longer than
        // jobsBefore. Compared with the older number, a refused second creation would look like a
        // success.
        const std::size_t created = jobs_.size();
        if (chance(50)) {
            tagfc_createpositioningjob_struct r{};
            r.relative = static_cast<ZvIecBool>(1);
            // 1e300 is a finite number, so a check for NaN or infinity lets it through; it is the
            // planning of the move that cannot cope with the distance.
            r.position = 1e300;
            r.velocity = velocity;
            r.acceleration = acceleration;
            r.deceleration = deceleration;
            r.jerk = jerk;
            createJobThrough("fc_createpositioningjob", 0xa530db76, r, false, AnyResult, " relative 1e300" + limits);
        } else {
            tagfc_creategearjobwithdeceleration_struct r{};
            r.masterAxisHandle = axisHandle;
            r.ratioNumerator = 1;
            r.ratioDenominator = 1;
            r.acceleration = acceleration;
            r.deceleration = deceleration;
            createJobThrough("fc_creategearjobwithdeceleration", 0x45ed4d70, r, false, AnyResult,
                             " on its own axis " + std::to_string(axisHandle));
        }
        if (jobs_.size() > created) {
            // Mode 0 is the aborting start, so the job takes over at once from whatever the axis
            // runs. The answer is left open as the superimposed move or a hostile limit may still
            // influence it.
            tagfc_startjob_struct r{axisHandle, jobs_.back(), 0, 0.0, 0};
            markUnwritten(r);
            const Snapshot before = snapshot();
            externals_->call("fc_startjob", 0x35604043, &r);
            externalOutcome("fc_startjob of a job refused in its preparation " + std::to_string(r.jobHandle) +
                                " aborting on axis " + std::to_string(axisHandle),
                            resultOf(r), AnyResult, before);
        }
        // Leaves the function instead of the switch. The job has already been started, and the
        // step after the switch would otherwise start it a second time.
        return;
    }
    default: {
        const std::uint32_t handle = pickJobHandle();
        const bool live = jobTypeOf(handle) >= 0;
        tagfc_markjobfordeletion_struct r{handle, 0};
        markUnwritten(r);
        const Snapshot before = snapshot();
        externals_->call("fc_markjobfordeletion", 0x84225d90, &r);
        // Only a successful marking reaches the draw behind it. In about one case of five the
        // marked handle then stays in jobs_, so later calls go on using a handle whose job is
        // being deleted; otherwise it moves to goneJobs_, from where it can come back as a stale
        // handle.
        if (externalOutcome("fc_markjobfordeletion " + std::to_string(handle), resultOf(r),
                            !concurrent_ && !live ? SomeRefusal : AnyResult, before) &&
            chance(80)) {
            jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), handle), jobs_.end());
            goneJobs_.push_back(handle);
        }
        break;
    }
    }
    // Most PLC code starts the job it has just created.
    if (jobs_.size() > jobsBefore && !axes_.empty() && chance(30)) {
        const std::uint32_t axisHandle = axes_[below(static_cast<std::uint32_t>(axes_.size()))];
        // The new job is the last entry, because createJobThrough appends it. Mode 0 is used most
        // of the time and 0 to 7 otherwise, all within the range the ordinary start case treats as
        // valid. The kernel may still refuse the start, so no code is demanded.
        tagfc_startjob_struct r{axisHandle, jobs_.back(), static_cast<std::uint16_t>(chance(70) ? 0 : below(8)), 0.0,
                                0};
        markUnwritten(r);
        const Snapshot before = snapshot();
        externals_->call("fc_startjob", 0x35604043, &r);
        externalOutcome("fc_startjob of the new job " + std::to_string(r.jobHandle) + " on axis " +
                            std::to_string(axisHandle) + " mode " + std::to_string(r.bufferMode),
                        resultOf(r), AnyResult, before);
    }
}

// ---------------------------------------------------------------------------------------
// Callback events and custom jobs

void KernelFacadeDriver::externalCallbackEventOrCustomJob()
{
    // Rolls 0 to 2 create an event while there is room, 3 and 4 close one, and 5 to 9 create a
    // custom job. With a full event list 0 to 2 close as well, which makes it five rolls in ten.
    const std::uint32_t roll = below(10);
    if (roll < 3 && callbackEvents_.size() < CallbackEventsThroughExternals) {
        const bool nullIdentifier = chance(10);
        ZvCallbackEventIdentifier identifier{0x77u, ComponentOfEvents};
        // The event handle is a field of the record here and not a variable behind a pointer. The
        // only pointer that can be missing is the one to the identifier, and without it the call
        // must be refused.
        tagfc_createcallbackeventandid_struct r{nullIdentifier ? nullptr : &identifier, 0, UntouchedHandle};
        markUnwritten(r);
        const Snapshot before = snapshot();
        externals_->call("fc_createcallbackeventandid", 0xbfa880ec, &r);
        const std::string what =
            std::string("fc_createcallbackeventandid") + (nullIdentifier ? " with no identifier" : "");
        if (!externalOutcome(what, resultOf(r), nullIdentifier ? SomeRefusal : AnyResult, before)) {
            return;
        }
        // An answer of 0 is believed only with a handle that is neither 0 nor the preset value,
        // and with an event id other than 0. Otherwise the handle is not stored, so later calls do
        // not work with a number that names no event.
        if (r.eventHandle == 0 || r.eventHandle == UntouchedHandle || identifier.eventId == 0) {
            failure(what + " answered 0 with event handle " + std::to_string(r.eventHandle) + " and id " +
                    std::to_string(identifier.eventId));
            return;
        }
        callbackEvents_.push_back(r.eventHandle);
        // The PLC code behind the event; the motion task finds it under the PLC lock.
        const RefValueChain::RefValueChainFacade::PlcCall scope(facade_);
        // The address of the new entry is stored in eventCode_ below, so customJobCode_ has to be
        // a container that leaves its elements in place while it grows.
        CustomJobCode& code = customJobCode_.emplace_back();
        code.hostile = chance(30);
        // The key is the number of the event handle turned into a pointer. The custom job record
        // further down forms its eventHandle in the same way, and that match is what leads from a
        // posted event back to this code.
        eventCode_[reinterpret_cast<const void*>(static_cast<std::uintptr_t>(r.eventHandle))] = &code;
        return;
    }
    if (roll < 5) {
        // The driver's runtime closes whatever handle it is given: only the event's own
        // id goes back to the pool, and only once.
        const std::uint32_t handle = pickHandle(callbackEvents_, closedCallbackEvents_, jobs_);
        // Life is judged by the driver's own list, since the handle may just as well be a closed
        // event or a job. Only an event that is still open has to answer 0; for the others either
        // answer will do.
        const bool live = std::find(callbackEvents_.begin(), callbackEvents_.end(), handle) != callbackEvents_.end();
        tagfc_closeanddeletecallbackevent_struct r{handle, 0};
        markUnwritten(r);
        const Snapshot before = snapshot();
        externals_->call("fc_closeanddeletecallbackevent", 0x7f3ee7b8, &r);
        if (externalOutcome("fc_closeanddeletecallbackevent " + std::to_string(handle), resultOf(r),
                            live ? 0 : AnyResult, before)) {
            // After an answer of 0 the handle moves to the closed events and can be drawn again as
            // a stale one. A handle that was never in the open list is added there as well, so the
            // closed list may hold duplicates and handles of other kinds.
            callbackEvents_.erase(std::remove(callbackEvents_.begin(), callbackEvents_.end(), handle),
                                  callbackEvents_.end());
            closedCallbackEvents_.push_back(handle);
        }
        return;
    }
    if (jobs_.size() >= JobsThroughExternals) {
        markJob();
        return;
    }
    // A custom job on an axis, or on none, that posts on one of the PLC's callback events.
    const bool hostile = chance(30);
    // Axis 0 stands for a custom job without an axis and is valid. The refusal test therefore
    // looks up the axis only when the handle is not 0.
    const std::uint32_t axisHandle = chance(20) ? 0u : pickAxisHandle();
    const std::uint32_t state = hostile ? below(10) : RefValueChain::Axis::PlcOpen::State::ContinuousMotion;
    const std::uint32_t mode = hostile ? below(5) : 0u;
    // None, or one the runtime does not know, now and then.
    const std::uint32_t event = callbackEvents_.empty() || (hostile && chance(20))
                                    ? (chance(50) ? 0u : UntouchedHandle)
                                    : callbackEvents_[below(static_cast<std::uint32_t>(callbackEvents_.size()))];
    // As long as no callback event is open, the event above is 0 or an unknown handle, so each
    // custom job has to be refused whatever the remaining fields contain.
    const bool nullIdentifier = hostile && chance(10);
    const bool nullOutput = chance(4);
    ZvCallbackEventIdentifier identifier{1u, ComponentOfEvents};
    tagfc_createcustomjob_struct r{};
    r.axisHandle = axisHandle;
    r.plcOpenState = state;
    r.eventHandle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(event));
    r.operationMode = mode;
    r.eventIdentifier = nullIdentifier ? nullptr : &identifier;
    // Whatever of it is wrong, it falls to the module's common failure.
    const bool refused = nullIdentifier || nullOutput || event == 0 || event == UntouchedHandle || state >= 8 || mode >= 3 ||
                         (axisHandle != 0 && !axisIsLive(axisHandle));
    // All of these faults share the code 1, so no order among them has to be known. A refused
    // record with a missing handle variable keeps that exact code, because createJobThrough
    // replaces only AnyResult.
    createJobThrough("fc_createcustomjob", 0xc8b6d089, r, nullOutput, refused ? 1 : AnyResult,
                     " axis " + std::to_string(axisHandle) + " state " + std::to_string(state) + " mode " +
                         std::to_string(mode) + " event " + std::to_string(event) +
                         (nullIdentifier ? " with no identifier" : ""));
}

// ---------------------------------------------------------------------------------------
// Multi-axis groups and their channels

void KernelFacadeDriver::externalGroup()
{
    // Rolls 0 and 1 create a group while fewer than two are held. After that they reach the
    // switch, where they delete; the roll of 2 deletes in either case. The higher rolls read,
    // start, halt, reset or stop.
    const std::uint32_t roll = below(10);
    if (roll < 2 && groups_.size() < GroupsThroughExternals) {
        const bool nullIdentifier = chance(10);
        ZvCallbackEventIdentifier identifier{0x77u, ComponentOfEvents};
        tagfc_createmultiaxisgroup_struct r{nullIdentifier ? nullptr : &identifier, 0, UntouchedHandle};
        markUnwritten(r);
        const Snapshot before = snapshot();
        externals_->call("fc_createmultiaxisgroup", 0x51cc4e70, &r);
        const std::string what = std::string("fc_createmultiaxisgroup") + (nullIdentifier ? " with no identifier" : "");
        if (!externalOutcome(what, resultOf(r), nullIdentifier ? SomeRefusal : AnyResult, before)) {
            // The creator must leave the handle field alone when it refuses. The state and result
            // reads further down follow another rule and must overwrite their output with the
            // code.
            if (r.groupHandle != UntouchedHandle) {
                failure(what + " was refused but wrote a group handle");
            }
            return;
        }
        // The handle is checked against the kernel itself: it must name a group, kind 1, and the
        // identifier must have received an event id. If either is missing, the handle is not kept.
        if (elementKindOf(r.groupHandle) != 1 || identifier.eventId == 0) {
            failure(what + " answered 0 with handle " + std::to_string(r.groupHandle) + " and event id " +
                    std::to_string(identifier.eventId));
            return;
        }
        groups_.push_back(r.groupHandle);
        // The group's PLC code, attached to the group's event.
        const RefValueChain::RefValueChainFacade::PlcCall scope(facade_);
        // events_.lastCreated() is taken to be the event of this group, so no other event may be
        // created between the external's call and this line. Each entry ties that event to its
        // group.
        groupCode_.push_back(GroupCode{events_.lastCreated(), groupByHandle(r.groupHandle), 0, 20 + below(200)});
        remember("  created group " + std::to_string(r.groupHandle));
        return;
    }

    const std::uint32_t handle = pickGroupHandle();
    // Looked up before the call, because a successful deletion leaves nothing to look up. The
    // number also goes into the text, so a reported failure shows what the handle stood for.
    const int kind = elementKindOf(handle);
    // A group's own call answers any code; another element 100; no element the common 1.
    const std::int64_t expected = kind == 1 ? AnyResult : kind == 0 ? 1 : 100;
    const std::string on = " " + std::to_string(handle) + " (kind " + std::to_string(kind) + ")";
    const Snapshot before = snapshot();
    switch (roll) {
    case 0:
    case 1:
    case 2: {
        tagfc_deletemultiaxisgroup_struct r{handle, 0};
        markUnwritten(r);
        externals_->call("fc_deletemultiaxisgroup", 0x55e65cbb, &r);
        // Only after an answer of 0 does the driver drop the group from its own records; after a
        // refusal the group still exists and has to remain available to later calls.
        if (externalOutcome("fc_deletemultiaxisgroup" + on, resultOf(r), expected, before)) {
            forgetGroup(handle);
        }
        break;
    }
    case 3: {
        // A live group must answer 0 here, while the commands on a group may answer anything. On
        // failure the state field repeats the result: a channel's handle has to give 100 in both
        // fields, and the preset 0x77 in the state would be reported.
        tagfc_getmultiaxisgroupstate_struct r{handle, 0, 0x77u};
        markUnwritten(r);
        externals_->call("fc_getmultiaxisgroupstate", 0xdd80a9ab, &r);
        const bool ok = externalOutcome("fc_getmultiaxisgroupstate" + on, resultOf(r), kind == 1 ? 0 : expected,
                                        before);
        if (!ok && r.state != resultOf(r)) {
            failure("fc_getmultiaxisgroupstate failed with " + std::to_string(resultOf(r)) + " but wrote state " +
                    std::to_string(r.state));
        }
        break;
    }
    case 4: {
        // Follows the state read: 0 for a live group, and otherwise the refusal code in the
        // groupResult field as well as in the result.
        tagfc_getmultiaxisgroupresult_struct r{handle, 0, 0x77u};
        markUnwritten(r);
        externals_->call("fc_getmultiaxisgroupresult", 0x356cd1ea, &r);
        const bool ok = externalOutcome("fc_getmultiaxisgroupresult" + on, resultOf(r), kind == 1 ? 0 : expected,
                                        before);
        if (!ok && r.groupResult != resultOf(r)) {
            failure("fc_getmultiaxisgroupresult failed with " + std::to_string(resultOf(r)) + " but wrote " +
                    std::to_string(r.groupResult));
        }
        break;
    }
    case 5:
    case 6: {
        tagfc_startmultiaxisgroup_struct r{handle, 0};
        markUnwritten(r);
        externals_->call("fc_startmultiaxisgroup", 0x2c8a9669, &r);
        externalOutcome("fc_startmultiaxisgroup" + on, resultOf(r), expected, before);
        break;
    }
    case 7: {
        tagfc_haltmultiaxisgroup_struct r{handle, 0};
        markUnwritten(r);
        externals_->call("fc_haltmultiaxisgroup", 0xe40c8eae, &r);
        externalOutcome("fc_haltmultiaxisgroup" + on, resultOf(r), expected, before);
        break;
    }
    case 8: {
        tagfc_resetmultiaxisgroup_struct r{handle, 0};
        markUnwritten(r);
        externals_->call("fc_resetmultiaxisgroup", 0xb7ca5ccc, &r);
        externalOutcome("fc_resetmultiaxisgroup" + on, resultOf(r), expected, before);
        break;
    }
    default: {
        tagfc_emergencystopmultiaxisgroup_struct r{handle, 0};
        markUnwritten(r);
        externals_->call("fc_emergencystopmultiaxisgroup", 0x71e31189, &r);
        externalOutcome("fc_emergencystopmultiaxisgroup" + on, resultOf(r), expected, before);
        break;
    }
    }
}

// Of the twelve rolls, 0 and 1 create a slave channel, 2 creates a master channel, and 3 to 11
// work on a channel that pickChannelHandle supplies. That handle may belong to the other channel
// kind, to a group or to nothing, so its kind is looked up first and decides the expected code:
// the right kind leaves the answer open, another element must give 100 and no element 1.
void KernelFacadeDriver::externalChannel()
{
    const bool hostile = chance(25);
    const std::uint32_t roll = below(12);
    if (roll < 3) {
        const bool slave = roll < 2;
        const std::uint32_t axisHandle = pickAxisHandle();
        const std::uint32_t groupHandle = pickGroupHandle();
        const bool axisLive = axisIsLive(axisHandle);
        const int groupKind = elementKindOf(groupHandle);
        // A feedback axis is refused as a slave before the group is looked up.
        const std::int64_t expected = !axisLive && groupKind == 1 ? 28
                                      : axisLive && groupKind == 0 && !slave ? 1
                                      : groupKind != 1 || !axisLive ? SomeRefusal
                                                                    : AnyResult;
        const Snapshot before = snapshot();
        // The two creators have record types of their own, so result and channel handle are copied
        // out of the record. The checks below can then be written once for both.
        std::uint32_t result = 0;
        std::uint32_t channel = UntouchedHandle;
        const char* name = slave ? "fc_createslavechannel" : "fc_createmasterchannel";
        if (slave) {
            tagfc_createslavechannel_struct r{axisHandle, groupHandle, 0, UntouchedHandle};
            markUnwritten(r);
            externals_->call(name, 0xf79b83dd, &r);
            result = resultOf(r);
            channel = r.channelHandle;
        } else {
            tagfc_createmasterchannel_struct r{axisHandle, groupHandle, 0, UntouchedHandle};
            markUnwritten(r);
            externals_->call(name, 0x23239854, &r);
            result = resultOf(r);
            channel = r.channelHandle;
        }
        const std::string what = std::string(name) + " axis " + std::to_string(axisHandle) + " group " +
                                 std::to_string(groupHandle) + " (kind " + std::to_string(groupKind) + ")";
        // A refused creation must leave the channel handle at its preset value; a handle written
        // beside an error code could make PLC code use a channel that does not exist.
        if (!externalOutcome(what, result, expected, before)) {
            if (channel != UntouchedHandle) {
                failure(what + " was refused but wrote a channel handle");
            }
            return;
        }
        // Asks the kernel what the new handle names: 3 is a slave channel and 2 a master channel.
        // A handle of the other kind is reported and not stored, even though the external answered
        // 0.
        if (elementKindOf(channel) != (slave ? 3 : 2)) {
            failure(what + " answered 0 with handle " + std::to_string(channel) + " that names no such channel");
            return;
        }
        channels_.push_back(channel);
        return;
    }

    const std::uint32_t handle = pickChannelHandle();
    const int kind = elementKindOf(handle);
    const std::string on = " " + std::to_string(handle) + " (kind " + std::to_string(kind) + ")";
    // The kind each call converts to; another element answers 100, no element 1.
    const auto expectedFor = [&](int wanted) -> std::int64_t {
        return kind == wanted ? AnyResult : kind == 0 ? 1 : 100;
    };
    // These three are drawn for each call on a channel, though only the setters use them. In
    // hostile records they may be NaN or infinite, which is why the setters test them again before
    // they settle on an expectation.
    const double a = valueFor(hostile, -100.0, 100.0);
    const double b = valueFor(hostile, -50.0, 50.0);
    const double c = valueFor(hostile, -500.0, 500.0);
    const Snapshot before = snapshot();
    switch (roll) {
    case 3: {
        // The kind of the handle outranks the value. A NaN on a slave channel calls for some
        // refusal, but a NaN on a master channel must still give exactly 100 and on no element
        // exactly 1.
        tagfc_setpositiononslavechannel_struct r{handle, a, static_cast<ZvIecBool>(chance(50) ? 1 : 0), 0};
        markUnwritten(r);
        externals_->call("fc_setpositiononslavechannel", 0x9e8f4789, &r);
        externalOutcome("fc_setpositiononslavechannel" + on + describe({a}), resultOf(r),
                        kind == 3 && !allFinite({a}) ? SomeRefusal : expectedFor(3), before);
        break;
    }
    case 4:
    case 5: {
        // One value that is not finite is enough for a refusal, whichever of the three it is.
        tagfc_setmovementvaluesonslavechannel_struct r{handle, a, b, c, 0};
        markUnwritten(r);
        externals_->call("fc_setmovementvaluesonslavechannel", 0x5b976536, &r);
        externalOutcome("fc_setmovementvaluesonslavechannel" + on + describe({a, b, c}), resultOf(r),
                        kind == 3 && !allFinite({a, b, c}) ? SomeRefusal : expectedFor(3), before);
        break;
    }
    case 6: {
        // The outputs start at 7.0. After a failure all three must read 0.0, so a field the
        // external skipped shows up, and after an answer of 0 they must be finite.
        tagfc_getmovementvaluesofslavechannel_struct r{handle, 0, UntouchedValue, UntouchedValue, UntouchedValue};
        markUnwritten(r);
        externals_->call("fc_getmovementvaluesofslavechannel", 0x07007dd9, &r);
        const bool ok = externalOutcome("fc_getmovementvaluesofslavechannel" + on, resultOf(r), expectedFor(3), before);
        if (!ok && (r.position != 0.0 || r.velocity != 0.0 || r.acceleration != 0.0)) {
            failure("fc_getmovementvaluesofslavechannel failed but wrote values that are not 0.0");
        }
        if (ok && !allFinite({r.position, r.velocity, r.acceleration})) {
            failure("fc_getmovementvaluesofslavechannel gave values that are no finite numbers");
        }
        break;
    }
    case 7: {
        tagfc_triggererrorstoponslavechannel_struct r{handle, 0};
        markUnwritten(r);
        externals_->call("fc_triggererrorstoponslavechannel", 0x18443892, &r);
        externalOutcome("fc_triggererrorstoponslavechannel" + on, resultOf(r), expectedFor(3), before);
        break;
    }
    case 8: {
        // 0x5A is neither TRUE nor FALSE as the externals write them, so an output left alone can
        // be recognised. It must be untouched when the handle names another element, code 100; for
        // a missing element nothing is demanded of the output.
        tagfc_getismasterchanneldatavalid_struct r{handle, 0, 0x5A};
        markUnwritten(r);
        externals_->call("fc_getismasterchanneldatavalid", 0x249d06de, &r);
        const bool ok = externalOutcome("fc_getismasterchanneldatavalid" + on, resultOf(r), expectedFor(2), before);
        if (!ok && resultOf(r) == 100 && r.valid != 0x5A) {
            failure("fc_getismasterchanneldatavalid of another element wrote its output");
        }
        break;
    }
    case 9:
    case 10: {
        // Handle 0 is an exception here: it names no element, for which the rule above would give
        // 1, yet this read must answer 100. The outputs are cleared on failure just as for the
        // slave channel.
        tagfc_getmovementvaluesofmasterchannel_struct r{handle, 0, UntouchedValue, UntouchedValue, UntouchedValue};
        markUnwritten(r);
        externals_->call("fc_getmovementvaluesofmasterchannel", 0x9e92bfc0, &r);
        const bool ok = externalOutcome("fc_getmovementvaluesofmasterchannel" + on, resultOf(r),
                                        handle == 0 ? 100 : expectedFor(2), before);
        if (!ok && (r.position != 0.0 || r.velocity != 0.0 || r.acceleration != 0.0)) {
            failure("fc_getmovementvaluesofmasterchannel failed with " + std::to_string(resultOf(r)) +
                    " but wrote values that are not 0.0");
        }
        if (ok && !allFinite({r.position, r.velocity, r.acceleration})) {
            failure("fc_getmovementvaluesofmasterchannel gave values that are no finite numbers");
        }
        break;
    }
    default: {
        // Works like the position setter of the slave channel with the kinds exchanged: the value
        // is examined only when the handle names a master channel, kind 2.
        tagfc_setmasterchannelposition_struct r{handle, a, static_cast<ZvIecBool>(chance(50) ? 1 : 0), 0};
        markUnwritten(r);
        externals_->call("fc_setmasterchannelposition", 0x4c3bd2e0, &r);
        externalOutcome("fc_setmasterchannelposition" + on + describe({a}), resultOf(r),
                        kind == 2 && !allFinite({a}) ? SomeRefusal : expectedFor(2), before);
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------
// Homing jobs and what the PLC feeds a controller-based homing

void KernelFacadeDriver::externalHoming()
{
    const bool hostile = chance(30);
    // Rolls 0 to 3 create one of four homing jobs and 4 to 7 feed a job that may already be
    // running. Only the first half adds jobs, so only that half turns into a deletion when the
    // list is full.
    const std::uint32_t roll = below(8);
    if (roll < 4 && jobs_.size() >= JobsThroughExternals) {
        markJob();
        return;
    }
    const std::uint32_t axisHandle = pickAxisHandle();
    const bool nullOutput = chance(4);
    // The axis matters to the creators alone. For the feeding calls the lookup is skipped and the
    // value stays false without being used.
    const bool axisLive = roll < 4 && axisIsLive(axisHandle);
    const double home = valueFor(hostile, -50.0, 50.0);
    const double travel = valueFor(hostile, 10.0, 500.0);
    const double velocity = valueFor(hostile, 1.0, 50.0);
    const double acceleration = valueFor(hostile, 100.0, 5000.0);
    const double deceleration = valueFor(hostile, 100.0, 5000.0);
    const double jerk = chance(50) ? 0.0 : valueFor(hostile, 1e3, 1e6);
    const std::uint32_t direction = hostile ? below(5) : below(2);
    const std::string on = " axis " + std::to_string(axisHandle) + " direction " + std::to_string(direction) +
                           describe({home, travel, velocity, acceleration, deceleration, jerk});

    switch (roll) {
    case 0: {
        // Modes 0 to 2 are known, 3 and 4 must be refused with 156. A bad direction has 155 of its
        // own but is noticed only when axis and mode are in order, so mode 4 with direction 4
        // gives 156.
        const std::uint32_t mode = hostile ? below(5) : below(3);
        tagfc_createcontrollerbasedhomingdigitalinputjob_struct r{};
        r.axisHandle = axisHandle;
        r.homePosition = home;
        r.maxTravelDistance = travel;
        r.searchVelocity = velocity;
        r.creepVelocity = valueFor(hostile, 0.5, 5.0);
        r.acceleration = acceleration;
        r.deceleration = deceleration;
        r.jerk = jerk;
        r.direction = direction;
        r.homingMode = mode;
        r.endWithPositioning = static_cast<ZvIecBool>(chance(50) ? 1 : 0);
        // The axis first, then the mode, then the direction.
        const std::int64_t expected = nullOutput ? SomeRefusal
                                      : !axisLive ? 1
                                      : mode >= 3 ? 156
                                      : direction >= 3 ? 155
                                                       : AnyResult;
        createJobThrough("fc_createcontrollerbasedhomingdigitalinputjob", 0x19a8ac32, r, nullOutput, expected,
                         on + " mode " + std::to_string(mode));
        break;
    }
    case 1: {
        // Unlike the digital input homing, this creator has one code for its faults: an unknown
        // axis and a direction from 3 upwards both give 1, so their order does not show.
        tagfc_createcontrollerbasedhomingtouchprobejob_struct r{};
        r.axisHandle = axisHandle;
        r.homePosition = home;
        r.maxTravelDistance = travel;
        r.velocity = velocity;
        r.acceleration = acceleration;
        r.deceleration = deceleration;
        r.jerk = jerk;
        r.direction = direction;
        r.endWithPositioning = static_cast<ZvIecBool>(chance(50) ? 1 : 0);
        createJobThrough("fc_createcontrollerbasedhomingtouchprobejob", 0x4f33d130, r, nullOutput,
                         nullOutput ? SomeRefusal : !axisLive || direction >= 3 ? 1 : AnyResult, on);
        break;
    }
    case 2: {
        // The text names a direction and limits as well, but the record carries only the axis and
        // the home position. A dead axis is therefore the one fault besides a missing handle
        // variable that is predicted.
        tagfc_createdrivebasedhomingjob_struct r{axisHandle, home, nullptr, 0};
        createJobThrough("fc_createdrivebasedhomingjob", 0xc25f2fd8, r, nullOutput,
                         nullOutput ? SomeRefusal : !axisLive ? 1 : AnyResult, on);
        break;
    }
    case 3: {
        // Here an unknown axis answers 28, where the other homing creators answer 1. The axis
        // comes before the direction, whose code is 155.
        tagfc_createhomingtorquejob_struct r{};
        r.axisHandle = axisHandle;
        r.homePosition = home;
        r.offsetDistance = valueFor(hostile, 0.0, 5.0);
        r.maxTravelDistance = travel;
        r.minTravelDistance = valueFor(hostile, 0.0, 5.0);
        // Ordinary records stay between 0 and 50. A hostile one takes the low 16 bits of a random
        // number, which may be far larger, without a refusal being demanded for it.
        r.minTravelDistanceTolerance = static_cast<std::uint16_t>(hostile ? random_() : below(51));
        r.velocity = velocity;
        r.acceleration = acceleration;
        r.deceleration = deceleration;
        r.jerk = jerk;
        r.direction = direction;
        r.maxTorque = valueFor(hostile, 0.5, 10.0);
        // This field and the two tolerances below take the whole 16-bit range even in ordinary
        // records, so the external has to cope with their extremes without the hostile flag.
        r.blockDetectionTime = static_cast<std::uint16_t>(random_());
        r.detectionVelocityThreshold = valueFor(hostile, 0.0, 2.0);
        r.overspeedTolerance = static_cast<std::uint16_t>(random_());
        r.standstillTolerance = static_cast<std::uint16_t>(random_());
        createJobThrough("fc_createhomingtorquejob", 0x5735fcb8, r, nullOutput,
                         nullOutput ? SomeRefusal : !axisLive ? 28 : direction >= 3 ? 155 : AnyResult, on);
        break;
    }
    default: {
        // The feeders take only a running job of their own homing kind.
        const std::uint32_t jobHandle = pickJobHandle();
        const std::int32_t type = jobTypeOf(jobHandle);
        const bool value = chance(50);
        const double position = valueFor(hostile, -300.0, 300.0);
        // No job gives 1, a job of another kind 19, and a job of the wanted kind must be accepted.
        // A digital input homing job handed to a touch probe call therefore has to answer 19.
        // Beside other tasks the job may vanish after the lookup, so nothing is demanded.
        const auto expectedFor = [&](RefValueChain::MotionJobType::Type wanted) -> std::int64_t {
            return concurrent_ ? AnyResult : type < 0 ? 1 : type != static_cast<std::int32_t>(wanted) ? 19 : 0;
        };
        const std::string what = " job " + std::to_string(jobHandle) + " (type " + std::to_string(type) + ")";
        const Snapshot before = snapshot();
        switch (roll) {
        case 4: {
            tagfc_setreferenceswitchforhoming_struct r{jobHandle, static_cast<ZvIecBool>(value), 0};
            markUnwritten(r);
            externals_->call("fc_setreferenceswitchforhoming", 0xc2243c33, &r);
            externalOutcome("fc_setreferenceswitchforhoming" + what, resultOf(r),
                            expectedFor(RefValueChain::MotionJobType::ControllerBasedHomingDigitalInput), before);
            break;
        }
        case 5: {
            tagfc_setcaptureinprogressforhomingtouchprobe_struct r{jobHandle, static_cast<ZvIecBool>(value), 0};
            markUnwritten(r);
            externals_->call("fc_setcaptureinprogressforhomingtouchprobe", 0x40619036, &r);
            externalOutcome("fc_setcaptureinprogressforhomingtouchprobe" + what, resultOf(r),
                            expectedFor(RefValueChain::MotionJobType::ControllerBasedHomingTouchProbe), before);
            break;
        }
        case 6: {
            // The job is judged before the position. With a NaN and a job of the wrong kind the
            // code stays 19; only where the call would otherwise have to answer 0 does a position
            // that is not finite turn the expectation into a refusal.
            tagfc_setcapturedpositionforhomingtouchprobe_struct r{jobHandle, position, 0};
            markUnwritten(r);
            externals_->call("fc_setcapturedpositionforhomingtouchprobe", 0x873c03cd, &r);
            const std::int64_t expected =
                expectedFor(RefValueChain::MotionJobType::ControllerBasedHomingTouchProbe);
            externalOutcome("fc_setcapturedpositionforhomingtouchprobe" + what + describe({position}), resultOf(r),
                            std::isfinite(position) || expected != 0 ? expected : SomeRefusal, before);
            break;
        }
        default: {
            tagfc_setcaptureabortedexternallyforhomingtouchprobe_struct r{jobHandle, static_cast<ZvIecBool>(value),
                                                                          0};
            markUnwritten(r);
            externals_->call("fc_setcaptureabortedexternallyforhomingtouchprobe", 0xe8f447a5, &r);
            externalOutcome("fc_setcaptureabortedexternallyforhomingtouchprobe" + what, resultOf(r),
                            expectedFor(RefValueChain::MotionJobType::ControllerBasedHomingTouchProbe), before);
            break;
        }
        }
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------
// Cam jobs, their reads, and the cam evaluations

void KernelFacadeDriver::externalCam()
{
    const bool hostile = chance(30);
    // Rolls 0 and 1 create a segmented cam job, 2 and 3 an interpolated one, 4 and 5 read from an
    // existing job. As in the homing calls, only the creating rolls respect the limit on jobs.
    const std::uint32_t roll = below(6);
    if (roll < 4 && jobs_.size() >= JobsThroughExternals) {
        markJob();
        return;
    }
    const std::uint32_t master = pickAxisHandle();
    const bool masterLive = roll < 4 && axisIsLive(master);
    const bool nullOutput = chance(4);
    // Valid modes are 0 and 1, hostile ones run from -1 to 3. The conversion to a signed type
    // comes before the subtraction so that a draw of 0 becomes -1 and not a large unsigned number.
    const std::int16_t masterStartMode =
        hostile && chance(30) ? static_cast<std::int16_t>(static_cast<std::int32_t>(below(5)) - 1)
                              : static_cast<std::int16_t>(below(2));
    // The slave has one mode more than the master: 0 to 2 are valid and hostile draws run from -1
    // to 4.
    const std::int16_t slaveStartMode =
        hostile && chance(30) ? static_cast<std::int16_t>(static_cast<std::int32_t>(below(6)) - 1)
                              : static_cast<std::int16_t>(below(3));
    const std::uint32_t direction = hostile && chance(30) ? below(6) : below(3);
    const double masterScaling = hostile && chance(30) ? hostileValue() : saneValue(0.5, 2.0);
    const double slaveScaling = valueFor(hostile, -3.0, 3.0);
    const double masterOffset = chance(20) ? valueFor(hostile, -50.0, 50.0) : 0.0;
    const double slaveOffset = chance(20) ? valueFor(hostile, -50.0, 50.0) : 0.0;
    // The four limits may be hostile too, but they are left out of the refusal test below. A cam
    // job with a bad limit may be accepted or refused as far as the driver is concerned.
    const double velocity = valueFor(hostile, 10.0, 2000.0);
    const double acceleration = valueFor(hostile, 100.0, 20000.0);
    const double deceleration = valueFor(hostile, 100.0, 20000.0);
    const double jerk = chance(50) ? 0.0 : valueFor(hostile, 1e3, 1e6);
    // What the wrapper refuses, in whatever order it finds it.
    const bool badCommon = masterStartMode < 0 || masterStartMode > 1 || slaveStartMode < 0 || slaveStartMode > 2 ||
                           direction >= 3 || !allFinite({masterScaling, slaveScaling, masterOffset, slaveOffset});
    const std::string common = " master " + std::to_string(master) + " start modes " +
                               std::to_string(masterStartMode) + "/" + std::to_string(slaveStartMode) + " direction " +
                               std::to_string(direction) + " scaling/offsets" +
                               describe({masterScaling, slaveScaling, masterOffset, slaveOffset}) + " limits" +
                               describe({velocity, acceleration, deceleration, jerk});

    if (roll < 2) {
        // 2.7 KB: as a PLC's global variable, not on the task's stack.
        auto r = std::make_unique<tagfc_createcamjobwithscalingandoffset_struct>();
        // Ordinary counts are 2 to 33. Of the hostile ones, 0, 34 and 0xFFFFFFFF must be refused,
        // while a cam of a single point may be answered either way.
        const std::uint32_t counts[] = {0u, 1u, 34u, 0xFFFFFFFFu};
        const std::uint32_t count = hostile && chance(30) ? counts[below(4)] : 2 + below(32);
        const double step = saneValue(5.0, 40.0);
        bool badLaw = false;
        // All entries of the table are filled whatever the count says, but a bad law matters only
        // where the external has to read. With 5 points a bad law in entry 20 changes nothing; in
        // entry 3 it must lead to a refusal.
        for (std::uint32_t i = 0; i < ZvCamPointCapacity; ++i) {
            std::uint32_t law = chance(70) ? 0u : 1u;
            if (hostile && chance(5)) {
                law = 7 + below(100);
                badLaw = badLaw || i < count;
            }
            r->camPoints[i] = camPointOf(step * i, valueFor(hostile && chance(10), -100.0, 100.0), law);
        }
        r->masterAxisHandle = master;
        r->numberOfCamPoints = count;
        r->periodic = static_cast<ZvIecBool>(chance(50) ? 1 : 0);
        r->masterOffset = masterOffset;
        r->slaveOffset = slaveOffset;
        r->masterScaling = masterScaling;
        r->slaveScaling = slaveScaling;
        r->masterStartMode = masterStartMode;
        r->slaveStartMode = slaveStartMode;
        r->direction = direction;
        r->velocity = velocity;
        r->acceleration = acceleration;
        r->deceleration = deceleration;
        r->jerk = jerk;
        const bool refused = badCommon || badLaw || count == 0 || count > ZvCamPointCapacity;
        // The code 20 is demanded only when the unknown master is the sole fault. As soon as a
        // second one joins it, such as a bad law or a missing handle variable, the order of the
        // checks decides and a refusal with whatever code is enough.
        createJobThrough("fc_createcamjobwithscalingandoffset", 0x1c37ed1f, *r, nullOutput,
                         !masterLive && !refused && !nullOutput ? 20 : refused || !masterLive ? SomeRefusal : AnyResult,
                         " of " + std::to_string(count) + " points" + (badLaw ? " with a bad law" : "") + common);
        return;
    }
    if (roll < 4) {
        // The point table stays with the PLC and is read in place as long as the job lives:
        // its entries are one LREAL (mode 0), four (mode 1) or two (modes 2 and 3).
        const std::uint32_t mode = hostile && chance(30) ? below(8) : below(4);
        // Hostile counts of 0 to 2 test very short tables, ordinary ones run from 2 to 121. With 0
        // the table stays empty and the record gets a null pointer.
        const std::uint32_t count = hostile && chance(30) ? below(3) : 2 + below(120);
        const std::uint32_t width = mode == 0 ? 1 : mode == 1 ? 4 : 2;
        // Kept in a member because the job reads the table in place: a local vector would be gone
        // while the kernel still uses its memory. The vector is filled completely before its
        // address is taken, since growing it later would move the data.
        std::vector<double>& table = plcCamTables_.emplace_back();
        const double step = saneValue(0.5, 20.0);
        const double start = saneValue(-200.0, 200.0);
        for (std::uint32_t i = 0; i < count; ++i) {
            const double y = valueFor(hostile && chance(5), -100.0, 100.0);
            // In mode 0 an entry consists of the slave position alone; the master positions follow
            // from the two limits in the record. The wider forms begin each entry with the master
            // position, and mode 1 adds two more values after the slave position.
            if (width == 1) {
                table.push_back(y);
            } else {
                table.push_back(start + step * i);
                table.push_back(y);
                if (width == 4) {
                    table.push_back(saneValue(-2.0, 2.0));
                    table.push_back(saneValue(-0.1, 0.1));
                }
            }
        }
        const bool nullTable = hostile && chance(20);
        tagfc_createinterpolatedcamjobwithscalingandoffset_struct r{};
        r.masterAxisHandle = master;
        r.periodic = static_cast<ZvIecBool>(chance(50) ? 1 : 0);
        r.masterOffset = masterOffset;
        r.slaveOffset = slaveOffset;
        r.masterScaling = masterScaling;
        r.slaveScaling = slaveScaling;
        r.masterStartMode = masterStartMode;
        r.slaveStartMode = slaveStartMode;
        r.direction = direction;
        r.velocity = velocity;
        r.acceleration = acceleration;
        r.deceleration = deceleration;
        r.jerk = jerk;
        // An empty vector need not return null from data(), so the case is made explicit and the
        // refusal test can rely on the pointer alone. The count is not adjusted: a table withheld
        // on purpose still comes with its original number of points.
        r.pointTable = nullTable || table.empty() ? nullptr : table.data();
        r.numberOfPoints = count;
        r.minimumMasterPosition = start;
        // Lies one step beyond the last entry. With start 10, step 2 and 5 points the entries sit
        // at 10, 12, 14, 16 and 18, and the upper limit is 20.
        r.maximumMasterPosition = start + step * count;
        r.interpolationMode = mode;
        const bool refused = badCommon || r.pointTable == nullptr || mode >= 4;
        createJobThrough("fc_createinterpolatedcamjobwithscalingandoffset", 0xb0fd12de, r, nullOutput,
                         !masterLive && !refused && !nullOutput ? 20 : refused || !masterLive ? SomeRefusal : AnyResult,
                         " mode " + std::to_string(mode) + " of " + std::to_string(count) + " points" +
                             (r.pointTable == nullptr ? " without table" : "") + common);
        return;
    }

    // What the PLC reads of a cam job: another job answers 19, none 1, both with FALSE or 0.
    const std::uint32_t jobHandle = pickJobHandle();
    const std::int32_t type = jobTypeOf(jobHandle);
    const std::int64_t expected = concurrent_ ? AnyResult
                                  : type < 0  ? 1
                                  : type != static_cast<std::int32_t>(RefValueChain::MotionJobType::Cam) ? 19
                                                                                                          : 0;
    const std::string what = " job " + std::to_string(jobHandle) + " (type " + std::to_string(type) + ")";
    const Snapshot before = snapshot();
    if (roll == 4) {
        // The output starts at 0x5A, so after a failure it is 0 only if the external really wrote
        // FALSE into it.
        tagfc_getendofprofile_struct r{jobHandle, 0, 0x5A};
        markUnwritten(r);
        externals_->call("fc_getendofprofile", 0xcb6ea5cd, &r);
        if (!externalOutcome("fc_getendofprofile" + what, resultOf(r), expected, before) && r.endOfProfile != 0) {
            failure("fc_getendofprofile failed but left its output TRUE");
        }
    } else {
        // As with the end of profile, a failed read must replace the preset 0x77 by 0 and must not
        // leave the caller an old time.
        tagfc_getremainingrampintime_struct r{jobHandle, 0, 0x77u};
        markUnwritten(r);
        externals_->call("fc_getremainingrampintime", 0x5329cef5, &r);
        if (!externalOutcome("fc_getremainingrampintime" + what, resultOf(r), expected, before) &&
            r.remainingRampInTime != 0) {
            failure("fc_getremainingrampintime failed but left " + std::to_string(r.remainingRampInTime));
        }
    }
}

// Four evaluations that create no job: the spline through a point table, the slave's movement on
// an interpolated cam, the same on a segmented cam, and a cam's bounds. Each branch fills in what
// with its call and arguments, because the check of the calculation slot at the end is shared and
// needs the text to name the call that kept it.
void KernelFacadeDriver::externalCamEvaluation()
{
    const bool hostile = chance(30);
    const std::uint32_t roll = below(4);
    const std::uint32_t counts[] = {0u, 34u, 0xFFFFFFFFu};
    const Snapshot before = snapshot();
    std::string what;

    if (roll == 0) {
        // The cubic spline through a table of the PLC, evaluated on the stack.
        std::vector<ZvInterpolationPointXY> table;
        // Gives 3 to 32 points. Each master position is at least 0.5 above the one before, so the
        // table is in rising order even in hostile records, where only the slave values may go
        // wrong.
        const std::uint32_t size = 3 + below(30);
        double x = saneValue(-100.0, 100.0);
        for (std::uint32_t i = 0; i < size; ++i) {
            table.push_back({x, valueFor(hostile && chance(10), -100.0, 100.0)});
            x += saneValue(0.5, 10.0);
        }
        tagfc_evaluateinterpolatedcamviaalgorithm_struct r{};
        const bool nullTable = hostile && chance(20);
        r.pointTable = nullTable ? nullptr : table.data();
        const bool badCount = hostile && chance(30);
        r.numberOfPoints = badCount ? (chance(50) ? 0u : 0xFFFFFFFFu) : size;
        // This external knows mode 3 alone. Another mode must answer exactly 1, and that is
        // decided before the table and the count: mode 2 without a table still has to give 1 and
        // not just some refusal.
        r.interpolationMode = hostile && chance(30) ? below(8) : 3;
        r.masterPosition = valueFor(hostile, table.front().x, table.back().x);
        // An evaluation that fails must leave all three outputs alone. This differs from the
        // channel reads, which have to clear theirs.
        r.slavePosition = r.firstDerivative = r.secondDerivative = UntouchedValue;
        markUnwritten(r);
        externals_->call("fc_evaluateinterpolatedcamviaalgorithm", 0x24712c36, &r);
        what = "fc_evaluateinterpolatedcamviaalgorithm mode " + std::to_string(r.interpolationMode) + " of " +
               std::to_string(r.numberOfPoints) + " points" + (nullTable ? " without table" : "") +
               describe({r.masterPosition});
        const bool refused = nullTable || badCount;
        const bool ok = externalOutcome(what, resultOf(r),
                                        r.interpolationMode != 3 ? 1 : refused ? SomeRefusal : AnyResult, before);
        if (!ok && (r.slavePosition != UntouchedValue || r.firstDerivative != UntouchedValue ||
                    r.secondDerivative != UntouchedValue)) {
            failure(what + " failed but wrote its outputs");
        }
    } else if (roll == 1) {
        // The slave's movement for the master's movement on an interpolated cam.
        const std::uint32_t master = pickAxisHandle();
        const std::uint32_t slave = pickAxisHandle();
        const std::uint32_t mode = hostile && chance(30) ? below(8) : below(4);
        const std::uint32_t count = 2 + below(60);
        const std::uint32_t width = mode == 0 ? 1 : mode == 1 ? 4 : 2;
        // A local table is enough here, because no job is created that could go on reading it
        // after the call.
        std::vector<double> table;
        const double step = saneValue(0.5, 20.0);
        bool tableFinite = true;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (width != 1) {
                table.push_back(step * i);
            }
            table.push_back(valueFor(hostile && chance(5), -100.0, 100.0));
            // Looks at the value just added, the slave position, before the two zeros of the wide
            // form follow. The master positions need no test as they are products of finite
            // numbers.
            tableFinite = tableFinite && std::isfinite(table.back());
            if (width == 4) {
                table.push_back(0.0);
                table.push_back(0.0);
            }
        }
        tagfc_getslavemovementfromgivenmasterinterpolatedcam_struct r{};
        r.masterAxisHandle = master;
        r.slaveAxisHandle = slave;
        r.masterScaling = hostile && chance(30) ? hostileValue() : saneValue(0.5, 2.0);
        r.slaveScaling = valueFor(hostile, -3.0, 3.0);
        const bool nullTable = hostile && chance(20);
        r.pointTable = nullTable ? nullptr : table.data();
        r.numberOfPoints = count;
        r.minimumMasterPosition = 0.0;
        r.maximumMasterPosition = step * count;
        r.interpolationMode = mode;
        markUnwritten(r);
        externals_->call("fc_getslavemovementfromgivenmasterinterpolatedcam", 0xa5b9595f, &r);
        what = "fc_getslavemovementfromgivenmasterinterpolatedcam master " + std::to_string(master) + " slave " +
               std::to_string(slave) + " mode " + std::to_string(mode) + (nullTable ? " without table" : "") +
               describe({r.masterScaling, r.slaveScaling});
        // The master is found first, then the slave.
        const std::int64_t expected = !axisIsLive(master) || !axisIsLive(slave) ? 20
                                      : nullTable || mode >= 4                  ? SomeRefusal
                                                                                : AnyResult;
        // Finite inputs must give finite outputs. If a scaling or a slave position was already a
        // NaN or an infinity, such a result is no surprise and is not reported; after a refusal
        // the outputs are not looked at.
        if (externalOutcome(what, resultOf(r), expected, before) &&
            !allFinite({r.slavePosition, r.slaveVelocity, r.slaveAcceleration}) &&
            allFinite({r.masterScaling, r.slaveScaling}) && tableFinite) {
            failure(what + " answered 0 with values that are no finite numbers");
        }
    } else {
        // A segmented cam's slave movement or its bounds: at most 33 points.
        const std::uint32_t count = hostile && chance(30) ? counts[below(3)] : 2 + below(32);
        const double step = saneValue(5.0, 40.0);
        bool badLaw = false;
        ZvCamPoint points[ZvCamPointCapacity];
        for (std::uint32_t i = 0; i < ZvCamPointCapacity; ++i) {
            std::uint32_t law = chance(70) ? 0u : 1u;
            if (hostile && chance(5)) {
                law = 7 + below(100);
                badLaw = badLaw || i < count;
            }
            points[i] = camPointOf(step * i, valueFor(hostile && chance(10), -100.0, 100.0), law);
        }
        // The count is compared with the capacity of the array in the record, so 34 is the first
        // one too large. An external that trusted it would read past the last entry.
        const bool badCount = count == 0 || count > ZvCamPointCapacity;
        if (roll == 2) {
            // Allocated on the heap like the segmented cam job, since the whole point table is
            // part of the record.
            auto r = std::make_unique<tagfc_getslavemovementfromgivenmasterformulticam_struct>();
            const std::uint32_t master = pickAxisHandle();
            const std::uint32_t slave = pickAxisHandle();
            r->masterAxisHandle = master;
            r->slaveAxisHandle = slave;
            r->masterScaling = hostile && chance(30) ? hostileValue() : saneValue(0.5, 2.0);
            r->slaveScaling = valueFor(hostile, -3.0, 3.0);
            r->numberOfCamPoints = count;
            std::copy(std::begin(points), std::end(points), std::begin(r->camPoints));
            markUnwritten(*r);
            externals_->call("fc_getslavemovementfromgivenmasterformulticam", 0x24010ae9, r.get());
            what = "fc_getslavemovementfromgivenmasterformulticam master " + std::to_string(master) + " slave " +
                   std::to_string(slave) + " of " + std::to_string(count) + " points" +
                   (badLaw ? " with a bad law" : "") + describe({r->masterScaling, r->slaveScaling});
            const std::int64_t expected = !axisIsLive(master) || !axisIsLive(slave) ? 20
                                          : badCount || badLaw                      ? SomeRefusal
                                                                                    : AnyResult;
            externalOutcome(what, resultOf(*r), expected, before);
        } else {
            auto r = std::make_unique<tagfc_calculateandreturncambounds_struct>();
            r->numberOfCamPoints = count;
            std::copy(std::begin(points), std::end(points), std::begin(r->camPoints));
            r->masterVelocity = valueFor(hostile, 0.0, 100.0);
            r->masterAcceleration = chance(50) ? 0.0 : valueFor(hostile, 0.0, 1000.0);
            r->masterScaling = hostile && chance(30) ? hostileValue() : saneValue(0.5, 2.0);
            r->slaveScaling = valueFor(hostile, -3.0, 3.0);
            // Two of the bounds are enough as witnesses: if the evaluation fails, both must still
            // hold 7.0.
            r->maximumSlavePosition = r->minimumSlaveAcceleration = UntouchedValue;
            markUnwritten(*r);
            externals_->call("fc_calculateandreturncambounds", 0x36ab27b0, r.get());
            what = "fc_calculateandreturncambounds of " + std::to_string(count) + " points" +
                   (badLaw ? " with a bad law" : "") +
                   describe({r->masterVelocity, r->masterAcceleration, r->masterScaling, r->slaveScaling});
            // Written as a negated comparison so that a NaN is caught along with negative values:
            // NaN >= 0.0 is false, which makes the record one to refuse. Zero is allowed for both,
            // and an infinite value is left to the external.
            const bool refused = badCount || badLaw || !(r->masterVelocity >= 0.0) || !(r->masterAcceleration >= 0.0);
            if (!externalOutcome(what, resultOf(*r), refused ? SomeRefusal : AnyResult, before) &&
                (r->maximumSlavePosition != UntouchedValue || r->minimumSlaveAcceleration != UntouchedValue)) {
                failure(what + " failed but wrote its bounds");
            }
        }
    }
    // Runs after refused and accepted evaluations alike. An evaluation that left early without
    // returning the slot would block the ones that follow, so the call is named here and not at
    // the next failure.
    if (!calculationSlotIsFree()) {
        failure(what + " kept the kernel's calculation slot");
    }
}

// ---------------------------------------------------------------------------------------
// Axis settings, the axis's and the kernel's diagnostics, and the device connection

void KernelFacadeDriver::externalAxisSettingOrDiagnostic()
{
    const bool hostile = chance(30);
    const std::uint32_t axisHandle = pickAxisHandle();
    const bool live = axisIsLive(axisHandle);
    // A call on no axis is refused; a read of no axis answers 28 with FALSE or 0.0.
    const std::int64_t onAxis = live ? AnyResult : SomeRefusal;
    // The remark on a dead handle becomes part of each message, which shows at once whether a
    // refusal was to be expected.
    const std::string on = " axis " + std::to_string(axisHandle) + (live ? "" : " (not an axis)");
    // Several cases make two calls and measure both against this one snapshot. A refusal of the
    // second is thus compared with the state before the first.
    const Snapshot before = snapshot();
    // Judges the reads that need an axis. For a live one either answer passes; for a dead one the
    // code must be 28 and the value 0. The callers preset their outputs with 0x5A or 7.0, so a
    // field that was not written fails the test. Flags and lengths both fit the double parameter.
    const auto readOf = [&](const char* name, std::uint32_t result, double value) {
        if (externalOutcome(name + on, result, live ? AnyResult : 28, before)) {
            return;
        }
        if (!live && value != 0.0) {
            failure(std::string(name) + " of no axis wrote " + std::to_string(value));
        }
    };
    switch (below(16)) {
    case 0: {
        // The flag is drawn from 0 to 2, so a value that is neither FALSE nor TRUE occurs too. The
        // read that follows goes to the same axis and shows that the setting can be queried
        // whatever was written.
        tagfc_setaxisishomed_struct r{axisHandle, static_cast<ZvIecBool>(below(3)), 0};
        markUnwritten(r);
        externals_->call("fc_setaxisishomed", 0xe9103872, &r);
        externalOutcome("fc_setaxisishomed" + on, resultOf(r), onAxis, before);
        tagfc_getaxisishomed_struct homed{axisHandle, 0, 0x5A};
        markUnwritten(homed);
        externals_->call("fc_getaxisishomed", 0xc5ff6885, &homed);
        readOf("fc_getaxisishomed", resultOf(homed), homed.homed);
        break;
    }
    case 1: {
        tagfc_startaxisreset_struct r{axisHandle, 0};
        markUnwritten(r);
        externals_->call("fc_startaxisreset", 0x61d11e2b, &r);
        externalOutcome("fc_startaxisreset" + on, resultOf(r), onAxis, before);
        break;
    }
    case 2: {
        tagfc_getaxisresetstate_struct r{axisHandle, 0, 0x77u};
        markUnwritten(r);
        externals_->call("fc_getaxisresetstate", 0xf17c2d4f, &r);
        externalOutcome("fc_getaxisresetstate" + on, resultOf(r), onAxis, before);
        break;
    }
    case 3: {
        // The axis first; then codes from 183 and sources from 39 are refused.
        const std::uint32_t code = hostile ? (chance(50) ? 183 + below(1000) : below(200)) : 1 + below(182);
        // Ordinary records use codes 1 to 182 and sources 0 to 38. A hostile code may also be 0,
        // for which no particular answer is demanded. An unknown axis gives 28 even when code and
        // source are out of range.
        const std::uint32_t source = hostile ? below(60) : below(39);
        tagfc_axistriggerexternalerror_struct r{axisHandle, code, source, 0};
        markUnwritten(r);
        externals_->call("fc_axistriggerexternalerror", 0xf4ebff14, &r);
        externalOutcome("fc_axistriggerexternalerror code " + std::to_string(code) + " source " +
                            std::to_string(source) + on,
                        resultOf(r), !live ? 28 : code >= 183 || source >= 39 ? 1 : AnyResult, before);
        break;
    }
    case 4: {
        tagfc_getaxisismodulo_struct r{axisHandle, 0, 0x5A};
        markUnwritten(r);
        externals_->call("fc_getaxisismodulo", 0xe8da8a81, &r);
        readOf("fc_getaxisismodulo", resultOf(r), r.modulo);
        break;
    }
    case 5: {
        tagfc_getaxisislimited_struct r{axisHandle, 0, 0x5A};
        markUnwritten(r);
        externals_->call("fc_getaxisislimited", 0x13c49784, &r);
        readOf("fc_getaxisislimited", resultOf(r), r.limited);
        break;
    }
    case 6: {
        tagfc_axisgetmoduloperiod_struct r{axisHandle, 0, UntouchedValue};
        markUnwritten(r);
        externals_->call("fc_axisgetmoduloperiod", 0x979cfa39, &r);
        readOf("fc_axisgetmoduloperiod", resultOf(r), r.period);
        break;
    }
    case 7: {
        tagfc_getaxisnegativedirectionlimit_struct negative{axisHandle, 0, UntouchedValue};
        markUnwritten(negative);
        externals_->call("fc_getaxisnegativedirectionlimit", 0x34db7784, &negative);
        readOf("fc_getaxisnegativedirectionlimit", resultOf(negative), negative.limit);
        tagfc_getaxispositivedirectionlimit_struct positive{axisHandle, 0, UntouchedValue};
        markUnwritten(positive);
        externals_->call("fc_getaxispositivedirectionlimit", 0xa21440ec, &positive);
        readOf("fc_getaxispositivedirectionlimit", resultOf(positive), positive.limit);
        break;
    }
    case 8: {
        // The period must be a finite number above zero. The test for a refusal is the negation of
        // period > 0.0, so it covers zero, negative values and NaN, and infinity is caught
        // separately.
        const double period = valueFor(hostile, 1.0, 720.0);
        tagfc_setaxistypemodulo_struct r{axisHandle, period, 0};
        markUnwritten(r);
        externals_->call("fc_setaxistypemodulo", 0xd5a3c3ba, &r);
        externalOutcome("fc_setaxistypemodulo" + describe({period}) + on, resultOf(r),
                        !live || !(period > 0.0) || !std::isfinite(period) ? SomeRefusal : AnyResult, before);
        break;
    }
    case 9: {
        if (chance(40)) {
            tagfc_setaxistypelinearwithoutlimits_struct r{axisHandle, 0};
            markUnwritten(r);
            externals_->call("fc_setaxistypelinearwithoutlimits", 0x5072fa8d, &r);
            externalOutcome("fc_setaxistypelinearwithoutlimits" + on, resultOf(r), onAxis, before);
            break;
        }
        // The two ranges meet at 0, so equal limits are possible and must be refused like reversed
        // ones: for 0 and 0 the comparison negative < positive is false. A NaN in either field
        // fails the same comparison.
        const double negative = valueFor(hostile, -1000.0, 0.0);
        const double positive = valueFor(hostile, 0.0, 1000.0);
        tagfc_setaxistypelinearwithlimits_struct r{axisHandle, negative, positive, 0};
        markUnwritten(r);
        externals_->call("fc_setaxistypelinearwithlimits", 0x1055185a, &r);
        externalOutcome("fc_setaxistypelinearwithlimits" + describe({negative, positive}) + on, resultOf(r),
                        !live || !(negative < positive) || !allFinite({negative, positive}) ? SomeRefusal : AnyResult,
                        before);
        break;
    }
    case 10: {
        // A hostile position may be no finite number, yet a refusal is demanded only for a dead
        // axis. The converted value is not checked, as it depends on the limit type the axis has
        // at the moment.
        const double value = valueFor(hostile, -1000.0, 1000.0);
        if (chance(50)) {
            tagfc_convertlinearpositiontocurrentlimittype_struct r{axisHandle, value, 0, UntouchedValue};
            markUnwritten(r);
            externals_->call("fc_convertlinearpositiontocurrentlimittype", 0x3c6f7f24, &r);
            externalOutcome("fc_convertlinearpositiontocurrentlimittype" + describe({value}) + on, resultOf(r), onAxis,
                            before);
        } else {
            tagfc_convertcurrentlimittypepositiontolinear_struct r{axisHandle, value, 0, UntouchedValue};
            markUnwritten(r);
            externals_->call("fc_convertcurrentlimittypepositiontolinear", 0xebc7c0aa, &r);
            externalOutcome("fc_convertcurrentlimittypepositiontolinear" + describe({value}) + on, resultOf(r),
                            onAxis, before);
        }
        break;
    }
    case 11: {
        tagfc_getaxiserror_struct r{axisHandle, 0, 0x77u, 0x77u};
        markUnwritten(r);
        externals_->call("fc_getaxiserror", 0xf5b6b026, &r);
        externalOutcome("fc_getaxiserror" + on, resultOf(r), onAxis, before);
        tagfc_getoperationmode_struct mode{axisHandle, 0, 0x77u};
        markUnwritten(mode);
        externals_->call("fc_getoperationmode", 0x449e7559, &mode);
        externalOutcome("fc_getoperationmode" + on, resultOf(mode), onAxis, before);
        break;
    }
    case 12: {
        tagfc_getcovereddistance_struct covered{axisHandle, 0, UntouchedValue};
        markUnwritten(covered);
        externals_->call("fc_getcovereddistance", 0x12a52b2f, &covered);
        externalOutcome("fc_getcovereddistance" + on, resultOf(covered), onAxis, before);
        tagfc_getabsolutephaseshift_struct shift{axisHandle, 0, UntouchedValue};
        markUnwritten(shift);
        externals_->call("fc_getabsolutephaseshift", 0xec921cbd, &shift);
        externalOutcome("fc_getabsolutephaseshift" + on, resultOf(shift), onAxis, before);
        break;
    }
    case 13: {
        tagfc_axisgetmotioncomponentsvalues_struct r{};
        r.axisHandle = axisHandle;
        markUnwritten(r);
        externals_->call("fc_axisgetmotioncomponentsvalues", 0x1ba34b16, &r);
        externalOutcome("fc_axisgetmotioncomponentsvalues" + on, resultOf(r), onAxis, before);
        break;
    }
    case 14: {
        // The two connection reads are judged by the axis alone. Whether a device is connected is
        // not predicted, so the flag and the device handle are left unchecked.
        tagfc_isdeviceconnected_struct connected{axisHandle, 0, 0x5A};
        markUnwritten(connected);
        externals_->call("fc_isdeviceconnected", 0xc38d8fa5, &connected);
        externalOutcome("fc_isdeviceconnected" + on, resultOf(connected), onAxis, before);
        tagfc_getconnecteddevice_struct device{axisHandle, 0, 0x77u};
        markUnwritten(device);
        externals_->call("fc_getconnecteddevice", 0x1274ec4b, &device);
        externalOutcome("fc_getconnecteddevice" + on, resultOf(device), onAxis, before);
        break;
    }
    default: {
        tagfc_getmotionkernelbuildtag_struct r{};
        // The buffer is filled with a visible character first. In a zeroed record an external that
        // forgot the terminating zero would still seem to have written one.
        std::fill(std::begin(r.buildTag), std::end(r.buildTag), 'x');
        markUnwritten(r);
        externals_->call("fc_getmotionkernelbuildtag", 0xe6eb764b, &r);
        if (externalOutcome("fc_getmotionkernelbuildtag", resultOf(r), AnyResult, before) &&
            std::find(std::begin(r.buildTag), std::end(r.buildTag), '\0') == std::end(r.buildTag)) {
            failure("fc_getmotionkernelbuildtag wrote a tag without its end within 121 bytes");
        }
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------
// Movement monitors

void KernelFacadeDriver::externalMonitor()
{
    const bool hostile = chance(25);
    const std::uint32_t roll = below(9);
    const Snapshot before = snapshot();
    // A fifth monitor is not created: with four held, a roll of 0 goes on to the switch and
    // connects an existing one instead.
    if (roll == 0 && monitors_.size() < 4) {
        const bool nullOutput = chance(10);
        std::uint32_t handle = UntouchedHandle;
        // The handle is returned through a pointer, as with the job creators. After a refusal the
        // variable must keep its preset value, and only an accepted call enters it in monitors_.
        tagfc_axismovementmonitorcreate_struct r{nullOutput ? nullptr : &handle, 0};
        markUnwritten(r);
        externals_->call("fc_axismovementmonitorcreate", 0xd7ab2407, &r);
        const std::string what = std::string("fc_axismovementmonitorcreate") + (nullOutput ? " with no handle" : "");
        if (externalOutcome(what, resultOf(r), nullOutput ? SomeRefusal : AnyResult, before)) {
            monitors_.push_back(handle);
        } else if (handle != UntouchedHandle) {
            failure(what + " was refused but wrote the handle variable");
        }
        return;
    }
    const std::uint32_t monitor = pickMonitorHandle();
    // Decided by the driver's own list of monitors. Deleted ones and handles of other kinds count
    // as not live, and the calls on them must be refused.
    const bool live = std::find(monitors_.begin(), monitors_.end(), monitor) != monitors_.end();
    const std::int64_t onMonitor = live ? AnyResult : SomeRefusal;
    const std::string on = " monitor " + std::to_string(monitor) + (live ? "" : " (not a monitor)");
    switch (roll) {
    case 0:
    case 1: {
        const std::uint32_t axisHandle = pickAxisHandle();
        // The monitor comes before the axis: an unknown monitor must give exactly 1 even if the
        // axis is unknown too. A known monitor with an unknown axis needs only some refusal.
        tagfc_axismovementmonitorconnect_struct r{monitor, axisHandle, 0};
        markUnwritten(r);
        externals_->call("fc_axismovementmonitorconnect", 0x3cd834f4, &r);
        externalOutcome("fc_axismovementmonitorconnect" + on + " to axis " + std::to_string(axisHandle), resultOf(r),
                        !live ? 1 : !axisIsLive(axisHandle) ? SomeRefusal : AnyResult, before);
        break;
    }
    case 2: {
        tagfc_axismovementmonitordisconnect_struct r{monitor, 0};
        markUnwritten(r);
        externals_->call("fc_axismovementmonitordisconnect", 0xd87ce5e2, &r);
        externalOutcome("fc_axismovementmonitordisconnect" + on, resultOf(r), onMonitor, before);
        break;
    }
    case 3: {
        // Position, velocity and acceleration are read one after the other from the same monitor,
        // and each answer is judged separately, so a fault in one of them is not hidden by the
        // others.
        tagfc_axismovementmonitorgetposition_struct position{monitor, 0, UntouchedValue};
        markUnwritten(position);
        externals_->call("fc_axismovementmonitorgetposition", 0x5a4b84c3, &position);
        externalOutcome("fc_axismovementmonitorgetposition" + on, resultOf(position), onMonitor, before);
        tagfc_axismovementmonitorgetvelocity_struct velocity{monitor, 0, UntouchedValue};
        markUnwritten(velocity);
        externals_->call("fc_axismovementmonitorgetvelocity", 0x89fc78d7, &velocity);
        externalOutcome("fc_axismovementmonitorgetvelocity" + on, resultOf(velocity), onMonitor, before);
        tagfc_axismovementmonitorgetacceleration_struct acceleration{monitor, 0, UntouchedValue};
        markUnwritten(acceleration);
        externals_->call("fc_axismovementmonitorgetacceleration", 0xe209c6fb, &acceleration);
        externalOutcome("fc_axismovementmonitorgetacceleration" + on, resultOf(acceleration), onMonitor, before);
        break;
    }
    case 4: {
        tagfc_axismovementmonitorgeterror_struct error{monitor, 0, 0x5A};
        markUnwritten(error);
        externals_->call("fc_axismovementmonitorgeterror", 0x885e1c42, &error);
        externalOutcome("fc_axismovementmonitorgeterror" + on, resultOf(error), onMonitor, before);
        tagfc_axismovementmonitorisconnected_struct connected{monitor, 0, 0x5A};
        markUnwritten(connected);
        externals_->call("fc_axismovementmonitorisconnected", 0x62a32d69, &connected);
        externalOutcome("fc_axismovementmonitorisconnected" + on, resultOf(connected), onMonitor, before);
        break;
    }
    case 5: {
        // The monitor's own code is the record's result: an unknown monitor answers 28.
        tagfc_axismovementmonitorgetresult_struct r{monitor, 0};
        // A code other than 0 is this call's normal answer and no refusal, so externalOutcome
        // would misjudge it. Instead the code must be a listed one, must have been written at all,
        // and must be 28 when the monitor does not exist.
        markUnwritten(r);
        externals_->call("fc_axismovementmonitorgetresult", 0x7b857306, &r);
        remember("external fc_axismovementmonitorgetresult" + on + " -> " + std::to_string(resultOf(r)));
        expectListed("fc_axismovementmonitorgetresult", resultOf(r));
        if (resultOf(r) == UnwrittenResult || (!live && resultOf(r) != 28)) {
            failure("fc_axismovementmonitorgetresult" + on + " gave " + std::to_string(resultOf(r)));
        }
        break;
    }
    case 6:
    case 7: {
        // The value must be finite for a live monitor. The flag beside it is drawn freely and has
        // no influence on the expected answer.
        const double value = valueFor(hostile, -100.0, 100.0);
        tagfc_axismovementmonitorsetposition_struct r{monitor, value, static_cast<ZvIecBool>(chance(50) ? 1 : 0), 0};
        markUnwritten(r);
        externals_->call("fc_axismovementmonitorsetposition", 0x5603f558, &r);
        externalOutcome("fc_axismovementmonitorsetposition" + describe({value}) + on, resultOf(r),
                        !live || !std::isfinite(value) ? SomeRefusal : AnyResult, before);
        break;
    }
    default: {
        tagfc_axismovementmonitordeletebyhandle_struct r{monitor, 0};
        markUnwritten(r);
        externals_->call("fc_axismovementmonitordeletebyhandle", 0x261fdeb0, &r);
        if (externalOutcome("fc_axismovementmonitordeletebyhandle" + on, resultOf(r), onMonitor, before)) {
            // The handle moves on to the deleted monitors and can be picked again later, so calls
            // on a monitor that no longer exists are tried as well.
            monitors_.erase(std::remove(monitors_.begin(), monitors_.end(), monitor), monitors_.end());
            deletedMonitors_.push_back(monitor);
        }
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------
// The edges of the boundary: the module not there, and counts beyond the kernel's maximum

void KernelFacadeDriver::externalOutsideTheModulesLife()
{
    // Any external of the component as it answers before the module is loaded and after it
    // is unloaded: through the wrapper that has no module behind it, over a record of
    // zeros and one of all ones. Each writes the family's generic code (1) the same into
    // both and reaches nothing of the kernel.
    std::vector<const Cds::ZavudeVivuruWrapperExternal*> rows;
    // The loops bind to the table entries by reference, because their addresses are stored. A copy
    // made by the loop would be gone after each round and leave a dangling pointer in rows.
    for (const auto& row : Cds::ZavudeVivuruAxisExternals) {
        rows.push_back(&row);
    }
    for (const auto& row : Cds::ZavudeVivuruJobAndMonitorExternals) {
        rows.push_back(&row);
    }
    for (const auto& row : Cds::ZavudeVivuruGroupHomingAndCamExternals) {
        rows.push_back(&row);
    }
    const Cds::ZavudeVivuruWrapperExternal& row = *rows[below(static_cast<std::uint32_t>(rows.size()))];
    const Snapshot before = snapshot();
    const TestCommon::FilledRecords records;
    const auto& zeros = records.zeros;
    const auto& ones = records.ones;
    row.call(Cds::ZavudeVivuruFunctionWrapper::detached(), zeros.get());
    row.call(Cds::ZavudeVivuruFunctionWrapper::detached(), ones.get());
    // Without a record there is nowhere to write a code, so nothing is checked afterwards; the
    // call only has to return.
    row.call(Cds::ZavudeVivuruFunctionWrapper::detached(), nullptr);
    const std::string what = std::string(row.name) + " outside the module's life";
    remember("external " + what);
    bool generic = false;
    // The result sits at a different offset in different records, so the scan goes through both
    // buffers in steps of four bytes until one offset holds 1 in each. Neither filling contains a
    // 1, as the words start as 0 and 0xFFFFFFFF, which means a match was written by the external.
    // The bytes are copied into integers and not read through a cast pointer.
    for (std::size_t at = 0; at + 4 <= sizeof zeros->bytes && !generic; at += 4) {
        std::uint32_t a = 0;
        std::uint32_t b = 0;
        std::memcpy(&a, zeros->bytes + at, 4);
        std::memcpy(&b, ones->bytes + at, 4);
        generic = a == 1u && b == 1u;
    }
    if (!generic) {
        failure(what + " wrote no generic code");
    }
    if (!concurrent_) {
        const Snapshot after = snapshot();
        // Stricter than externalOutcome: there is no allowance for an axis that goes into error,
        // since a call without a module behind it must not touch an axis in the first place.
        if (after.jobs != before.jobs || after.elements != before.elements || after.axisStates != before.axisStates) {
            failure(what + " reached the kernel");
        }
    }
}

void KernelFacadeDriver::externalCountBeyondMaximum()
{
    // A point table of three entries of the mode's form, each as long as that, with a count
    // beyond what the kernel takes: refused with the kernel's code before the table is
    // read, nothing created, the outputs untouched.
    constexpr std::uint32_t TooManyPoints = 149;
    // Even the smallest of these counts goes far beyond the three entries supplied. In mode 1,
    // with four doubles to an entry, 8097 points would take 259104 bytes while the table has 96,
    // so an external that read before checking would leave the buffer.
    const std::uint32_t counts[] = {8097u, 0x10000u, 0x7FFFFFFFu, 0xFFFFFFFFu};
    const std::uint32_t count = counts[below(4)];
    const std::uint32_t mode = below(4);
    const std::vector<double> equidistant{0.0, 1.0, 4.0};
    const std::vector<ZvInterpolationPointXYVA> poly5{{0.0, 0.0, 0.0, 0.0}, {1.0, 1.0, 0.0, 0.0}, {2.0, 4.0, 0.0, 0.0}};
    const std::vector<ZvInterpolationPointXY> points{{0.0, 0.0}, {1.0, 1.0}, {2.0, 4.0}};
    // The casts give the three pointers a common type, which the conditional expression needs. The
    // vectors stay alive until the function ends and thus outlast the call that receives the
    // address.
    const void* const table = mode == 0 ? static_cast<const void*>(equidistant.data())
                              : mode == 1 ? static_cast<const void*>(poly5.data())
                                          : static_cast<const void*>(points.data());
    const Snapshot before = snapshot();
    const std::string counted = " mode " + std::to_string(mode) + " of " + std::to_string(count) + " points";
    switch (below(3)) {
    case 0: {
        std::uint32_t handle = UntouchedHandle;
        tagfc_createinterpolatedcamjobwithscalingandoffset_struct r{};
        r.masterAxisHandle = pickAxisHandle();
        // The remaining fields hold plain valid values, so that apart from the drawn master the
        // count is the only thing to refuse and its code can be demanded exactly.
        r.masterScaling = r.slaveScaling = 1.0;
        r.velocity = 100.0;
        r.acceleration = r.deceleration = 1000.0;
        r.pointTable = table;
        r.numberOfPoints = count;
        r.maximumMasterPosition = 2.0;
        r.interpolationMode = mode;
        r.jobHandle = &handle;
        markUnwritten(r);
        externals_->call("fc_createinterpolatedcamjobwithscalingandoffset", 0xb0fd12de, &r);
        const std::string what = "fc_createinterpolatedcamjobwithscalingandoffset" + counted;
        // An unknown master is found first; beside other PLC tasks an axis may go meanwhile.
        const bool known = !concurrent_ && axisIsLive(r.masterAxisHandle);
        externalOutcome(what, resultOf(r), known ? TooManyPoints : SomeRefusal, before);
        // Checked whatever the answer was: neither a refusal nor a wrongly accepted count may have
        // written the handle variable.
        if (handle != UntouchedHandle) {
            failure(what + " gave a job handle");
        }
        break;
    }
    case 1: {
        tagfc_getslavemovementfromgivenmasterinterpolatedcam_struct r{};
        // Both axes are drawn freely and both must be known before the code for too many points
        // can be demanded. If one is missing, or other tasks might remove it, a refusal with
        // another code is accepted too.
        r.masterAxisHandle = pickAxisHandle();
        r.slaveAxisHandle = pickAxisHandle();
        r.masterScaling = r.slaveScaling = 1.0;
        r.pointTable = table;
        r.numberOfPoints = count;
        r.maximumMasterPosition = 2.0;
        r.interpolationMode = mode;
        r.slavePosition = UntouchedValue;
        markUnwritten(r);
        externals_->call("fc_getslavemovementfromgivenmasterinterpolatedcam", 0xa5b9595f, &r);
        const std::string what = "fc_getslavemovementfromgivenmasterinterpolatedcam" + counted;
        const bool known = !concurrent_ && axisIsLive(r.masterAxisHandle) && axisIsLive(r.slaveAxisHandle);
        externalOutcome(what, resultOf(r), known ? TooManyPoints : SomeRefusal, before);
        if (r.slavePosition != UntouchedValue) {
            failure(what + " wrote its outputs");
        }
        // A refusal for the count must also leave the calculation slot free, or the next
        // evaluation would fail for a reason of its own.
        if (!calculationSlotIsFree()) {
            failure(what + " kept the calculation slot");
        }
        break;
    }
    default: {
        tagfc_evaluateinterpolatedcamviaalgorithm_struct r{};
        // Takes the two-column table directly and mode 3, the only one this external knows,
        // whatever mode was drawn above. No axis is involved, so the exact code is demanded in
        // concurrent runs too.
        r.pointTable = points.data();
        r.numberOfPoints = count;
        r.interpolationMode = 3;
        r.masterPosition = 1.0;
        r.slavePosition = UntouchedValue;
        markUnwritten(r);
        externals_->call("fc_evaluateinterpolatedcamviaalgorithm", 0x24712c36, &r);
        const std::string what = "fc_evaluateinterpolatedcamviaalgorithm of " + std::to_string(count) + " points";
        externalOutcome(what, resultOf(r), TooManyPoints, before);
        if (r.slavePosition != UntouchedValue) {
            failure(what + " wrote its outputs");
        }
        break;
    }
    }
}

} // namespace KernelDriver
