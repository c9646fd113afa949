#pragma once

#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceDep.hpp"

namespace DeviceAPI {
class DeviceFacadeIf;
}
namespace Sercos::Master {
class SercosMasterFacadeIf;
}

namespace Cds {

// The drives' side of the PLC boundary: one method per drive external of the device
// interface and Sercos hard-master components. A method looks the drive up by the record's
// handle (a handle of another kind of device is refused like an unknown one, -1), calls
// one drive operation, writes the outputs and a result into the record and lets no
// exception out (see FunctionWrapperPattern.hpp). The drive stays claimed until the
// outputs are written. No state of its own; any number of IEC tasks may call it at once.
class DriveApiFunctionWrapper {
public:
    DriveApiFunctionWrapper(DeviceAPI::DeviceFacadeIf& devices, Sercos::Master::SercosMasterFacadeIf& master);
    // The wrapper of a module that is not loaded: every method fails as the family's
    // generic failure, writes its defined outputs and reaches nothing.
    static DriveApiFunctionWrapper& detached() noexcept;
    DriveApiFunctionWrapper(const DriveApiFunctionWrapper&) = delete;
    DriveApiFunctionWrapper& operator=(const DriveApiFunctionWrapper&) = delete;
    virtual ~DriveApiFunctionWrapper() = default;

    void createbusdriveandreturnhandle(tagfc_createbusdriveandreturnhandle_struct* p) noexcept;
    void createstaticbusdriveandreturnhandle(tagfc_createstaticbusdriveandreturnhandle_struct* p) noexcept;
    void driveisenabled(tagfc_driveisenabled_struct* p) noexcept;
    void drivegeterror(tagfc_drivegeterror_struct* p) noexcept;
    void drivegetcontrolword(tagfc_drivegetcontrolword_struct* p) noexcept;
    void drivegetstatusword(tagfc_drivegetstatusword_struct* p) noexcept;
    void getmodulovalue(tagfc_getmodulovalue_struct* p) noexcept;
    void drivegetpositioncommandvalue(tagfc_drivegetpositioncommandvalue_struct* p) noexcept;
    void drivesetenable(tagfc_drivesetenable_struct* p) noexcept;
    void writepositioncommandvalue(tagfc_writepositioncommandvalue_struct* p) noexcept;
    void drivemapcyclicdataforcsv(tagfc_drivemapcyclicdataforcsv_struct* p) noexcept;
    void drivemapcyclicdataforcst(tagfc_drivemapcyclicdataforcst_struct* p) noexcept;
    void drivereadcontinuousstalltorquefromdrive(tagfc_drivereadcontinuousstalltorquefromdrive_struct* p) noexcept;
    void drivegetcsxoperationmodestatus(tagfc_drivegetcsxoperationmodestatus_struct* p) noexcept;
    void drivegettorqueinnm(tagfc_drivegettorqueinnm_struct* p) noexcept;
    void drivegetpowerenabletimeoutinmilliseconds(tagfc_drivegetpowerenabletimeoutinmilliseconds_struct* p) noexcept;
    void drivesetpowerenabletimeoutinmilliseconds(tagfc_drivesetpowerenabletimeoutinmilliseconds_struct* p) noexcept;
    void isdrivewarningactive(tagfc_isdrivewarningactive_struct* p) noexcept;
    void isdrivereadyforpoweron(tagfc_isdrivereadyforpoweron_struct* p) noexcept;
    void getactualtorque(tagfc_getactualtorque_struct* p) noexcept;

private:
    DriveApiFunctionWrapper() noexcept = default;

    // Both null in the detached wrapper only.
    DeviceAPI::DeviceFacadeIf* devices_ = nullptr;
    Sercos::Master::SercosMasterFacadeIf* master_ = nullptr;
};

} // namespace Cds
