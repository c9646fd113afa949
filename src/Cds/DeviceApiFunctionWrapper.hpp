#pragma once

#include "Cds/PlcCallerIf.hpp"
#include "DeviceAPI/AsyncBusRequester.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceDep.hpp"

namespace DeviceAPI {
class DeviceFacadeIf;
}
namespace Sercos::Master {
class SercosMasterFacadeIf;
}

namespace Cds {

// The device layer's side of the PLC boundary: one method per device external of the
// device interface and Sercos hard-master components, each taking the external's parameter
// record. A method looks the device up by the record's handle, calls one device-layer
// operation, writes the outputs and a result into the record, and lets no exception out
// (see FunctionWrapperPattern.hpp). The device stays claimed by the lookup until the
// outputs are written; no device pointer outlives the call. It keeps no state of its own;
// any number of IEC tasks may call it at once.
//
// Results: 0, the code a device-layer exception carries, the fixed codes of a method, and
// -8000 for everything else. A null record is left alone; a null pointer in a record is
// refused with -8000 before anything is called.
//
// A non-blocking read or write it places is the calling application's, as `caller` tells it
// (it must outlive the wrapper).
class DeviceApiFunctionWrapper {
public:
    DeviceApiFunctionWrapper(DeviceAPI::DeviceFacadeIf& devices, Sercos::Master::SercosMasterFacadeIf& master,
                             const PlcCallerIf& caller = PlcCallerIf::unknown());
    // The wrapper of a module that is not loaded: every method fails as the family's
    // generic failure, writes its defined outputs and reaches nothing.
    static DeviceApiFunctionWrapper& detached() noexcept;
    DeviceApiFunctionWrapper(const DeviceApiFunctionWrapper&) = delete;
    DeviceApiFunctionWrapper& operator=(const DeviceApiFunctionWrapper&) = delete;
    virtual ~DeviceApiFunctionWrapper() = default;

    // The PLC's life cycle, as the component follows its applications' events. The PLC's
    // non-blocking requests belong to the program of the application that placed them: a
    // cold reset ends it, and so does a download into an application that stands (a new
    // program replaces the old one, whose memory is gone); either lets go of the requests
    // that application left pending on the bus (and of those whose application is not known),
    // each freed as it ends with nothing written for the PLC. Another application's stay its
    // own. A download into an application that runs on changed its program online: the
    // program goes on and fetches its requests.
    void reactOnPlcResetCold(DeviceAPI::PlcApplicationId application) noexcept;
    void reactOnPlcDownload(bool applicationRuns, DeviceAPI::PlcApplicationId application) noexcept;

    // Devices and bus devices
    void createbusdeviceandreturnhandle(tagfc_createbusdeviceandreturnhandle_struct* p) noexcept;
    void markfordeletion(tagfc_markfordeletion_struct* p) noexcept;
    void markstaticbusdrivefordeletion(tagfc_markstaticbusdrivefordeletion_struct* p) noexcept;
    void getname(tagfc_getname_struct* p) noexcept;
    void setname(tagfc_setname_struct* p) noexcept;
    void setdiagnosticcomponentid(tagfc_setdiagnosticcomponentid_struct* p) noexcept;
    void setdesiredworkingmode(tagfc_setdesiredworkingmode_struct* p) noexcept;
    void getdesiredworkingmode(tagfc_getdesiredworkingmode_struct* p) noexcept;
    void getcurrentworkingmode(tagfc_getcurrentworkingmode_struct* p) noexcept;
    void devicegetcommunicationstate(tagfc_devicegetcommunicationstate_struct* p) noexcept;
    void busdevicegetconfiguredtopologicaladdress(tagfc_busdevicegetconfiguredtopologicaladdress_struct* p) noexcept;
    void busdevicegettopologicaladdress(tagfc_busdevicegettopologicaladdress_struct* p) noexcept;
    void busdevicesetconfiguredtopologicaladdress(tagfc_busdevicesetconfiguredtopologicaladdress_struct* p) noexcept;
    void busdevicegetconfiguredbusspecificdeviceaddress16bit(tagfc_busdevicegetconfiguredbusspecificdeviceaddress16bit_struct* p) noexcept;
    void busdevicegetrealbusspecificdeviceaddress16bit(tagfc_busdevicegetrealbusspecificdeviceaddress16bit_struct* p) noexcept;
    void busdevicesetconfiguredbusspecificdeviceaddress16bit(tagfc_busdevicesetconfiguredbusspecificdeviceaddress16bit_struct* p) noexcept;
    void busdevicesetidentificationmode(tagfc_busdevicesetidentificationmode_struct* p) noexcept;
    void busdevicegetidentificationmode(tagfc_busdevicegetidentificationmode_struct* p) noexcept;
    void busdeviceswitchbusdeviceidentificationled(tagfc_busdeviceswitchbusdeviceidentificationled_struct* p) noexcept;
    void busdevicegetphysicalconnectionstate(tagfc_busdevicegetphysicalconnectionstate_struct* p) noexcept;
    void busdeviceresetbusdevicediagnosis(tagfc_busdeviceresetbusdevicediagnosis_struct* p) noexcept;
    void busdevicegetipaddress(tagfc_busdevicegetipaddress_struct* p) noexcept;
    void busdevicegetipconfigmode(tagfc_busdevicegetipconfigmode_struct* p) noexcept;
    void busdevicesetipconfigmode(tagfc_busdevicesetipconfigmode_struct* p) noexcept;
    void busdeviceclearmastercyclicconfiguration(tagfc_busdeviceclearmastercyclicconfiguration_struct* p) noexcept;
    void configurecyclicdataaddidn(tagfc_configurecyclicdataaddidn_struct* p) noexcept;
    void configurecyclicdatagetall(tagfc_configurecyclicdatagetall_struct* p) noexcept;
    void getconnectiondataaddress(tagfc_getconnectiondataaddress_struct* p) noexcept;
    void slavegetcontrolword(tagfc_slavegetcontrolword_struct* p) noexcept;
    void slavegetstatusword(tagfc_slavegetstatusword_struct* p) noexcept;

    // Asynchronous parameter access: the device layer's result reaches the PLC as it is, but for
    // the function executions, which translate it
    void busdevicereadasyncdatablockwithbusspecificparamid(tagfc_busdevicereadasyncdatablockwithbusspecificparamid_struct* p) noexcept;
    void busdevicereadasyncopdatablockwithbusspecificparamid(tagfc_busdevicereadasyncopdatablockwithbusspecificparamid_struct* p) noexcept;
    void busdevicereadasyncdatanoblockwithbusspecificparamid(tagfc_busdevicereadasyncdatanoblockwithbusspecificparamid_struct* p) noexcept;
    void busdevicewriteasyncdatablockwithbusspecificparamid(tagfc_busdevicewriteasyncdatablockwithbusspecificparamid_struct* p) noexcept;
    void busdevicewriteasyncdatanoblockwithbusspecificparamid(tagfc_busdevicewriteasyncdatanoblockwithbusspecificparamid_struct* p) noexcept;
    void busdevicereadasyncbuscommunicationresult(tagfc_busdevicereadasyncbuscommunicationresult_struct* p) noexcept;
    void busdeviceabortasyncbuscommunicationrequestcauseoftimeout(tagfc_busdeviceabortasyncbuscommunicationrequestcauseoftimeout_struct* p) noexcept;
    void busdeviceexecuteasyncfunctionblockwithbusspecificparamid(tagfc_busdeviceexecuteasyncfunctionblockwithbusspecificparamid_struct* p) noexcept;
    void busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid(tagfc_busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid_struct* p) noexcept;
    void readprocedurecommandasyncstatusviahandle(tagfc_readprocedurecommandasyncstatusviahandle_struct* p) noexcept;

    // Type plates and safety nodes
    void busdevicegettypeplate(tagfc_busdevicegettypeplate_struct* p) noexcept;
    void getsafenodetypeplate(tagfc_getsafenodetypeplate_struct* p) noexcept;
    void slavegetsafenodename(tagfc_slavegetsafenodename_struct* p) noexcept;
    void addsafenodetoslave(tagfc_addsafenodetoslave_struct* p) noexcept;
    void safelogicsercosslavecreate(tagfc_safelogicsercosslavecreate_struct* p) noexcept;
    void safelogicsercosslavehandleget(tagfc_safelogicsercosslavehandleget_struct* p) noexcept;
    void setfwversioncheck(tagfc_setfwversioncheck_struct* p) noexcept;

    // Motion-device filter, dead time and event-fed encoders
    void motiondevicesetfilteraverageduration(tagfc_motiondevicesetfilteraverageduration_struct* p) noexcept;
    void motiondevicegetfilteraverageduration(tagfc_motiondevicegetfilteraverageduration_struct* p) noexcept;
    void motiondevicesetdeadtimecompensationdelay(tagfc_motiondevicesetdeadtimecompensationdelay_struct* p) noexcept;
    void motiondevicegetdeadtimecompensationdelay(tagfc_motiondevicegetdeadtimecompensationdelay_struct* p) noexcept;
    void createencoderfedbyeventandreturnhandle(tagfc_createencoderfedbyeventandreturnhandle_struct* p) noexcept;
    void encoderinitializeforeventcommunication(tagfc_encoderinitializeforeventcommunication_struct* p) noexcept;

    // Motion scaling, bus encoders, device information and actual values
    void motiondeviceconvertincrementstounits(tagfc_motiondeviceconvertincrementstounits_struct* p) noexcept;
    void motiondeviceconvertunitstoincrements(tagfc_motiondeviceconvertunitstoincrements_struct* p) noexcept;
    void motiondevicegetincrementresolution(tagfc_motiondevicegetincrementresolution_struct* p) noexcept;
    void motiondevicesetincrementresolution(tagfc_motiondevicesetincrementresolution_struct* p) noexcept;
    void motiondevicegetinvertdirection(tagfc_motiondevicegetinvertdirection_struct* p) noexcept;
    void motiondevicesetinvertdirection(tagfc_motiondevicesetinvertdirection_struct* p) noexcept;
    void motiondevicegetpositionfeedbackvalue(tagfc_motiondevicegetpositionfeedbackvalue_struct* p) noexcept;
    void motiondevicegetscaledpositionfeedbackinlimits(tagfc_motiondevicegetscaledpositionfeedbackinlimits_struct* p) noexcept;
    void motiondevicesetgearfactor(tagfc_motiondevicesetgearfactor_struct* p) noexcept;
    void motiondevicegetgearin(tagfc_motiondevicegetgearin_struct* p) noexcept;
    void motiondevicegetgearout(tagfc_motiondevicegetgearout_struct* p) noexcept;
    void motiondevicesetpositionresolution(tagfc_motiondevicesetpositionresolution_struct* p) noexcept;
    void motiondevicegetpositionresolution(tagfc_motiondevicegetpositionresolution_struct* p) noexcept;
    void motiondevicegetscaledfeedbackacceleration(tagfc_motiondevicegetscaledfeedbackacceleration_struct* p) noexcept;
    void motiondevicegetscaledfeedbackvelocity(tagfc_motiondevicegetscaledfeedbackvelocity_struct* p) noexcept;
    void createencoderfedbybusdeviceandreturnhandle(tagfc_createencoderfedbybusdeviceandreturnhandle_struct* p) noexcept;
    void encoderinitializeforbuscommunication(tagfc_encoderinitializeforbuscommunication_struct* p) noexcept;
    void setdeviceinformation(tagfc_setdeviceinformation_struct* p) noexcept;
    void getdeviceerrorid(tagfc_getdeviceerrorid_struct* p) noexcept;
    void getactualvelocity(tagfc_getactualvelocity_struct* p) noexcept;
    void getactualposition(tagfc_getactualposition_struct* p) noexcept;

private:
    DeviceApiFunctionWrapper() noexcept = default;

    // Both null in the detached wrapper only.
    DeviceAPI::DeviceFacadeIf* devices_ = nullptr;
    Sercos::Master::SercosMasterFacadeIf* master_ = nullptr;
    const PlcCallerIf* caller_ = &PlcCallerIf::unknown();
};

} // namespace Cds
