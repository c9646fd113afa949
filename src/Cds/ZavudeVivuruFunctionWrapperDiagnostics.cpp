// Phasing and superimposed jobs, an axis's and a job's diagnostics, the kernel's build tag
// and its number of jobs.

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "Cds/ZavudeVivuruWrapperInternals.hpp"

#include "Boot/FWBuildInfo.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Axis/MovementDirection.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Support/SecureMemory.hpp"

#include <new>
#include <string>

namespace Cds {

using namespace WrapperInternals;
using RefValueChain::AxisException;
using RefValueChain::MotionJobType;
using RefValueChain::RefPosGeneratorException;

namespace {

// The preset of getmotionkernelbuildtag writes this to buildType beside a build number of 0; the
// body overwrites both once it has read the real build information.
constexpr std::uint32_t BuildTypeUnknown = 3;
// A count that cannot be read; no result code: the record has none, the count reads it.
constexpr std::uint32_t NoCount = 0xFFFFFFFFu;

// A phasing or superimposed job: a positioning by the given value, the shortest way.
void createBesideTheChain(Kernel& kernel, MotionJobType::Type type, bool relative, double value, double velocity,
                          double acceleration, double deceleration, double jerk, std::uint32_t* handleVariable)
{
    // The PLC's variable is resolved before anything is built, so no job can come into being
    // without a place for its handle.
    std::uint32_t& handle = P::outputBehind(handleVariable);
    // A failure leaves the PLC's variable naming no job.
    handle = 0;
    // With relative false the value is the target itself, with true a distance to go: 30.0 means
    // "to 30.0" for a phasing job and "30.0 further" for a superimposed one.
    const RefValueChain::TargetPositionDescription target(relative, value);
    const RefValueChain::MotionAlgorithmMovementParameters movement(1, velocity, acceleration, deceleration, jerk);
    // The room has to live until createJobInto returns, because the job parameter below carries
    // just the address of what the room holds. Both end with this function.
    ParameterRoom<RefValueChain::PositioningParameters> room;
    auto& parameters = room.hold(RefValueChain::PositioningParameters::createInstance(
        room.memory(), target, movement, RefValueChain::MovementDirection::ShortestWay));
    // Phasing and superimposed jobs share the same kind of positioning parameters, so the type
    // given here is what tells the two apart.
    RefValueChain::MotionJobParameter parameter(type, &parameters);
    createJobInto(kernel, parameter, handle);
}

// Shared by the two start methods. The codes of the generator's and the axis's exceptions reach
// the PLC unchanged; what else is thrown, exhausted memory included, comes out as 1.
constexpr auto StartCatches = P::catchTable(P::on<RefPosGeneratorException>(P::carried()),
                                            P::on<AxisException>(P::carried()),
                                            P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                                            P::onAnything(P::fixed(Failed), P::traceName()));

// Shared by the methods that only read from an axis. It has no entry for a generator exception,
// because no job is created or started there; one would come out as 1 from either of the last two
// entries.
constexpr auto ReadBackCatches = P::catchTable(P::on<AxisException>(P::carried()),
                                               P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                                               P::onAnything(P::fixed(Failed), P::traceUnexpected()));

} // namespace

// Creates the job without naming an axis or a master. The PLC keeps the returned handle and passes
// it to startphasingjob, which brings both axes in.
void ZavudeVivuruFunctionWrapper::createphasingjob(tagfc_createphasingjob_struct* p) noexcept
{
    using R = tagfc_createphasingjob_struct;
    static constexpr P::Method<R, std::uint32_t> method{"createphasingjob", &R::result};
    // Exhausted memory has a code of its own, so the PLC can tell it from the general failure 1.
    static constexpr auto catches = P::catchTable(P::on<RefPosGeneratorException>(P::carried()),
                                                  P::on<std::bad_alloc>(P::fixed(Results::OutOfMemory)),
                                                  P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                                                  P::onAnything(P::fixed(Failed), P::traceName()));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        // False makes phaseShift an absolute value: a second job with 30.0 after a first with 30.0
        // asks for 30.0 in total, not 60.0.
        createBesideTheChain(*kernel_, MotionJobType::Phasing, false, r.phaseShift, r.velocity, r.acceleration,
                             r.deceleration, r.jerk, r.jobHandle);
        return Ok;
    });
}

// The counterpart of createphasingjob for a movement laid over the axis's own. It too leaves the
// axis open until startsuperimposingjob.
void ZavudeVivuruFunctionWrapper::createsuperimposingjob(tagfc_createsuperimposingjob_struct* p) noexcept
{
    using R = tagfc_createsuperimposingjob_struct;
    static constexpr P::Method<R, std::uint32_t> method{"createsuperimposingjob", &R::result};
    // Beyond the entries of createphasingjob this table lists AxisException, whose own code then
    // becomes the result.
    static constexpr auto catches = P::catchTable(P::on<RefPosGeneratorException>(P::carried()),
                                                  P::on<std::bad_alloc>(P::fixed(Results::OutOfMemory)),
                                                  P::on<AxisException>(P::carried()),
                                                  P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                                                  P::onAnything(P::fixed(Failed), P::traceUnexpected()));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        // True makes the distance relative: 5.0 asks for 5.0 on top, wherever the axis stands.
        createBesideTheChain(*kernel_, MotionJobType::Superimpose, true, r.distance, r.velocity, r.acceleration,
                             r.deceleration, r.jerk, r.jobHandle);
        return Ok;
    });
}

// Turns three handles into objects and starts the job on the first axis with the second as its
// master. The job comes from an earlier createphasingjob.
void ZavudeVivuruFunctionWrapper::startphasingjob(tagfc_startphasingjob_struct* p) noexcept
{
    using R = tagfc_startphasingjob_struct;
    static constexpr P::Method<R, std::uint32_t> method{"startphasingjob", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, StartCatches, [this](R& r) {
        // The lookups run in the order axis, master, job, and the first to throw decides the
        // result: with a wrong axis handle and a wrong job handle the PLC learns of the axis.
        // Nothing has been started by then.
        RefValueChain::AxisIf& axis = axisOf(*kernel_, r.axisHandle);
        RefValueChain::AxisIf& master = axisOf(*kernel_, r.masterAxisHandle);
        axis.startPhasingJob(&jobOf(*kernel_, r.jobHandle), &master);
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::startsuperimposingjob(tagfc_startsuperimposingjob_struct* p) noexcept
{
    using R = tagfc_startsuperimposingjob_struct;
    static constexpr P::Method<R, std::uint32_t> method{"startsuperimposingjob", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, StartCatches, [this](R& r) {
        // No master is looked up, since the movement is laid over this axis itself.
        RefValueChain::AxisIf& axis = axisOf(*kernel_, r.axisHandle);
        axis.startSuperimposedJob(&jobOf(*kernel_, r.jobHandle));
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::getabsolutephaseshift(tagfc_getabsolutephaseshift_struct* p) noexcept
{
    using R = tagfc_getabsolutephaseshift_struct;
    static constexpr P::Method<R, std::uint32_t> method{"getabsoultephaseshift", &R::result,
                                                        [](R& r) noexcept { r.phaseShift = 0.0; }};
    P::run<Lock>(Rule, kernel_, method, p, ReadBackCatches, [this](R& r) {
        // Cleared before the lookup, because axisOf can throw: the assignment below then never
        // happens, and the PLC finds 0.0 instead of the shift from an earlier call.
        r.phaseShift = 0.0;
        r.phaseShift = axisOf(*kernel_, r.axisHandle).getAbsolutePhaseShift();
        return Ok;
    });
}

// Reads the distance of the superimposed movement alone, not that of the axis as a whole. It
// reports failures as getabsolutephaseshift does.
void ZavudeVivuruFunctionWrapper::getcovereddistance(tagfc_getcovereddistance_struct* p) noexcept
{
    using R = tagfc_getcovereddistance_struct;
    static constexpr P::Method<R, std::uint32_t> method{"getcovereddistance", &R::result,
                                                        [](R& r) noexcept { r.distance = 0.0; }};
    P::run<Lock>(Rule, kernel_, method, p, ReadBackCatches, [this](R& r) {
        // The same order as for the phase shift: first 0.0, then the read that may throw, so an
        // old distance cannot pass for a new one.
        r.distance = 0.0;
        r.distance = axisOf(*kernel_, r.axisHandle).getSuperimposedCoveredDistance();
        return Ok;
    });
}

// Gathers values of two movements in one record: the three extra values come from the axis's
// current movement, while position, velocity and acceleration come from the superimposed one.
void ZavudeVivuruFunctionWrapper::getmotioncomponentsvalues(tagfc_axisgetmotioncomponentsvalues_struct* p) noexcept
{
    using R = tagfc_axisgetmotioncomponentsvalues_struct;
    static constexpr P::Method<R, std::uint32_t> method{"getmotioncomponentsvalues", &R::result, [](R& r) noexcept {
                                                            r.extra1 = r.extra2 = r.extra3 = 0.0;
                                                            r.superimposedPosition = 0.0;
                                                            r.superimposedVelocity = 0.0;
                                                            r.superimposedAcceleration = 0.0;
                                                        }};
    P::run<Lock>(Rule, kernel_, method, p, ReadBackCatches, [this](R& r) {
        const RefValueChain::AxisIf& axis = axisOf(*kernel_, r.axisHandle);
        // This is a reference into the axis, not a copy, so its fields have to be read inside this
        // body, while the lock is held.
        const RefValueChain::Physics::MovementValues& current = axis.getCurrentMovementValues();
        // Both sources are fetched before the first field is written. If this call throws, the
        // record does not end up with new extra values beside old superimposed ones.
        const RefValueChain::Physics::MovementValues superimposed = axis.getSuperimposedMovementValues();
        r.extra1 = current.extra1;
        r.extra2 = current.extra2;
        r.extra3 = current.extra3;
        r.superimposedPosition = superimposed.position;
        r.superimposedVelocity = superimposed.velocity;
        r.superimposedAcceleration = superimposed.acceleration;
        // The fields are filled in either case; the result alone says whether they count. The PLC
        // therefore has to check it before using the numbers.
        return isReadAxisPropertyValid() ? Results::NoError : Results::NoAxisValuesBelowCp2;
    });
}

void ZavudeVivuruFunctionWrapper::getoperationmode(tagfc_getoperationmode_struct* p) noexcept
{
    using R = tagfc_getoperationmode_struct;
    static constexpr P::Method<R, std::uint32_t> method{
        "getoperationmode", &R::result, [](R& r) noexcept { r.operationMode = RefValueChain::OperationMode::Position; }};
    // Differs from the table of the other read-backs in that an axis exception is also traced,
    // with a text and its message.
    static constexpr auto catches =
        P::catchTable(P::on<AxisException>(P::carried(), P::traceTextAndMessage("getoperationmode AxisException ")),
                      P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                      P::onAnything(P::fixed(Failed), P::traceUnexpected()));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        // Position is also a real mode, so after a failed lookup the field looks like a normal
        // answer. The result has to be checked first.
        r.operationMode = RefValueChain::OperationMode::Position;
        r.operationMode = static_cast<std::uint32_t>(axisOf(*kernel_, r.axisHandle).getOperationMode());
        return Ok;
    });
}

// On success the two error fields hold the axis's stored error and the result is Ok, even for an
// axis that is in error. On failure they describe why this call could not read it.
void ZavudeVivuruFunctionWrapper::getaxiserror(tagfc_getaxiserror_struct* p) noexcept
{
    using R = tagfc_getaxiserror_struct;
    static constexpr P::Method<R, std::uint32_t> method{"getaxiserror", &R::result};
    static constexpr auto catches =
        P::catchTable(P::on<AxisException>(P::carried()), P::onAnything(P::fixed(Failed), P::traceName()));
    // The lock is taken in the body: what the error fields read depends on which failure it
    // was, a lock that cannot be taken included.
    P::run<P::NoScope>(Rule, kernel_, method, p, catches, [this](R& r) {
        try {
            // Being inside the try block, the lock is released by unwinding before a handler below
            // runs. The handlers may therefore touch only the record and the exception, not the
            // axis.
            const Lock lock(*kernel_);
            RefValueChain::AxisIf& axis = axisOf(*kernel_, r.axisHandle);
            // Id and source are read under the same lock, so they describe the same error even if
            // the axis changes its error right afterwards.
            const auto id = axis.getAxisErrorID();
            const auto source = axis.getAxisErrorSource();
            r.errorId = static_cast<std::uint32_t>(id);
            r.errorSource = static_cast<std::uint32_t>(source);
        } catch (const AxisException& e) {
            // The exception's code goes to errorId and, after the rethrow, the table's first entry
            // makes its carried code the result as well.
            r.errorId = static_cast<std::uint32_t>(e.getResultCode());
            r.errorSource = static_cast<std::uint32_t>(e.getErrorSource());
            // Without the rethrow control would fall through to the return below and report Ok for
            // a failed read.
            throw;
        } catch (...) {
            // An unknown failure has no source to report, so both fields read 1.
            r.errorId = Failed;
            r.errorSource = Failed;
            throw;
        }
        return Ok;
    });
}

// One field serves as answer and as status: the body's return value is stored in jobErrorId, and a
// failed lookup puts 1 there.
void ZavudeVivuruFunctionWrapper::getjoberrorid(tagfc_getjoberrorid_struct* p) noexcept
{
    using R = tagfc_getjoberrorid_struct;
    // The error id is the record's only output: a failure is written there.
    static constexpr P::Method<R, std::uint32_t> method{"getjoberrorid", &R::jobErrorId};
    static constexpr auto catches = P::catchTable(P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                                                  P::onAnything(P::fixed(Failed), P::traceUnexpected()));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        // Clears the id of an earlier call before jobOf gets a chance to throw.
        r.jobErrorId = 0;
        // The return type is wider than the field, so a 32-bit id with its top bit set stays a
        // positive number on its way to the record.
        return static_cast<std::int64_t>(jobOf(*kernel_, r.jobHandle).getMotionInterfaceErrorId());
    });
}

void ZavudeVivuruFunctionWrapper::getnumofcreatedandnotyetdeletedjobs(
    tagfc_getnumofcreatedandnotyetdeletedjobs_struct* p) noexcept
{
    using R = tagfc_getnumofcreatedandnotyetdeletedjobs_struct;
    static constexpr P::Method<R, std::uint32_t> method{"getnumofcreatedandnotyetdeletedjobs", &R::numberOfJobs};
    // The entry takes a signed value, so NoCount travels as -1 and reads 0xFFFFFFFF again in the
    // unsigned field. No trace is asked for.
    static constexpr auto catches = P::catchTable(P::onAnything(P::fixed(static_cast<std::int32_t>(NoCount))));
    // The record goes unused in the body, because the returned count itself is stored in
    // numberOfJobs. The cast through 32 unsigned bits turns the kernel's -1 into 4294967295 before
    // it is widened; widened directly it would stay -1.
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R&) {
        // Without a job manager the kernel answers -1, which the PLC reads as 0xFFFFFFFF.
        return static_cast<std::int64_t>(static_cast<std::uint32_t>(kernel_->getNumberOfMotionJobs()));
    });
}

void ZavudeVivuruFunctionWrapper::getmotionkernelbuildtag(tagfc_getmotionkernelbuildtag_struct* p) noexcept
{
    using R = tagfc_getmotionkernelbuildtag_struct;
    // The preset covers type and number and leaves buildTag alone.
    static constexpr P::Method<R, std::uint32_t> method{"getmotionkernelbuildtag", &R::result, [](R& r) noexcept {
                                                            r.buildType = BuildTypeUnknown;
                                                            r.buildNumber = 0;
                                                        }};
    static constexpr auto catches = P::catchTable(P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                                                  P::onAnything(P::fixed(Failed), P::traceName()));
    // The build information is the module's own; the kernel is not asked.
    P::run<P::NoScope>(Rule, kernel_, method, p, catches, [](R& r) {
        // Tag, type and number are all read into locals before the record is touched. Building the
        // string can throw, and the record then has no tag from one source beside a type from
        // another.
        const Boot::FWBuildInfo& info = Boot::FWBuildInfo::getInst();
        // The string has to stay alive until its characters are copied below. There sizeof gives
        // the size of the field only as long as buildTag is an array; for a pointer it would give
        // the pointer's size.
        const std::string tag = info.asString();
        const std::uint32_t type = static_cast<std::uint32_t>(info.getBuildType());
        const std::uint32_t number = static_cast<std::uint32_t>(info.getBuildNumber());
        // A longer tag is cut to the field and still terminated.
        (void)stringCopySecure(r.buildTag, tag.c_str(), sizeof(r.buildTag));
        r.buildType = type;
        r.buildNumber = number;
        return Ok;
    });
}

} // namespace Cds
