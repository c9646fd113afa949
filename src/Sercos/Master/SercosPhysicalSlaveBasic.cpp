#include "Sercos/Master/SercosPhysicalSlaveBasic.hpp"

#include "Cds/CdsLogger.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/SercosDeviceTypePlateIf.hpp"
#include "Sercos/Master/SercosMasterFactoryIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/ServiceChannelException.hpp"
#include "Sercos/Master/ServiceChannelFacadeIf.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "Util/Trace.hpp"

namespace Sercos::Master {

namespace {
constexpr int SercosTrace = 3;
constexpr unsigned int ResetDiagnosisTimeoutMs = 1100;
} // namespace

SercosPhysicalSlaveBasic::SercosPhysicalSlaveBasic(std::uint32_t deviceIndex, CoSeMa::CoSeMaFacadeIf& coSeMa,
                                                   ServiceChannelFacadeIf& serviceChannel,
                                                   SercosMasterFactoryIf& factory, Sercos::SercosEventManager& events)
    : deviceIndex_(deviceIndex), coSeMa_(coSeMa), serviceChannel_(serviceChannel),
      typePlate_(factory.createSercosDeviceTypePlate(serviceChannel)), events_(events)
{
    ZV_TRACE_INFO(SercosTrace) << "Construction of Physical Slave: " << deviceIndex_;
    try {
        events_.beforConnect.registerForEvent(*this, BeforeConnectPriority);
        try {
            events_.inPhase3.registerForEvent(*this, InPhase3Priority);
        } catch (...) {
            events_.beforConnect.deregisterFromEvent(*this, BeforeConnectPriority);
            throw;
        }
    } catch (...) {
        delete typePlate_;
        throw;
    }
}

SercosPhysicalSlaveBasic::~SercosPhysicalSlaveBasic()
{
    ZV_TRACE_INFO(SercosTrace) << "Destruction of Physical Slave: " << deviceIndex_;
    try {
        events_.beforConnect.deregisterFromEvent(*this, BeforeConnectPriority);
    } catch (...) {
    }
    try {
        events_.inPhase3.deregisterFromEvent(*this, InPhase3Priority);
    } catch (...) {
    }
    delete typePlate_;
}

std::int32_t SercosPhysicalSlaveBasic::identifyDevice(bool on) { return coSeMa_.identifyDevice(deviceIndex_, on); }

DeviceAPI::TypePlateIf* SercosPhysicalSlaveBasic::getTypePlate() { return typePlate_; }

std::uint16_t SercosPhysicalSlaveBasic::getDeviceControlWord() const { return coSeMa_.getDeviceControlWord(deviceIndex_); }

std::uint16_t SercosPhysicalSlaveBasic::getDeviceStatusWord() const { return coSeMa_.getDeviceStatusWord(deviceIndex_); }

void SercosPhysicalSlaveBasic::resetBusDeviceDiagnosis()
{
    const DeviceAPI::DeviceApiResult::Type result = serviceChannel_.executeProcedureCommandSync(
        Sercos::IDN::ResetClass1Diagnostic, Util::Timeout<unsigned int>(ResetDiagnosisTimeoutMs));
    if (result == 0) {
        return;
    }
    const Sercos::TopologicalAddress address(deviceIndex_ + 1u);
    Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::NoDiagnostic,
                                                 Cds::MessageDictionary::ProcedureCommandFailed,
                                                 Sercos::IDN::ResetClass1Diagnostic.asString().c_str(), result,
                                                 address.getValue());
    ZV_TRACE_ERROR(SercosTrace) << "Could not reset Diagnosis due to: " << result;
    throw SercosPhysicalSlaveException_CannotResetDiagnosis("SercosPhysicalSlaveBasic::resetBusDeviceDiagnosis()");
}

void SercosPhysicalSlaveBasic::setSercosAddress(Sercos::SercosAddress address)
{
    std::uint16_t value = address.getValue();
    if (serviceChannel_.writeDataSync(Sercos::IDN::SercosAddressParameter,
                                      DeviceAPI::BusParameterElement::OperationData, &value, sizeof(value)) != 0) {
        throw SercosPhysicalSlaveException_SercosAddressNotAssigned("failed setting new sercos address");
    }
}

void SercosPhysicalSlaveBasic::onEvent(Sercos::Event_SercosBeforConnect& /*event*/,
                                       Util::EventDispatcher<Sercos::Event_SercosBeforConnect>& /*dispatcher*/)
{
    ZV_TRACE_INFO(SercosTrace) << "onEvent<BeforeConnect> for DeviceIndex: " << deviceIndex_;
    try {
        typePlate_->readFromSercos();
        resetBusDeviceDiagnosis();
    } catch (const SercosPhysicalSlaveException_CannotResetDiagnosis&) {
    } catch (const ServiceChannelException_Timeout&) {
    }
}

void SercosPhysicalSlaveBasic::onEvent(Sercos::Event_SercosInPhase3& /*event*/,
                                       Util::EventDispatcher<Sercos::Event_SercosInPhase3>& /*dispatcher*/)
{
    try {
        resetBusDeviceDiagnosis();
    } catch (const SercosPhysicalSlaveException_CannotResetDiagnosis&) {
    } catch (const ServiceChannelException_Timeout&) {
    }
}

} // namespace Sercos::Master
