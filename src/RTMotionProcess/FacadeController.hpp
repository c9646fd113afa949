#pragma once

// The module's composition root: the first getInst() builds the whole object graph in a
// fixed order (event managers, the PLC task trigger, the event-id distributor, the event
// bridge, the motion kernel, the Sercos master, the Sercos aspect factory, the device
// factory, manager, bus parameter list and device facade) and keeps it until the module is unloaded. Every entry of the
// module reaches the facades through its getters, which only read pointers that never
// change after construction.

#include "MotionBus/ControllerInternalBus.hpp"
#include "Performance/CountSourceIf.hpp"

#include <functional>

namespace Cds {
class CdsEventManagerIf;
class CoDeSysFacade;
} // namespace Cds
namespace DeviceAPI {
class BusAspectFactoryIf;
class BusParameterList;
class DeviceFacadeIf;
class DeviceFactory;
class DeviceManager;
} // namespace DeviceAPI
namespace Os {
class OsFacadeIf;
}
namespace RefValueChain {
class RefValueChainFacadeIf;
}
namespace RTMotionProcess {
class RealTimeMotionEventManager;
}
namespace Sercos {
class SercosEventManager;
}
namespace Sercos::Master {
class SercosMasterFacadeIf;
}
namespace Util {
class IdDistributor;
}

class FacadeController {
public:
    // The number of predefined bus parameters, reserved as handles 0 to 76.
    static constexpr unsigned int PredefinedBusParameters = 77;

    // What the assembly does not build itself. The module uses the defaults; tests build
    // the graph around their own bus aspects.
    struct Builders {
        std::function<DeviceAPI::BusAspectFactoryIf*(Sercos::Master::SercosMasterFacadeIf&, Os::OsFacadeIf&)>
            busAspectFactory;
    };
    static Builders defaultBuilders();

    // The module's instance, built by the first call. A construction that fails leaves
    // nothing behind and throws; the next call builds again.
    static FacadeController& getInst();

    // Builds a graph. One whose construction fails releases what it built and throws.
    explicit FacadeController(const Builders& builders);
    // Stops the motion task and waits for its cycle to end before anything it uses goes.
    virtual ~FacadeController();
    FacadeController(const FacadeController&) = delete;
    FacadeController& operator=(const FacadeController&) = delete;

    DeviceAPI::DeviceFacadeIf* getDeviceFacade() const { return deviceFacade_; }
    Sercos::Master::SercosMasterFacadeIf* getSercosMasterFacade() const { return sercosMasterFacade_; }
    RefValueChain::RefValueChainFacadeIf* getRefValueChainFacade() const { return refValueChainFacade_; }
    Cds::CdsEventManagerIf* getCdsEventManager() const { return cdsEventManager_; }
    // Where the runtime components register their listeners.
    Sercos::SercosEventManager* getSercosEventManager() const { return sercosEventManager_; }
    RTMotionProcess::RealTimeMotionEventManager* getRealTimeMotionEventManager() const
    {
        return realTimeMotionEventManager_;
    }

    // Creates the predefined entries in a new list; each must come out as the handle equal
    // to its index. The first that does not throws DeviceApiException_InvalidHandle.
    static void reservePredefinedBusParameters(DeviceAPI::BusParameterList& list);

private:
    // The counts of axes and devices the performance monitor's evaluation asks for.
    class AxisCount : public Performance::CountSourceIf {
    public:
        explicit AxisCount(const FacadeController& owner) : owner_(owner) {}
        std::uint32_t getCount() const override;

    private:
        const FacadeController& owner_;
    };
    class DeviceCount : public Performance::CountSourceIf {
    public:
        explicit DeviceCount(const FacadeController& owner) : owner_(owner) {}
        std::uint32_t getCount() const override;

    private:
        const FacadeController& owner_;
    };

    void build(const Builders& builders);
    void createDependFacades();
    void publish() noexcept;
    void release() noexcept;
    void stopPhaseControl() noexcept;
    void stopMotionTask() noexcept;
    void detachDevices() noexcept;
    void allowConnectionChanges() noexcept;

    Sercos::Master::SercosMasterFacadeIf* sercosMasterFacade_ = nullptr;
    DeviceAPI::DeviceFacadeIf* deviceFacade_ = nullptr;
    RefValueChain::RefValueChainFacadeIf* refValueChainFacade_ = nullptr;
    Sercos::SercosEventManager* sercosEventManager_ = nullptr;
    RTMotionProcess::RealTimeMotionEventManager* realTimeMotionEventManager_ = nullptr;
    Cds::CoDeSysFacade* coDeSysFacade_ = nullptr;
    Cds::CdsEventManagerIf* cdsEventManager_ = nullptr;
    Util::IdDistributor* eventIdDistributor_ = nullptr;
    DeviceAPI::DeviceFactory* deviceFactory_ = nullptr;
    DeviceAPI::DeviceManager* deviceManager_ = nullptr;
    MotionBus::ControllerInternalBus controllerInternalBus_;
    DeviceAPI::BusAspectFactoryIf* busAspectFactory_ = nullptr;
    DeviceAPI::BusParameterList* busParameterList_ = nullptr;

    AxisCount axisCount_{*this};
    DeviceCount deviceCount_{*this};
};
