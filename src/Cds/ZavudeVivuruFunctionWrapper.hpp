#pragma once

#include "Cds/MotionInterfaceResults.hpp"
#include "DeviceAPI/AsyncBusRequester.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruDep.hpp"

namespace DeviceAPI {
class DeviceFacadeIf;
}
namespace RefValueChain {
class AxisIf;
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
    // Without a Sercos master: the axis reads find no bus phase in which their values hold.
    ZavudeVivuruFunctionWrapper(RefValueChain::RefValueChainFacadeIf& kernel, DeviceAPI::DeviceFacadeIf& devices);
    // With the Sercos master to ask for the bus phase, and to let go of the PLC's requests on
    // the bus at its cold reset.
    ZavudeVivuruFunctionWrapper(RefValueChain::RefValueChainFacadeIf& kernel, DeviceAPI::DeviceFacadeIf& devices,
                                Sercos::Master::SercosMasterFacadeIf& master);
    // The wrapper of a module that is not loaded: every method fails as the family's
    // generic failure, writes its defined outputs and reaches nothing.
    static ZavudeVivuruFunctionWrapper& detached() noexcept;
    ZavudeVivuruFunctionWrapper(const ZavudeVivuruFunctionWrapper&) = delete;
    ZavudeVivuruFunctionWrapper& operator=(const ZavudeVivuruFunctionWrapper&) = delete;
    virtual ~ZavudeVivuruFunctionWrapper() = default;

    // The PLC application's life cycle; each traces and swallows what fails.
    void reactOnPlcApplicationStop() noexcept;
    // That application's program ended: the bus requests it left pending are let go (with
    // those whose application is not known), then the devices are reset; when their reset
    // fails, the kernel's is not done.
    void reactOnPlcResetCold(DeviceAPI::PlcApplicationId application) noexcept;

    // Whether the axes' values are valid: the bus is in CP2, CP3 or CP4.
    bool isReadAxisPropertyValid() const;
    // The result of a read of the axis's position, velocity or acceleration: 0 when its
    // values are valid; 22 below CP2 and while the axis has no position (a feedback axis
    // waiting for its encoder's).
    MotionInterfaceResults::Type resultOfReadingValuesOf(const RefValueChain::AxisIf& axis) const;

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

    // Jobs. A creator writes the handle only for a job it created; a refused call creates
    // nothing.
    void createpositioningjob(tagfc_createpositioningjob_struct* p) noexcept;
    void createmoveveljobwithdeceleration(tagfc_createmoveveljobwithdeceleration_struct* p) noexcept;
    void createtorquecontroljob(tagfc_createtorquecontroljob_struct* p) noexcept;
    void createhaltjob(tagfc_createhaltjob_struct* p) noexcept;
    void createstopjob(tagfc_createstopjob_struct* p) noexcept;
    // An unknown axis (28) before an unknown job (19) before a bad buffer mode (11).
    void startjob(tagfc_startjob_struct* p) noexcept;
    // On failure the state reads idle (0).
    void getjobstate(tagfc_getjobstate_struct* p) noexcept;
    // On failure the state reads Disabled (1).
    void getaxisstate(tagfc_getaxisstate_struct* p) noexcept;
    void markjobfordeletion(tagfc_markjobfordeletion_struct* p) noexcept;

    // Homed flag, reset, external error, movement range and limits.
    void getaxisishomed(tagfc_getaxisishomed_struct* p) noexcept;
    void setaxisishomed(tagfc_setaxisishomed_struct* p) noexcept;
    void startaxisreset(tagfc_startaxisreset_struct* p) noexcept;
    // An axis failure leaves the state as it was; any other writes 0.
    void getaxisresetstate(tagfc_getaxisresetstate_struct* p) noexcept;
    // Code and source are checked after the axis lookup and before the axis is touched.
    void axistriggerexternalerror(tagfc_axistriggerexternalerror_struct* p) noexcept;
    void getaxisismodulo(tagfc_getaxisismodulo_struct* p) noexcept;
    void axisgetmoduloperiod(tagfc_axisgetmoduloperiod_struct* p) noexcept;
    void setaxistypelinearwithoutlimits(tagfc_setaxistypelinearwithoutlimits_struct* p) noexcept;
    void setaxistypemodulo(tagfc_setaxistypemodulo_struct* p) noexcept;
    void setaxistypelinearwithlimits(tagfc_setaxistypelinearwithlimits_struct* p) noexcept;
    void getaxisislimited(tagfc_getaxisislimited_struct* p) noexcept;
    void getaxisnegativedirectionlimit(tagfc_getaxisnegativedirectionlimit_struct* p) noexcept;
    void getaxispositivedirectionlimit(tagfc_getaxispositivedirectionlimit_struct* p) noexcept;
    void convertlinearpositiontocurrentlimittype(tagfc_convertlinearpositiontocurrentlimittype_struct* p) noexcept;
    void convertcurrentlimittypepositiontolinear(tagfc_convertcurrentlimittypepositiontolinear_struct* p) noexcept;

    // Additive, gear and custom jobs, callback events.
    void createadditivejob(tagfc_createadditivejob_struct* p) noexcept;
    // A zero denominator (27) before anything else; an unknown master is 20.
    void creategearjobwithdeceleration(tagfc_creategearjobwithdeceleration_struct* p) noexcept;
    void createcustomjob(tagfc_createcustomjob_struct* p) noexcept;
    // On failure the event id reads 0 and no event exists.
    void createcallbackeventandid(tagfc_createcallbackeventandid_struct* p) noexcept;
    void closeanddeletecallbackevent(tagfc_closeanddeletecallbackevent_struct* p) noexcept;

    // Phasing and superimposed jobs, diagnostics, the kernel's build and job count.
    void createphasingjob(tagfc_createphasingjob_struct* p) noexcept;
    void startphasingjob(tagfc_startphasingjob_struct* p) noexcept;
    void getabsolutephaseshift(tagfc_getabsolutephaseshift_struct* p) noexcept;
    void createsuperimposingjob(tagfc_createsuperimposingjob_struct* p) noexcept;
    void startsuperimposingjob(tagfc_startsuperimposingjob_struct* p) noexcept;
    void getcovereddistance(tagfc_getcovereddistance_struct* p) noexcept;
    // The values are written in every phase; below CP2 the result is 22.
    void getmotioncomponentsvalues(tagfc_axisgetmotioncomponentsvalues_struct* p) noexcept;
    void getoperationmode(tagfc_getoperationmode_struct* p) noexcept;
    void getaxiserror(tagfc_getaxiserror_struct* p) noexcept;
    void getjoberrorid(tagfc_getjoberrorid_struct* p) noexcept;
    void getnumofcreatedandnotyetdeletedjobs(tagfc_getnumofcreatedandnotyetdeletedjobs_struct* p) noexcept;
    void getmotionkernelbuildtag(tagfc_getmotionkernelbuildtag_struct* p) noexcept;

    // Movement monitors, whose handles the kernel takes as plain numbers, and the axis's
    // device.
    void axismovementmonitorcreate(tagfc_axismovementmonitorcreate_struct* p) noexcept;
    void axismovementmonitordeletebyhandle(tagfc_axismovementmonitordeletebyhandle_struct* p) noexcept;
    void axismovementmonitorconnect(tagfc_axismovementmonitorconnect_struct* p) noexcept;
    void axismovementmonitordisconnect(tagfc_axismovementmonitordisconnect_struct* p) noexcept;
    void axismovementmonitorgetposition(tagfc_axismovementmonitorgetposition_struct* p) noexcept;
    void axismovementmonitorgetvelocity(tagfc_axismovementmonitorgetvelocity_struct* p) noexcept;
    void axismovementmonitorgetacceleration(tagfc_axismovementmonitorgetacceleration_struct* p) noexcept;
    void axismovementmonitorgeterror(tagfc_axismovementmonitorgeterror_struct* p) noexcept;
    void axismovementmonitorisconnected(tagfc_axismovementmonitorisconnected_struct* p) noexcept;
    void axismovementmonitorgetresult(tagfc_axismovementmonitorgetresult_struct* p) noexcept;
    void axismovementmonitorsetposition(tagfc_axismovementmonitorsetposition_struct* p) noexcept;
    void isdeviceconnected(tagfc_isdeviceconnected_struct* p) noexcept;
    // 28 for an unknown axis, 66 for an unknown device, 1 otherwise.
    void getconnecteddevice(tagfc_getconnecteddevice_struct* p) noexcept;

    // Multi-axis groups and their channels. A handle of another element kind is answered
    // with 100 and reaches no kernel operation; a handle that names nothing with 1.
    void createmultiaxisgroup(tagfc_createmultiaxisgroup_struct* p) noexcept;
    void deletemultiaxisgroup(tagfc_deletemultiaxisgroup_struct* p) noexcept;
    // On failure the group's result reads what the call's result reads.
    void getmultiaxisgroupresult(tagfc_getmultiaxisgroupresult_struct* p) noexcept;
    void resetmultiaxisgroup(tagfc_resetmultiaxisgroup_struct* p) noexcept;
    void startmultiaxisgroup(tagfc_startmultiaxisgroup_struct* p) noexcept;
    void haltmultiaxisgroup(tagfc_haltmultiaxisgroup_struct* p) noexcept;
    void emergencystopmultiaxisgroup(tagfc_emergencystopmultiaxisgroup_struct* p) noexcept;
    // 100 and 1 are also the state read; a kernel refusal leaves the state as it was.
    void getmultiaxisgroupstate(tagfc_getmultiaxisgroupstate_struct* p) noexcept;
    // A feedback axis is no slave (60).
    void createslavechannel(tagfc_createslavechannel_struct* p) noexcept;
    void createmasterchannel(tagfc_createmasterchannel_struct* p) noexcept;
    void setpositiononslavechannel(tagfc_setpositiononslavechannel_struct* p) noexcept;
    // 0 taken, 116 while the channel's job is being aborted, 107 refused.
    void setmovementvaluesofslavechannel(tagfc_setmovementvaluesonslavechannel_struct* p) noexcept;
    void getmovementvaluesofslavechannel(tagfc_getmovementvaluesofslavechannel_struct* p) noexcept;
    void triggererrorstoponslavechannel(tagfc_triggererrorstoponslavechannel_struct* p) noexcept;
    void ismasterchanneldatavalid(tagfc_getismasterchanneldatavalid_struct* p) noexcept;
    // 88 with zeros while the channel's values are not valid.
    void getmovementvaluesofmasterchannel(tagfc_getmovementvaluesofmasterchannel_struct* p) noexcept;
    void setmasterchannelposition(tagfc_setmasterchannelposition_struct* p) noexcept;

    // Homing jobs, and what the PLC sees for a running controller-based homing. A feeder
    // answers 19 for a job of another kind.
    void createcontrollerbasedhomingdigitalinputjob(tagfc_createcontrollerbasedhomingdigitalinputjob_struct* p) noexcept;
    void createcontrollerbasedhomingtouchprobejob(tagfc_createcontrollerbasedhomingtouchprobejob_struct* p) noexcept;
    void createdrivebasedhomingjob(tagfc_createdrivebasedhomingjob_struct* p) noexcept;
    void createhomingtorquejob(tagfc_createhomingtorquejob_struct* p) noexcept;
    void setreferenceswitchforhoming(tagfc_setreferenceswitchforhoming_struct* p) noexcept;
    void setcaptureinprogressforhomingtouchprobe(tagfc_setcaptureinprogressforhomingtouchprobe_struct* p) noexcept;
    void setcapturedpositionforhomingtouchprobe(tagfc_setcapturedpositionforhomingtouchprobe_struct* p) noexcept;
    void setcaptureabortedexternallyforhomingtouchprobe(
        tagfc_setcaptureabortedexternallyforhomingtouchprobe_struct* p) noexcept;

    // Cam jobs. A segmented cam takes over its points; an interpolated cam reads the PLC's
    // table in place for as long as the job exists.
    void createcamjobwithscalingandoffset(tagfc_createcamjobwithscalingandoffset_struct* p) noexcept;
    void createinterpolatedcamjobwithscalingandoffset(
        tagfc_createinterpolatedcamjobwithscalingandoffset_struct* p) noexcept;
    void getendofprofile(tagfc_getendofprofile_struct* p) noexcept;
    // Milliseconds, saturated at the largest UDINT.
    void getremainingrampintime(tagfc_getremainingrampintime_struct* p) noexcept;

    // Cam evaluations outside a job. The kernel's one calculation slot is free again when
    // each returns.
    void getslavemovementfromgivenmasterinterpolatedcam(
        tagfc_getslavemovementfromgivenmasterinterpolatedcam_struct* p) noexcept;
    void getslavemovementfromgivenmasterformulticam(tagfc_getslavemovementfromgivenmasterformulticam_struct* p) noexcept;
    void evaluateinterpolatedcamviaalgorithm(tagfc_evaluateinterpolatedcamviaalgorithm_struct* p) noexcept;
    void calculateandreturncambounds(tagfc_calculateandreturncambounds_struct* p) noexcept;

private:
    // The work of the two slave-movement evaluations; what they do not catch themselves
    // reaches the external's own handlers.
    void calculateInterpolatedCamInAlgorithmFromUserSpecifiedData(
        tagfc_getslavemovementfromgivenmasterinterpolatedcam_struct* p);
    void calculateMultiCamInAlgorithmFromUserSpecifiedData(tagfc_getslavemovementfromgivenmasterformulticam_struct* p);

    ZavudeVivuruFunctionWrapper() noexcept = default;

    // Both null in the detached wrapper only.
    RefValueChain::RefValueChainFacadeIf* kernel_ = nullptr;
    DeviceAPI::DeviceFacadeIf* devices_ = nullptr;
    // Null: no bus phase in which the axes' values hold.
    Sercos::Master::SercosMasterFacadeIf* master_ = nullptr;
};

} // namespace Cds
