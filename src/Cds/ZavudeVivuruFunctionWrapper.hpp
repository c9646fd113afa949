#pragma once

#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruDep.hpp"

namespace DeviceAPI {
class DeviceFacadeIf;
}
namespace RefValueChain {
class RefValueChainFacadeIf;
}
namespace Sercos::Master {
class SercosMasterFacadeIf;
}

namespace Cds {

// The motion kernel's side of the PLC boundary: one method per external of the motion
// kernel component, each taking the external's parameter record. A method reads the
// inputs, calls the kernel under its PLC lock, writes the outputs and a result into the
// record, and lets no exception out (see FunctionWrapperPattern.hpp). It keeps no state of
// its own; any number of IEC tasks may call it at once.
class ZavudeVivuruFunctionWrapper {
public:
    // The bus phase for the axis reads is asked of the module's Sercos master, found
    // through the FacadeController at the time of the read.
    ZavudeVivuruFunctionWrapper(RefValueChain::RefValueChainFacadeIf& kernel, DeviceAPI::DeviceFacadeIf& devices);
    // With the Sercos master to ask for the bus phase.
    ZavudeVivuruFunctionWrapper(RefValueChain::RefValueChainFacadeIf& kernel, DeviceAPI::DeviceFacadeIf& devices,
                                const Sercos::Master::SercosMasterFacadeIf& master);
    ZavudeVivuruFunctionWrapper(const ZavudeVivuruFunctionWrapper&) = delete;
    ZavudeVivuruFunctionWrapper& operator=(const ZavudeVivuruFunctionWrapper&) = delete;
    virtual ~ZavudeVivuruFunctionWrapper() = default;

    // The PLC application's life cycle; each traces and swallows what fails.
    void reactOnPlcApplicationStop() noexcept;
    // The devices first; when their reset fails, the kernel's is not done.
    void reactOnPlcResetCold() noexcept;

    // Whether the axes' values are valid: the bus is in CP2, CP3 or CP4.
    bool isReadAxisPropertyValid() const;

    void connectdevice(tagfc_connectdevice_struct* p) noexcept;
    void axisswitchtocontrollerinternalbus(tagfc_axisswitchtocontrollerinternalbus_struct* p) noexcept;
    void axisseterrorstopramp(tagfc_axisseterrorstopramp_struct* p) noexcept;
    void axiscreate(tagfc_axiscreate_struct* p) noexcept;
    void axisdeletebyhandle(tagfc_axisdeletebyhandle_struct* p) noexcept;
    void axisgeterrorstopdec(tagfc_axisgeterrorstopdec_struct* p) noexcept;
    void axisgeterrorstopjerk(tagfc_axisgeterrorstopjerk_struct* p) noexcept;
    void getmotioninterfacetype(tagfc_getmotioninterfacetype_struct* p) noexcept;
    // The value is written in every phase; below CP2 the result is 22.
    void axisgetposition(tagfc_axisgetposition_struct* p) noexcept;
    void axisgetvelocity(tagfc_axisgetvelocity_struct* p) noexcept;
    void axisgetacceleration(tagfc_axisgetacceleration_struct* p) noexcept;
    void addmovementlock(tagfc_addmovementlock_struct* p) noexcept;
    void removemovementlock(tagfc_removemovementlock_struct* p) noexcept;
    void setPosition(tagfc_setposition_struct* p) noexcept;
    void setaxispowerstate(tagfc_setaxispowerstate_struct* p) noexcept;
    // The axis's power error is the result.
    void getaxispowerstate(tagfc_getaxispowerstate_struct* p) noexcept;

private:
    RefValueChain::RefValueChainFacadeIf& kernel_;
    DeviceAPI::DeviceFacadeIf& devices_;
    // Null: the module's Sercos master.
    const Sercos::Master::SercosMasterFacadeIf* master_ = nullptr;
};

} // namespace Cds
