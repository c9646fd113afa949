#include "RefValueChain/Axis/AxisFactory.hpp"

#include "MotionBus/BusIf.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/Axis/AxisModeControl.hpp"
#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/Axis/CoordinateAxis.hpp"
#include "RefValueChain/Axis/CoordinateAxisInternalContext.hpp"
#include "RefValueChain/Axis/CoordinateAxisMotionCoordinator.hpp"
#include "RefValueChain/Axis/FeedbackAxis.hpp"
#include "RefValueChain/Axis/FeedbackAxisInternalContext.hpp"
#include "RefValueChain/Axis/FeedbackAxisMotionCoordinator.hpp"
#include "RefValueChain/Axis/JobExecuteCommandRefCounter.hpp"
#include "RefValueChain/Axis/LogicalEncoder.hpp"
#include "RefValueChain/Axis/MovementValuesDeliverer.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/IdleJob.hpp"
#include "Util/Trace.hpp"

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace RefValueChain {

namespace {

constexpr int AxisTrace = 7;

// The idle job of a main chain, as a base of the chain so that it is built before the
// deliverer wires it to the axis and destroyed only after the deliverer.
struct MainChainIdleJob {
    IdleJob idleJob;
};

// The main job chain of a coordinate axis together with its idle job. The coordinator
// owns the chain and deletes it through MovementValuesDeliverer, whose destructor is
// virtual; the idle job goes with it and so outlives every use the coordinator makes of
// the chain. Nothing else holds the idle job.
class MainChainDeliverer : private MainChainIdleJob, public MovementValuesDeliverer {
public:
    MainChainDeliverer(Axis::AxisStateMachine& stateMachine, const MotionBus::BusIf& bus,
                       Axis::JobExecuteCommandRefCounter& jobExecuteCommandCounter,
                       Axis::AxisSynchronousMotionReferenceCounter& synchronousMotionCounter,
                       PositionInMovementRangeVerifierAdapter& verifier)
        : MainChainIdleJob(), MovementValuesDeliverer(stateMachine, bus, jobExecuteCommandCounter,
                                                      synchronousMotionCounter, verifier, idleJob)
    {
    }
};

// Builds an object whose first base takes ownership of parts it is given, without being
// able to fail, and deletes them in its destructor. The memory is taken first: if that
// fails the parts are still the caller's; once construction has begun they belong to the
// object, and a constructor that throws later has already deleted them through that base,
// so only the memory is given back here. handOver() releases the caller's hold on the parts.
template <typename T, typename HandOver, typename... Arguments>
T* constructTakingOverParts(HandOver handOver, Arguments&&... arguments)
{
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "the memory is taken without extra alignment");
    void* const memory = ::operator new(sizeof(T));
    handOver();
    try {
        return ::new (memory) T(std::forward<Arguments>(arguments)...);
    } catch (...) {
        ::operator delete(memory);
        throw;
    }
}

} // namespace

AxisFactory::AxisFactory(Os::OsFacadeIf& os, MotionBus::BusIf& bus) noexcept : os_(os), bus_(bus) {}

AxisIf* AxisFactory::createAxis(Axes::Type type, MotionJobManagerIf& /*jobManager*/,
                                RefValueChainFacadeIf& facade) const
{
    switch (type) {
    case Axes::CoordinateAxis: return createCoordinateAxis(facade);
    case Axes::FeedbackAxis: return createFeedbackAxis();
    case Axes::LogicalEncoder: return createLogicalEncoder();
    default: break;
    }
    ZV_TRACE_ERROR(AxisTrace) << "createAxis: axis type " << static_cast<unsigned int>(type) << " cannot be built";
    throw AxisException_CouldNotDetermineAxisType("AxisFactory could not determine the selected axisType", 0);
}

AxisIf* AxisFactory::createCoordinateAxis(RefValueChainFacadeIf& facade) const
{
    ZV_TRACE_DEBUG(AxisTrace) << ">>>createAxis - CoordinateAxis";

    // Each part stays in its own holder until the object that owns it from then on is
    // complete; an exception on the way deletes what is still held, in reverse order.
    auto stateMachine = std::make_unique<Axis::AxisStateMachine>();
    auto synchronousMotionCounter = std::make_unique<Axis::AxisSynchronousMotionReferenceCounter>();
    auto verifier = std::make_unique<PositionInMovementRangeVerifierAdapter>();
    auto jobExecuteCommandCounter = std::make_unique<Axis::JobExecuteCommandRefCounter>();
    auto deliverer = std::make_unique<MainChainDeliverer>(*stateMachine, bus_, *jobExecuteCommandCounter,
                                                          *synchronousMotionCounter, *verifier);

    // The context takes the state machine in its base, and only that base can fail to be
    // built (it creates the axis lock): a failure leaves the state machine with us.
    std::unique_ptr<CoordinateAxisInternalContext> context(
        new CoordinateAxisInternalContext(os_, &bus_, stateMachine.get(), verifier.get()));
    stateMachine.release();

    // The coordinator deletes the verifier, the counters and the chain once it is built;
    // until then they stay with us.
    auto coordinator = std::make_unique<CoordinateAxisMotionCoordinator>(
        facade, *context, verifier.get(), synchronousMotionCounter.get(), jobExecuteCommandCounter.get(),
        deliverer.get());
    PositionInMovementRangeVerifierAdapter& coordinatorVerifier = *verifier.release();
    Axis::AxisSynchronousMotionReferenceCounter* const counter = synchronousMotionCounter.release();
    jobExecuteCommandCounter.release();
    deliverer.release();

    context->init(coordinator.get(), new AxisModeControl(coordinatorVerifier));

    CoordinateAxisInternalContext* const contextPart = context.get();
    CoordinateAxisMotionCoordinator* const coordinatorPart = coordinator.get();
    AxisIf* const axis = constructTakingOverParts<CoordinateAxis>(
        [&context, &coordinator] {
            context.release();
            coordinator.release();
        },
        contextPart, coordinatorPart, counter, os_);
    ZV_TRACE_DEBUG(AxisTrace) << "<<<createAxis - CoordinateAxis " << static_cast<const void*>(axis);
    return axis;
}

AxisIf* AxisFactory::createFeedbackAxis() const
{
    ZV_TRACE_DEBUG(AxisTrace) << ">>>createAxis - FeedbackAxis";

    auto stateMachine = std::make_unique<Axis::AxisStateMachine>();
    auto verifier = std::make_unique<PositionInMovementRangeVerifierAdapter>();

    // The context takes the state machine in its base, and only that base can fail to be
    // built (it creates the axis lock): a failure leaves the state machine with us.
    std::unique_ptr<FeedbackAxisInternalContext> context(
        new FeedbackAxisInternalContext(os_, &bus_, stateMachine.get(), verifier.get()));
    stateMachine.release();

    auto synchronousMotionCounter = std::make_unique<Axis::AxisSynchronousMotionReferenceCounter>();
    // The coordinator deletes the verifier and the counter once it is built.
    auto coordinator = std::make_unique<FeedbackAxisMotionCoordinator>(*context, verifier.get(),
                                                                       synchronousMotionCounter.get());
    PositionInMovementRangeVerifierAdapter& coordinatorVerifier = *verifier.release();
    Axis::AxisSynchronousMotionReferenceCounter* const counter = synchronousMotionCounter.release();

    context->init(coordinator.get(), new AxisModeControl(coordinatorVerifier));

    FeedbackAxisInternalContext* const contextPart = context.get();
    FeedbackAxisMotionCoordinator* const coordinatorPart = coordinator.get();
    AxisIf* const axis = constructTakingOverParts<FeedbackAxis>(
        [&context, &coordinator] {
            context.release();
            coordinator.release();
        },
        contextPart, coordinatorPart, counter);
    ZV_TRACE_DEBUG(AxisTrace) << "<<<createAxis - FeedbackAxis " << static_cast<const void*>(axis);
    return axis;
}

AxisIf* AxisFactory::createLogicalEncoder() const
{
    ZV_TRACE_DEBUG(AxisTrace) << ">>>createAxis - LogicalEncoder";

    auto stateMachine = std::make_unique<Axis::AxisStateMachine>();
    auto synchronousMotionCounter = std::make_unique<Axis::AxisSynchronousMotionReferenceCounter>();
    auto verifier = std::make_unique<PositionInMovementRangeVerifierAdapter>();
    auto jobExecuteCommandCounter = std::make_unique<Axis::JobExecuteCommandRefCounter>();

    // The encoder owns the four parts from the start of its construction on, also when
    // that construction fails.
    Axis::AxisStateMachine* const stateMachinePart = stateMachine.get();
    PositionInMovementRangeVerifierAdapter* const verifierPart = verifier.get();
    Axis::AxisSynchronousMotionReferenceCounter* const counterPart = synchronousMotionCounter.get();
    Axis::JobExecuteCommandRefCounter* const jobCounterPart = jobExecuteCommandCounter.get();
    AxisIf* const axis = constructTakingOverParts<LogicalEncoder>(
        [&] {
            stateMachine.release();
            synchronousMotionCounter.release();
            verifier.release();
            jobExecuteCommandCounter.release();
        },
        os_, stateMachinePart, verifierPart, counterPart, jobCounterPart, static_cast<const MotionBus::BusIf&>(bus_));
    ZV_TRACE_DEBUG(AxisTrace) << "<<<createAxis - LogicalEncoder " << static_cast<const void*>(axis);
    return axis;
}

} // namespace RefValueChain
