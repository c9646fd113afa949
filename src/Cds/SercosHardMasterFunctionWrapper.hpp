#pragma once

#include "Cds/PlcCallerIf.hpp"
#include "DeviceAPI/AsyncBusRequester.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterDep.hpp"

namespace Sercos::Master {
class SercosMasterFacadeIf;
}

namespace Cds {

// The bus master's side of the PLC boundary: phases and state, the configuration snapshot,
// slave identification, IDN access and procedure commands over the service channel, the
// cycle and idle times, error counters and read-at limits. One method per external, each
// taking the external's parameter record; no exception leaves a method (see
// FunctionWrapperPattern.hpp). It keeps no state of its own; any number of IEC tasks may
// call it at once.
//
// Results: 0, the method's fixed codes, and for any other failure the generic code of its
// group: -399 for phases, state, configuration, identification, IDNs and the service
// channel; -8000 for procedure commands, economic mode, phase errors, start times and the
// read-at limits; -44 and -47 for the cycle time and its violations. The idle times and the
// task load only log. A null record is left alone; a null pointer in a record (data with a
// length above 0, the configuration block, the device array) fails with the generic code
// before any request and nothing is written.
//
// A non-blocking read or write it places is the calling application's, as `caller` tells it
// (it must outlive the wrapper).
class SercosHardMasterFunctionWrapper {
public:
    explicit SercosHardMasterFunctionWrapper(Sercos::Master::SercosMasterFacadeIf& master,
                                             const PlcCallerIf& caller = PlcCallerIf::unknown()) noexcept;
    // The wrapper of a module that is not loaded: every method fails as the family's
    // generic failure, writes its defined outputs and reaches nothing.
    static SercosHardMasterFunctionWrapper& detached() noexcept;
    SercosHardMasterFunctionWrapper(const SercosHardMasterFunctionWrapper&) = delete;
    SercosHardMasterFunctionWrapper& operator=(const SercosHardMasterFunctionWrapper&) = delete;
    virtual ~SercosHardMasterFunctionWrapper() = default;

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

    // Phases, state, errors
    void sercosphaseset(tagfc_sercosphaseset_struct* p) noexcept;
    void sercosstateget(tagfc_sercosstateget_struct* p) noexcept;
    void sercosdesiredphaseget(tagfc_sercosdesiredphaseget_struct* p) noexcept;
    void sercosseterror(tagfc_sercosseterror_struct* p) noexcept;
    void sercosgeteconomicmode(tagfc_sercosgeteconomicmode_struct* p) noexcept;
    void getphaseuperror(tagfc_getphaseuperror_struct* p) noexcept;
    void getphasebeforeerror(tagfc_getphasebeforeerror_struct* p) noexcept;
    void getstarttimecp2(tagfc_getstarttimecp2_struct* p) noexcept;
    void getstarttimecp3(tagfc_getstarttimecp3_struct* p) noexcept;
    void sercosmastersetdiagnosticcomponentid(tagfc_sercosmastersetdiagnosticcomponentid_struct* p) noexcept;

    // Slaves and their configuration
    void sercosgetconfiguration(tagfc_sercosgetconfiguration_struct* p) noexcept;
    void identifydevice(tagfc_identifydevice_struct* p) noexcept;
    void sercosgetslavecount(tagfc_sercosgetslavecount_struct* p) noexcept;
    void sercosgetrecognizeddevicelist(tagfc_sercosgetrecognizeddevicelist_struct* p) noexcept;

    // IDNs and the service channel
    void readidnoperationdata(tagfc_readidnoperationdata_struct* p) noexcept;
    void readidndata(tagfc_readidndata_struct* p) noexcept;
    void executereadidndataasync(tagfc_executereadidndataasync_struct* p) noexcept;
    void writeidnoperationdata(tagfc_writeidnoperationdata_struct* p) noexcept;
    void executewriteidnoperationdataasync(tagfc_executewriteidnoperationdataasync_struct* p) noexcept;
    void readservicechannelresult(tagfc_readservicechannelresult_struct* p) noexcept;
    void abortservicechannelcommand(tagfc_abortservicechannelcommand_struct* p) noexcept;

    // Procedure commands
    void executeprocedurecommand(tagfc_executeprocedurecommand_struct* p) noexcept;
    void executeprocedurecommandasync(tagfc_executeprocedurecommandasync_struct* p) noexcept;
    void readprocedurecommandasyncstatus(tagfc_readprocedurecommandasyncstatus_struct* p) noexcept;

    // Cycle, times and counters
    void sercosgetcyclecount(tagfc_sercosgetcyclecount_struct* p) noexcept;
    void getmotioncycletaskloadoflastcycle(tagfc_getmotioncycletaskloadoflastcycle_struct* p) noexcept;
    void resetlowestidletimeonsercosrecorded(tagfc_resetlowestidletimeonsercosrecorded_struct* p) noexcept;
    void getidletimeonsercosinlastcycle(tagfc_getidletimeonsercosinlastcycle_struct* p) noexcept;
    void getlowestidletimeonsercosever(tagfc_getlowestidletimeonsercosever_struct* p) noexcept;
    void sercosgetcfgcycletime(tagfc_sercosgetcfgcycletime_struct* p) noexcept;
    void sercossetcfgcycletime(tagfc_sercossetcfgcycletime_struct* p) noexcept;
    void getreadatmissingtelegramcount(tagfc_getreadatmissingtelegramcount_struct* p) noexcept;
    void getcommerrcounters(tagfc_getcommerrcounters_struct* p) noexcept;
    void sercossetmaxallowedreadaterrors(tagfc_sercossetmaxallowedreadaterrors_struct* p) noexcept;
    void resetcycletimeviolationcounter(tagfc_resetcycletimeviolationcounter_struct* p) noexcept;
    void getcycletimeviolationcounter(tagfc_getcycletimeviolationcounter_struct* p) noexcept;

private:
    SercosHardMasterFunctionWrapper() noexcept = default;

    // Null in the detached wrapper only.
    Sercos::Master::SercosMasterFacadeIf* master_ = nullptr;
    const PlcCallerIf* caller_ = &PlcCallerIf::unknown();
};

} // namespace Cds
