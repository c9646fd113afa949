// Cams evaluated outside a job: what a slave would do now behind a master through a cam,
// a cubic spline's value and derivatives at one master position, and the extremes of a
// segmented cam. The kernel lends one calculation algorithm at a time; it is given back
// on every path.

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "Cds/ZavudeVivuruWrapperInternals.hpp"

#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Cam/CamInAlgorithmAbstract.hpp"
#include "RefValueChain/Cam/CamTypeAlgorithmInterpolated.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Exceptions.hpp"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <new>

namespace Cds {

using namespace WrapperInternals;
using RefValueChain::RefPosGeneratorException;
using Values = RefValueChain::Physics::MovementValues;

namespace {

// The narrow rows stand before Util::Exception so that they can answer with their own codes. An
// invalid handle gives UnknownMaster for whichever axis it was meant. Both kinds of memory failure
// end in the same result, and neither is traced by its row.
constexpr auto EvaluationCatches =
    P::catchTable(P::on<RefPosGeneratorException>(P::carried()),
                  P::on<RefValueChain::AxisException_InvalidAxisHandle>(P::fixed(Results::UnknownMaster)),
                  P::on<std::bad_alloc>(P::fixed(Results::OutOfMemory)),
                  P::on<Util::MemoryManagerException>(P::fixed(Results::OutOfMemory)),
                  P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                  P::onAnything(P::fixed(Failed), P::traceName()));

// The kernel's calculation algorithm for one call: made from the parameters, given back
// when the call leaves, however it leaves.
class BorrowedAlgorithm {
public:
    // If the kernel throws while making the algorithm, this object never comes into being, its
    // destructor does not run and nothing is given back.
    BorrowedAlgorithm(Kernel& kernel, RefValueChain::MotionAlgorithmParameters& parameters)
        : owner_(kernel), algorithm_(kernel.createCamInCalulationAlgorithm(parameters))
    {
    }
    // A copy would give the same algorithm back a second time.
    BorrowedAlgorithm(const BorrowedAlgorithm&) = delete;
    BorrowedAlgorithm& operator=(const BorrowedAlgorithm&) = delete;
    // Does the work only when giveBack() was not reached, that is, when an exception is passing
    // through. A refusal is swallowed here because throwing from a destructor would end the
    // program, and the first exception is the one the PLC should get.
    ~BorrowedAlgorithm()
    {
        if (!givenBack_) {
            try {
                owner_.deleteCamInCalulationAlgorithm(algorithm_);
            } catch (...) {
            }
        }
    }

    // Null when the kernel made none.
    RefValueChain::CamInAlgorithmAbstract* get() const noexcept { return algorithm_; }
    // On the path of success, where a refusal of the kernel must reach the PLC.
    void giveBack()
    {
        // Set before the call, not after it: if the kernel refuses by throwing, the destructor
        // then sees true and does not try a second time.
        givenBack_ = true;
        owner_.deleteCamInCalulationAlgorithm(algorithm_);
    }

private:
    // Only a reference, so the kernel must outlive this object. It is also declared before
    // algorithm_, and members are initialised in that order.
    Kernel& owner_;
    RefValueChain::CamInAlgorithmAbstract* algorithm_;
    bool givenBack_ = false;
};

// What the slave would do behind the master's last movement values; zeros without an
// algorithm.
Values slaveValuesOf(Kernel& kernel, RefValueChain::MotionAlgorithmParameters& parameters,
                     const RefValueChain::AxisIf& master, const RefValueChain::AxisIf& slave, bool prepare)
{
    // The callers run this inside P::run<Lock>, so the borrowing, the calculation and the return
    // all happen under one lock.
    BorrowedAlgorithm algorithm(kernel, parameters);
    Values values(0.0, 0.0, 0.0);
    if (algorithm.get() != nullptr) {
        // The interpolated cam asks for this step and the segmented cam does not. It has to come
        // before the calculation.
        if (prepare) {
            algorithm.get()->prepareCamTypeAlgorithm();
        }
        // The master supplies the movement, while the slave supplies only its modulo flag and
        // period. The slave's own present position plays no part in this call.
        values = algorithm.get()->calculateMovementValuesForGivenMasterMovementValues(
            master.getCurrentMovementValues(), slave.isModulo(), slave.getModuloPeriod());
    }
    // Called explicitly before the return, so that a refusal throws and the computed values are
    // not delivered as a success.
    algorithm.giveBack();
    return values;
}

// A master moving at a speed near the largest double (a PLC may write one) carries a cam's
// values past it: such a value is refused, not handed to the PLC as an answer.
void requireFinite(std::initializer_list<double> outputs)
{
    // One bad value is enough to refuse them all. isfinite rejects NaN as well as both infinities;
    // 1e308 times 10, for example, is past the largest double and becomes infinity.
    for (const double value : outputs) {
        if (!std::isfinite(value)) {
            throw RefValueChain::RefPosGeneratorInvalidFloatingValue("Cam gives a value that is not a finite number");
        }
    }
}

// The evaluations at the master's present movement are for a resting, non-periodic cam.
const RefValueChain::MotionStartModes AbsoluteStart(0, 0);
// The arguments are direction, velocity, acceleration, deceleration and jerk, in the order the cam
// job creators fill them, so all four movement values are zero.
const RefValueChain::MotionAlgorithmMovementParameters NoRampIn(1, 0.0, 0.0, 0.0, 0.0);

} // namespace

// Not noexcept: its exceptions are meant to travel to the P::run of the calling method, which maps
// them with EvaluationCatches. The caller must hold the kernel lock and pass a valid record, as p
// is used without a test.
void ZavudeVivuruFunctionWrapper::calculateInterpolatedCamInAlgorithmFromUserSpecifiedData(
    tagfc_getslavemovementfromgivenmasterinterpolatedcam_struct* p)
{
    auto& r = *p;
    RefValueChain::AxisIf& master = axisOf(*kernel_, r.masterAxisHandle);
    RefValueChain::AxisIf& slave = axisOf(*kernel_, r.slaveAxisHandle);
    const std::uint32_t mode = interpolationModeOf(r.interpolationMode);
    // The last two arguments are the slave offset and the master offset, in that order, as in the
    // cam job creators. Both are zero because this evaluation works without offsets.
    const RefValueChain::BasicCamParameters cam(r.numberOfPoints, &master, RefValueChain::BasicCamParameters::NonPeriodic,
                                                r.masterScaling, r.slaveScaling, 0.0, 0.0);
    const RefValueChain::InterpolationParameter interpolation(r.minimumMasterPosition, r.maximumMasterPosition, mode);
    Values values;
    // The parameters are lent to the callback by reference, so the whole evaluation takes place
    // inside it and only the plain values are carried out.
    withInterpolatedCam(cam, r.pointTable, AbsoluteStart, NoRampIn, interpolation,
                        [&](RefValueChain::MotionAlgorithmParameters& parameters) {
                            values = slaveValuesOf(*kernel_, parameters, master, slave, true);
                        });
    // Checked before the first output is written, so the record gets all three values or none of
    // them.
    requireFinite({values.position, values.velocity, values.acceleration});
    r.slavePosition = values.position;
    r.slaveVelocity = values.velocity;
    r.slaveAcceleration = values.acceleration;
}

void ZavudeVivuruFunctionWrapper::calculateMultiCamInAlgorithmFromUserSpecifiedData(
    tagfc_getslavemovementfromgivenmasterformulticam_struct* p)
{
    auto& r = *p;
    RefValueChain::AxisIf& master = axisOf(*kernel_, r.masterAxisHandle);
    RefValueChain::AxisIf& slave = axisOf(*kernel_, r.slaveAxisHandle);
    // Declared before the parameters built from it, and so destroyed after them. Keep that order.
    CamPoints points;
    copyCamPoints(r.camPoints, r.numberOfCamPoints, points);
    const RefValueChain::BasicCamParameters cam(r.numberOfCamPoints, &master,
                                                RefValueChain::BasicCamParameters::NonPeriodic, r.masterScaling,
                                                r.slaveScaling, 0.0, 0.0);
    RefValueChain::CamInParametersSegmented parameters(cam, points, AbsoluteStart, NoRampIn);
    // The last argument skips the preparation step that the interpolated cam needs.
    const Values values = slaveValuesOf(*kernel_, parameters, master, slave, false);
    requireFinite({values.position, values.velocity, values.acceleration});
    r.slavePosition = values.position;
    r.slaveVelocity = values.velocity;
    r.slaveAcceleration = values.acceleration;
}

void ZavudeVivuruFunctionWrapper::getslavemovementfromgivenmasterinterpolatedcam(
    tagfc_getslavemovementfromgivenmasterinterpolatedcam_struct* p) noexcept
{
    using R = tagfc_getslavemovementfromgivenmasterinterpolatedcam_struct;
    static constexpr P::Method<R, std::uint32_t> method{"getslavemovementfromgivenmasterinterpolatedcam", &R::result};
    // The lock covers both axis lookups, the reading of the master's movement and the borrowed
    // algorithm, so the answer belongs to one state of the kernel.
    P::run<Lock>(Rule, kernel_, method, p, EvaluationCatches, [this](R& r) {
        calculateInterpolatedCamInAlgorithmFromUserSpecifiedData(&r);
        return 0u;
    });
}

void ZavudeVivuruFunctionWrapper::getslavemovementfromgivenmasterformulticam(
    tagfc_getslavemovementfromgivenmasterformulticam_struct* p) noexcept
{
    using R = tagfc_getslavemovementfromgivenmasterformulticam_struct;
    static constexpr P::Method<R, std::uint32_t> method{"getslavemovementfromgivenmasterformulticam", &R::result};
    // Success is 0u, not Ok, as the result type of these methods is std::uint32_t.
    P::run<Lock>(Rule, kernel_, method, p, EvaluationCatches, [this](R& r) {
        calculateMultiCamInAlgorithmFromUserSpecifiedData(&r);
        return 0u;
    });
}

void ZavudeVivuruFunctionWrapper::evaluateinterpolatedcamviaalgorithm(
    tagfc_evaluateinterpolatedcamviaalgorithm_struct* p) noexcept
{
    using R = tagfc_evaluateinterpolatedcamviaalgorithm_struct;
    static constexpr P::Method<R, std::uint32_t> method{"evaluateinterpolatedcamviaalgorithm", &R::result};
    // The lambda does not capture this: the master position comes from the record and no axis is
    // looked up.
    P::run<Lock>(Rule, kernel_, method, p, EvaluationCatches, [](R& r) {
        // The three tests on mode, pointer and count all come before the table is handed on,
        // because the spline built below is for cubic interpolation only and works on the PLC's
        // table itself.
        if (r.interpolationMode != RefValueChain::InterpolationParameter::Cubic) {
            throw RefValueChain::RefPosGeneratorInvalidFunctionCall(
                "evaluateinterpolatedcamviaalgorithm only usable for cubic spline");
        }
        if (r.pointTable == nullptr) {
            throw Util::Exception("The cam's point table is null");
        }
        requireTableCount(r.numberOfPoints);
        // There is no master axis, both scales are 1.0 and both offsets 0.0, so the answer is in
        // the units of the point table itself.
        const RefValueChain::BasicCamParameters cam(r.numberOfPoints, nullptr,
                                                    RefValueChain::BasicCamParameters::NonPeriodic, 1.0, 1.0, 0.0, 0.0);
        const RefValueChain::MotionStartModes startModes(1, 1);
        const RefValueChain::MotionAlgorithmMovementParameters movement(2, 10.0, 100.0, 100.0, 1000.0);
        const RefValueChain::InterpolationParameter interpolation(0.0, 0.0, RefValueChain::InterpolationParameter::Cubic);
        // The table is not copied but reinterpreted, so the PLC's point layout must match
        // InterpolationPointXY exactly, and the table must stay in place until the calculation is
        // done.
        const RefValueChain::CamInParametersInterpolatedCubicNonEquidistant parameters(
            cam, reinterpret_cast<const RefValueChain::InterpolationPointXY*>(r.pointTable), startModes, movement,
            interpolation);
        // Touches no kernel state: the spline lives on this call's stack.
        RefValueChain::CamTypeAlgorithmInterpolatedCubicNonEquidistant spline;
        // The spline is given the address of the parameters, so they must outlive it; being
        // declared earlier, they do. The order is fixed as well: set the parameters, prepare, then
        // calculate.
        spline.setParameters(&parameters);
        spline.prepare(Values(0.0, 0.0, 0.0));
        // With master velocity 1 and acceleration 0, the slave's velocity and acceleration are the
        // first and second derivatives by the chain rule. For a curve x squared at 3 that gives 9,
        // 6 and 2; with a master velocity of 2 it would give 9, 12 and 8, which are no longer the
        // derivatives.
        const Values values = spline.calculateSlaveValuesForMasterValues(Values(r.masterPosition, 1.0, 0.0));
        requireFinite({values.position, values.velocity, values.acceleration});
        r.slavePosition = values.position;
        r.firstDerivative = values.velocity;
        r.secondDerivative = values.acceleration;
        return 0u;
    });
}

void ZavudeVivuruFunctionWrapper::calculateandreturncambounds(tagfc_calculateandreturncambounds_struct* p) noexcept
{
    using R = tagfc_calculateandreturncambounds_struct;
    static constexpr P::Method<R, std::uint32_t> method{"calculateandreturncambounds", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, EvaluationCatches, [this](R& r) {
        CamPoints points;
        copyCamPoints(r.camPoints, r.numberOfCamPoints, points);
        // No master axis is needed, because the master's velocity and acceleration come from the
        // record.
        const RefValueChain::BasicCamParameters cam(r.numberOfCamPoints, nullptr,
                                                    RefValueChain::BasicCamParameters::NonPeriodic, r.masterScaling,
                                                    r.slaveScaling, 0.0, 0.0);
        RefValueChain::CamInParametersSegmented parameters(cam, points, AbsoluteStart, NoRampIn);
        // Without an algorithm every bound is one no cam can reach.
        RefValueChain::ProfileExtrema extrema;
        extrema.maximumPosition = extrema.maximumVelocity = extrema.maximumAcceleration =
            std::numeric_limits<double>::min();
        extrema.minimumPosition = extrema.minimumVelocity = extrema.minimumAcceleration =
            std::numeric_limits<double>::max();
        // Declared after the points and the parameters, so even when an exception passes, the
        // algorithm goes back while what it was made from still exists.
        BorrowedAlgorithm algorithm(*kernel_, parameters);
        if (algorithm.get() != nullptr) {
            extrema = algorithm.get()->calculateAndReturnProfileExtremaValues(r.masterVelocity, r.masterAcceleration);
        }
        // Given back before any output is written, so a refusal by the kernel leaves the bounds in
        // the record untouched.
        algorithm.giveBack();
        // All six bounds are tested together, so one that is not finite keeps the other five from
        // being written as well.
        requireFinite({extrema.maximumPosition, extrema.minimumPosition, extrema.maximumVelocity,
                       extrema.minimumVelocity, extrema.maximumAcceleration, extrema.minimumAcceleration});
        r.maximumSlavePosition = extrema.maximumPosition;
        r.minimumSlavePosition = extrema.minimumPosition;
        r.maximumSlaveVelocity = extrema.maximumVelocity;
        r.minimumSlaveVelocity = extrema.minimumVelocity;
        r.maximumSlaveAcceleration = extrema.maximumAcceleration;
        r.minimumSlaveAcceleration = extrema.minimumAcceleration;
        return 0u;
    });
}

} // namespace Cds
