// An axis's homed flag, its reset, an external error, its movement range and limits and
// the conversions between the linear scale and the scale of the range in force.

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "Cds/ZavudeVivuruWrapperInternals.hpp"

#include "Cds/MotionInterfaceErrorSource.hpp"
#include "Cds/MotionInterfaceResults.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Axis/MovementLimitType.hpp"

namespace Cds {

using namespace WrapperInternals;
using RefValueChain::AxisException;

namespace {

// The axis family with its code, then any other failure as 1; the last line is the trace
// name alone.
constexpr auto AxisCatches = P::catchTable(P::on<AxisException>(P::carried()),
                                           P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                                           P::onAnything(P::fixed(Failed), P::traceName()));

// Where an external error raised by the PLC comes from, as the axis traces it.
constexpr char ExternalErrorOrigin[] = "axistriggerexternalerror(fc_axistriggerexternalerror_struct *p)";
// sizeof also counts the terminating zero, hence the minus 1: the text itself must keep exactly 63
// characters. It spells the parameter type without the leading "tag" of the real struct, so
// bringing it into line with the signature below would stop the build here.
static_assert(sizeof(ExternalErrorOrigin) - 1 == 63);

// The field comes in as a pointer to member, so one function serves records whose flags have
// different names: homed, modulo and limited below. It must stay noexcept, because the noexcept
// lambdas that call it would end the program if anything were thrown through them.
template <typename Record>
void clearFlag(Record& record, ZvIecBool Record::*flag) noexcept
{
    record.*flag = 0;
}

// The same for a double, used for the modulo period and for both direction limits.
template <typename Record>
void clearValue(Record& record, double Record::*value) noexcept
{
    record.*value = 0.0;
}

} // namespace

void ZavudeVivuruFunctionWrapper::getaxisishomed(tagfc_getaxisishomed_struct* p) noexcept
{
    using R = tagfc_getaxisishomed_struct;
    // The body assigns homed only once isHomed() has returned, so on a failure it writes nothing
    // itself. The clear function handed over here is what can put the flag to 0.
    static constexpr P::Method<R> method{"getaxisishomed", &R::result, [](R& r) noexcept { clearFlag(r, &R::homed); }};
    // Lock is held around the whole body, the handle lookup included. axisOf gives a reference, so
    // there is no null to test: a failed lookup leaves the body as an exception and AxisCatches
    // turns it into the result.
    P::run<Lock>(Rule, kernel_, method, p, AxisCatches, [this](R& r) {
        r.homed = axisOf(*kernel_, r.axisHandle).isHomed() ? 1 : 0;
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::setaxisishomed(tagfc_setaxisishomed_struct* p) noexcept
{
    using R = tagfc_setaxisishomed_struct;
    // No clear function, because the record carries only inputs besides the result.
    static constexpr P::Method<R> method{"setaxisishomed", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, AxisCatches, [this](R& r) {
        // Any value other than 0 counts as homed, so a PLC flag of 2 acts like 1.
        axisOf(*kernel_, r.axisHandle).setHomedState(r.homed != 0);
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::startaxisreset(tagfc_startaxisreset_struct* p) noexcept
{
    using R = tagfc_startaxisreset_struct;
    static constexpr P::Method<R> method{"startaxisreset", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, AxisCatches, [this](R& r) {
        // This only starts the reset. Its progress is read separately through getaxisresetstate.
        axisOf(*kernel_, r.axisHandle).startReset();
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::getaxisresetstate(tagfc_getaxisresetstate_struct* p) noexcept
{
    using R = tagfc_getaxisresetstate_struct;
    // No clear function here, since that would not tell an axis failure, which keeps the old
    // state, from the other failures, which write 0. The handlers in the body make that
    // distinction.
    static constexpr P::Method<R> method{"getaxisresetstate", &R::result};
    // The lock is taken in the body, so that a lock that cannot be taken also writes 0.
    P::run<P::NoScope>(Rule, kernel_, method, p, AxisCatches, [this](R& r) {
        try {
            // The lock lives inside the try block, so it is released by unwinding before either
            // handler runs. Moving it out of the block would let a failed lock pass the handler
            // that writes 0.
            const Lock lock(*kernel_);
            r.resetState = static_cast<std::uint32_t>(axisOf(*kernel_, r.axisHandle).getResetState());
        } catch (const AxisException&) {
            // An axis failure leaves the state the PLC last read.
            throw;
        } catch (...) {
            // Reached by a failed lock and by whatever else is not an AxisException. The rethrow
            // is needed: without it the body would go on to return Ok and hide the failure from
            // AxisCatches.
            r.resetState = 0;
            throw;
        }
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::axistriggerexternalerror(tagfc_axistriggerexternalerror_struct* p) noexcept
{
    using R = tagfc_axistriggerexternalerror_struct;
    static constexpr P::Method<R> method{"axistriggerexternalerror", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, AxisCatches, [this](R& r) {
        // The axis is looked up before the trace line is written, so a call with a bad handle does
        // not appear in the trace as a triggered error.
        RefValueChain::AxisIf& axis = axisOf(*kernel_, r.axisHandle);
        ZV_TRACE_DEBUG(TraceInstance) << "--> PLC Code: triggerExternalError()";
        // Both numbers are converted before the axis is touched. If either conversion throws, no
        // error has been triggered.
        const auto code = MotionInterfaceResults::fromInt(r.resultCode);
        const auto source = MotionInterfaceErrorSource::fromInt(r.errorSource);
        // The origin text has static storage, so the pointer stays valid after this call has
        // returned.
        axis.triggerExternalError(ExternalErrorOrigin, code, source);
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::getaxisismodulo(tagfc_getaxisismodulo_struct* p) noexcept
{
    using R = tagfc_getaxisismodulo_struct;
    // As in getaxisishomed, the body writes the flag only on success and the clear function covers
    // the rest.
    static constexpr P::Method<R> method{"getaxisismodulo", &R::result, [](R& r) noexcept { clearFlag(r, &R::modulo); }};
    P::run<Lock>(Rule, kernel_, method, p, AxisCatches, [this](R& r) {
        r.modulo = axisOf(*kernel_, r.axisHandle).isModulo() ? 1 : 0;
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::axisgetmoduloperiod(tagfc_axisgetmoduloperiod_struct* p) noexcept
{
    using R = tagfc_axisgetmoduloperiod_struct;
    static constexpr P::Method<R> method{"axisgetmoduloperiod", &R::result,
                                         [](R& r) noexcept { clearValue(r, &R::period); }};
    P::run<Lock>(Rule, kernel_, method, p, AxisCatches, [this](R& r) {
        // The axis is not asked first whether it is modulo. For a linear axis the PLC gets
        // whatever getModuloPeriod() returns, so getaxisismodulo is the call that tells whether
        // the number means anything.
        r.period = axisOf(*kernel_, r.axisHandle).getModuloPeriod();
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::setaxistypelinearwithoutlimits(tagfc_setaxistypelinearwithoutlimits_struct* p) noexcept
{
    using R = tagfc_setaxistypelinearwithoutlimits_struct;
    static constexpr P::Method<R> method{"setaxistypelinearwithoutlimits", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, AxisCatches, [this](R& r) {
        // This takes no range from the record: the handle alone decides, in contrast to the two
        // setters below.
        axisOf(*kernel_, r.axisHandle).setMovementRangeLinearWithoutLimits();
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::setaxistypemodulo(tagfc_setaxistypemodulo_struct* p) noexcept
{
    using R = tagfc_setaxistypemodulo_struct;
    static constexpr P::Method<R> method{"setaxistypemodulo", &R::result};
    // AxisCatches with one more row in front: an invalid modulo range keeps its own code too, but
    // is also shown in the trace, which the plain axis row does not do. The narrower row has to
    // stay ahead of the general one to be the one that answers.
    static constexpr auto catches =
        P::catchTable(P::on<RefValueChain::AxisException_ModuloRangeInvalid>(P::carried(), P::traceShown()),
                      P::on<AxisException>(P::carried()), P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                      P::onAnything(P::fixed(Failed), P::traceName()));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        // The period is passed on as the PLC wrote it. Judging it is left to the axis, whose
        // refusal arrives as the exception in the first row above.
        axisOf(*kernel_, r.axisHandle).setMovementRangeWithModuloPeriod(r.period);
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::setaxistypelinearwithlimits(tagfc_setaxistypelinearwithlimits_struct* p) noexcept
{
    using R = tagfc_setaxistypelinearwithlimits_struct;
    static constexpr P::Method<R> method{"setaxistypelinearwithlimits", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, AxisCatches, [this](R& r) {
        // The negative limit goes first. Both are plain numbers, so swapping them would still
        // compile, and nothing here compares them: a pair such as 10 and -10 reaches the axis
        // unchanged.
        axisOf(*kernel_, r.axisHandle).setMovementRangeLinearWithLimits(r.negativeLimit, r.positiveLimit);
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::getaxisislimited(tagfc_getaxisislimited_struct* p) noexcept
{
    using R = tagfc_getaxisislimited_struct;
    // A limited value of 0 does not mean modulo, because a linear axis without limits gives 0 as
    // well. Only together with getaxisismodulo can a caller tell the two apart.
    static constexpr P::Method<R> method{"getaxisislimited", &R::result, [](R& r) noexcept { clearFlag(r, &R::limited); }};
    P::run<Lock>(Rule, kernel_, method, p, AxisCatches, [this](R& r) {
        // A modulo axis is not limited.
        r.limited = axisOf(*kernel_, r.axisHandle).getMovementLimitType() ==
                            RefValueChain::MovementLimitType::LinearWithLimits
                        ? 1
                        : 0;
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::getaxisnegativedirectionlimit(tagfc_getaxisnegativedirectionlimit_struct* p) noexcept
{
    using R = tagfc_getaxisnegativedirectionlimit_struct;
    static constexpr P::Method<R> method{"getaxisnegativedirectionlimit", &R::result,
                                         [](R& r) noexcept { clearValue(r, &R::limit); }};
    P::run<Lock>(Rule, kernel_, method, p, AxisCatches, [this](R& r) {
        // 0.0 can be a real limit and is also the cleared value, so a caller has to look at the
        // result before using it. Whether the axis is limited at all is not checked here;
        // getaxisislimited answers that.
        r.limit = axisOf(*kernel_, r.axisHandle).getNegativeDirectionLimit();
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::getaxispositivedirectionlimit(tagfc_getaxispositivedirectionlimit_struct* p) noexcept
{
    using R = tagfc_getaxispositivedirectionlimit_struct;
    static constexpr P::Method<R> method{"getaxispositivedirectionlimit", &R::result,
                                         [](R& r) noexcept { clearValue(r, &R::limit); }};
    P::run<Lock>(Rule, kernel_, method, p, AxisCatches, [this](R& r) {
        // The same rule as for the negative limit: read the result first, then the number.
        r.limit = axisOf(*kernel_, r.axisHandle).getPositiveDirectionLimit();
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::convertlinearpositiontocurrentlimittype(
    tagfc_convertlinearpositiontocurrentlimittype_struct* p) noexcept
{
    using R = tagfc_convertlinearpositiontocurrentlimittype_struct;
    // The method name is in mixed case here, unlike the lower-case names above, and matches the
    // text traced for unexpected failures.
    static constexpr P::Method<R> method{"convertLinearPositionToCurrentLimitType", &R::result};
    // No handler of its own for the module's other failures: they end as unexpected.
    static constexpr auto catches = P::catchTable(
        P::on<AxisException>(P::carried(), P::traceShown()),
        P::onAnything(P::fixed(Failed),
                      P::traceText("convertLinearPositionToCurrentLimitType results in unexpected exception")));
    // There is no clear function, and the assignment happens only after the axis has answered. On
    // a failure the body therefore leaves the previous convertedPosition in the record.
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        r.convertedPosition = axisOf(*kernel_, r.axisHandle).convertLinearPositionToCurrentLimitType(r.linearPosition);
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::convertcurrentlimittypepositiontolinear(
    tagfc_convertcurrentlimittypepositiontolinear_struct* p) noexcept
{
    using R = tagfc_convertcurrentlimittypepositiontolinear_struct;
    static constexpr P::Method<R> method{"ConvertCurrentLimitTypePositionToLinear", &R::result};
    // The same rows as for the opposite conversion. The table is separate only because the traced
    // text names the method.
    static constexpr auto catches = P::catchTable(
        P::on<AxisException>(P::carried(), P::traceShown()),
        P::onAnything(P::fixed(Failed),
                      P::traceText("ConvertCurrentLimitTypePositionToLinear results in unexpected exception")));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        // This is the inverse direction: position is the input on the scale of the range in force
        // and linearPosition the output, so the two records use linearPosition in opposite roles.
        r.linearPosition = axisOf(*kernel_, r.axisHandle).convertCurrentLimitTypePositionToLinear(r.position);
        return Ok;
    });
}

} // namespace Cds
