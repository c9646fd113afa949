// Cam jobs: a slave coupled to a master through a segmented cam or an interpolated point
// table, and what the PLC reads of a running cam.

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "Cds/ZavudeVivuruWrapperInternals.hpp"

#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Axis/MovementDirection.hpp"
#include "RefValueChain/Jobs/CamInJob.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace Cds {

using namespace WrapperInternals;
using RefValueChain::MotionJobType;
using RefValueChain::RefPosGeneratorException;

namespace {

// Generator failures keep their own code, while the others are mapped to fixed results. The
// creators look up only the master axis through axisOf, which is why an invalid handle is reported
// as UnknownMaster.
constexpr auto CreatorCatches =
    P::catchTable(P::on<RefPosGeneratorException>(P::carried()),
                  P::on<RefValueChain::AxisException_InvalidAxisHandle>(P::fixed(Results::UnknownMaster)),
                  P::on<std::bad_alloc>(P::fixed(Results::OutOfMemory)),
                  P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                  P::onAnything(P::fixed(Failed), P::traceName()));

// No failure keeps its own code here: whatever is thrown reads as Failed. A job of the wrong kind
// is not a failure in this sense; the methods return WrongJobType for it without throwing, so no
// row of this table is used.
constexpr auto ReadCatches = P::catchTable(P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                                           P::onAnything(P::fixed(Failed), P::traceUnexpected()));

// Null when the job exists but is not a CamInJob, since the pointer form of dynamic_cast does not
// throw. The lookup itself gives a reference, so its failures come as exceptions. The pointer is
// not owned and should be used only while the caller holds the lock.
RefValueChain::CamInJob* camJobOf(const Kernel& kernel, std::uint32_t handle)
{
    return dynamic_cast<RefValueChain::CamInJob*>(&jobOf(kernel, handle));
}

// Seconds as whole milliseconds: what is no positive number is 0, and what a UDINT cannot
// hold is its largest value.
std::uint32_t millisecondsOf(double seconds) noexcept
{
    const double milliseconds = seconds * 1000.0;
    // Written as a negated comparison on purpose: NaN compares false with everything, so it ends
    // here as 0 together with zero and the negatives. With milliseconds <= 0.0 it would slip
    // through to the cast.
    if (!(milliseconds > 0.0)) {
        return 0;
    }
    // The bound is 2 to the power of 32, one more than the largest UDINT. Converting a double that
    // large would be undefined behaviour, so this test must come before the cast; infinity is
    // caught here too. 4294967295.5 still passes and is cut to 4294967295.
    if (milliseconds >= 4294967296.0) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    // The fraction is cut off, not rounded: 1.2345 seconds are 1234.5 milliseconds and give 1234.
    // Less than one millisecond gives 0.
    return static_cast<std::uint32_t>(milliseconds);
}

} // namespace

void ZavudeVivuruFunctionWrapper::createcamjobwithscalingandoffset(
    tagfc_createcamjobwithscalingandoffset_struct* p) noexcept
{
    using R = tagfc_createcamjobwithscalingandoffset_struct;
    static constexpr P::Method<R, std::uint32_t> method{"createcamjobwithscalingandoffset", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, CreatorCatches, [this](R& r) {
        // Traced before any input has been looked at, so this line alone does not show that a job
        // was created.
        ZV_TRACE_INFO(TraceInstance) << "createcamjobwithscalingandoffset started";
        // Taken before the kernel creates anything, so that trouble with the place for the handle
        // shows up before there is a job whose handle could not be delivered.
        std::uint32_t& handle = P::outputBehind(r.jobHandle);
        RefValueChain::AxisIf& master = axisOf(*kernel_, r.masterAxisHandle);
        const RefValueChain::MotionStartModes startModes = camStartModesOf(r.masterStartMode, r.slaveStartMode);
        const auto direction = RefValueChain::MovementDirection::fromInt(r.direction);
        // Scales and offsets are tested before they go into the cam parameters, and before the
        // point table is copied.
        requireFiniteCamPlacement(r.masterScaling, r.slaveScaling, r.masterOffset, r.slaveOffset);
        // The kernel takes the points over while it creates the job; the array is its
        // scratch until then (it writes the straight segments' slopes back).
        CamPoints points;
        copyCamPoints(r.camPoints, r.numberOfCamPoints, points);
        // The constructor takes the slave offset before the master offset, the opposite of the
        // check above. All are plain numbers, so a swap would compile unnoticed. Any periodic
        // value other than 0 makes the cam periodic.
        const RefValueChain::BasicCamParameters cam(
            r.numberOfCamPoints, &master,
            r.periodic != 0 ? RefValueChain::BasicCamParameters::Periodic : RefValueChain::BasicCamParameters::NonPeriodic,
            r.masterScaling, r.slaveScaling, r.slaveOffset, r.masterOffset);
        const RefValueChain::MotionAlgorithmMovementParameters movement(direction, r.velocity, r.acceleration,
                                                                        r.deceleration, r.jerk);
        RefValueChain::CamInParametersSegmented parameters(cam, points, startModes, movement);
        // The job parameter holds the address of a local object, so the job has to be created
        // before this body ends.
        RefValueChain::MotionJobParameter parameter(MotionJobType::Cam, &parameters);
        createJobInto(*kernel_, parameter, handle);
        return 0u;
    });
}

void ZavudeVivuruFunctionWrapper::createinterpolatedcamjobwithscalingandoffset(
    tagfc_createinterpolatedcamjobwithscalingandoffset_struct* p) noexcept
{
    using R = tagfc_createinterpolatedcamjobwithscalingandoffset_struct;
    static constexpr P::Method<R, std::uint32_t> method{"createinterpolatedcamjobwithscalingandoffset", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, CreatorCatches, [this](R& r) {
        ZV_TRACE_INFO(TraceInstance) << "createinterpolatedcamjobwithscalingandoffset started";
        // As in the segmented creator, the place for the handle comes before everything that can
        // refuse the call.
        std::uint32_t& handle = P::outputBehind(r.jobHandle);
        RefValueChain::AxisIf& master = axisOf(*kernel_, r.masterAxisHandle);
        const RefValueChain::MotionStartModes startModes = camStartModesOf(r.masterStartMode, r.slaveStartMode);
        const auto direction = RefValueChain::MovementDirection::fromInt(r.direction);
        requireFiniteCamPlacement(r.masterScaling, r.slaveScaling, r.masterOffset, r.slaveOffset);
        const std::uint32_t mode = interpolationModeOf(r.interpolationMode);
        const RefValueChain::BasicCamParameters cam(
            r.numberOfPoints, &master,
            r.periodic != 0 ? RefValueChain::BasicCamParameters::Periodic : RefValueChain::BasicCamParameters::NonPeriodic,
            r.masterScaling, r.slaveScaling, r.slaveOffset, r.masterOffset);
        const RefValueChain::MotionAlgorithmMovementParameters movement(direction, r.velocity, r.acceleration,
                                                                        r.deceleration, r.jerk);
        // The master range comes from the record and is passed on without a comparison of its two
        // ends here.
        const RefValueChain::InterpolationParameter interpolation(r.minimumMasterPosition, r.maximumMasterPosition,
                                                                  mode);
        // The job is created inside the callback because the parameters are lent only for its
        // duration. An exception from the kernel passes out through withInterpolatedCam to
        // CreatorCatches.
        withInterpolatedCam(cam, r.pointTable, startModes, movement, interpolation,
                            [&](RefValueChain::MotionAlgorithmParameters& parameters) {
                                RefValueChain::MotionJobParameter parameter(MotionJobType::Cam, &parameters);
                                createJobInto(*kernel_, parameter, handle);
                            });
        return 0u;
    });
}

void ZavudeVivuruFunctionWrapper::getendofprofile(tagfc_getendofprofile_struct* p) noexcept
{
    using R = tagfc_getendofprofile_struct;
    static constexpr P::Method<R, std::uint32_t> method{"getendofprofile", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, ReadCatches, [this](R& r) {
        // Cleared before the job is looked up, so a failed lookup or a job of another kind leaves
        // 0 and not the answer of an earlier call.
        r.endOfProfile = 0;
        RefValueChain::CamInJob* const job = camJobOf(*kernel_, r.jobHandle);
        if (job == nullptr) {
            return Results::WrongJobType;
        }
        // Reached only with a real CamInJob. The class alone decides here; the job's motion type
        // is not asked, unlike in getremainingrampintime.
        r.endOfProfile = job->getEndOfProfileSeenByUser() ? 1 : 0;
        return Results::NoError;
    });
}

void ZavudeVivuruFunctionWrapper::getremainingrampintime(tagfc_getremainingrampintime_struct* p) noexcept
{
    using R = tagfc_getremainingrampintime_struct;
    static constexpr P::Method<R, std::uint32_t> method{"getremainingrampintime", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, ReadCatches, [this](R& r) {
        // Cleared first for the same reason as the end-of-profile flag. A 0 can therefore mean a
        // failure, a wrong job or no time left, and only the result tells which.
        r.remainingRampInTime = 0;
        RefValueChain::MotionJobIf& job = jobOf(*kernel_, r.jobHandle);
        // Both tests must pass: the job has to call itself a Cam and also be a CamInJob. If either
        // does not hold, the pointer is null and the PLC gets WrongJobType.
        auto* const cam = job.getMotionJobType() == MotionJobType::Cam ? dynamic_cast<RefValueChain::CamInJob*>(&job)
                                                                       : nullptr;
        if (cam == nullptr) {
            return Results::WrongJobType;
        }
        // The job reports seconds as a double and the PLC reads whole milliseconds, so
        // millisecondsOf also has to deal with values that a UDINT cannot hold.
        r.remainingRampInTime = millisecondsOf(cam->getRemainingRampInTime());
        return Results::NoError;
    });
}

} // namespace Cds
